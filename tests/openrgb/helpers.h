// Shared pieces of the OpenRGB tests: short waits and a look inside the client.
#pragma once

#include <chrono>
#include <thread>

#include "openrgb/client.h"
#include "openrgb/client_state.h"
#include "openrgb/sim/sim.h"

namespace glintry::openrgb {

using namespace std::chrono_literals;

// Waits short enough for tests that wait them out, long enough for a loaded machine otherwise.
inline Waits testWaits() {
  Waits w;
  w.connect = 5s;
  w.version = 300ms;
  w.reply = 5s;
  w.write = 5s;
  return w;
}

struct ClientTestPeer {
  static size_t queued(Client& c) {
    std::lock_guard lock(c.st_->qmu);
    return c.st_->replies.size();
  }
  static bool changed(Client& c) { return c.st_->changed.load(); }
  // Waits until the reader thread has ended.
  static bool waitDone(Client& c, std::chrono::milliseconds wait = 10s) {
    std::unique_lock lock(c.st_->qmu);
    return c.st_->cv.wait_for(lock, wait, [&] { return c.st_->done; });
  }
};

// Polls cond until it holds or the wait runs out.
template <class F>
bool eventually(F cond, std::chrono::milliseconds wait = 10s) {
  auto end = std::chrono::steady_clock::now() + wait;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline Bytes u32(uint32_t v) {
  Bytes b;
  putU32(b, v);
  return b;
}

}  // namespace glintry::openrgb
