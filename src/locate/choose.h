// The folder dialog behind "Choose folder…" and "Change…": the system's dialog run to its end,
// and the Base64 reading its Windows form needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

// Runs the system's folder dialog with this title and waits for it. The chosen folder, cleaned;
// nothing when the user cancelled or the dialog answered no folder's path. Fails when no dialog
// program could be started: the error's text is what the message line shows for that, the
// system's reason its cause.
Result<std::optional<std::string>> pickAnswer(const std::string& title);

// Standard Base64 with fill characters, line breaks ignored. Reading stops at the first fault
// (a foreign character, a short last group, text after the fill); the bytes of the complete
// groups before it are kept.
std::string decodeBase64(std::string_view text);
