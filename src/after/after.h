// After the build: what the done, fail and start screens hand to the system (playing a launch
// script, desktop shortcuts, opening folders, files and web addresses).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// A path as one quoted argument of a desktop entry's Exec key.
std::string desktopExec(std::string_view path);

// The whole desktop entry that starts this launch script with /bin/sh in its own folder.
std::string desktopEntry(const std::string& script);

// The file name of that entry: the repository name, "-", the script's slug, ".desktop".
std::string desktopFileName(const std::string& repoName, const std::string& script);

// Where entries of the applications menu live: $XDG_DATA_HOME/applications when that is
// absolute, else ~/.local/share/applications.
std::string applicationsDir();

// Starts a launch script in its own folder and never waits for it. A failure known at once is
// returned; one that shows only later is handed to `late` on a background thread.
Status play(const std::string& path, std::function<void(const Error&)> late);

// Makes one shortcut per launch script: desktop entries in the applications menu and on the
// desktop when the user has one, shell links on the Windows desktop.
Status makeShortcuts(const std::string& repoName, const std::vector<std::string>& scripts);
// What the message line says once they are made.
extern const char* const shortcutsMade;

// Hands a file, folder or web address to the desktop's opener on a background task. `done`, when
// given, runs on that task once the opener has answered (an error when nothing could open it), or
// once xdg-open has run for 5 s without ending (it may stay in the foreground as long as what it
// opened), whichever comes first.
void open(const std::string& target, std::function<void(const Status&)> done = {});

#ifdef _WIN32
// Hands the target to the shell's "open" action, as a double click would. Blocks while the shell
// handles it. An empty folder leaves the working folder to the shell.
Status shellOpen(const std::string& target, const std::string& folder);
#endif
