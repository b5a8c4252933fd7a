// A desktop notification: a short message the desktop shows outside the window, for news the
// player may be waiting for while the window is behind others.
#pragma once

#include <string>

#include "base/error.h"

// Shows summary (one line) and body (may be empty) as a notification from appName. On Linux and
// other free desktops through the freedesktop notification service on the session bus: an error
// when there is no bus or no service, which callers treat as nothing to do. Elsewhere nothing.
// Blocks for up to a few seconds while the service answers: call it from a background task.
Status desktopNotify(const std::string& appName, const std::string& summary, const std::string& body);
