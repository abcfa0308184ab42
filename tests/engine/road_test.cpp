// The whole road with a real OpenRGB server on loopback: an engine made from the settings alone
// finds the simulated keyboard, chooses its map, sends it frames as packets, and takes it back
// through the keyboard watchdog after the server went away and came back.
#include <gtest/gtest.h>

#include "devices_helpers.h"
#include "openrgb/sim/sim.h"
#include "sim_process.h"

namespace glintry::engine {
namespace {

using namespace testing;
namespace sim = openrgb::sim;

constexpr auto kWatchdog = 200ms;

size_t frames(const sim::Server& srv) {
  size_t n = 0;
  for (const auto& p : srv.Received()) {
    if (p.id == openrgb::updateLEDs) ++n;
  }
  return n;
}

bool framesArrive(const sim::Server& srv, size_t atLeast = 3) {
  return eventually([&] { return frames(srv) >= atLeast; });
}

// Runs the engine's frame loop and watchdogs until the test ends.
class Running {
 public:
  explicit Running(Engine& e) : task_([&e](std::stop_token st) { e.Run(st); }) {}

 private:
  std::jthread task_;
};

std::string mapDetail(const sim::DeviceSpec& kb) {
  const auto& m = kb.zones.front().matrix;
  return "OpenRGB · " + std::to_string(m.front().size()) + " × " + std::to_string(m.size());
}

TEST(Road, EngineFromTheSettingsLightsTheSimulatedKeyboard) {
  const sim::DeviceSpec kb = sim::Keyboard104("Sim Keyboard");
  auto srv = sim::Server::Start({kb});
  ASSERT_TRUE(srv) << srv.error().Message();

  auto set = defaultEqualiser();
  set.OpenRGB = (*srv)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  // Audio may or may not be there on this machine; the keyboard road must not depend on it.
  (void)e.Start();

  const auto steps = e.Steps();
  EXPECT_EQ(
      steps[0],
      (engine::Step{
          .ID = "keyboard", .Label = "Keyboard", .State = engine::Done, .Detail = "Sim Keyboard · OpenRGB"}));
  EXPECT_EQ(steps[1],
            (engine::Step{.ID = "map", .Label = "Map", .State = engine::Done, .Detail = mapDetail(kb)}));
  EXPECT_EQ(e.KeyboardName(), "Sim Keyboard");
  auto d = e.Devices();
  ASSERT_TRUE(d.Keyboard);
  EXPECT_EQ(d.Keyboard->Via, engine::Via::OpenRGB);
  EXPECT_EQ(d.Keyboard->LEDs, static_cast<int64_t>(kb.leds.size()));
  EXPECT_EQ(d.Map, mapDetail(kb));

  // The test music plays whether or not audio opened, and its bars go out as whole frames.
  Running run(e);
  ASSERT_TRUE(e.StartTest());
  EXPECT_TRUE(framesArrive(**srv)) << "no frame reached the server";
  e.StopTest();
}

// The server killed and started again on its port: the watchdog takes the keyboard back in place.
TEST(Road, WatchdogTakesTheKeyboardBackWhenTheServerReturns) {
  const sim::DeviceSpec kb = sim::Keyboard104("Sim Keyboard");
  auto first = sim::Server::Start({kb});
  ASSERT_TRUE(first) << first.error().Message();
  const uint16_t port = (*first)->Port();

  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*first)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = kWatchdog});
  ASSERT_TRUE(e.Start());
  Running run(e);
  ASSERT_TRUE(framesArrive(**first)) << "the tone's bars never reached the server";

  rec->Clear();
  (*first)->Stop();
  first->reset();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.State == engine::Warning && s.Detail == "Unplugged · reconnecting" &&
           s.Reconnecting;
  }));
  EXPECT_FALSE(e.Devices().Keyboard);
  EXPECT_EQ(e.KeyboardName(), "Sim Keyboard");

  auto second = sim::Server::Start({kb}, {.port = port});
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.State == engine::Done && s.Detail == "Sim Keyboard · OpenRGB" &&
           !s.Reconnecting;
  }));
  // Taken back in place: nothing else was started again.
  for (const auto& s : rec->Steps()) EXPECT_EQ(s.ID, "keyboard") << Text(s.State) << " " << s.Detail;
  EXPECT_EQ(e.Steps()[1].State, engine::Done);
  EXPECT_EQ(e.Steps()[2].State, engine::Done);
  EXPECT_TRUE(framesArrive(**second)) << "no frame reached the restarted server";
  ASSERT_TRUE(e.Devices().Keyboard);
}

