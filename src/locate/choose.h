// The folder dialog behind "Choose folder…" and "Change…": the system's dialog run to its end,
// the Base64 reading its Windows form needs and the file: addresses the desktop portal answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Runs the system's folder dialog with this title and waits for it; `start`, when not empty, is
// the folder it opens in where the dialog takes one. The chosen folder, cleaned; nothing when the
// user cancelled or the dialog answered no folder's path. Fails when no dialog could be shown:
// the error's text is what the message line shows for that, the system's reason its cause.
Result<std::optional<std::string>> pickAnswer(const std::string& title, const std::string& start);

// The local path a file: address names ("file:///a/b%20c", "file://localhost/a"), percent
// escapes decoded and cleaned. Nothing for another scheme or host, a query or fragment, a bad or
// NUL escape, or a path that is not absolute.
std::optional<std::string> fileUriPath(std::string_view uri);

// Standard Base64 with fill characters, line breaks ignored. Reading stops at the first fault
// (a foreign character, a short last group, text after the fill); the bytes of the complete
// groups before it are kept.
std::string decodeBase64(std::string_view text);
