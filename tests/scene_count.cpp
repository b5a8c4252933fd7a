// Prints how many pictures the screen-shot mode takes with the compiled-in manifest: the screen
// table's scenes, in the series' order, less those with nothing to show. The shell tests read
// the count here rather than write it out, so that a new scene changes no test.
#include <cstdio>

#include "app/app.h"
#include "screens/screens.h"

int main() {
  auto made = newApp(false, screenTable());
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().text().c_str());
    return 1;
  }
  App& a = **made;
  int64_t pictures = 0;
  for (;;) {
    a.frame = 1;
    a.shotScene();
    if (a.quitting) break;
    ++pictures;
  }
  std::printf("%lld\n", static_cast<long long>(pictures));
  return 0;
}
