// The error box through SDL, which needs no window of ours and fails at once without a display.
#include "platform/alert.h"

#include <SDL.h>

void alert(const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "vesk installer", text.c_str(), nullptr);
}
