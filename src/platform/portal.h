// The desktop portal on Linux: the folder chooser and the opener that desktops and sandboxes
// offer on the session bus. Each call has a connection of its own and may block for as long as
// the user takes; nothing on Windows includes this.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace portal {

// Shows the portal's folder chooser with this title, starting in `start` when it is not empty and
// the portal takes a starting folder, and waits for the user. The URI of the chosen folder as the
// portal gave it; nothing when the user cancelled. Fails when there is no session bus or no
// portal, the portal did not take the request within 10 s, or it went away before it answered.
Result<std::optional<std::string>> chooseFolder(const std::string& title, const std::string& start);

// Hands a web address (OpenURI), a folder (OpenDirectory) or a file (OpenFile) to the portal and
// waits for its answer. Fails when there is no session bus or no portal, the portal could not
// open it, or it did not take the request within 10 s or answer it within 20 s; a user who closed
// the portal's application chooser is an answer, not a failure.
Status open(const std::string& target);

}  // namespace portal
