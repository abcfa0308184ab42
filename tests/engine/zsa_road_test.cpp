// A ZSA board on the whole road over a scripted raw-HID stream: found, its built-in map chosen,
// frames written as reports, key presses lighting the typing picture, unplugged and plugged in again,
// handed back when dropped; and find-keys mode on a ZSA board and on an OpenRGB keyboard.
#include <gtest/gtest.h>

#include <tuple>

#include "devices_helpers.h"
#include "openrgb/sim/sim.h"

namespace glintry::engine {
namespace {

using namespace testing;
using zsa::testing::Script;
namespace sim = openrgb::sim;

// Reports that set colours (one LED, or a batch of seven).
size_t colourReports(const Script& s) {
  size_t n = 0;
  for (const auto& r : s.WrittenAfterProbe()) {
    if (r.size() > 1 && (r[1] == zsa::kCmdSetRGBLED || r[1] == zsa::kCmdSetRGBLEDs)) ++n;
  }
  return n;
}

// Whether the stream was told to hand the LEDs back to the keyboard's layout.
bool handedBack(const Script& s) {
  for (const auto& r : s.WrittenAfterProbe()) {
    if (r.size() > 2 && r[1] == zsa::kCmdRGBControl && r[2] == 0) return true;
  }
  return false;
}

// The USB probe finds the board of the current script while one is plugged in.
class Plugged {
 public:
  Plugged() {
    detail::openZSA = [this]() -> Result<std::unique_ptr<zsa::Board>> {
      std::shared_ptr<Script> s;
      {
        std::lock_guard lock(mu_);
        s = script_;
      }
      if (!s) return Fail(Error("no ZSA keyboard found"));
      return scriptedBoard(s, "Voyager", 6);
    };
    detail::zsaRuleMissing = [] { return false; };
  }
  std::shared_ptr<Script> Plug() {
    std::lock_guard lock(mu_);
    script_ = std::make_shared<Script>();
    return script_;
  }
  void Unplug(const std::shared_ptr<Script>& s) {
    {
      std::lock_guard lock(mu_);
      script_.reset();
    }
    s->Break(Error("read error: device disconnected"));
  }

 private:
  PlatformGuard guard_;
  std::mutex mu_;
  std::shared_ptr<Script> script_;
};

TEST(ZSARoad, BoardIsLitUnpluggedAndTakenBack) {
  Plugged usb;
  auto first = usb.Plug();
  auto set = defaultEqualiser();
  set.Keyboard = "zsa";
  auto rec = std::make_shared<Recorder>();
  Engine e(set, rec);
  e.SetCapture(toneCapture());
  e.SetTimings({.reconnectEvery = 200ms});
  ASSERT_TRUE(e.Start());
  EXPECT_EQ(e.Steps()[0].Detail, "Voyager · USB");
  EXPECT_EQ(e.Steps()[1].Detail, "Built-in · 12 × 5");
  EXPECT_EQ(e.Layout().Source, "built-in: voyager");
  auto d = e.Devices();
  ASSERT_TRUE(d.Keyboard);
  EXPECT_EQ(json::Write(*d.Keyboard).substr(0, 72),
            R"({"name":"Voyager","via":"usb","speed":"7 LEDs a packet","protocol":6,"le)");
  EXPECT_EQ(d.Keyboard->LEDs, 52);

  std::jthread run([&e](std::stop_token st) { e.Run(st); });
  ASSERT_TRUE(eventually([&] { return colourReports(*first) >= 3; })) << "no colours reached the board";

  rec->Clear();
  usb.Unplug(first);
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.State == engine::Warning && s.Detail == "Unplugged · reconnecting" &&
           s.Reconnecting;
  }));
  EXPECT_TRUE(first->Closed());
  EXPECT_EQ(e.KeyboardName(), "Voyager");

  auto second = usb.Plug();
  ASSERT_TRUE(rec->WaitFor([](const engine::Step& s) {
    return s.ID == "keyboard" && s.State == engine::Done && s.Detail == "Voyager · USB";
  }));
  for (const auto& s : rec->Steps())
    EXPECT_EQ(s.ID, "keyboard") << "restarted: " << s.ID << " " << Text(s.State);
  ASSERT_TRUE(eventually([&] { return colourReports(*second) >= 3; })) << "no colours after the replug";

  // Stopping drops the board: its LEDs go back to its layout for good, and it is closed.
  run.request_stop();
  run.join();
  e.Stop();
  EXPECT_TRUE(handedBack(*second));
  EXPECT_TRUE(second->Closed());
  EXPECT_FALSE(e.Devices().Keyboard);
}

// A key-down report at a switch-matrix position of the board.
zsa::testing::Bytes keyReport(uint8_t event, int row, int col) {
  return {event, static_cast<uint8_t>(col), static_cast<uint8_t>(row)};
}

