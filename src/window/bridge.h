// The page's calls, whatever carries them: a call names a service method and gives its arguments
// as a JSON array; it runs on a bounded pool of workers, never on the window's main thread.
//
// Lock order: Pool::mu_ is a leaf; work runs with it released.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "base/error.h"

namespace glintry::window {

// Workers that page calls may run on at once, and calls that may wait for one.
inline constexpr size_t kBridgeWorkers = 4;
inline constexpr size_t kBridgeQueue = 64;

// A fixed set of worker threads taking work from a bounded queue.
class Pool {
 public:
  Pool(size_t workers, size_t queue);
  // Stops the workers after the work they run; work still queued is dropped on this thread.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues the work; false (and the work dropped) when the queue is full or the pool stops.
  bool Submit(std::function<void()> work);

 private:
  void run(std::stop_token stop);

  const size_t limit_;
  std::mutex mu_;  // guards queue_
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> workers_;
};

// One call from the page: {"method": "Name", "args": [...]}, with an "id" when the transport
// needs one to pair answers with calls.
struct PageCall {
  std::optional<int64_t> ID;
  std::string Method;
  std::string Args;  // the JSON array as text
};
Result<PageCall> ParseCall(std::string_view message);

// The answer to a call: the result as JSON text (empty for a method without one) or the message
// the page shows.
using Answer = Result<std::string>;

class Bridge {
 public:
  explicit Bridge(app::Dispatcher methods, size_t workers = kBridgeWorkers, size_t queue = kBridgeQueue);

  // Runs the call on a worker and gives `done` its answer there. A message that is no call, or a
  // call that finds the queue full, is answered at once on the caller's thread.
  void Call(std::string_view message, std::function<void(const PageCall&, Answer)> done);
  // Runs a call on the caller's thread.
  Answer Run(const PageCall& call) const;
  // The workers, for other work that must stay off the main loop.
  Pool& Workers() { return pool_; }

 private:
  app::Dispatcher methods_;
  Pool pool_;  // last: its workers use methods_
};

}  // namespace glintry::window
