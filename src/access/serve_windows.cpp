// Screen readers on Windows: UI Automation is not served yet, so the window has no provider
// and the frames never tell (Server::start gives none).
#include "access/access.h"

namespace readers {

std::unique_ptr<Server> Server::start(std::string, std::string, Asks) { return nullptr; }

}  // namespace readers
