// The web view as the program sees it: an interface over the module that holds all of WebKit,
// which the program loads when its window first opens, so a program kept in the menu-bar icon never
// maps WebKit's libraries.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "window/bridge.h"

namespace glintry::window {

// The module's file, in a folder beside the program's own file (a folder of its own, so the package
// keeps it out of the folders the system's library cache lists).
inline constexpr std::string_view kViewModuleFile = "modules/glintry-pro-view.so";
// The module's one exported function (declared at the end); its name changes with the interface
// below, so a module left from another build is refused rather than called wrongly.
inline constexpr const char* kViewModuleEntry = "glintry_view_module_v1";

// What the web view reports to the program.
struct ViewEvents {
  std::function<void()> loaded;                        // the page has loaded (again)
  std::function<void(std::string path)> dropped;       // the first file dropped on the window
  std::function<void(std::string_view url)> external;  // a link off the app's own origin
};

// The web view's calls. On the main thread only; the module lives as long as the process.
class ViewModule {
 public:
  // Makes the web view: the page's files on the program's scheme, its data folder, the bridge's
  // message handler, the navigation rule and the file drop. A route (an address fragment such as
  // "#/focus") opens the page made anew at the place it showed, without its start-up screen.
  virtual GtkWidget* Make(const FileTree& page, Bridge& bridge, ViewEvents events,
                          const std::string& route) = 0;
  // Runs a script in the view's page without waiting for it.
  virtual void Run(GtkWidget* view, std::string_view script) = 0;
  // Runs a script whose value is a string and hands that string to `done` on the main thread, or
  // nothing when the page could not answer.
  virtual void Ask(GtkWidget* view, std::string_view script,
                   std::function<void(std::optional<std::string> answer)> done) = 0;

 protected:
  ~ViewModule() = default;
};

// The module beside the program `exe` (the path of the program's own file).
std::string ViewModulePath(std::string_view exe);

// Loads the module beside the running program (found through /proc/self/exe, never through the
// environment or the working folder, which would let outside input choose the code run) once; a
// failure says which file and why, and the next call tries again.
Result<ViewModule*> LoadViewModule();

}  // namespace glintry::window

// The module's entry: its one ViewModule.
extern "C" glintry::window::ViewModule* glintry_view_module_v1();