// A different keyboard behind the server after the loss restarts the engine with a fresh map.
TEST(Road, AnotherKeyboardRestartsTheEngine) {
  auto first = sim::Server::Start({sim::Keyboard104("Sim Keyboard")});
  ASSERT_TRUE(first) << first.error().Message();
  const uint16_t port = (*first)->Port();

  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*first)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = kWatchdog});
  ASSERT_TRUE(e.Start());
  Running run(e);

  rec->Clear();
  (*first)->Stop();
  first->reset();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.ID == "keyboard" && s.Reconnecting; }));
  auto other = sim::Keyboard104("Other Keyboard");
  auto second = sim::Server::Start({other}, {.port = port});
  ASSERT_TRUE(second) << second.error().Message();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.ID == "mode" && s.State == engine::Done; }));
  const auto steps = rec->Steps();
  auto at = [&](std::string_view id, std::string_view state) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].ID == id && Text(steps[i].State) == state) return static_cast<int>(i);
    }
    return -1;
  };
  // Every step went through again, in order.
  EXPECT_LT(at("keyboard", "running"), at("keyboard", "done"));
  EXPECT_LT(at("keyboard", "done"), at("map", "running"));
  EXPECT_LT(at("map", "done"), at("audio", "running"));
  EXPECT_LT(at("audio", "done"), at("mode", "done"));
  EXPECT_EQ(e.KeyboardName(), "Other Keyboard");
  EXPECT_TRUE(framesArrive(**second));
}

// Started before the server: the engine runs without a keyboard, and the watchdog's first find
// starts it again with the keyboard's own map.
TEST(Road, ServerStartedAfterTheEngineIsFound) {
  uint16_t port = 0;
  {
    auto probe = sim::Server::Start({});
    ASSERT_TRUE(probe) << probe.error().Message();
    port = (*probe)->Port();
  }
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = "127.0.0.1:" + std::to_string(port);
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetTimings({.reconnectEvery = kWatchdog});
  (void)e.Start();  // whether audio opens depends on the machine; the engine runs either way
  EXPECT_EQ(e.Steps()[0], (engine::Step{.ID = "keyboard",
                                        .Label = "Keyboard",
                                        .State = engine::Warning,
                                        .Detail = "OpenRGB not running.",
                                        .Fix = "Start OpenRGB with its SDK server on."}));
  EXPECT_EQ(e.Layout().Source, "built-in: moonlander, until a keyboard is found");
  EXPECT_EQ(e.KeyboardName(), "");
  Running run(e);

  rec->Clear();
  const sim::DeviceSpec kb = sim::Keyboard104("Late Keyboard");
  auto srv = sim::Server::Start({kb}, {.port = port});
  ASSERT_TRUE(srv) << srv.error().Message();
  // The restart ends with the audio step, opened or not.
  ASSERT_TRUE(rec->WaitFor([&](const engine::Step& s) {
    return s.ID == "audio" && (s.State == engine::Done || s.State == engine::Failed);
  }));
  EXPECT_EQ(e.KeyboardName(), "Late Keyboard");
  EXPECT_EQ(e.Steps()[1].Detail, mapDetail(kb));
  EXPECT_EQ(e.Layout().Source, "OpenRGB's key matrix");
  ASSERT_TRUE(e.StartTest());
  EXPECT_TRUE(framesArrive(**srv));
  e.StopTest();
}

// Quit with the keyboard lost searches once more over the real link and hands back what it finds.
TEST(Road, QuitHandsBackAKeyboardThatCameBack) {
  auto lines = std::make_shared<Lines>();
  LogTo logging(lines);
  const sim::DeviceSpec kb = sim::Keyboard104("Sim Keyboard");
  auto first = sim::Server::Start({kb});
  ASSERT_TRUE(first) << first.error().Message();
  const uint16_t port = (*first)->Port();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*first)->Addr();
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  ASSERT_TRUE(e.Start());
  (*first)->Stop();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.Reconnecting; }));

  auto second = sim::Server::Start({kb}, {.port = port});
  ASSERT_TRUE(second) << second.error().Message();
  e.Quit();
  EXPECT_TRUE(lines->Has("glintry-pro: handed back the keyboard lost before quitting\n"))
      << ::testing::PrintToString(lines->All());
  EXPECT_FALSE((*second)->Received().empty());
  EXPECT_TRUE((*second)->WaitConnections(0)) << "the hand-back left its connection open";
}

// The simulator as the demo runs it, a process of its own, killed and started again on its port.
TEST(Road, KilledSimulatorProcessIsFoundAgain) {
  const std::string frameLine = " id=" + std::to_string(openrgb::updateLEDs) + " ";
  const std::string lead = "listening on ";
  auto sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--port", "0", "--record", "-", "--name", "Process Keyboard"});
  const std::string first = sim->Line(kWait);
  ASSERT_TRUE(first.starts_with(lead)) << first;
  const std::string addr = first.substr(lead.size());
  const std::string port = addr.substr(addr.rfind(':') + 1);

  auto set = defaultEqualiser();
  set.OpenRGB = addr;
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = kWatchdog});
  ASSERT_TRUE(e.Start());
  EXPECT_EQ(e.Steps()[0].Detail, "Process Keyboard · OpenRGB");
  Running run(e);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim->WaitFor(frameLine, kWait)) << "frame " << i;

  rec->Clear();
  sim->Kill();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) { return s.ID == "keyboard" && s.Reconnecting; }));

  sim = std::make_unique<SimProcess>(
      std::vector<std::string>{"--port", port, "--record", "-", "--name", "Process Keyboard"});
  ASSERT_EQ(sim->Line(kWait), lead + addr);
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.State == engine::Done && s.Detail == "Process Keyboard · OpenRGB";
  }));
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(sim->WaitFor(frameLine, kWait)) << "frame " << i << " after the restart";
}

}  // namespace
}  // namespace glintry::engine
