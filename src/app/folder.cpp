// The folder chooser drawn in the window, for where no outside dialog answers (no portal, zenity
// or kdialog, and always under gamescope): the folder shown, read on a task in batches handed
// over to the UI thread, and the answer handed on as the outside dialog's would be.
#include "app/app.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "locate/locate.h"

void App::chooseInWindow(const std::string& pickTitle, const std::string& start,
                         std::function<void(const std::string&)> then) {
  chooser.title = pickTitle;
  chooser.then = std::move(then);
  chooser.typed.clear();
  chooser.from = scr == scFolder ? chooser.from : scr;
  chooser.places = folderPlaces(start);
  const std::string first = isDir(start) ? start : home();
  showFolder(cleanPath(first), cleanPath(first));
  scr = scFolder;
}

void App::showFolder(const std::string& dir, const std::string& within) {
  if (chooser.stop) chooser.stop->store(true);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  chooser.stop = stop;
  chooser.dir = dir;
  chooser.within = within;
  chooser.atTop = dirName(dir) == dir;
  chooser.names.clear();
  chooser.error.clear();
  chooser.scroll = 0;
  chooser.reading = true;
  startTask([this, stop, dir, within, hidden = chooser.hidden] {
    auto all = listFolders(dir, within, hidden, [this, stop](std::vector<std::string>&& some) {
      if (stop->load()) return false;
      // A batch shows at once; it is dropped if another folder was shown since.
      ui([this, stop, some = std::move(some)]() mutable {
        if (chooser.stop != stop) return;
        chooser.names.insert(chooser.names.end(), std::make_move_iterator(some.begin()),
                             std::make_move_iterator(some.end()));
      });
      return true;
    });
    ui([this, stop, all = std::move(all)]() mutable {
      if (chooser.stop != stop) return;
      chooser.reading = false;
      if (!all) {
        chooser.error = all.error().text();
        chooser.names.clear();
        return;
      }
      chooser.names = std::move(*all);  // the same folders, now in order
    });
  });
}

void App::folderUp() {
  const std::string up = dirName(chooser.dir);
  if (up == chooser.dir) return;
  // Up from the place itself, the parent becomes the place whose links are followed.
  showFolder(up, chooser.dir == chooser.within ? up : chooser.within);
}

void App::folderTyped() {
  std::string path = chooser.typed;
  if (path == "~" || path.starts_with("~/")) path = home() + path.substr(1);
  if (!isAbs(path) || !isDir(path)) {
    msg = "There is no folder " + chooser.typed + ". Type the whole path of a folder.";
    return;
  }
  msg.clear();
  chooser.typed.clear();
  showFolder(cleanPath(path), cleanPath(path));
}

void App::folderHidden() {
  chooser.hidden = !chooser.hidden;
  showFolder(chooser.dir, chooser.within);
}

void App::folderChoose() {
  if (chooser.stop) chooser.stop->store(true);
  scr = chooser.from;
  auto then = std::move(chooser.then);
  chooser.then = nullptr;
  chooser.names.clear();
  chooser.names.shrink_to_fit();
  if (then) then(chooser.dir);
}

void App::folderBack() {
  if (chooser.stop) chooser.stop->store(true);
  chooser.then = nullptr;
  scr = chooser.from;
}
