// The control socket server over a real socket in a temporary runtime folder, with a small handler
// of its own: the wire protocol, opening and closing the socket, its safe forms and its caps.
#include "control/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/format.h"
#include "control/client.h"
#include "support/files.h"

namespace glintry::control {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Call;
using testing::Client;

class Env {
 public:
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~Env() { old_ ? (void)::setenv(name_, old_->c_str(), 1) : (void)::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the handler saw of the requests that wait for the client's sign.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  int waiting = 0;
  int stopped = 0;
  int failedSends = 0;
  std::string lastCmd;
  std::string lastArgs;
};

Handler handlerFor(Seen& seen) {
  return [&seen](std::stop_token stop, const Request& req, const Send& send) -> Status {
    {
      std::lock_guard lock(seen.mu);
      seen.lastCmd = req.Cmd;
      seen.lastArgs = req.Args.text;
    }
    if (req.Cmd == "echo") return send(req.Args.text);
    if (req.Cmd == "fail") return Fail(Error("it failed"));
    if (req.Cmd == "both") {
      TRY_VOID(send(R"({"n":1})"));
      TRY_VOID(send(R"({"n":2})"));
      return Fail(Error("after data"));
    }
    if (req.Cmd == "none") return {};
    if (req.Cmd == "pause") {
      std::this_thread::sleep_for(2ms);
      return {};
    }
    if (req.Cmd == "wait" || req.Cmd == "watch") {
      std::unique_lock lock(seen.mu);
      ++seen.waiting;
      seen.cv.notify_all();
      std::condition_variable_any cv;
      cv.wait_for(lock, stop, 30s, [] { return false; });
      if (stop.stop_requested()) ++seen.stopped;
      --seen.waiting;
      seen.cv.notify_all();
      return {};
    }
    if (req.Cmd == "flood") {
      const std::string big = "\"" + std::string(1 << 16, 'x') + "\"";
      for (int i = 0; i < 100000; ++i) {
        if (!send(big)) {
          std::lock_guard lock(seen.mu);
          ++seen.failedSends;
          seen.cv.notify_all();
          return {};
        }
      }
      return {};
    }
    return Fail(Errorf("unknown %q", req.Cmd));
  };
}

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : runtime_("XDG_RUNTIME_DIR", (home_ / "run").string()) {
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
  }

  std::string path() const { return (home_ / "run" / "glintry-pro.sock").string(); }

  Server& listen(Limits limits = {}) {
    auto s = Listen(stop_.get_token(), path(), handlerFor(seen_), limits);
    EXPECT_TRUE(s) << (s ? "" : s.error().Message());
    server_ = std::move(*s);
    return *server_;
  }

  // Waits until `n` requests wait for the client's sign.
  bool waiting(int n) {
    std::unique_lock lock(seen_.mu);
    return seen_.cv.wait_for(lock, 20s, [&] { return seen_.waiting == n; });
  }

