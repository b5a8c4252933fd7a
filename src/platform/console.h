// The program's own command line and console, as each system hands them over: Windows gives a
// GUI program its arguments in UTF-16 and no console of its own.
#pragma once

#include <string>
#include <vector>

// The program's arguments as UTF-8, its path first. On Windows they are read from the system's
// UTF-16 command line, since main's argv is in the ANSI code page, where letters turn into "?".
std::vector<std::string> programArgs(int argc, char** argv);

// Points standard output and error that reach nothing at the console of the program that started
// this one, when it has one (cmd, PowerShell, a terminal), so that start-up messages are seen.
// Elsewhere the streams are inherited and this does nothing.
void speakToParentConsole();
// Lets go of that console again, so that closing it no longer ends the program; the streams it
// gave reach nothing once more.
void leaveParentConsole();
