// The headless window shell.
#include "app/headless.h"

#include <future>

namespace glintry::app {

// Keeps in memory what the service asked of the page and the desktop, and runs queued work on
// whichever thread calls Run. Every method takes the one mutex, so the service and a test may call
// from different threads. Dialog answers are stored ahead and used up by the next request. Work
// and quits share one queue and run in posting order. Run and WaitFor sleep on the same condition
// variable, so a change to the queue or the events wakes all waiters.
void HeadlessShell::Post(std::string_view name, const std::optional<std::string>& value) {
  {
    std::lock_guard lock(mu_);
    posted_.push_back({std::string(name), value});
  }
  cv_.notify_all();
}

void HeadlessShell::RunOnMain(std::function<void()> fn) {
  std::promise<void> done;
  auto ran = done.get_future();
  {
    std::lock_guard lock(mu_);
    // The loop's own thread must not queue here: it would wait for work that only it can run.
    if (!running_ || std::this_thread::get_id() == main_) {
      // No loop to hand it to, or already on it.
      ran = {};
    } else {
      work_.push_back([&] {
        fn();
        done.set_value();
      });
    }
  }
  if (!ran.valid()) {
    fn();
    return;
  }
  cv_.notify_all();
  ran.wait();
}

Status HeadlessShell::OpenURL(std::string_view url) {
  std::lock_guard lock(mu_);
  urls_.emplace_back(url);
  return {};
}

Status HeadlessShell::SetClipboard(std::string_view text) {
  std::lock_guard lock(mu_);
  clipboard_ = text;
  return {};
}

Result<std::optional<std::string>> HeadlessShell::OpenFile(std::string_view) {
  std::lock_guard lock(mu_);
  if (!dialog_) return std::optional<std::string>{};
  auto answer = std::move(*dialog_);
  // Moving the answer out leaves the optional filled, so without the reset the next call would
  // return a moved-from answer instead of a cancelled dialog.
  dialog_.reset();
  return answer;
}

Result<std::string> HeadlessShell::SaveFile(const SaveDialog& d) {
  std::lock_guard lock(mu_);
  saveAsked_.push_back(d);
  if (!save_) return std::string{};
  auto answer = std::move(*save_);
  save_.reset();
  return answer;
}

void HeadlessShell::AnswerSave(Result<std::string> answer) {
  std::lock_guard lock(mu_);
  save_ = std::move(answer);
}

std::vector<SaveDialog> HeadlessShell::SaveAsked() {
  std::lock_guard lock(mu_);
  return saveAsked_;
}

void HeadlessShell::Show() {
  std::lock_guard lock(mu_);
  visible_ = true;
}

void HeadlessShell::Hide() {
  std::lock_guard lock(mu_);
  visible_ = false;
}

void HeadlessShell::Quit() {
  {
    std::lock_guard lock(mu_);
    // Queued behind the work already posted, and kept for a loop that has not begun yet.
    work_.push_back([this] { quit_ = true; });
  }
  cv_.notify_all();
}

void HeadlessShell::Run() {
  std::unique_lock lock(mu_);
  running_ = true;
  quit_ = false;
  main_ = std::this_thread::get_id();
  // A quit ends the loop only once the queue is empty: with A, quit, B queued, B still runs.
  while (!quit_ || !work_.empty()) {
    cv_.wait(lock, [&] { return !work_.empty(); });
    auto fn = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
  // Cleared under the same hold of the lock as the loop's last check, so no caller can queue work
  // in between and wait forever.
  running_ = false;
  main_ = {};
}

std::vector<HeadlessShell::Posted> HeadlessShell::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(posted_, {});
}

std::optional<HeadlessShell::Posted> HeadlessShell::WaitFor(std::string_view name,
                                                            std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  std::optional<Posted> found;
  // The test itself takes the event out, under the lock, so two waiters for one name never get the
  // same event.
  cv_.wait_for(lock, wait, [&] {
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
      if (it->name != name) continue;
      found = std::move(*it);
      posted_.erase(it);
      return true;
    }
    return false;
  });
  return found;
}

void HeadlessShell::AnswerDialog(Result<std::optional<std::string>> answer) {
  std::lock_guard lock(mu_);
  dialog_ = std::move(answer);
}

std::vector<std::string> HeadlessShell::Opened() {
  std::lock_guard lock(mu_);
  return urls_;
}

std::string HeadlessShell::Clipboard() {
  std::lock_guard lock(mu_);
  return clipboard_;
}

bool HeadlessShell::Visible() {
  std::lock_guard lock(mu_);
  return visible_;
}

}  // namespace glintry::app
