// The page's calls on the worker pool.
#include "window/bridge.h"

#include "base/json.h"
#include "base/log.h"
#include "diag/tasks.h"

namespace glintry::window {

Pool::Pool(size_t workers, size_t queue) : limit_(queue) {
  // The threads start in the body, when the queue, mutex and condition they use are already built.
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this](std::stop_token stop) { run(stop); });
}

Pool::~Pool() {
  // Every worker is told to stop before clear() joins the first, so they wind down together and
  // not one after another.
  for (auto& w : workers_) w.request_stop();
  workers_.clear();
  std::lock_guard lock(mu_);
  queue_.clear();
}

bool Pool::Submit(std::function<void()> work) {
  {
    std::lock_guard lock(mu_);
    // Only waiting work counts towards the limit; a worker takes its item off the queue before
    // running it.
    if (queue_.size() >= limit_) return false;
    queue_.push_back(std::move(work));
  }
  // Notified after the lock is released, so the woken worker doesn't run straight into a held
  // mutex.
  ready_.notify_one();
  return true;
}

void Pool::run(std::stop_token stop) {
  diag::Task named("page call");
  for (;;) {
    // Declared inside the loop so that the work and what it captured are destroyed after each
    // round, outside the lock, and not kept while the worker waits.
    std::function<void()> work;
    {
      std::unique_lock lock(mu_);
      if (!ready_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // A fault in one call is logged and the worker goes on with the next.
    try {
      work();
    } catch (const std::exception& e) {
      log::Printf("%v", e.what());
    }
  }
}

Result<PageCall> ParseCall(std::string_view message) {
  auto v = json::Parse(message);
  if (!v) return Fail(Errorf("bridge: %v", v.error()));
  if (v->type != json::Value::Type::kObject) return Fail(Error("bridge: want a call object"));
  PageCall call;
  const json::Value* method = v->Find("method");
  if (!method || method->type != json::Value::Type::kString || method->text.empty()) {
    return Fail(Error("bridge: the call names no method"));
  }
  call.Method = method->text;
  // Without an id, ID stays empty, which differs from an id of 0.
  if (const json::Value* id = v->Find("id")) {
    int64_t n = 0;
    if (!json::ReadValue(*id, n)) return Fail(Error("bridge: the call's id is not a whole number"));
    call.ID = n;
  }
  json::Writer w;
  // Missing or null arguments become "[]", so a call without any still hands the dispatcher an
  // array.
  if (const json::Value* args = v->Find("args"); args && !args->IsNull()) {
    w.WriteValue(*args);
  } else {
    w.BeginArray();
    w.EndArray();
  }
  call.Args = w.Take();
  return call;
}

Bridge::Bridge(app::Dispatcher methods, size_t workers, size_t queue)
    : methods_(std::move(methods)), pool_(workers, queue) {}

// Several workers can be in here at once, so the methods behind methods_ must bear concurrent
// calls.
Answer Bridge::Run(const PageCall& call) const {
  Result<app::Dispatcher::Answer> answer;
  try {
    answer = methods_.Call(call.Method, call.Args);
  } catch (const std::exception& e) {
    // The page hears of it like any failure; the service goes on.
    log::Printf("%s: %v", call.Method, e.what());
    return Fail(Errorf("%s: %v", call.Method, e.what()));
  }
  if (!answer) return Fail(answer.error());
  log::Debugf("page call %s answered", call.Method);
  return answer->value_or("");
}

void Bridge::Call(std::string_view message, std::function<void(const PageCall&, Answer)> done) {
  auto call = ParseCall(message);
  if (!call) {
    // No call was read, so `done` gets an empty PageCall without an id.
    done(PageCall{}, Fail(call.error()));
    return;
  }
  // Shared because `done` is needed on both paths: a refused Submit has already taken the lambda,
  // and the busy answer below still has to call it.
  auto shared = std::make_shared<std::function<void(const PageCall&, Answer)>>(std::move(done));
  // The call is copied with its own strings, so `message` need not outlive this function.
  bool queued = pool_.Submit([this, c = *call, shared] { (*shared)(c, Run(c)); });
  if (!queued) (*shared)(*call, Fail(Errorf("%s: the app is busy; try again", call->Method)));
}

}  // namespace glintry::window
