// The engine against OpenRGB servers that misbehave: a key matrix no keyboard has, a server that
// stops reading, a keyboard lost for good, and the causes the search keeps for the debug log.
#include <gtest/gtest.h>

#include "base/log.h"
#include "devices_helpers.h"
#include "openrgb/sim/sim.h"

namespace glintry::engine {
namespace {

using namespace testing;
namespace sim = openrgb::sim;
using openrgb::Bytes;

constexpr auto kWatchdog = 200ms;

// Runs the engine's frame loop and watchdogs until the test ends.
class Running {
 public:
  explicit Running(Engine& e) : task_([&e](std::stop_token st) { e.Run(st); }) {}

 private:
  std::jthread task_;
};

settings::Equaliser openrgbAt(const std::string& addr) {
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = addr;
  return set;
}

TEST(HostileServer, MatrixNoKeyboardHasFailsTheMapStep) {
  // Three keys on a matrix of 70 rows.
  openrgb::Grid tall(70, std::vector<int64_t>(2, -1));
  tall[0] = {0, 1};
  tall[69] = {2, -1};
  auto srv = sim::Server::Start({sim::Keyboard("Wall", {"Key: A", "Key: B", "Key: C"}, tall)});
  ASSERT_TRUE(srv) << srv.error().Message();
  Engine e(openrgbAt((*srv)->Addr()), std::make_shared<Recorder>());
  e.SetCapture(toneCapture());
  auto started = e.Start();
  ASSERT_FALSE(started);
  const std::string want =
      "OpenRGB gives Wall a key matrix of 70 rows and 2 columns; a keyboard has at most 64 rows of 256 keys";
  EXPECT_EQ(started.error().Message(), want);
  const auto steps = e.Steps();
  EXPECT_EQ(steps[0].State, engine::Done);
  EXPECT_EQ(
      steps[1],
      (engine::Step{.ID = "map",
                    .Label = "Map",
                    .State = engine::Failed,
                    .Detail = want,
                    .Fix = "Choose a map in Settings, Keys, or retry once the keyboard is connected."}));
  EXPECT_TRUE((*srv)->WaitConnections(0)) << "the keyboard is handed back and the connection closed";
}

// Once the server is gone, the engine lets go of the keyboard it lost and all the keyboard held.
TEST(HostileServer, LostKeyboardIsReleased) {
  auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto rec = std::make_shared<Recorder>();
  Engine e(openrgbAt((*srv)->Addr()), rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = kWatchdog});
  std::mutex mu;
  std::vector<std::weak_ptr<Keyboard>> opened;
  e.SetConnect([&](const settings::Equaliser& s) {
    auto found = detail::Connect(s);
    std::lock_guard lock(mu);
    if (found.first.kb) opened.push_back(found.first.kb);
    return found;
  });
  ASSERT_TRUE(e.Start());
  Running run(e);
  (*srv)->Stop();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.Detail == "Unplugged · reconnecting"; }));
  EXPECT_EQ(e.KeyboardName(), "Sim Keyboard");
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return opened.size() == 1 && opened[0].expired();
  }));
}

// A server that stops reading is reported once a few frames pile up, and taken back once it reads
// again, instead of swallowing frames into the kernel's buffers for minutes.
TEST(HostileServer, ServerThatStopsReadingIsReportedAndReconnected) {
  // A small receive buffer stands for one filled long ago: the engine sends only a few kilobytes a
  // second, and a full-size buffer would take a minute to fill.
  auto srv = sim::Server::Start({sim::Keyboard104("Sim Keyboard")},
                                {.port = 0, .keep = false, .receiveBuffer = 4096});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto rec = std::make_shared<Recorder>();
  Engine e(openrgbAt((*srv)->Addr()), rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = kWatchdog});
  ASSERT_TRUE(e.Start());
  Running run(e);
  ASSERT_TRUE(eventually([&] { return (*srv)->BytesReceived() > 0; }));
  rec->Clear();
  (*srv)->Misbehave(sim::Fault::kStopReading);
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.Detail == "Unplugged · reconnecting" && s.Reconnecting;
  }));
  (*srv)->Misbehave(sim::Fault::kNone);
  EXPECT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.State == engine::Done && s.Detail == "Sim Keyboard · OpenRGB";
  }));
}

