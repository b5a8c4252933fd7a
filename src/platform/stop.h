// The terminal's requests to stop (Ctrl+C, a polite kill) caught as a flag for a program that
// wants to wind down in its own time rather than die mid-write.
#pragma once

// From now on SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C and Ctrl+Break) no longer end the
// process: they are remembered for stopRequested; and a write to a closed pipe fails instead of
// ending it (SIGPIPE is ignored). Call once, from the main thread.
void catchStopRequests();
// Whether a request to stop came since catchStopRequests. Any thread.
bool stopRequested();
