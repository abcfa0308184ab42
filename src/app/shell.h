// The window shell as the service sees it: the page, the main thread, the window and the desktop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::app {

// A save-file dialog: its title, the file name it proposes and its one filter.
struct SaveDialog {
  std::string title;
  std::string name;
  std::string filter;   // the filter's name
  std::string pattern;  // "*.glintry"
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Delivers an event to the page: its name and its value as JSON text, or no value.
  virtual void Post(std::string_view name, const std::optional<std::string>& value) = 0;
  // Runs `fn` on the main thread and returns when it has run.
  virtual void RunOnMain(std::function<void()> fn) = 0;
  // Opens the address in the system's browser.
  virtual Status OpenURL(std::string_view url) = 0;
  // Puts the text on the clipboard.
  virtual Status SetClipboard(std::string_view text) = 0;
  // The open-file dialog for one file, over the main window; no path when it was cancelled.
  virtual Result<std::optional<std::string>> OpenFile(std::string_view title) = 0;
  // The save-file dialog over the main window, which may make folders; an empty path when it was
  // cancelled.
  virtual Result<std::string> SaveFile(const SaveDialog& d) = 0;
  // Shows the main window and brings it to the front, or hides it.
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Ends the shell's run on the main thread. Asked before the run begins, the run ends as soon as
  // it begins.
  virtual void Quit() = 0;
};

}  // namespace glintry::app
