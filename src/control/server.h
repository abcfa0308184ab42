// The control socket's server: opens the socket so that one application owns it, serves each
// connection on a serving task (kept for the next connection a while after its last one ended),
// leaves connections past its cap waiting in the listen backlog, has the memory that a large
// request or a stream made the process take given back, and on Close cancels every request and
// joins every task.
//
// Lock order: mu_ is a leaf (the hang-up watcher's lock is never taken while it is held); no
// handler, log call or join runs while it is held.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/posix.h"
#include "control/hangups.h"
#include "control/wire.h"

namespace glintry::control {

// Wrapped by the failure of Listen when another process answers at the path.
inline const Error ErrListening = Error::Sentinel("another glintry Pro is already listening");

// What one server allows; the defaults are the application's.
struct Limits {
  // How long a client has to send its request, and each answer line to be taken.
  std::chrono::milliseconds readWait = std::chrono::seconds(5);
  std::chrono::milliseconds writeWait = std::chrono::seconds(5);
  size_t maxRequest = 4 << 20;  // bytes
  int maxDepth = 512;           // nesting of lists and objects in a request
  int maxConnections = 64;      // served at once; more wait in the listen backlog until one ends
  int maxStreams = 16;          // of them, requests of the streaming command
  std::string streamCmd = "watch";
  // How long a serving task waits for the next connection before it ends.
  std::chrono::milliseconds idleTask = std::chrono::seconds(30);
};

class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Stops accepting, cancels every request, joins every task and removes the socket file while it
  // is still the one this server made. Safe to call more than once.
  void Close();
  const std::string& Path() const { return path_; }
  // Connections being served now.
  int Active() const { return active_.load(); }

 private:
  friend Result<std::unique_ptr<Server>> Listen(std::stop_token stop, std::string path, Handler handler,
                                                Limits limits);
  struct Conn {
    posix::Fd fd;
    std::chrono::steady_clock::time_point accepted;
  };

  Server(std::string path, Handler handler, Limits limits);
  void acceptLoop();
  // Hands a connection to an idle serving task, or to a new one.
  void dispatch(std::unique_ptr<Conn> c);
  // One serving task: takes connections until none came for a while or the server closes.
  void work();
  void serve(Conn& c);
  // Joins the serving tasks that have retired.
  void joinRetired();

  std::string path_;
  Handler handler_;
  Limits limits_;
  posix::Fd listener_;
  dev_t dev_ = 0;  // the socket file this server made
  ino_t ino_ = 0;
  posix::Fd stopFd_;  // readable once Close has begun
  // Readable when a serving task has retired, when a connection ended while the cap was reached,
  // or when one asked for memory to be given back.
  posix::Fd reapFd_;
  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> onStop_;
  std::atomic<int> active_{0};
  std::atomic<int> streams_{0};
  std::unique_ptr<HangUps> hangUps_;
  std::jthread acceptor_;
  std::mutex mu_;  // guards queue_, idle_, workers_, retired_ and closed_
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Conn>> queue_;  // accepted, not yet taken by a serving task
  size_t idle_ = 0;                          // serving tasks free to take a connection
  std::list<std::thread> workers_;
  std::vector<std::thread> retired_;  // ended for want of work, to be joined
  bool closed_ = false;
};

// Opens the socket at `path` and serves it with `handler` on tasks of its own until `stop` is
// requested or the server is closed. Returns as soon as the socket is in place.
Result<std::unique_ptr<Server>> Listen(std::stop_token stop, std::string path, Handler handler,
                                       Limits limits = {});

}  // namespace glintry::control
