// Asks the top-level window titled by the first argument to close, as a window manager's close
// button does (WM_DELETE_WINDOW), for tests that hide the program's window. Exits 0 once the request
// is sent, 1 when no such window is mapped.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// The first window below `w` with that title, mapped or not; 0 when there is none.
Window find(Display* d, Window w, const char* title) {
  XTextProperty name{};
  if (XGetWMName(d, w, &name) && name.value) {
    const bool same = std::strcmp(reinterpret_cast<const char*>(name.value), title) == 0;
    XFree(name.value);
    if (same) return w;
  }
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; i++) found = find(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close-window TITLE\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "close-window: no display\n");
    return 1;
  }
  Window w = find(d, DefaultRootWindow(d), argv[1]);
  if (!w) {
    std::fprintf(stderr, "close-window: no window titled %s\n", argv[1]);
    return 1;
  }
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XSync(d, False);
  XCloseDisplay(d);
  std::printf("closed\n");
  return 0;
}
