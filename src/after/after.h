// After the build: what the done, fail and start screens hand to the system (playing a launch
// script, desktop shortcuts, opening folders, files and web addresses). The App actions
// themselves are declared with the record (app/app.h); these are their parts.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

// A path as one quoted argument of a desktop entry's Exec key.
std::string desktopExec(std::string_view path);

// The whole desktop entry that starts this launch script in its own folder.
std::string desktopEntry(const std::string& script);

// The file name of that entry: the repository name, "-", the script's slug, ".desktop".
std::string desktopFileName(const std::string& repoName, const std::string& script);

// Where entries of the applications menu live: $XDG_DATA_HOME/applications when that is
// absolute, else ~/.local/share/applications.
std::string applicationsDir();

#ifdef _WIN32
// Hands the target to the shell's "open" action, as a double click would. Blocks while the shell
// handles it. An empty folder leaves the working folder to the shell.
Status shellOpen(const std::string& target, const std::string& folder);
#endif
