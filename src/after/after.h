// After the build: what the done, fail and start screens hand to the system (playing a launch
// script, desktop shortcuts, opening folders, files and web addresses).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// What a shortcut to a launch script is called: the script's file name without its extension.
std::string shortcutName(const std::string& script);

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

// One non-Steam game on Steam's list, its strings as Steam keeps them (paths in quotes).
struct SteamShortcut {
  std::string name, exe, startDir, icon, launchOptions;
};
// The entry that starts this launch script in its own folder, as Play does, with that icon.
SteamShortcut steamShortcut(const std::string& script, const std::string& icon);
// The id Steam gives a non-Steam game: CRC-32 of its Exe and AppName strings, high bit set.
uint32_t steamAppId(std::string_view exe, std::string_view name);
// Each user's list of non-Steam games under these Steam roots: userdata/<id>/config/shortcuts.vdf
// for every user whose config folder is there, the file itself present or not. A root reached
// twice (through a link) counts once.
std::vector<std::string> steamUserFiles(const std::vector<std::string>& roots);
struct SteamAdded {
  size_t users = 0;    // lists written or already holding every item
  size_t added = 0;    // items new to a list (the most of any list)
  size_t updated = 0;  // items a list already had, brought up to date (the most of any list)
};
// A list's bytes with these items on it: an entry already starting an item the same way is
// updated in place (its other fields kept), every other entry is kept byte for byte, new ones
// go at the end. Empty text is an empty list. Fails, saying why, on a damaged list.
Result<std::string> withShortcuts(std::string_view file, const std::vector<SteamShortcut>& items,
                                  SteamAdded* counts = nullptr);
// Puts the items on every one of these lists. Each is replaced whole, the one before kept beside
// it as shortcuts.vdf.bak; a list that would not change is not written. All are read first: one
// damaged list leaves every list as it was, and the error says which.
Result<SteamAdded> addToSteam(const std::vector<std::string>& files, const std::vector<SteamShortcut>& items);
// Whether the player's Steam client runs: it writes its list back as it quits, over any edit.
bool steamRunning();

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
