// The modal error box.
#pragma once

#include <string>

// Shows the error box and returns when it is dismissed (at once when there is no display).
void alert(const std::string& text);
