// A scripted control server on a real Unix socket: it records each request line and answers with
// the lines it was given, for testing the command line without the app.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glintry::testing {

class ControlServer {
 public:
  // What one connection gets after its request line.
  struct Reply {
    std::vector<std::string> lines;  // each written with a newline
    // Keep the connection open after the lines until the client goes (streams, slow servers).
    bool hold = false;
  };

  // Listens at `path`; null when the socket can't be made.
  static std::unique_ptr<ControlServer> Start(const std::string& path);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Queues the reply of the next connection; without one a connection gets "{}".
  void Push(Reply reply);
  void Push(std::string line) { Push(Reply{{std::move(line)}, false}); }
  // Forgets the replies that no connection has taken.
  void DropReplies();
  // The request lines received so far, without their newlines.
  std::vector<std::string> Requests();
  // Waits until `n` held connections have been hung up by their clients; false after 10 s.
  bool WaitHangUps(int n);

 private:
  ControlServer() = default;
  void serve(std::stop_token stop);
  void handle(int fd, std::stop_token stop);

  int listener_ = -1;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Reply> replies_;
  std::vector<std::string> requests_;
  int hangUps_ = 0;
  std::jthread thread_;
};

}  // namespace glintry::testing
