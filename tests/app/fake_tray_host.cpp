// A minimal system-tray host for tests under Xvfb: it owns the tray
// selection of screen 0, announces itself, and prints each dock request
// with the WM_CLASS of the window that asked, then keeps running until killed.
// With "--embed" it also takes the icon into a visible window of its own, so
// that a test can click it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const bool embed = argc > 1 && std::string(argv[1]) == "--embed";
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  alarm(900);  // never outlive a test run (the tests' time limit)
  int screen = DefaultScreen(display);
  Window root = RootWindow(display, screen);
  std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  Atom selection = XInternAtom(display, selectionName.c_str(), False);
  Atom manager = XInternAtom(display, "MANAGER", False);
  Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);

  Window host = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, host, CurrentTime);
  if (XGetSelectionOwner(display, selection) != host) {
    std::fprintf(stderr, "tray selection taken\n");
    return 2;
  }
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = manager;
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(host);
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
  XFlush(display);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.message_type != opcode) continue;
    if (event.xclient.data.l[1] != 0) continue;  // SYSTEM_TRAY_REQUEST_DOCK
    Window icon = static_cast<Window>(event.xclient.data.l[2]);
    XClassHint hint{};
    std::string cls = "?";
    if (XGetClassHint(display, icon, &hint)) {
      cls = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (embed) {
      // A visible box of its own for the icon, as a panel gives it.
      Window box = XCreateSimpleWindow(display, root, 0, 0, 32, 32, 0, 0, 0);
      XMapWindow(display, box);
      XReparentWindow(display, icon, box, 0, 0);
      XResizeWindow(display, icon, 32, 32);
      XMapWindow(display, icon);
      XSync(display, False);
    }
    std::printf("dock 0x%lx %s\n", icon, cls.c_str());
    std::fflush(stdout);
  }
}
