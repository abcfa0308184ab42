// One task that watches every connection whose request is being served for the client's sign to
// stop: any byte after the request's own line, the end of the stream or a read error. A sign
// cancels that request. Connections share the task, so serving one starts no task of its own.
//
// Lock order: mu_ is a leaf; a request is cancelled (its stop callbacks run) with mu_ released.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/error.h"
#include "base/posix.h"

namespace glintry::control {

// After the request: white space up to and through the first newline belongs to it; any other
// byte, and anything after that newline, is the client's sign to stop.
class Trailer {
 public:
  // Whether `c` ends the request.
  bool Ends(char c);

 private:
  bool newline_ = false;
};

class HangUps {
 public:
  static Result<std::unique_ptr<HangUps>> Start();
  // Ends the task; every connection must have been forgotten.
  ~HangUps();
  HangUps(const HangUps&) = delete;
  HangUps& operator=(const HangUps&) = delete;

  // Watches `fd` for `cancel`'s request, `rest` (what arrived after the request) counting first.
  // Returns the watch's id for Forget; 0 when `rest` already held the sign (cancel is requested).
  Result<uint64_t> Watch(int fd, std::string_view rest, std::stop_source cancel);
  // Stops watching; once it returns the task no longer touches the connection.
  void Forget(uint64_t id);

 private:
  struct Entry {
    int fd;
    Trailer trailer;
    std::stop_source cancel;
  };

  HangUps() = default;
  void run();
  // Reads what the client sent; whether that was the sign. With mu_ held.
  bool signalled(Entry& e);

  posix::Fd epoll_;
  posix::Fd wake_;  // readable once the task must end
  std::mutex mu_;   // guards entries_, next_ and the epoll set
  std::unordered_map<uint64_t, Entry> entries_;
  uint64_t next_ = 1;
  std::jthread task_;
};

}  // namespace glintry::control
