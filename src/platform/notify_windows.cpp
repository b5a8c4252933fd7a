// Windows has no notification service the launcher asks: flashing the taskbar button is its word.
#include "platform/notify.h"

Status desktopNotify(const std::string&, const std::string&, const std::string&) { return {}; }
