// Inside of a Client, shared by the client, its reader thread and its devices' loss watchers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "base/posix.h"
#include "openrgb/client.h"

namespace glintry::openrgb {

struct reply {
  uint32_t id = 0;
  Bytes data;
};

// Lock order: mu, then qmu.
struct Client::State {
  State(posix::Fd fd, std::string addr, Waits waits)
      : fd(std::move(fd)), addr(std::move(addr)), waits(waits) {}

  // Writes one whole packet within the write wait, after the kernel's backlog of unsent bytes has
  // come down to a few packets. A write that runs out of time or fails halfway leaves the stream
  // unusable, so the connection is shut down and the cause kept for the reader to report.
  Status write(uint32_t dev, uint32_t id, std::span<const uint8_t> data);
  // Stops both directions; the reader then sees the end of the stream. The descriptor itself is
  // closed when the last user lets go of the state.
  void shutdown();
  // The reader thread's body.
  void read(std::stop_token stop);

  const posix::Fd fd;
  const std::string addr;
  const Waits waits;
  uint32_t version = 0;  // set once by Dial before anyone else sees the client

  std::mutex mu;       // held across each request's write and wait, and around each one-way send
  size_t largest = 0;  // the largest packet written so far; guarded by mu

  std::mutex qmu;  // guards the fields below
  std::condition_variable_any cv;
  std::deque<reply> replies;
  bool done = false;
  Error readErr;
  std::optional<Error> broken;  // why a write broke the stream

  std::atomic<bool> changed{false};
  std::atomic<bool> closed{false};
};

}  // namespace glintry::openrgb
