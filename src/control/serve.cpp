// Serving one connection: read exactly one request, call the handler while the hang-up watcher
// listens for the client's sign to stop, write the answer lines, close.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>

#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "control/scan.h"
#include "control/server.h"

namespace glintry::control {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 64 << 10;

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

Result<Read> readRequest(int fd, int stop, Clock::time_point deadline, const Limits& limits) {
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
    buf.append(chunk.data(), *n);
    for (size_t i = from; i < buf.size(); ++i) {
      switch (scanner.Feed(buf[i])) {
        case Scanner::Step::kMore:
          continue;
        case Scanner::Step::kEnd:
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
    if (buf.size() > limits.maxRequest) {
      return Fail(Errorf("the request is longer than %d bytes", limits.maxRequest));
    }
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
  auto line = [&](std::string_view text) {
    return writeLine(fd, text, Clock::now() + limits_.writeWait, stop);
  };
  bool stream = false;

  [&] {
    auto read = readRequest(fd, stop, c.accepted + limits_.readWait, limits_);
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
  // connects again at once is neither refused nor given a task of its own.
  active_.fetch_sub(1);
  {
    std::lock_guard lock(mu_);
    ++idle_;
  }
  c.fd.Reset();
}

}  // namespace glintry::control
