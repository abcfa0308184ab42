// The control client: dial, Call and Stream over the application's Unix-domain socket.
#include "control/client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <type_traits>

#include "base/format.h"
#include "base/json.h"
#include "control/wire.h"

namespace glintry::control {

const Error ErrNotRunning = Error::Sentinel("glintry Pro isn't running");

namespace {

using Clock = std::chrono::steady_clock;

Status setTimeout(int fd, int option, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    return Fail(posix::SysError("setsockopt", errno));
  }
  return {};
}

// Only a server of this user (or root) may hear our requests and answer them.
Status checkPeer(int fd, const std::string& path) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
    return Fail(posix::SysError("getsockopt", path, errno));
  }
  if (cred.uid != ::getuid() && cred.uid != 0) {
    return Fail(Errorf("%s is served by user %d, not by you: glintry-pro won't talk to it", path,
                       static_cast<int64_t>(cred.uid)));
  }
  return {};
}

// Reads answer lines off a connection, each up to its newline (or the end of the stream).
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line; ErrEOF at a clean end, ErrUnexpectedEOF inside a line. With a deadline a
  // slow server fails with "i/o timeout".
  Result<std::string> Next(std::optional<Clock::time_point> deadline) {
    for (;;) {
      if (auto nl = buf_.find('\n', scanned_); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buf_.size();
      if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) return Fail(Error("i/o timeout"));
        pollfd p{fd_, POLLIN, 0};
        int ready = TRY(posix::Poll({&p, 1}, left));
        if (ready == 0) return Fail(Error("i/o timeout"));
      }
      char chunk[4096];
      auto n = posix::Recv(fd_, chunk, 0);
      if (!n) return Fail(n.error());
      if (*n == 0) {
        if (buf_.find_first_not_of(" \t\r") == std::string::npos) return Fail(ErrEOF());
        // A last line without its newline still counts when it is whole JSON.
        std::string line = std::move(buf_);
        buf_.clear();
        scanned_ = 0;
        if (!json::Parse(line)) return Fail(ErrUnexpectedEOF());
        return line;
      }
      buf_.append(chunk, *n);
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t scanned_ = 0;
};

Result<Response> readAnswer(LineReader& reader, std::optional<Clock::time_point> deadline) {
  for (;;) {
    std::string line = TRY(reader.Next(deadline));
    // Blank lines are white space before the next value.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Response a;
    TRY_VOID(json::Read(line, a));
    return a;
  }
}

}  // namespace

Result<std::vector<std::string>> SocketPaths() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::vector<std::string> paths;
  if (runtime == nullptr || *runtime == '\0') {
    std::string dir = Sprintf("/run/user/%d", static_cast<int64_t>(::getuid()));
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      paths.push_back(dir + "/glintry-pro.sock");
    }
  }
  paths.push_back(TRY(SocketPath()));
  return paths;
}

Result<posix::Fd> dial(const std::string& path, std::string_view cmd, const std::optional<std::string>& args,
                       const Limits& limits) {
  auto addr = UnixAddress(path);
  if (!addr || path.empty()) return Fail(ErrNotRunning);

  auto sock = posix::Socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!sock) return Fail(sock.error());
  posix::Fd fd = std::move(*sock);
  // A blocking connect to a Unix socket waits on a full backlog for the send time-out.
  TRY_VOID(setTimeout(fd.get(), SO_SNDTIMEO, limits.connect));
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Fail(ErrNotRunning);
  TRY_VOID(checkPeer(fd.get(), path));

  Request req{std::string(cmd), {}};
  if (args) {
    if (!json::Parse(*args)) return Fail(Errorf("the arguments of %s aren't JSON", cmd));
    req.Args.text = *args;
  }
  std::string line = json::Write(req) + "\n";

  TRY_VOID(setTimeout(fd.get(), SO_SNDTIMEO, limits.write));
  std::string_view rest = line;
  while (!rest.empty()) {
    auto n = posix::Send(fd.get(), rest, MSG_NOSIGNAL);
    if (!n) return Fail(n.error());
    rest.remove_prefix(*n);
  }
  return fd;
}

Status Call(const std::string& path, std::string_view cmd, const std::optional<std::string>& args,
            std::string* data, const Limits& limits) {
  posix::Fd fd = TRY(dial(path, cmd, args, limits));
  auto deadline = Clock::now() + limits.answer;
  LineReader reader(fd.get());
  auto answer = readAnswer(reader, deadline);
  if (!answer) return Fail(Errorf("reading the answer: %w", answer.error()));
  if (!answer->Error.empty()) return Fail(Error(answer->Error));
  if (data != nullptr && !answer->Data.text.empty()) *data = std::move(answer->Data.text);
  return {};
}

Status Stream(std::stop_token stop, const std::string& path, std::string_view cmd,
              const std::optional<std::string>& args, const std::function<Status(std::string_view)>& each,
              const Limits& limits) {
  posix::Fd fd = TRY(dial(path, cmd, args, limits));
  // Shutting the socket down wakes the read below and tells the server the stream is over; the
  // callback is gone before the descriptor closes.
  std::stop_callback closer(stop, [raw = fd.get()] { ::shutdown(raw, SHUT_RDWR); });
  LineReader reader(fd.get());
  for (;;) {
    auto answer = readAnswer(reader, std::nullopt);
    if (!answer) {
      if (stop.stop_requested()) return {};
      return Fail(Error("glintry Pro closed the stream"));
    }
    if (!answer->Error.empty()) return Fail(Error(answer->Error));
    TRY_VOID(each(answer->Data.text));
  }
}

}  // namespace glintry::control
