// Fuzzes the control socket from the outside: the bytes go to the running service's socket as any
// local program would send them, and whatever they were, the service answers in lines of JSON (one
// line for every command but the streaming one) and goes on serving the next connection.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"
#include "control/wire.h"
#include "harness.h"

using namespace glintry;

namespace {

// Longer than the server's own limits on reading and writing: an answer that takes this long is a
// hang.
constexpr auto kAnswerWait = std::chrono::seconds(20);

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof(addr.sun_path) - 1));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) std::abort();
  return fd;
}

// Sends the request, then ends the stream: the server takes the end as the client's sign to stop,
// so the streaming command ends too. Gives everything the server wrote before it closed.
std::string exchange(std::string_view request) {
  static const std::string path = [] {
    auto p = control::SocketPath();
    if (!p) std::abort();
    return *p;
  }();
  int fd = connectTo(path);
  while (!request.empty()) {
    ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server stopped reading: it answers what it read
    request.remove_prefix(static_cast<size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  auto until = std::chrono::steady_clock::now() + kAnswerWait;
  char buf[4096];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) std::abort();
    pollfd p{fd, POLLIN, 0};
    // libFuzzer's timeout alarm interrupts the waits now and then.
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) std::abort();
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& service = fuzzing::Service::Get();
  std::string answer = exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  service.Shell().Take();
  // Every answer is whole lines, each one JSON object: data, an error or nothing.
  if (answer.empty() || answer.back() != '\n') std::abort();
  size_t lines = 0;
  for (size_t at = 0; at < answer.size();) {
    size_t end = answer.find('\n', at);
    std::string_view line(answer.data() + at, end - at);
    at = end + 1;
    ++lines;
    auto v = json::Parse(line);
    if (!v || v->type != json::Value::Type::kObject) std::abort();
    control::Response r;
    if (!json::ReadValue(*v, r)) std::abort();
  }
  // Only the streaming command answers more than once.
  auto request = json::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  control::Request req;
  if (lines > 1 && request && json::ReadValue(*request, req) && req.Cmd != "watch") std::abort();
  return 0;
}
