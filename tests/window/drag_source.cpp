// A drag source for the program's drop test: it finds the top-level window titled by its first
// argument, shows a small box over that window's corner offering the other arguments (files) as
// text/uri-list, and drags the box onto the window's centre with XTest: press on the box, move in
// steps, release once the window has accepted the drag. Prints what happens, one step a line, and
// exits 0 once the window has finished the drop, 1 when the drag fails or never gets going.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How often the pointer moves on, and the longest the whole drag may take (ticks): generous, for
// a loaded machine running a sanitizer build; a bound on waiting, not a measure of speed.
constexpr guint kTickMs = 20;
constexpr int kTickLimit = 6000;
// Pixels per pointer step, above GTK's drag threshold so the drag begins on the first steps.
constexpr double kStep = 12;
constexpr int kBox = 48;

enum class Phase { Find, Show, Press, Move, Accept, Drop };

struct Drag {
  std::string title;
  std::vector<std::string> uris;
  Display* dpy = nullptr;
  Phase phase = Phase::Find;
  int ticks = 0;
  int fromX = 0, fromY = 0, toX = 0, toY = 0;
  int step = 0, steps = 0;
  bool mapped = false;
  GdkDragContext* context = nullptr;
  int status = 1;
};

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void finish(Drag& d, int status, const char* line) {
  say(line);
  d.status = status;
  gtk_main_quit();
}

// The window's title: _NET_WM_NAME, else WM_NAME.
std::string titleOf(Display* dpy, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  Atom name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (XGetWindowProperty(dpy, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return out;
  }
  char* plain = nullptr;
  if (XFetchName(dpy, w, &plain) != 0 && plain != nullptr) {
    out = plain;
    XFree(plain);
  }
  return out;
}

// The viewable top-level window with `title`, with its place on the screen.
bool findWindow(Drag& d, XWindowAttributes& found) {
  Window root = DefaultRootWindow(d.dpy), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d.dpy, root, &root, &parent, &children, &count) == 0) return false;
  bool ok = false;
  for (unsigned int i = 0; i < count && !ok; i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d.dpy, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    if (titleOf(d.dpy, children[i]) != d.title) continue;
    found = a;
    ok = true;
  }
  if (children != nullptr) XFree(children);
  return ok;
}

void pointerTo(Drag& d, int x, int y) {
  XTestFakeMotionEvent(d.dpy, -1, x, y, CurrentTime);
  XFlush(d.dpy);
}

void onDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  auto& d = *static_cast<Drag*>(user);
  std::vector<char*> uris;
  for (auto& u : d.uris) uris.push_back(u.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
  say("drag: data given");
}

void onBegin(GtkWidget*, GdkDragContext* ctx, gpointer user) {
  auto& d = *static_cast<Drag*>(user);
  d.context = GDK_DRAG_CONTEXT(g_object_ref(ctx));
  g_signal_connect(ctx, "dnd-finished", G_CALLBACK(+[](GdkDragContext*, gpointer u) {
                     finish(*static_cast<Drag*>(u), 0, "drag: finished");
                   }),
                   user);
  say("drag: begun");
}

gboolean onFailed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer user) {
  char line[64];
  std::snprintf(line, sizeof line, "drag: failed (%d)", static_cast<int>(result));
  finish(*static_cast<Drag*>(user), 1, line);
  return TRUE;
}

// One step of the drag; every wait here is for a condition, bounded by kTickLimit.
gboolean tick(gpointer user) {
  auto& d = *static_cast<Drag*>(user);
  if (++d.ticks > kTickLimit) {
    static const char* const names[] = {"finding the window",  "showing the box",  "pressing", "moving",
                                        "awaiting acceptance", "awaiting the drop"};
    std::string line = std::string("drag: gave up while ") + names[static_cast<int>(d.phase)];
    finish(d, 1, line.c_str());
    return G_SOURCE_REMOVE;
  }
  switch (d.phase) {
    case Phase::Find: {
      XWindowAttributes a;
      if (!findWindow(d, a)) break;
      d.fromX = a.x + 8 + kBox / 2;
      d.fromY = a.y + 8 + kBox / 2;
      d.toX = a.x + a.width / 2;
      d.toY = a.y + a.height / 2;
      d.steps = std::max(1, static_cast<int>(std::hypot(d.toX - d.fromX, d.toY - d.fromY) / kStep));
      // A pop-up sits exactly where it is put and above the window it was mapped after.
      GtkWidget* box = gtk_event_box_new();
      gtk_widget_set_size_request(box, kBox, kBox);
      gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
      gtk_drag_source_add_uri_targets(box);
      g_signal_connect(box, "drag-begin", G_CALLBACK(onBegin), &d);
      g_signal_connect(box, "drag-data-get", G_CALLBACK(onDataGet), &d);
      g_signal_connect(box, "drag-failed", G_CALLBACK(onFailed), &d);
      GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
      gtk_container_add(GTK_CONTAINER(win), box);
      gtk_window_move(GTK_WINDOW(win), a.x + 8, a.y + 8);
      g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer u) {
                         static_cast<Drag*>(u)->mapped = true;
                         return FALSE;
                       }),
                       &d);
      gtk_widget_show_all(win);
      say("drag: window found");
      d.phase = Phase::Show;
      break;
    }
    case Phase::Show:
      if (d.mapped) d.phase = Phase::Press;
      break;
    case Phase::Press:
      pointerTo(d, d.fromX, d.fromY);
      XTestFakeButtonEvent(d.dpy, 1, True, CurrentTime);
      XFlush(d.dpy);
      d.phase = Phase::Move;
      break;
    case Phase::Move: {
      d.step++;
      double f = static_cast<double>(d.step) / d.steps;
      pointerTo(d, d.fromX + static_cast<int>(std::lround((d.toX - d.fromX) * f)),
                d.fromY + static_cast<int>(std::lround((d.toY - d.fromY) * f)));
      if (d.step >= d.steps) d.phase = Phase::Accept;
      break;
    }
    case Phase::Accept:
      // Released only once the window under the pointer has taken the drag, so the drop lands.
      if (d.context == nullptr || gdk_drag_context_get_dest_window(d.context) == nullptr ||
          gdk_drag_context_get_selected_action(d.context) == 0) {
        break;
      }
      say("drag: accepted");
      XTestFakeButtonEvent(d.dpy, 1, False, CurrentTime);
      XFlush(d.dpy);
      d.phase = Phase::Drop;
      break;
    case Phase::Drop:
      break;  // the drag's own signals end the run
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag-source WINDOW-TITLE FILE...\n");
    return 2;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) {
    std::fprintf(stderr, "drag-source: needs an X display\n");
    return 2;
  }
  Drag d;
  d.title = argv[1];
  d.dpy = gdk_x11_display_get_xdisplay(display);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d.dpy, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "drag-source: the X server has no XTest\n");
    return 2;
  }
  for (int i = 2; i < argc; i++) {
    g_autofree char* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (uri == nullptr) {
      std::fprintf(stderr, "drag-source: %s is no absolute path\n", argv[i]);
      return 2;
    }
    d.uris.emplace_back(uri);
  }
  g_timeout_add(kTickMs, tick, &d);
  gtk_main();
  if (d.context != nullptr) g_object_unref(d.context);
  return d.status;
}
