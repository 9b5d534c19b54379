// brindlewick: the desktop wizard that finds and recovers lost pictures, audio
// and video.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "app/CRecoveryApp.h"
#include "platform/LocalTimeZone.h"

namespace {

// Any one of these variables set to a non-empty value counts, including QT_QPA_PLATFORM, which can
// pick a platform that needs no display.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  brindlewick::PinLocalTimeZone();
  if (!HasDisplay()) {
    std::fputs(
        "brindlewick: there is no display to show the window on (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set).\nOn a machine without a desktop use brindlewick-carve.\n",
        stderr);
    // Returns 1 before any Qt object is made.
    return 1;
  }
  return CRecoveryApp().InitInstance(argc, argv);
}
