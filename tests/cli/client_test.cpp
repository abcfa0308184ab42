// The control client against a scripted server on a real Unix socket: the request line, answers,
// errors, time-outs, streams and where it looks for the socket.
#include "control/client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/control_server.h"
#include "support/env.h"
#include "support/files.h"

namespace glintry::control {
namespace {

using namespace std::chrono_literals;
using testing::ControlServer;
using Reply = ControlServer::Reply;

// A fresh folder and server back each test, so the requests and hang-ups that one test counts
// can't come from another. The order of the members matters: path_ is built from dir_, and
// server_, declared last, is destroyed first, while the folder of its socket still exists.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ControlServer::Start(path_);
    ASSERT_NE(server_, nullptr);
  }
  testing::TempFolder dir_{"glintry-client"};
  std::string path_ = (dir_ / "glintry-pro.sock").string();
  std::unique_ptr<ControlServer> server_;
};

TEST_F(Client, WritesOneCompactRequestLine) {
  ASSERT_TRUE(Call(path_, "alert", R"({"name": "a<b>&c"})", nullptr));
  ASSERT_TRUE(Call(path_, "status", std::nullopt, nullptr));
  EXPECT_EQ(server_->Requests(), (std::vector<std::string>{
                                     R"({"cmd":"alert","args":{"name":"a\u003cb\u003e\u0026c"}})",
                                     R"({"cmd":"status"})",
                                 }));
}

TEST_F(Client, Answers) {
  struct Case {
    std::vector<std::string> lines;
    std::string data;   // what the place for the data holds afterwards
    std::string error;  // empty for success
  };
  const Case cases[] = {
      {{"{}"}, "untouched", ""},
      {{R"({"data":["Deploy"]})"}, R"(["Deploy"])", ""},
      {{R"({"DATA":{"on":true}})"}, R"({"on":true})", ""},
      {{R"({"error":"no rule called \"x\""})"}, "untouched", R"(no rule called "x")"},
      // Only the first line counts.
      {{R"({"data":1})", R"({"error":"late"})"}, "1", ""},
      {{"", "  ", R"({"data":2})"}, "2", ""},
      {{}, "untouched", "reading the answer: EOF"},
      {{"{\"data\":"}, "untouched", "reading the answer: "},
      {{"not json"}, "untouched", "reading the answer: "},
  };
  // The starting text shows whether Call wrote to the place for the data: it must survive an
  // error, and also a success that carries no data, such as {}. The false in Reply lets the
  // connection end after the lines, so an empty list leads to EOF.
  for (const auto& c : cases) {
    server_->Push(Reply{c.lines, false});
    std::string data = "untouched";
    auto st = Call(path_, "x", std::nullopt, &data);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st) << c.error;
      EXPECT_TRUE(st.error().Message().starts_with(c.error)) << st.error().Message();
      // An expected error that ends in ": " is only a prefix, because the rest is the JSON
      // reader's own wording.
      if (!c.error.ends_with(": ")) {
        EXPECT_EQ(st.error().Message(), c.error);
      }
      // The server took the connection, so a bad answer must stay distinct from an app that isn't
      // running.
      EXPECT_FALSE(st.error().Is(ErrNotRunning));
    }
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(Client, NotRunning) {
  // No file at all, and a file that nobody listens on (left by a crashed run).
  std::string stale = (dir_ / "stale.sock").string();
  {
    // bind creates the socket file and close leaves it behind; without a listen, connecting to it
    // is refused. The zeroed struct supplies the terminator that memcpy doesn't copy.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, stale.data(), stale.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // 200 characters are more than sun_path holds, so the last path can't become a socket address;
  // it must still give the same plain message.
  for (const std::string& p : {(dir_ / "none.sock").string(), stale, std::string(200, 'x')}) {
    auto st = Call(p, "status", std::nullopt, nullptr);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrNotRunning));
    EXPECT_EQ(st.error().Message(), "glintry Pro isn't running");
  }
}

