// How events leave the service: the desktop interface, its gate over the window shell, and the
// reporter that turns the engine's reports into window events.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/events.h"
#include "app/shell.h"
#include "base/json.h"
#include "engine/engine.h"

namespace glintry::app {

// Receives an event by name, with its value as JSON text or no value.
using Handler = std::function<void(std::string_view name, const std::optional<std::string>& value)>;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Sends the event to the page and to the handlers of its name; false when it was dropped.
  virtual bool Emit(std::string_view name, const std::optional<std::string>& value) = 0;
  // Adds a handler for events of that name; the function it gives removes it.
  virtual std::function<void()> On(std::string_view name, Handler handler) = 0;
  virtual Status OpenURL(std::string_view url) = 0;

  // Whether an event sent now would be delivered; a dropped event need not be built.
  virtual bool Passes() const { return true; }

  // Sends an event of the list (events.h) with what it carries.
  template <class T>
  bool EmitValue(const Event<T>& ev, const std::type_identity_t<T>& value) {
    if (!Passes()) return false;
    return Emit(ev.name, json::Write(value));
  }
  bool EmitValue(const Event<void>& ev) { return Emit(ev.name, std::nullopt); }
  template <class T>
  bool EmitValue(EventName ev, const T& value) {
    if (!Passes()) return false;
    return Emit(ev.name, json::Write(value));
  }
};

// The desktop over a window shell. Events are dropped until `shown` is set (the main window's page
// has loaded once in the run), except those handed over through EmitUngated.
//
// Lock order: mu_ is a leaf; handlers and the shell are called with it released.
class ShellDesktop : public Desktop {
 public:
  ShellDesktop(std::shared_ptr<Shell> shell, const std::atomic<bool>& shown);

  bool Emit(std::string_view name, const std::optional<std::string>& value) override;
  bool Passes() const override { return shown_.load(); }
  std::function<void()> On(std::string_view name, Handler handler) override;
  Status OpenURL(std::string_view url) override;
  // For the three events that must reach the page before it has loaded: "imported",
  // "importFailed" and "findStopped".
  void EmitUngated(EventName ev, const std::optional<std::string>& value);
  template <class T>
  void EmitUngated(const Event<T>& ev, const std::type_identity_t<T>& value) {
    deliver(ev.name, json::Write(value));
  }
  void EmitUngated(const Event<void>& ev) { deliver(ev.name, std::nullopt); }

 private:
  struct Registered {
    std::string name;
    std::shared_ptr<Handler> handler;
  };

  void deliver(std::string_view name, const std::optional<std::string>& value);

  std::shared_ptr<Shell> shell_;
  const std::atomic<bool>& shown_;
  std::mutex mu_;  // guards the fields below
  std::map<uint64_t, Registered> handlers_;
  uint64_t next_ = 0;
};

// The engine's sink: "step", "frame" and "test" events; every step change also calls `changed`.
class Reporter : public engine::Events {
 public:
  Reporter(std::shared_ptr<Desktop> ui, std::function<void()> changed);

  void Frame(const engine::Preview& p) override;
  void Step(const engine::Step& s) override;
  void Test(const engine::TestStatus& t) override;

 private:
  std::shared_ptr<Desktop> ui_;
  std::function<void()> changed_;
};

}  // namespace glintry::app
