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

// clang-format off
const ScreenRow rows[] = {
  //  id        draw        back      types  scrolls  "All games"  scenes         tabs
  {scStart,  drawStart,  {},       false, false,   true,        startScenes},
  {scWork,   drawWork,   {},       false, false,   false,       workScenes},
  {scDone,   drawDone,   {},       false, false,   true,        doneScenes},
  {scFail,   drawFail,   scStart,  false, false,   true,        failScenes},
  {scChoose, drawChoose, scStart,  false, false,   true,        chooseScenes},
  {scPick,   drawPick,   {},       true,  true,    false,       {},            stepPickTab},
};
// clang-format on

}  // namespace

std::span<const ScreenRow> screenTable() { return rows; }

const ScreenRow* screenRow(screen id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}
