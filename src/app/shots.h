// The screen-shot mode's sample scenes, one function per picture, for the screens' rows to list.
// Each runs with mu held, after samples, with the screen already chosen (see ShotScene).
#pragma once

#include "app/app.h"

namespace shots {

// The values every picture shares in place of this machine's: the setup's output and its clock,
// no message. Whatever a screen shows that is read from the machine or the moment (a size, a
// time) gets its sample here, once for every scene: the pictures must be the same on every
// machine and system (the Windows pictures are compared with the Linux ones pixel by pixel).
void samples(App& a, Shared& s);

bool startFound(App& a, Shared& s);    // the game found in a Steam library
bool startMissing(App& a, Shared& s);  // the game not found
bool workPlain(App& a, Shared& s);     // a build under way
bool workDetails(App& a, Shared& s);   // the same with its output shown
bool doneTwo(App& a, Shared& s);       // two launch scripts
bool failTools(App& a, Shared& s);     // a setup that stopped for want of a compiler
bool chooseSome(App& a, Shared& s);    // every fourth component ticked; nothing to show without components
bool folderSteam(App& a, Shared& s);   // the folder chooser in a Steam library's games

}  // namespace shots
