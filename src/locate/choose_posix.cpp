// The folder dialog on Linux desktops: zenity where it is installed, else kdialog, each run as a
// plain argument list; the chosen path comes back as text on standard output.
#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "locate/choose.h"
#include "term/term.h"

std::optional<std::string> pickAnswer(const std::string& title) {
  auto r = term::Command("zenity", {"--file-selection", "--directory", "--title=" + title}).Output();
  // Only a dialog that cannot start hands over to the other one: a cancel is the user's answer.
  if (!r) r = term::Command("kdialog", {"--getexistingdirectory", home(), "--title", title}).Output();
  if (!r || r->code != 0) return std::nullopt;
  std::string_view path = trimSpace(r->out);
  if (path.empty()) return std::nullopt;
  return cleanPath(path);
}
