// A window shell without a window: a main loop on the thread that calls Run, and a record of what
// the service asked of the page and the desktop. Tests drive the service through it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"

namespace glintry::app {

class HeadlessShell : public Shell {
 public:
  // One event as the page would have received it.
  struct Posted {
    std::string name;
    std::optional<std::string> value;
  };

  void Post(std::string_view name, const std::optional<std::string>& value) override;
  // Before the loop runs and after it ended, `fn` runs on the caller's thread.
  void RunOnMain(std::function<void()> fn) override;
  Status OpenURL(std::string_view url) override;
  Status SetClipboard(std::string_view text) override;
  // Gives the answer set by AnswerDialog, once; a cancelled dialog when none was set.
  Result<std::optional<std::string>> OpenFile(std::string_view title) override;
  // Gives the answer set by AnswerSave, once; a cancelled dialog when none was set.
  Result<std::string> SaveFile(const SaveDialog& d) override;
  void Show() override;
  void Hide() override;
  void Quit() override;

  // The main loop: runs posted work on the calling thread until a quit is taken.
  void Run();

  // The events posted so far, oldest first, leaving none behind.
  std::vector<Posted> Take();
  // Waits up to `wait` for an event of that name and gives the first one not yet taken.
  std::optional<Posted> WaitFor(std::string_view name, std::chrono::milliseconds wait);
  void AnswerDialog(Result<std::optional<std::string>> answer);
  void AnswerSave(Result<std::string> answer);
  // The save dialogs asked for so far.
  std::vector<SaveDialog> SaveAsked();
  std::vector<std::string> Opened();
  std::string Clipboard();
  bool Visible();

 private:
  std::mutex mu_;  // guards every field below
  std::condition_variable cv_;
  std::vector<Posted> posted_;
  std::deque<std::function<void()>> work_;
  bool running_ = false;
  bool quit_ = false;
  std::thread::id main_;
  std::vector<std::string> urls_;
  std::string clipboard_;
  std::optional<Result<std::optional<std::string>>> dialog_;
  bool visible_ = false;
  std::optional<Result<std::string>> save_;
  std::vector<SaveDialog> saveAsked_;
};

}  // namespace glintry::app
