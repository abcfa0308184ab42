// The `watch` command of the control socket: streams window events to the client until it goes.
// Subscribers run on whatever task emits the event (which may hold the save lock), so they only
// put the event into a bounded queue and never wait; the request's own task does the writing.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/control_arg.h"
#include "app/control_table.h"
#include "base/format.h"
#include "control/manage_args.h"
#include "control/watch.h"

namespace glintry::app {

namespace {

// The events a watch can stream, in the order it subscribes to them.
constexpr std::array<std::string_view, 8> kWatched{"alerted", "focus",    "typing",   "paused",
                                                   "step",    "services", "settings", "test"};
// Events waiting to be sent; newer ones are dropped while it is full, by count or by size. One
// event always fits, however large, so a stream never stalls on a large settings event.
constexpr size_t kWatchQueue = 64;
constexpr size_t kWatchQueueBytes = 1 << 20;

// The one hand-over between the emitters and the request's task. mu is a leaf.
struct Queue {
  std::mutex mu;
  std::condition_variable_any ready;
  std::deque<control::WatchEvent> events;
  size_t bytes = 0;  // of the names and values in events

  static size_t sizeOf(const control::WatchEvent& ev) { return ev.Event.size() + ev.Data.text.size(); }

  void TryPush(std::string_view name, const std::optional<std::string>& value) {
    const size_t size = name.size() + (value ? value->size() : 4);
    {
      std::lock_guard lock(mu);
      if (events.size() >= kWatchQueue) return;
      if (!events.empty() && bytes + size > kWatchQueueBytes) return;
      events.push_back({std::string(name), json::Raw{value.value_or("null")}});
      bytes += size;
    }
    ready.notify_one();
  }

  // The next event, or none once `stop` is asked.
  std::optional<control::WatchEvent> Pop(std::stop_token stop) {
    std::unique_lock lock(mu);
    // Events still waiting when the client has gone are not sent.
    if (!ready.wait(lock, stop, [&] { return !events.empty(); }) || stop.stop_requested())
      return std::nullopt;
    control::WatchEvent ev = std::move(events.front());
    events.pop_front();
    bytes -= sizeOf(ev);
    return ev;
  }
};

std::string watchedNames() {
  std::string out;
  for (auto n : kWatched) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// Cancels every subscription it holds when it goes.
class Subscriptions {
 public:
  Subscriptions() = default;
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;
  ~Subscriptions() {
    for (auto& cancel : cancels_) cancel();
  }
  void Add(std::function<void()> cancel) { cancels_.push_back(std::move(cancel)); }

 private:
  std::vector<std::function<void()>> cancels_;
};

}  // namespace

Status ctlWatch(App& app, std::stop_token stop, const control::Request& req, const control::Send& send) {
  control::WatchArgs a;
  TRY_VOID(arg(req.Cmd, req.Args, a));
  // Null, a missing list and an empty one all stream every event.
  const std::vector<std::string> only = a.Only.value_or(std::vector<std::string>{});
  for (const auto& name : only) {
    if (std::ranges::find(kWatched, name) == kWatched.end()) {
      return Fail(Errorf("watch: no event %q; want %s", name, watchedNames()));
    }
  }
  // Shared with the subscribers: an emitter that took a handler just before it was cancelled may
  // still call it after this request has returned.
  auto queue = std::make_shared<Queue>();
  Subscriptions subs;
  for (auto name : kWatched) {
    if (!only.empty() && std::ranges::find(only, name) == only.end()) continue;
    subs.Add(app.UI()->On(name, [queue](std::string_view event, const std::optional<std::string>& value) {
      queue->TryPush(event, value);
    }));
  }
  // A failed send (the client gone, or not reading for the write deadline) ends the stream like
  // the client hanging up does: without an error line.
  while (auto ev = queue->Pop(stop)) {
    if (!control::SendValue(send, *ev)) break;
  }
  return {};
}

}  // namespace glintry::app
