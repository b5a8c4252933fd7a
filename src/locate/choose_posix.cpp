// The folder dialog on Linux desktops: the desktop portal's chooser on the session bus, which
// every modern and every sandboxed desktop offers; without one, zenity where it is installed,
// else kdialog, each run as a plain argument list with the path coming back on standard output.
#include <memory>
#include <optional>

#include <fmt/format.h>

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
  // Each dialog's cancel is status 1, the user's answer. Any other failure (no display, a crash,
  // a signal: 128 and up) hands over to the next dialog; a dialog that is not installed too.
  const term::Command dialogs[] = {
      {"zenity", {"--file-selection", "--directory", "--title=" + title}},
      {"kdialog", {"--getexistingdirectory", home(), "--title", title}},
  };
  std::string missing, failed;  // why each dialog gave no answer
  std::optional<term::Captured> answer;
  for (term::Command c : dialogs) {
    // A dialog left open when the program ends goes with it.
    c.dieWithParent = true;
    auto r = c.Output();
    if (r && (r->code == 0 || r->code == 1)) {
      answer = std::move(*r);
      break;
    }
    std::string& why = r ? failed : missing;
    why += (why.empty() ? "" : "; ") + (r ? fmt::format("{} ended with status {}", c.name, r->code) : r.error().text());
  }
  if (!answer) {
    // Only a dialog that is there but fails is worth naming; otherwise, what to install.
    Error e(failed.empty() ? "Install zenity or kdialog to choose a folder."
                           : "No folder dialog could be shown: " + failed + ".");
    e.cause = std::make_shared<const Error>(Error(missing.empty() ? failed : missing));
    return fail(std::move(e));
  }
  if (answer->code != 0) return std::nullopt;
  std::string_view path = withoutLineEnd(answer->out);
  if (!isAbs(path)) return std::nullopt;  // nothing, or not a folder's path
  return cleanPath(path);
}
