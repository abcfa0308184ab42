// A plain client of the control socket for tests: connect, write raw bytes, read answer lines.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glintry::control::testing {

// A connection to the socket at `path`; closed when it goes away.
class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Ends this side's writing; the server reads the end of the stream.
  void ShutWrite() { ::shutdown(fd_, SHUT_WR); }

  bool Write(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next whole line without its newline; none at the end of the stream or after `wait`.
  std::optional<std::string> Line(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      if (eof_) return std::nullopt;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        eof_ = true;
        continue;
      }
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Every line until the server closes.
  std::vector<std::string> Lines(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::vector<std::string> out;
    while (auto l = Line(wait)) out.push_back(*l);
    return out;
  }

  // Whether the server closed the connection within `wait` without sending anything.
  bool ClosedSilently(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    return !Line(wait) && eof_ && buf_.empty();
  }

 private:
  int fd_ = -1;
  std::string buf_;
  bool eof_ = false;
};

// One request and every answer line.
inline std::vector<std::string> Call(const std::string& path, std::string_view request) {
  Client c(path);
  if (!c.Connected() || !c.Write(request)) return {"<no connection>"};
  return c.Lines();
}

}  // namespace glintry::control::testing
