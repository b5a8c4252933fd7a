// The screen table: one row per screen, in screen-number order, which is also the order of the
// screen-shot series. A new screen is its drawing file and one row here, naming only the fields
// it needs (app/screen.h says what each one means and its default).
#include "app/shots.h"
#include "screens/screens.h"

namespace {

constexpr ShotScene startScenes[] = {shots::startFound, shots::startMissing};
constexpr ShotScene workScenes[] = {shots::workPlain, shots::workDetails};
constexpr ShotScene doneScenes[] = {shots::doneTwo};
constexpr ShotScene failScenes[] = {shots::failTools};
constexpr ShotScene chooseScenes[] = {shots::chooseSome};
constexpr ShotScene folderScenes[] = {shots::folderSteam};

const ScreenRow rows[] = {
    {.id = scStart, .draw = drawStart, .offersAllGames = true, .scenes = startScenes},
    {.id = scWork, .draw = drawWork, .scroll = scrollOutput, .scenes = workScenes, .copiesLog = true, .moves = true},
    {.id = scDone, .draw = drawDone, .offersAllGames = true, .scenes = doneScenes},
    {.id = scFail,
     .draw = drawFail,
     .back = scStart,
     .scroll = scrollOutput,
     .offersAllGames = true,
     .scenes = failScenes,
     .copiesLog = true},
    {.id = scChoose, .draw = drawChoose, .back = scStart, .offersAllGames = true, .scenes = chooseScenes},
    {.id = scPick, .draw = drawPick, .typesText = true, .scroll = scrollPicker, .stepTab = stepPickTab},
    {.id = scFolder,
     .draw = drawFolder,
     .back = scStart,
     .typesText = true,
     .scroll = scrollFolder,
     .scenes = folderScenes,
     .typed = chooserTyped},
};

}  // namespace

std::span<const ScreenRow> screenTable() { return rows; }

const ScreenRow* screenRow(screen id) {
  for (const auto& r : rows)
    if (r.id == id) return &r;
  return nullptr;
}
