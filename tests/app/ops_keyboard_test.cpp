// The keyboard controls of the service against the simulated keyboard and against the OpenRGB
// simulator as a process of its own: the devices record, the lights switch, find-keys mode with a
// saved map, trying a rule and the test music.
#include "base/json.h"
#include "engine/sim_process.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

using engine::testing::SimProcess;

// A simulator on a free loopback port; its address.
std::string startSim(SimProcess& sim) {
  std::string line = sim.Line(10s);
  const std::string prefix = "listening on ";
  if (!line.starts_with(prefix)) return "";
  return line.substr(prefix.size());
}

void saveSettings(const fs::path& file, const std::function<void(settings::Settings&)>& change) {
  settings::Settings s = settings::Default();
  change(s);
  ASSERT_TRUE(settings::Save(file.string(), s));
}

TEST_F(ServiceTest, DevicesAsksTheOpenRGBAddressOnlyWhenTheKeyboardIsNotThere) {
  SimProcess sim({"--port", "0"});
  const std::string addr = startSim(sim);
  ASSERT_FALSE(addr.empty());
  saveSettings(settingsFile(), [&](settings::Settings& s) { s.Equaliser.OpenRGB = addr; });
  App& a = startShown();

  app::Devices d = a.Devices();
  ASSERT_TRUE(d.Keyboard);
  EXPECT_EQ(d.Keyboard->Name, "Moonlander Mark I");
  EXPECT_EQ(d.OpenRGB, (OpenRGBStatus{addr, true}));
  const std::string text = json::Write(d);
  EXPECT_NE(text.find(R"("openrgb":{"addr":")" + addr + R"(","running":true},"rivals":[)"), std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with(R"({"keyboard":{"name":"Moonlander Mark I")")) << text;

  sim.Kill();
  EXPECT_EQ(a.Devices().OpenRGB, (OpenRGBStatus{addr, false})) << "refused: nothing answers";

  // No address in the settings: the server's usual place.
  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Equaliser.OpenRGB.clear();
    return {};
  }));
  EXPECT_EQ(a.Devices().OpenRGB.Addr, "127.0.0.1:6742");
}

// The whole road through the simulator: pause and resume, find-keys, a saved map used at once and
// at the next start, and forgetting it.
TEST_F(ServiceTest, KeyboardThroughTheSimulatorPausesFindsKeysAndKeepsItsMap) {
  SimProcess sim({"--port", "0", "--name", "Sim Board", "--record", "-"});
  const std::string addr = startSim(sim);
  ASSERT_FALSE(addr.empty());
  saveSettings(settingsFile(), [&](settings::Settings& s) {
    s.Equaliser.Keyboard = "openrgb";
    s.Equaliser.OpenRGB = addr;
  });
  // The real keyboard search; audio stays silent whatever this machine has.
  devices_ = [](engine::Engine& e) {
    e.SetCapture([](const std::string&, engine::SampleFn) -> Result<std::shared_ptr<engine::AudioSource>> {
      return std::make_shared<engine::Silence>();
    });
  };
  App& a = start();
  ASSERT_TRUE(eventually([&] { return a.Eng()->KeyboardName() == "Sim Board"; }));
  a.PageLoaded();
  shell_->Take();
  ASSERT_TRUE(a.Devices().OpenRGB.Running) << "the keyboard's own link answers for the server";

  // Lights off hands the keyboard back (its mode is written again); lights on takes it again.
  // The test music's bars reach the keyboard as frames.
  ASSERT_TRUE(a.StartTest());
  ASSERT_TRUE(sim.WaitFor("id=1050", 10s)) << "no frame reached the keyboard";
  a.SetPaused(true);
  EXPECT_TRUE(a.Paused());
  EXPECT_TRUE(sim.WaitFor("id=1101", 10s)) << "the keyboard's own mode came back";
  auto paused = shell_->WaitFor("paused", 5s);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->value, "true");
  a.SetPaused(false);
  EXPECT_FALSE(a.Paused());
  EXPECT_TRUE(sim.WaitFor("id=1050", 10s)) << "frames reach the keyboard again";
  a.StopTest();
  EXPECT_EQ(shell_->WaitFor("paused", 5s)->value, "false");

  // Find-keys: the keyboard's LED count and names, one LED at a time.
  auto info = a.FindStart();
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->Keyboard, "Sim Board");
  EXPECT_EQ(info->LEDs, 104);
  ASSERT_EQ(info->Names.size(), 104u);
  a.FindLight(3);
  EXPECT_TRUE(sim.WaitFor("id=1050", 10s));

  // A saved map goes to the file trimmed and padded, and the engine connects again with it.
  ASSERT_TRUE(a.SaveMap({{-1, -1, -1}, {-1, 0, 1, 2}, {-1, 3}}));
  auto loaded = settings::Load(settingsFile().string());
  const std::vector<std::vector<int64_t>> want = {{0, 1, 2}, {3, -1, -1}};
  EXPECT_EQ(loaded.settings.Maps.at("Sim Board"), want);
  ASSERT_TRUE(eventually([&] { return a.Layout().Source.starts_with("your map"); })) << a.Layout().Source;
  EXPECT_EQ(a.Layout().LEDs, (std::vector<int64_t>{0, 1, 2, 3, -1, -1}));

  // The next start uses it, and the shut-down before it left find-keys mode.
  App& b = start();
  ASSERT_TRUE(eventually([&] { return b.Layout().Source.starts_with("your map"); })) << b.Layout().Source;

  ASSERT_TRUE(b.ForgetMap());
  EXPECT_TRUE(settings::Load(settingsFile().string()).settings.Maps.empty());
  ASSERT_TRUE(eventually([&] { return !b.Layout().Source.starts_with("your map"); }));
}

