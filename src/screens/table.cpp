// The screen table: one row per screen, in screen-number order, which is also the order of the
// screen-shot series. A new screen is its drawing file and one row here.
#include "app/shots.h"
#include "screens/screens.h"

namespace {

constexpr ShotScene startScenes[] = {shots::startFound, shots::startMissing};
constexpr ShotScene workScenes[] = {shots::workPlain, shots::workDetails};
constexpr ShotScene doneScenes[] = {shots::doneTwo};
constexpr ShotScene failScenes[] = {shots::failTools};
constexpr ShotScene chooseScenes[] = {shots::chooseSome};
constexpr ShotScene folderScenes[] = {shots::folderSteam};

// clang-format off
const ScreenRow rows[] = {
  //  id        draw        back      types  scroll          "All games"  scenes        copies log  tabs         moves
  {scStart,  drawStart,  {},       false, nullptr,        true,        startScenes},
  {scWork,   drawWork,   {},       false, scrollOutput,   false,       workScenes,   true,       nullptr,     true},
  {scDone,   drawDone,   {},       false, nullptr,        true,        doneScenes},
  {scFail,   drawFail,   scStart,  false, scrollOutput,   true,        failScenes,   true},
  {scChoose, drawChoose, scStart,  false, nullptr,        true,        chooseScenes},
  {scPick,   drawPick,   {},       true,  scrollPicker,   false,       {},           false,      stepPickTab},
  {scFolder, drawFolder, scStart,  true,  scrollFolder,   false,       folderScenes, false,      nullptr,     false, chooserTyped},
};
// clang-format on

}  // namespace

std::span<const ScreenRow> screenTable() { return rows; }

const ScreenRow* screenRow(screen id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}
