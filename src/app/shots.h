// The screen-shot mode's sample scenes, one function per picture, for the screens' rows to list.
// Each runs with mu held and the screen already chosen (see ShotScene).
#pragma once

#include "app/app.h"

namespace shots {

bool startFound(App& a, Shared& s);    // the game found in a Steam library
bool startMissing(App& a, Shared& s);  // the game not found
bool workPlain(App& a, Shared& s);     // a build under way
bool workDetails(App& a, Shared& s);   // the same with its output shown
bool doneTwo(App& a, Shared& s);       // two launch scripts
bool failTools(App& a, Shared& s);     // a setup that stopped for want of a compiler
bool chooseSome(App& a, Shared& s);    // every fourth component ticked; nothing to show without components
bool folderSteam(App& a, Shared& s);   // the folder chooser in a Steam library's games

}  // namespace shots