TEST_F(ServiceTest, SaveMapRefusesWhatCanNotBeAMap) {
  App& a = startShown();
  ASSERT_TRUE(a.FindStart());
  struct Case {
    std::string name;
    std::vector<std::vector<int64_t>> rows;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no keys", {{-1, -1}, {-1}}, "the map has no keys yet"},
      {"empty", {}, "the map has no keys yet"},
      {"too many rows", std::vector<std::vector<int64_t>>(65, {1}),
       "a map of 65 × 1 keys is too large: at most 64 rows of 256"},
      {"too wide",
       {std::vector<int64_t>(257, 1)},
       "a map of 1 × 257 keys is too large: at most 64 rows of 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = a.SaveMap(c.rows);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.err);
  }
  EXPECT_FALSE(fs::exists(settingsFile())) << "nothing was saved";

  // A longer row below a shorter first one keeps its keys.
  ASSERT_TRUE(a.SaveMap({{0}, {1, 2, 3}}));
  EXPECT_EQ(a.Settings().Maps.at("Moonlander Mark I"),
            (std::vector<std::vector<int64_t>>{{0, -1, -1}, {1, 2, 3}}));
}

TEST_F(ServiceTest, WithoutAKeyboardTheMapAndFindKeysOperationsSayWhy) {
  devices_ = [](engine::Engine& e) {
    e.SetConnect([](const settings::Equaliser&) {
      return std::pair{engine::Found{},
                       engine::Step{.ID = "keyboard", .State = engine::Failed, .Detail = "none"}};
    });
  };
  App& a = start();
  ASSERT_TRUE(eventually([&] { return a.Steps().front().State == engine::Failed; }));
  auto st = a.SaveMap({{1}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no keyboard connected to save a map for");
  auto found = a.FindStart();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Message(), "connect a keyboard first: finding keys lights them one at a time");
  app::Devices d = a.Devices();
  EXPECT_FALSE(d.Keyboard);
  EXPECT_EQ(d.Rivals.size(), a.Rivals().size());
}

TEST_F(ServiceTest, TryRuleChecksTheRuleAndPlaysItAlone) {
  App& a = startShown();
  settings::Rule r = doneRule();
  r.On = false;
  r.Name = "";
  r.Keys.clear();
  auto st = a.TryRule(r);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "rule \"agent.done\" lights no keys");
  EXPECT_TRUE(a.Eng()->Playing().empty());

  r.Keys = {{5, "#00ff00"}};
  r.Until = true;
  ASSERT_TRUE(a.TryRule(r)) << "a rule switched off still plays when tried";
  EXPECT_EQ(a.Eng()->Playing(), std::vector<std::string>{"agent.done"});
  EXPECT_TRUE(a.Recent().empty()) << "the history is not touched";
  a.ClearAlerts();
  EXPECT_TRUE(a.Eng()->Playing().empty());
}

TEST_F(ServiceTest, TheTestMusicPlaysOnceAndStops) {
  App& a = startShown();
  ASSERT_TRUE(a.StartTest());
  ASSERT_TRUE(a.StartTest()) << "a second start leaves the running one alone";
  auto first = shell_->WaitFor("test", 5s);
  ASSERT_TRUE(first);
  a.StopTest();
  ASSERT_TRUE(eventually([&] {
    for (const auto& p : shell_->Take()) {
      engine::TestStatus t;
      if (p.name == "test" && json::Read(*p.value, t) && !t.Running) return true;
    }
    return false;
  }));
}

TEST_F(ServiceTest, SetPausedIsHeardOnlyOnceThePageHasLoaded) {
  App& a = start();
  ASSERT_TRUE(settled());
  a.SetPaused(true);
  EXPECT_TRUE(a.Paused());
  EXPECT_TRUE(shell_->Take().empty()) << "no event before the page has loaded";
  a.PageLoaded();
  shell_->Take();
  a.SetPaused(false);
  EXPECT_FALSE(a.Paused());
  EXPECT_EQ(shell_->WaitFor("paused", 5s)->value, "false");
}

}  // namespace
}  // namespace glintry::app::testing
