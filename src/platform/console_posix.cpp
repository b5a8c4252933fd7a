// The command line and console where the program inherits both as they are.
#include "platform/console.h"

std::vector<std::string> programArgs(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void speakToParentConsole() {}
void leaveParentConsole() {}
