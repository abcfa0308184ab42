// The `watch` event stream through a real socket: what it streams, how it ends, the window's gate,
// and a client that stops reading.
#include <poll.h>
#include <sys/socket.h>

#include "control/fixture.h"

namespace glintry::app {
namespace {

using namespace testing;
using control::testing::Client;

constexpr std::string_view kProbe = R"({"event":"test","data":"probe"})";

class WatchTest : public ControlTest {
 protected:
  // A watch of `only` (which must take "test") whose subscriptions are in place: a probe event is
  // sent past the window's gate until one comes back.
  std::unique_ptr<Client> watch(std::string_view only) {
    auto c = std::make_unique<Client>(socket());
    EXPECT_TRUE(c->Write(R"({"cmd":"watch","args":{"only":)" + std::string(only) + "}}\n"));
    for (int i = 0; i < 500; ++i) {
      app_->UI()->EmitUngated("test", "\"probe\"");
      if (auto line = c->Line(20ms)) {
        EXPECT_EQ(*line, R"({"data":)" + std::string(kProbe) + "}");
        return c;
      }
    }
    ADD_FAILURE() << "the watch never answered a probe";
    return c;
  }

  // The lines left until the server closes, less the late answers to probes.
  static Lines rest(Client& c) {
    Lines out;
    for (auto& line : c.Lines()) {
      if (line != R"({"data":)" + std::string(kProbe) + "}") out.push_back(std::move(line));
    }
    return out;
  }
};

TEST_F(WatchTest, LightsOffStreamsOnePausedEventAndAByteEndsTheStream) {
  startOnSim();
  auto c = watch(R"(["paused","test"])");
  EXPECT_EQ(call(R"({"cmd":"focus","args":{"action":"stop"}})").size(), 1u) << "focus isn't watched";
  EXPECT_EQ(call(R"({"cmd":"off"})"), Lines{R"({"data":{"on":false}})"});
  auto line = c->Line();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"data":{"event":"paused","data":true}})");
  ASSERT_TRUE(c->Write("x"));
  EXPECT_EQ(rest(*c), Lines{});
}

// Events still coming don't keep a stream alive once the client has asked it to end.
TEST_F(WatchTest, AByteEndsTheStreamWhileEventsKeepComing) {
  startOnSim();
  auto c = watch(R"(["test"])");
  std::jthread emitter([this](std::stop_token stop) {
    while (!stop.stop_requested()) app_->UI()->EmitUngated("test", "\"probe\"");
  });
  ASSERT_TRUE(c->Write("x"));
  // Well inside the write deadline, which would end it too.
  const auto until = std::chrono::steady_clock::now() + 3s;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < until) ended = !c->Line(500ms);
  EXPECT_TRUE(ended);
}

TEST_F(WatchTest, AStreamThatSentNothingEndsWithAnEmptyObject) {
  startOnSim();
  Client c(socket());
  ASSERT_TRUE(c.Write(R"({"cmd":"watch"})"
                      "\nx"));
  EXPECT_EQ(c.Lines(), Lines{"{}"});
}

TEST_F(WatchTest, WithoutAFilterEveryWatchedEventIsStreamed) {
  startOnSim({doneRule("r1", "Done")});
  auto c = watch("null");
  call(R"({"cmd":"alert","args":{"name":"agent.done"}})");
  call(R"({"cmd":"bars","args":{"show":"cpu"}})");
  call(R"({"cmd":"off"})");
  // Events of different names may come in any order.
  std::map<std::string, json::Value> seen;
  while (seen.size() < 3) {
    auto line = c->Line();
    ASSERT_TRUE(line) << ::testing::PrintToString(seen);
    auto v = json::Parse(*line);
    ASSERT_TRUE(v) << *line;
    const json::Value& ev = *v->Find("data");
    const std::string name = ev.Find("event")->text;
    if (name == "alerted" || name == "settings" || name == "paused") seen[name] = *ev.Find("data");
  }
  EXPECT_EQ(seen["alerted"].Find("name")->text, "agent.done");
  EXPECT_EQ(seen["settings"].Find("plays")->text, "cpu");
  EXPECT_TRUE(seen["paused"].boolean);
}

// Until the window has loaded once in the run, events are dropped before they reach a watch.
TEST_F(WatchTest, NothingIsStreamedBeforeTheWindowLoaded) {
  startOnSim({}, false);
  auto c = watch(R"(["paused","test"])");
  EXPECT_EQ(call(R"({"cmd":"off"})"), Lines{R"({"data":{"on":false}})"});
  app_->PageLoaded();
  EXPECT_EQ(call(R"({"cmd":"on"})"), Lines{R"({"data":{"on":true}})"});
  auto line = c->Line();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, R"({"data":{"event":"paused","data":false}})");
  ASSERT_TRUE(c->Write("x"));
  EXPECT_EQ(rest(*c), Lines{});
}

// A client that never reads: its events queue up to the socket's buffers and the queue of 64, the
// rest are dropped, the lights and other clients never wait for it, and the stream ends at its
// write deadline. (Other clients' latency meanwhile is a figure of bench/control.)
TEST_F(WatchTest, AWatchThatNeverReadsEndsAtItsWriteDeadline) {
  startOnSim();
  auto c = watch(R"(["paused","test"])");
  constexpr int kRounds = 10000;
  for (int i = 0; i < kRounds; ++i) {
    app_->SetPaused(true);
    app_->SetPaused(false);
  }
  EXPECT_EQ(data(R"({"cmd":"status"})").Find("on")->boolean, true);
  // The server closes its end once a write has waited 5 s.
  pollfd p{c->fd(), POLLRDHUP, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_TRUE(p.revents & POLLRDHUP);
  Lines lines = rest(*c);
  EXPECT_GT(lines.size(), 64u);
  EXPECT_LT(lines.size(), 2u * kRounds) << "events past the queue were dropped";
  for (const auto& line : lines) {
    ASSERT_TRUE(line == R"({"data":{"event":"paused","data":true}})" ||
                line == R"({"data":{"event":"paused","data":false}})")
        << line;
  }
}

// Large events for a client that doesn't read queue up to a megabyte, not to the count of 64: the
// rest are dropped, and the stream goes on once the client reads again.
TEST_F(WatchTest, AStreamQueuesAtMostAMegabyteForAClientThatDoesntRead) {
  startOnSim();
  auto c = watch(R"(["test"])");
  int small = 4096;
  ASSERT_EQ(::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  const std::string big(256 << 10, 'b');
  for (int i = 0; i < 64; ++i) app_->UI()->EmitUngated("test", "\"" + big + "\"");
  const std::string bigLine = R"({"data":{"event":"test","data":")" + big + "\"}}";
  const std::string endLine = R"({"data":{"event":"test","data":"end"}})";
  int bigOnes = 0;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    app_->UI()->EmitUngated("test", "\"end\"");
    while (auto line = c->Line(20ms)) {
      if (*line == bigLine) ++bigOnes;
      ended = ended || *line == endLine;
    }
  }
  EXPECT_TRUE(ended) << "the stream didn't go on";
  // The one being written when the socket filled, and three more that fit in a megabyte.
  EXPECT_GE(bigOnes, 3);
  EXPECT_LE(bigOnes, 8);
}

}  // namespace
}  // namespace glintry::app
