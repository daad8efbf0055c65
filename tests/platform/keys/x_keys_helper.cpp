// A second X client for the key tests.
//   x_keys_helper bind KEYSYM          gives the keysym a key code of its own
//                                      (a free one) and prints that code
//   x_keys_helper grab KEYCODE MASK    holds a grab of the key under the
//                                      modifier mask until it is ended
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 77;
  if (std::strcmp(argv[1], "bind") == 0) {
    KeySym keysym = XStringToKeysym(argv[2]);
    if (keysym == NoSymbol) return 2;
    KeyCode existing = XKeysymToKeycode(display, keysym);
    if (existing != 0) {
      std::printf("%d\n", existing);
      return 0;
    }
    int minKey = 0, maxKey = 0, perKey = 0;
    XDisplayKeycodes(display, &minKey, &maxKey);
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKey), maxKey - minKey + 1, &perKey);
    for (int code = maxKey; code >= minKey; --code) {
      bool empty = true;
      for (int i = 0; i < perKey; ++i) empty = empty && syms[(code - minKey) * perKey + i] == NoSymbol;
      if (!empty) continue;
      XChangeKeyboardMapping(display, code, 1, &keysym, 1);
      XSync(display, False);
      std::printf("%d\n", code);
      XFree(syms);
      XCloseDisplay(display);
      return 0;
    }
    return 1;
  }
  if (std::strcmp(argv[1], "grab") == 0 && argc == 4) {
    XGrabKey(display, std::atoi(argv[2]), static_cast<unsigned>(std::atoi(argv[3])), DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("grabbed\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  return 2;
}
