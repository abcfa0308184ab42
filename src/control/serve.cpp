// Serving one connection: read exactly one request, call the handler while the hang-up watcher
// listens for the client's sign to stop, write the answer lines, close.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "control/give_back.h"
#include "control/scan.h"
#include "control/server.h"

namespace glintry::control {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 64 << 10;
// A connection that read or wrote this much has had the process take memory that is then given
// back; so has every stream, whose events may have queued up while its client didn't read.
constexpr size_t kBurst = 1 << 20;

// What reading the request gave: the request's text, or nothing after a shut-down, or the failure.
struct Read {
  std::string text;
  std::string rest;  // bytes that came after the request
  bool stopped = false;
};

// The reader's message for the byte at `at` that can't stand where it does.
Error syntaxError(std::string_view text, size_t at) {
  auto parsed = json::Parse(text.substr(0, at + 1));
  if (!parsed && !parsed.error().Message().ends_with("unexpected end of JSON input")) return parsed.error();
  return Errorf("json: invalid character %q", text.substr(at, 1));
}

// Wakes the accept task.
void wake(const posix::Fd& fd) {
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd.get(), &one, sizeof one);
}

Error tooLong(const Limits& limits) {
  return Errorf("the request is longer than %d bytes", limits.maxRequest);
}

// Reads at most one byte past the cap; `took` counts what was read, also when reading fails.
Result<Read> readRequest(int fd, int stop, Clock::time_point deadline, const Limits& limits, size_t& took) {
  Scanner scanner(limits.maxDepth);
  Read out;
  std::string& buf = out.text;
  std::array<char, kChunk> chunk{};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Fail(Errorf("read: no whole request within %v", limits.readWait));
    std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{stop, POLLIN, 0}};
    TRY(posix::Poll(fds, left));
    if (fds[1].revents != 0) {
      out.stopped = true;
      return out;
    }
    if (fds[0].revents == 0) continue;
    size_t room = std::min(chunk.size(), limits.maxRequest + 1 - buf.size());
    auto n = posix::Recv(fd, std::span(chunk.data(), room), MSG_DONTWAIT);
    if (!n && n.error().Code() == EAGAIN) continue;
    if (!n) return Fail(n.error());
    if (*n == 0) {
      if (scanner.EndOfInput()) return out;
      return Fail(scanner.Empty() ? ErrEOF() : ErrUnexpectedEOF());
    }
    const size_t from = buf.size();
    took += *n;
    // Grown by doubling, as appending would, but never past the cap: a request cut there holds
    // no more than the cap.
    if (const size_t want = from + *n; want > buf.capacity()) {
      buf.reserve(std::min(std::max(want, 2 * buf.capacity()), limits.maxRequest + 1));
    }
    buf.append(chunk.data(), *n);
    for (size_t i = from; i < buf.size(); ++i) {
      switch (scanner.Feed(buf[i])) {
        case Scanner::Step::kMore:
          continue;
        case Scanner::Step::kEnd:
          // Its last byte may be the one read past the cap.
          if (i + 1 > limits.maxRequest) return Fail(tooLong(limits));
          out.rest = buf.substr(i + 1);
          buf.resize(i + 1);
          return out;
        case Scanner::Step::kBefore:
          out.rest = buf.substr(i);
          buf.resize(i);
          return out;
        case Scanner::Step::kError:
          if (scanner.TooDeep())
            return Fail(Errorf("json: nested more than %d levels deep", limits.maxDepth));
          return Fail(syntaxError(buf, i));
      }
    }
    if (buf.size() > limits.maxRequest) return Fail(tooLong(limits));
  }
}

// Writes all of `line` before `deadline`; stops early when `stop` becomes readable while the
// client is not taking it.
Status writeLine(int fd, std::string_view line, Clock::time_point deadline, int stop) {
  while (!line.empty()) {
    auto n = posix::Send(fd, line, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n) {
      line.remove_prefix(*n);
      continue;
    }
    if (n.error().Code() != EAGAIN) return Fail(n.error());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Fail(Error("write: i/o timeout"));
    std::array<pollfd, 2> fds{pollfd{fd, POLLOUT, 0}, pollfd{stop, POLLIN, 0}};
    TRY(posix::Poll(fds, left));
    if ((fds[1].revents & POLLIN) && !(fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      return Fail(Error("write: the app is shutting down"));
    }
  }
  return {};
}

std::string errorLine(std::string message) {
  Response r;
  r.Error = std::move(message);
  return json::Write(r) + "\n";
}

}  // namespace

void Server::serve(Conn& c) {
  const int fd = c.fd.get();
  const int stop = stopFd_.get();
  size_t moved = 0;  // bytes read and written
  auto line = [&](std::string_view text) {
    moved += text.size();
    return writeLine(fd, text, Clock::now() + limits_.writeWait, stop);
  };
  bool stream = false;

  [&] {
    auto read = readRequest(fd, stop, c.accepted + limits_.readWait, limits_, moved);
    Request req;
    if (read && read->stopped) return;
    if (read) {
      auto value = json::Parse(read->text);
      Status decoded = value ? json::ReadValue(*value, req) : Status(Fail(value.error()));
      if (!decoded) read = Fail(decoded.error());
    }
    if (!read) {
      (void)line(errorLine(Sprintf("reading the request: %v", read.error())));
      return;
    }
    if (req.Cmd == limits_.streamCmd) {
      if (streams_.fetch_add(1) >= limits_.maxStreams) {
        streams_.fetch_sub(1);
        (void)line(errorLine(Sprintf("%s: at most %d at once", req.Cmd, limits_.maxStreams)));
        return;
      }
      stream = true;
    }

    std::stop_source cancel;
    std::stop_callback link(stop_.get_token(), [&cancel] { cancel.request_stop(); });
    auto watch = hangUps_->Watch(fd, read->rest, cancel);
    if (!watch) {
      (void)line(errorLine(Sprintf("serving the request: %v", watch.error())));
      return;
    }

    bool sent = false;
    Send send = [&](std::string data) -> Status {
      sent = true;
      if (data.empty()) data = "null";
      return line("{\"data\":" + data + "}\n");
    };
    Status result;
    try {
      result = handler_(cancel.get_token(), req, send);
    } catch (const std::exception& e) {
      log::Printf("control %s: %s", req.Cmd, e.what());
      result = Fail(Errorf("%s failed: %s", req.Cmd, e.what()));
    }
    if (!result) {
      (void)line(errorLine(result.error().Message()));
    } else if (!sent) {
      (void)line("{}\n");
    }
    hangUps_->Forget(*watch);
    cancel.request_stop();
  }();

  if (stream) streams_.fetch_sub(1);
  // Counted out, and this task counted free, before the client can see the end: a client that
  // connects again at once neither waits for a place nor is given a task of its own.
  // This task is free first, so a connection let in from the backlog takes it.
  {
    std::lock_guard lock(mu_);
    ++idle_;
  }
  const bool burst = stream || moved >= kBurst;
  if (burst) detail::giveBackWanted.store(true);
  // At the cap the accept task stopped taking connections: this end lets the next one in.
  const bool wasFull = active_.fetch_sub(1) >= limits_.maxConnections;
  if (burst || wasFull) wake(reapFd_);
  c.fd.Reset();
}

}  // namespace glintry::control