  glintry::testing::TempFolder home_{"glintry-control"};
  Env runtime_;
  Seen seen_;
  std::stop_source stop_;
  std::unique_ptr<Server> server_;
};

TEST_F(ServerTest, AnswersEachRequestWithItsLines) {
  listen();
  struct Case {
    std::string request;
    std::vector<std::string> lines;
  } cases[] = {
      {"{\"cmd\":\"echo\",\"args\":{\"a\":[1, 2]}}\n", {R"({"data":{"a":[1,2]}})"}},
      {"  \n{\"CMD\":\"echo\",\"args\":\"<&>\",\"other\":1}\n", {R"({"data":"\u003c\u0026\u003e"})"}},
      {"{\"cmd\":\"fail\"}\n", {R"({"error":"it failed"})"}},
      {"{\"cmd\":\"both\"}\n", {R"({"data":{"n":1}})", R"({"data":{"n":2}})", R"({"error":"after data"})"}},
      {"{\"cmd\":\"none\"}\n", {"{}"}},
      {"{\"cmd\":\"echo\"}\n", {R"({"data":null})"}},
      // A request is one JSON value: a second on the same line is not served.
      {"{\"cmd\":\"none\"}{\"cmd\":\"fail\"}\n", {"{}"}},
      {"null\n", {R"({"error":"unknown \"\""})"}},
      {"{\"cmd\":\"\xff\"}\n", {"{\"error\":\"unknown \\\"\xef\xbf\xbd\\\"\"}"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(path(), c.request), c.lines) << c.request;
}

TEST_F(ServerTest, MalformedRequestsGetOneReadingLine) {
  listen();
  const char* cases[] = {"[]\n", "\"x\"\n", "123\n", "{\"cmd\":5}\n", "{\"cmd\" \"x\"}\n", "{x\n", "nul!\n"};
  for (const char* request : cases) {
    auto lines = Call(path(), request);
    ASSERT_EQ(lines.size(), 1u) << request;
    EXPECT_TRUE(lines[0].starts_with(R"({"error":"reading the request: )")) << request << " -> " << lines[0];
  }
  // A cut request is only known to be cut when the client stops writing.
  Client cut(path());
  cut.Write("{\"cmd\":\"none\"");
  cut.ShutWrite();
  EXPECT_EQ(cut.Lines(), std::vector<std::string>{R"({"error":"reading the request: unexpected EOF"})"});
  Client empty(path());
  empty.ShutWrite();
  EXPECT_EQ(empty.Lines(), std::vector<std::string>{R"({"error":"reading the request: EOF"})"});
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
}

TEST_F(ServerTest, SlowSilentAndHugeRequestsAreCutOff) {
  listen({.readWait = 300ms});
  Client idle(path());
  auto lines = idle.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"({"error":"reading the request: )")) << lines[0];

  // A byte at a time, slower than the deadline allows.
  Client trickle(path());
  std::jthread writer([&](std::stop_token st) {
    for (char c : std::string("{\"cmd\":\"none\"}\n")) {
      if (st.stop_requested() || !trickle.Write(std::string(1, c))) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  lines = trickle.Lines();
  writer.request_stop();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(R"({"error":"reading the request: )")) << lines[0];

  struct Case {
    std::string name;
    std::string request;
  } cases[] = {
      {"5 MiB", "{\"cmd\":\"echo\",\"args\":\"" + std::string(5 << 20, 'a') + "\"}\n"},
      {"100,000 deep", std::string(100000, '[') + std::string(100000, ']') + "\n"},
      {"513 deep", "{\"cmd\":\"echo\",\"args\":" + std::string(512, '[') + std::string(512, ']') + "}\n"},
  };
  for (const auto& c : cases) {
    Client big(path());
    big.Write(c.request);  // the server may close before it has read everything
    lines = big.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_TRUE(lines[0].starts_with(R"({"error":"reading the request: )")) << c.name << ": " << lines[0];
  }
  // 512 levels in all are still a request.
  std::string deepest = "{\"cmd\":\"echo\",\"args\":" + std::string(511, '[') + std::string(511, ']') + "}\n";
  EXPECT_EQ(Call(path(), deepest).size(), 1u);
  EXPECT_TRUE(Call(path(), deepest)[0].starts_with(R"({"data":[[)"));
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
}

// The cap counts the request's own bytes: a request of exactly the cap is served; one a byte longer,
// or far longer, gets the one refusal.
TEST_F(ServerTest, ARequestIsCutAtItsCap) {
  constexpr size_t kCap = 1000;
  listen({.maxRequest = kCap});
  const std::string head = R"({"cmd":"echo","args":")";
  const std::string text(kCap - head.size() - 2, 'a');
  const std::string refused = R"({"error":"reading the request: the request is longer than 1000 bytes"})";
  struct Case {
    std::string request;
    std::vector<std::string> lines;
  } cases[] = {
      {head + text + "\"}", {R"({"data":")" + text + "\"}"}},
      {head + text + "a\"}", {refused}},
      {head + std::string(64 * kCap, 'a') + "\"}", {refused}},
  };
  for (const auto& c : cases) {
    Client client(path());
    client.Write(c.request + "\n");  // the server stops reading at the cap
    EXPECT_EQ(client.Lines(), c.lines) << c.request.size();
  }
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
}

TEST_F(ServerTest, FurtherBytesOrAHangUpCancelTheRequest) {
  listen();
  // The request line's own newline, and blanks before it, are part of the request.
  auto kept = std::make_unique<Client>(path());
  kept->Write("{\"cmd\":\"wait\"}  \r\n");
  ASSERT_TRUE(waiting(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(seen_.stopped, 0);

  const char* signs[] = {"x", "\n", " "};  // anything after the newline
  for (const char* sign : signs) {
    kept->Write(sign);
    ASSERT_TRUE(waiting(0)) << sign;
    EXPECT_EQ(kept->Lines(), std::vector<std::string>{"{}"});
    kept = std::make_unique<Client>(path());
    kept->Write("{\"cmd\":\"wait\"}\n");
    ASSERT_TRUE(waiting(1));
  }
  kept->Close();  // a hang-up
  ASSERT_TRUE(waiting(0));
  EXPECT_EQ(seen_.stopped, 4);

  // Bytes that came with the request itself.
  Client eager(path());
  eager.Write("{\"cmd\":\"wait\"} more\n");
  EXPECT_EQ(eager.Lines(), std::vector<std::string>{"{}"});
  EXPECT_EQ(seen_.stopped, 5);
}

// One watcher serves every connection: a client's sign cancels its own request and no other.
TEST_F(ServerTest, EachSignCancelsOnlyItsOwnRequest) {
  listen();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<Client>(path()));
    clients.back()->Write("{\"cmd\":\"wait\"}\n");
  }
  ASSERT_TRUE(waiting(5));
  clients[1]->Close();
  ASSERT_TRUE(waiting(4));
  clients[3]->Write("x");
  ASSERT_TRUE(waiting(3));
  EXPECT_EQ(clients[3]->Lines(), std::vector<std::string>{"{}"});
  // The others still wait, and their connections still carry their answers.
  int left = 3;
  for (int i : {0, 2, 4}) {
    clients[i]->Write("\n");
    ASSERT_TRUE(waiting(--left)) << i;
    EXPECT_EQ(clients[i]->Lines(), std::vector<std::string>{"{}"}) << i;
  }
  EXPECT_EQ(seen_.stopped, 5);
}

TEST_F(ServerTest, AClientGoneDuringAnAnswerFailsTheSend) {
  listen({.writeWait = 500ms});
  {
    Client gone(path());
    gone.Write("{\"cmd\":\"flood\"}\n");
    gone.Line();
  }
  Client stalled(path());  // never reads
  stalled.Write("{\"cmd\":\"flood\"}\n");
  std::unique_lock lock(seen_.mu);
  ASSERT_TRUE(seen_.cv.wait_for(lock, 20s, [&] { return seen_.failedSends == 2; }));
  lock.unlock();
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
}

// Past the cap a connection waits in the listen backlog, its request unread, until a place frees;
// it is never closed unanswered.
TEST_F(ServerTest, ConnectionsPastTheCapWaitForAPlace) {
  listen({.maxConnections = 4});
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Client>(path()));
    held.back()->Write("{\"cmd\":\"wait\"}\n");
  }
  ASSERT_TRUE(waiting(4));
  std::vector<std::unique_ptr<Client>> queued;
  for (int i = 0; i < 20; ++i) {
    queued.push_back(std::make_unique<Client>(path()));
    ASSERT_TRUE(queued.back()->Connected()) << i;
    ASSERT_TRUE(queued.back()->Write(Sprintf("{\"cmd\":\"echo\",\"args\":%d}\n", i))) << i;
  }
  EXPECT_FALSE(queued[0]->Line(300ms)) << "served past the cap";
  EXPECT_EQ(server_->Active(), 4);
  // One place is enough for all of them, one after another.
  held[0]->Write("x");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(queued[static_cast<size_t>(i)]->Lines(), std::vector<std::string>{Sprintf(R"({"data":%d})", i)})
        << i;
  }
  EXPECT_EQ(server_->Active(), 3);
  held.clear();
  ASSERT_TRUE(waiting(0));
}

// Many clients at once, far more than the cap: every request is answered.
TEST_F(ServerTest, EveryClientOfABusyServerIsAnswered) {
  listen({.maxConnections = 4});
  constexpr int kClients = 32, kCalls = 20;
  std::atomic<int> answered{0};
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&] {
        for (int j = 0; j < kCalls; ++j) {
          if (Call(path(), "{\"cmd\":\"pause\"}\n") == std::vector<std::string>{"{}"}) answered.fetch_add(1);
        }
      });
    }
  }
  EXPECT_EQ(answered.load(), kClients * kCalls);
}