// Every way of not finding the keyboard reads "OpenRGB not running."; the debug log says which.
TEST(HostileServer, SearchLogsWhyTheServerGaveNoKeyboard) {
  auto lines = std::make_shared<Lines>();
  LogTo logTo(lines);
  log::SetDebug(true);
  std::string dead;
  {
    auto srv = sim::Server::Start({});
    ASSERT_TRUE(srv);
    dead = (*srv)->Addr();
  }
  struct Case {
    const char* name;
    sim::Fault fault;
    int after;  // answers given before the fault
    std::function<std::optional<Bytes>(const sim::Packet&)> reply;
    std::string cause;  // after "keyboard: OpenRGB at ADDR: "
  };
  const auto truncated = [](const sim::Packet& p) -> std::optional<Bytes> {
    if (p.id != openrgb::requestControllerData) return std::nullopt;
    return openrgb::encodePacket(p.dev, p.id, Bytes{4, 0, 0, 0});
  };
  const Case cases[] = {
      {"refused", sim::Fault::kNone, 0, nullptr, ""},
      {"wrong protocol", sim::Fault::kBadMagic, 0, nullptr, "openrgb ADDR: openrgb: bad packet header"},
      {"packet too big", sim::Fault::kBadLength, 1, nullptr, "openrgb: 16777217-byte packet is too big"},
      {"bad controller data", sim::Fault::kNone, 0, truncated,
       "openrgb device 0: controller data ends early"},
      {"timed out", sim::Fault::kStall, 1, nullptr, "openrgb: no reply"},
      {"no keyboard", sim::Fault::kNone, 0, nullptr, "openrgb has no keyboard (devices: \"Mouse\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<sim::Server> srv;
    std::string addr = dead;
    std::string cause = c.cause;
    if (std::string(c.name) == "refused") {
      cause = "openrgb " + dead + ": dial tcp " + dead +
              ": connect: connection refused (is OpenRGB running with its SDK server on?)";
    } else {
      auto devices = std::string(c.name) == "no keyboard" ? std::vector{sim::Plain(6, "Mouse", 2)}
                                                          : std::vector{sim::Keyboard104("Sim Keyboard")};
      auto started = sim::Server::Start(devices);
      ASSERT_TRUE(started);
      srv = std::move(*started);
      if (c.reply) srv->SetReplier(c.reply);
      addr = srv->Addr();
      if (auto at = cause.find("ADDR"); at != std::string::npos) cause.replace(at, 4, addr);
    }
    lines->Take();
    // Asked twice, the same cause is logged once (the stall is waited out only once).
    const int asks = c.fault == sim::Fault::kStall ? 1 : 2;
    for (int i = 0; i < asks; ++i) {
      if (srv) srv->Misbehave(c.fault, c.after);
      auto [f, step] = detail::Connect(openrgbAt(addr));
      EXPECT_FALSE(f.kb);
      EXPECT_EQ(step.Detail, "OpenRGB not running.");
      EXPECT_EQ(step.Fix, "Start OpenRGB with its SDK server on.");
    }
    std::vector<std::string> said;
    for (auto& l : lines->Take()) {
      if (l.find("debug: keyboard:") != std::string::npos) said.push_back(l);
    }
    EXPECT_EQ(said, std::vector<std::string>{"glintry-pro: debug: keyboard: OpenRGB at " + addr + ": " +
                                             cause + "\n"});
  }
  log::SetDebug(false);
}

}  // namespace
}  // namespace glintry::engine
