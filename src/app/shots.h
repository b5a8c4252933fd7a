// The screen-shot mode's sample scenes, one function per picture, for the screens' rows to list.
// Each runs with mu held and the screen already chosen (see ShotScene).
#pragma once

#include "app/screen.h"

namespace shots {

bool startFound(App& a);    // the game found in a Steam library
bool startMissing(App& a);  // the game not found
bool workPlain(App& a);     // a build under way
bool workDetails(App& a);   // the same with its output shown
bool doneTwo(App& a);       // two launch scripts
bool failTools(App& a);     // a setup that stopped for want of a compiler
bool chooseSome(App& a);    // every fourth component ticked; nothing to show without components

}  // namespace shots