TEST_F(ServerTest, StreamsAreCapped) {
  listen({.maxStreams = 2});
  Client a(path()), b(path()), c(path());
  a.Write("{\"cmd\":\"watch\"}\n");
  b.Write("{\"cmd\":\"watch\"}\n");
  ASSERT_TRUE(waiting(2));
  c.Write("{\"cmd\":\"watch\"}\n");
  EXPECT_EQ(c.Lines(), std::vector<std::string>{R"({"error":"watch: at most 2 at once"})"});
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
}

TEST_F(ServerTest, ShutDownEndsEveryRequestAndRemovesTheSocket) {
  listen();
  EXPECT_EQ(modeOf(path()) & 0777, 0600u);
  Client streaming(path());
  streaming.Write("{\"cmd\":\"wait\"}\n");
  Client silent(path());
  ASSERT_TRUE(waiting(1));
  stop_.request_stop();
  server_->Close();
  EXPECT_EQ(seen_.stopped, 1);
  EXPECT_EQ(server_->Active(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(path())));
  EXPECT_EQ(streaming.Lines(), std::vector<std::string>{"{}"});
  EXPECT_TRUE(silent.ClosedSilently());
}

TEST_F(ServerTest, OneServerOwnsThePath) {
  Server& first = listen();
  auto second = Listen({}, path(), handlerFor(seen_));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(ErrListening));
  EXPECT_EQ(second.error().Message(), "another glintry Pro is already listening");
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});

  // A socket that replaced ours is not ours to remove.
  const std::string moved = path() + ".mine";
  fs::rename(path(), moved);
  auto third = Listen({}, path(), handlerFor(seen_));
  ASSERT_TRUE(third);
  first.Close();
  EXPECT_TRUE(fs::exists(fs::symlink_status(path())));
  EXPECT_EQ(Call(path(), "{\"cmd\":\"fail\"}\n"), std::vector<std::string>{R"({"error":"it failed"})"});
}