TEST_F(Client, ASilentServerTimesOutAndIsHungUpOn) {
  // With true the server holds the connection open and writes nothing, so the client meets its
  // time limit rather than EOF.
  server_->Push(Reply{{}, true});
  Limits quick;
  quick.answer = 200ms;
  auto st = Call(path_, "status", std::nullopt, nullptr, quick);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "reading the answer: i/o timeout");
  EXPECT_TRUE(server_->WaitHangUps(1));
}

TEST_F(Client, StreamHandsOverEveryLine) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> seen;
    std::string error;
  };
  // The data reaches the callback as raw JSON text, and {} as an empty string. Where a stream ends
  // early, the line {"data":2} after that point would turn up in seen if reading went on.
  const Case cases[] = {
      {{R"({"data":{"event":"focus"}})", "{}", R"({"data":2})"},
       {R"({"event":"focus"})", "", "2"},
       "glintry Pro closed the stream"},
      {{R"({"data":1})", R"({"error":"watch: no event \"x\""})", R"({"data":2})"},
       {"1"},
       R"(watch: no event "x")"},
      {{R"({"data":1})", "garbage", R"({"data":2})"}, {"1"}, "glintry Pro closed the stream"},
      {{R"({"data":1})", R"({"data":"stop here"})", R"({"data":2})"}, {"1", R"("stop here")"}, "enough"},
  };
  for (const auto& c : cases) {
    server_->Push(Reply{c.lines, false});
    std::vector<std::string> seen;
    std::stop_source never;
    auto st = Stream(never.get_token(), path_, "watch", std::nullopt, [&](std::string_view data) -> Status {
      seen.emplace_back(data);
      if (data == R"("stop here")") return Fail(Error("enough"));
      return {};
    });
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(Client, StoppingAStreamEndsItQuietlyAndHangsUp) {
  server_->Push(Reply{{R"({"data":1})"}, true});
  std::stop_source stop;
  std::vector<std::string> seen;
  // Declared after stop and seen, so the thread is joined before the stop source it refers to is
  // destroyed.
  std::jthread stopper;
  auto st =
      Stream(stop.get_token(), path_, "watch", R"({"only":["focus"]})", [&](std::string_view data) -> Status {
        seen.emplace_back(data);
        // Stopped from another task while the stream waits for its next line, as Ctrl-C does.
        stopper = std::jthread([&] {
          std::this_thread::sleep_for(50ms);
          stop.request_stop();
        });
        return {};
      });
  // A requested stop counts as success, unlike a stream that the server closes.
  EXPECT_TRUE(st) << st.error().Message();
  EXPECT_EQ(seen, std::vector<std::string>{"1"});
  EXPECT_TRUE(server_->WaitHangUps(1));
  EXPECT_EQ(server_->Requests().back(), R"({"cmd":"watch","args":{"only":["focus"]}})");
}

TEST(SocketPaths, RuntimeFolderOrSettingsFolder) {
  testing::TempFolder dir("glintry-paths");
  testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
  {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    EXPECT_EQ(SocketPaths(), (std::vector<std::string>{(dir / "run" / "glintry-pro.sock").string()}));
  }
  // Unset or empty: the user's own runtime folder when there is one, then the settings folder.
  std::string own = "/run/user/" + std::to_string(::getuid());
  // The expected list depends on the machine: the user's runtime folder counts only if it exists
  // and belongs to this user, so the test repeats that check.
  std::vector<std::string> want;
  struct stat st {};
  if (::stat(own.c_str(), &st) == 0 && st.st_uid == ::getuid()) want.push_back(own + "/glintry-pro.sock");
  want.push_back((dir / "config" / "glintry-pro" / "control.sock").string());
  for (bool empty : {false, true}) {
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", empty ? std::optional<std::string>("") : std::nullopt);
    EXPECT_EQ(SocketPaths(), want);
  }
}

}  // namespace
}  // namespace glintry::control
