// Shared pieces of the relay tests: RELAY_SERVER pointed at a test relay, and a recorder of what
// a running event connection reports.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "relay/relay.h"
#include "support/env.h"

namespace glintry::relay {

using EnvVar = glintry::testing::ScopedEnv;

// What Run reported, in order, and a way to wait for it.
class Recorder {
 public:
  OnState States() {
    return [this](State s, const Error* err) {
      {
        std::lock_guard lock(mu_);
        states_.emplace_back(std::string(StateName(s)), err ? err->Message() : "");
        if (err && err->Is(ErrGone())) gone_ = true;
      }
      changed_.notify_all();
    };
  }
  OnEvent Events() {
    return [this](const Event& e) {
      {
        std::lock_guard lock(mu_);
        events_.push_back(e);
      }
      changed_.notify_all();
    };
  }
  // Waits (10 s at most) until `n` states have been reported, and returns them all.
  std::vector<std::pair<std::string, std::string>> WaitStates(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return states_.size() >= n; });
    return states_;
  }
  std::vector<Event> WaitEvents(size_t n) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= n; });
    return events_;
  }
  std::vector<std::string> Names() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& s : states_) out.push_back(s.first);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> states_;
  std::vector<Event> events_;
  bool gone_ = false;
};

}  // namespace glintry::relay