TEST_F(ServerTest, AStaleSocketIsReplacedButNoOtherFile) {
  {
    // A socket that nobody answers any more, as a killed run leaves it.
    auto addr = UnixAddress(path());
    ASSERT_TRUE(addr);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::is_socket(path()));
  listen();
  EXPECT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
  server_.reset();

  glintry::testing::WriteFile(path(), "notes");
  auto refused = Listen({}, path(), handlerFor(seen_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), Sprintf("%s is not a socket; leaving it alone", path()));
  EXPECT_EQ(glintry::testing::ReadFile(path()), "notes");
}

TEST_F(ServerTest, RefusesARuntimeFolderOthersCouldChange) {
  const fs::path run = home_ / "run";
  fs::permissions(run, fs::perms::owner_all | fs::perms::group_write);
  auto open = Listen({}, path(), handlerFor(seen_));
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().Message(),
            Sprintf("runtime folder %s can be written by others (mode 0720)", run.string()));

  fs::permissions(run, fs::perms::owner_all);
  fs::create_directory_symlink(run, home_ / "link");
  Env linked("XDG_RUNTIME_DIR", (home_ / "link").string());
  open = Listen({}, (home_ / "link" / "glintry-pro.sock").string(), handlerFor(seen_));
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().Message(),
            Sprintf("runtime folder %s is a symbolic link", (home_ / "link").string()));

  open = Listen({}, (run / std::string(120, 'a')).string(), handlerFor(seen_));
  ASSERT_FALSE(open);
  EXPECT_TRUE(open.error().Message().ends_with("is too long: at most 107 bytes")) << open.error().Message();
}

size_t entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(ServerTest, ManyConnectionsLeaveNoDescriptorOrTaskBehind) {
  listen();
  ASSERT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
  while (server_->Active() > 0) std::this_thread::sleep_for(1ms);
  const size_t fds = entries("/proc/self/fd");
  const size_t tasks = entries("/proc/self/task");
  // 10,000 of them run in bench/control.
  for (int i = 0; i < 1000; ++i) {
    auto lines = Call(path(), i % 2 ? "{\"cmd\":\"none\"}\n" : "{\"cmd\":\"fail\"}\n");
    ASSERT_EQ(lines.size(), 1u) << i;
  }
  while (server_->Active() > 0) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(entries("/proc/self/fd"), fds);
  // Each connection's tasks have ended. The first count may still hold the warm-up call's task on
  // its way out, so the count must come back to at most what it was.
  for (int i = 0; i < 2000 && entries("/proc/self/task") > tasks; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_LE(entries("/proc/self/task"), tasks);
}

// Serving tasks wait for the next connection a while, then end; a burst leaves none behind.
TEST_F(ServerTest, ServingTasksAreReusedThenEnd) {
  listen({.idleTask = 200ms});
  const size_t before = entries("/proc/self/task");
  {
    std::vector<std::unique_ptr<Client>> burst;
    for (int i = 0; i < 8; ++i) {
      burst.push_back(std::make_unique<Client>(path()));
      burst.back()->Write("{\"cmd\":\"wait\"}\n");
    }
    ASSERT_TRUE(waiting(8));
    EXPECT_GE(entries("/proc/self/task"), before + 8);
  }
  ASSERT_TRUE(waiting(0));
  // Connections one after another while the burst's tasks linger take no task of their own.
  const size_t lingering = entries("/proc/self/task");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(Call(path(), "{\"cmd\":\"none\"}\n"), std::vector<std::string>{"{}"});
  EXPECT_LE(entries("/proc/self/task"), lingering);
  for (int i = 0; i < 5000 && entries("/proc/self/task") > before; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(entries("/proc/self/task"), before);
  EXPECT_EQ(Call(path(), "{\"cmd\":\"fail\"}\n"), std::vector<std::string>{R"({"error":"it failed"})"});
}

TEST(SocketPath, FollowsTheRuntimeFolder) {
  glintry::testing::TempFolder home("glintry-path");
  Env config("XDG_CONFIG_HOME", (home / "config").string());
  for (const char* dir : {"/run/user/1000", "/run/user/1000/"}) {
    Env run("XDG_RUNTIME_DIR", dir);
    EXPECT_EQ(SocketPath(), "/run/user/1000/glintry-pro.sock") << dir;
  }
  Env empty("XDG_RUNTIME_DIR", "");
  EXPECT_EQ(SocketPath(), (home / "config" / "glintry-pro" / "control.sock").string());
}

}  // namespace
}  // namespace glintry::control
