// The gated desktop and the engine's reporter.
#include "app/desktop.h"

#include <vector>

namespace glintry::app {

// The flag is held by reference, so it must outlive this object.
ShellDesktop::ShellDesktop(std::shared_ptr<Shell> shell, const std::atomic<bool>& shown)
    : shell_(std::move(shell)), shown_(shown) {}

bool ShellDesktop::Emit(std::string_view name, const std::optional<std::string>& value) {
  if (!shown_.load()) return false;
  deliver(name, value);
  return true;
}

void ShellDesktop::EmitUngated(EventName ev, const std::optional<std::string>& value) {
  deliver(ev.name, value);
}

void ShellDesktop::deliver(std::string_view name, const std::optional<std::string>& value) {
  // Copying shared pointers under the lock lets a handler call On or cancel itself without
  // deadlock, and keeps one erased meanwhile alive until its call returns.
  std::vector<std::shared_ptr<Handler>> take;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, r] : handlers_) {
      if (r.name == name) take.push_back(r.handler);
    }
  }
  // The shell comes first, then the handlers in order of registration, since ids only grow.
  shell_->Post(name, value);
  for (const auto& h : take) (*h)(name, value);
}

std::function<void()> ShellDesktop::On(std::string_view name, Handler handler) {
  uint64_t id = 0;
  {
    std::lock_guard lock(mu_);
    id = next_++;
    handlers_.emplace(id, Registered{std::string(name), std::make_shared<Handler>(std::move(handler))});
  }
  // Captures this, so it must not run after the desktop is destroyed; a second call erases
  // nothing.
  return [this, id] {
    std::lock_guard lock(mu_);
    handlers_.erase(id);
  };
}

Status ShellDesktop::OpenURL(std::string_view url) { return shell_->OpenURL(url); }

Reporter::Reporter(std::shared_ptr<Desktop> ui, std::function<void()> changed)
    : ui_(std::move(ui)), changed_(std::move(changed)) {}

void Reporter::Frame(const engine::Preview& p) { ui_->EmitValue(events::kFrame, p); }

void Reporter::Step(const engine::Step& s) {
  ui_->EmitValue(events::kStep, s);
  // Runs even when the event was dropped; an empty function is skipped.
  if (changed_) changed_();
}

void Reporter::Test(const engine::TestStatus& t) { ui_->EmitValue(events::kTest, t); }

}  // namespace glintry::app