// The first two positions of the voyager's matrix that carry an LED.
std::vector<std::tuple<int, int, int64_t>> voyagerKeys() {
  std::vector<std::tuple<int, int, int64_t>> out;
  for (int row = 0; row < 16 && out.size() < 2; ++row) {
    for (int col = 0; col < 16 && out.size() < 2; ++col) {
      if (auto led = zsa::LED("voyager", row, col)) out.emplace_back(row, col, *led);
    }
  }
  return out;
}

TEST(ZSARoad, KeyPressesLightTheTypingPicture) {
  Plugged usb;
  auto script = usb.Plug();
  auto set = defaultEqualiser();
  set.Keyboard = "zsa";
  Engine e(set, std::make_shared<Recorder>());
  e.SetCapture(toneCapture());
  ASSERT_TRUE(e.Start());
  ASSERT_TRUE(e.SetPlays("typing"));
  const auto keys = voyagerKeys();
  ASSERT_EQ(keys.size(), 2u);
  const auto [rowA, colA, ledA] = keys[0];
  const auto [rowB, colB, ledB] = keys[1];
  constexpr int kNowhere = 250;  // a position the table lacks

  script->Push(keyReport(zsa::kEvtKeyDown, rowA, colA));
  script->Push(keyReport(zsa::kEvtKeyUp, rowA, colA));
  script->Push(keyReport(zsa::kEvtKeyDown, kNowhere, kNowhere));
  script->Push(keyReport(zsa::kEvtKeyDown, rowB, colB));
  // Reports are handled in order: once B counts, the release and the unknown key were handled.
  ASSERT_TRUE(eventually([&] { return e.Typing().Counts.contains(ledB); }));
  EXPECT_EQ(e.Typing().Counts, (std::map<int64_t, int64_t>{{ledA, 1}, {ledB, 1}}));

  // While the picture plays music, presses record nothing.
  ASSERT_TRUE(e.SetPlays("music"));
  script->Push(keyReport(zsa::kEvtKeyDown, rowA, colA));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(e.Typing().Counts, (std::map<int64_t, int64_t>{{ledA, 1}, {ledB, 1}}));
  e.Stop();
}

TEST(FindKeys, ZSAMoonlanderHasNoNames) {
  PlatformGuard guard;
  auto script = std::make_shared<Script>();
  detail::openZSA = [script] { return scriptedBoard(script, "Moonlander Mark I", 6); };
  auto set = defaultEqualiser();
  set.Keyboard = "zsa";
  Engine e(set, std::make_shared<Recorder>());
  e.SetCapture(toneCapture());
  auto none = e.FindStart();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "connect a keyboard first: finding keys lights them one at a time");
  ASSERT_TRUE(e.Start());
  auto info = e.FindStart();
  ASSERT_TRUE(info);
  EXPECT_EQ(json::Write(*info), R"({"keyboard":"Moonlander Mark I","leds":72})");
  e.FindStop();
  e.Stop();
}

// The keyboard's colours as the server holds them.
std::vector<rgb::Colour> colours(const sim::Server& srv) { return srv.Devices().front().colours; }

TEST(FindKeys, LightsOneLEDOfTheOpenRGBKeyboardAtATime) {
  const auto kb = sim::Keyboard104("Sim Keyboard");
  auto srv = sim::Server::Start({kb});
  ASSERT_TRUE(srv) << srv.error().Message();
  auto set = defaultEqualiser();
  set.Keyboard = "openrgb";
  set.OpenRGB = (*srv)->Addr();
  Engine e(set, std::make_shared<Recorder>());
  e.SetCapture(toneCapture());
  ASSERT_TRUE(e.Start());
  std::jthread run([&e](std::stop_token st) { e.Run(st); });

  auto info = e.FindStart();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Keyboard, "Sim Keyboard");
  EXPECT_EQ(info->Names, kb.leds);
  EXPECT_EQ(info->LEDs, static_cast<int64_t>(kb.leds.size()));

  constexpr rgb::Colour kBlack{};
  constexpr rgb::Colour kWhite{255, 255, 255};
  auto only = [&](int64_t lit) {
    return eventually([&] {
      const auto c = colours(**srv);
      for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] != (static_cast<int64_t>(i) == lit ? kWhite : kBlack)) return false;
      }
      return true;
    });
  };
  EXPECT_TRUE(only(-1)) << "the keyboard was not darkened";
  e.FindLight(5);
  EXPECT_TRUE(only(5));
  e.FindLight(6);
  EXPECT_TRUE(only(6));
  e.FindLight(-1);
  EXPECT_TRUE(only(-1));
  e.FindStop();
}

}  // namespace
}  // namespace glintry::engine
