// The folder dialog on Linux desktops: the desktop portal's chooser on the session bus, which
// every modern and every sandboxed desktop offers; without one, zenity where it is installed,
// else kdialog, each run as a plain argument list with the path coming back on standard output.
#include <memory>

#include "base/fs.h"
#include "base/path.h"
#include "locate/choose.h"
#include "platform/portal.h"
#include "term/term.h"

namespace {

// The dialog's answer without the line break that closes it. Spaces at either end belong to the
// folder's name, and so does a line break before the closing one.
std::string_view withoutLineEnd(std::string_view out) {
  if (out.ends_with("\r\n")) out.remove_suffix(2);
  else if (out.ends_with('\n')) out.remove_suffix(1);
  return out;
}

}  // namespace

Result<std::optional<std::string>> pickAnswer(const std::string& title, const std::string& start) {
  if (auto uri = portal::chooseFolder(title, start)) {
    if (!*uri) return std::nullopt;
    // Only a local folder can hold the game or a build.
    return fileUriPath(**uri);
  }
  auto r = term::Command("zenity", {"--file-selection", "--directory", "--title=" + title}).Output();
  // Only a dialog that cannot start hands over to the other one: a cancel is the user's answer.
  if (!r) r = term::Command("kdialog", {"--getexistingdirectory", home(), "--title", title}).Output();
  if (!r) {
    Error e("Install zenity or kdialog to choose a folder.");
    e.cause = std::make_shared<const Error>(std::move(r.error()));
    return fail(std::move(e));
  }
  if (r->code != 0) return std::nullopt;
  std::string_view path = withoutLineEnd(r->out);
  if (!isAbs(path)) return std::nullopt;  // nothing, or not a folder's path
  return cleanPath(path);
}
