// Settings changes of a service that can't reach a sound server, through its real socket: the
// changes are kept and answered as done, the failed audio step shows in `status` and the window,
// and settings the checks refuse are still refused. The engine listens through the sound server
// as the program does; PULSE_SERVER names a socket nobody serves.
#include "control/fixture.h"
#include "support/env.h"

namespace glintry::app {
namespace {

using namespace testing;

// A market item that gives the simulated keyboard a key map of its own.
const std::string kMapItem =
    R"({"glintry":1,"type":"map","id":"sim-map","name":"Sim Map","author":"di","version":"1.0",)"
    R"("map":{"keyboard":"Sim Keyboard","cells":[[2,1],[0,-1]]}})";

bool audioFailed(const engine::Step& s) {
  return s.ID == "audio" && s.State == engine::Failed && s.Detail.starts_with("system audio: ");
}

class NoSoundServerTest : public ControlTest, public ::testing::WithParamInterface<std::string> {
 protected:
  NoSoundServerTest() : pulse_("PULSE_SERVER", "unix:" + (home_ / "run" / "no-pulse").string()) {
    systemAudio_ = true;
    startWith_ = [](settings::Settings& s) { s.Plays = GetParam(); };
  }
  // The service ends while the sound server is still out of reach.
  ~NoSoundServerTest() override { app_.reset(); }

  // The file and the settings in force agree.
  void expectKept(std::string_view what) {
    EXPECT_EQ(settings::Load(settingsFile().string()).settings, app_->Settings()) << what;
  }

  glintry::testing::ScopedEnv pulse_;
};

TEST_P(NoSoundServerTest, ChangesAreKeptAndTheAudioStepShowsTheFailure) {
  startOnSim();
  ASSERT_TRUE(audioFailed(app_->Eng()->Steps()[2])) << json::Write(app_->Eng()->Steps()[2]);
  ASSERT_GT(app_->Eng()->Layout().Rows, 0) << "the pictures play over silence";
  shell_->Take();

  // A change right after start-up, with nothing else changed.
  EXPECT_EQ(call(R"({"cmd":"settings","args":{"action":"set","key":"equaliser.gain","value":2.5}})"),
            Lines{"{}"});
  EXPECT_EQ(app_->Settings().Equaliser.Gain, 2.5);
  expectKept("settings set");

  // A key map restarts the connection, whose audio fails again.
  EXPECT_EQ(call(R"({"cmd":"map-save","args":[[0,1,-1],[2]]})"), Lines{"{}"});
  EXPECT_EQ(app_->Settings().Maps.at("Sim Keyboard"), (std::vector<std::vector<int64_t>>{{0, 1}, {2, -1}}));
  expectKept("map-save");
  // The restart runs on a task of its own.
  EXPECT_TRUE(eventually([&] { return app_->Eng()->Layout().Source == "your map for Sim Keyboard"; }))
      << app_->Eng()->Layout().Source;
  bool shown = false;
  for (const auto& posted : shell_->Take()) {
    if (posted.name != "step" || !posted.value) continue;
    engine::Step step;
    ASSERT_TRUE(json::Read(*posted.value, step)) << *posted.value;
    shown = shown || audioFailed(step);
  }
  EXPECT_TRUE(shown) << "the window hears of the failed audio step";

  Lines installed = call(R"({"cmd":"market-install","args":)" + kMapItem + "}");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_TRUE(installed[0].starts_with(R"({"data":)")) << installed[0];
  EXPECT_EQ(app_->Settings().Maps.at("Sim Keyboard"), (std::vector<std::vector<int64_t>>{{2, 1}, {0, -1}}));
  expectKept("market-install");

  EXPECT_EQ(call(R"({"cmd":"settings","args":{"action":"set","key":"equaliser.device","value":"Line In"}})"),
            Lines{"{}"});
  EXPECT_EQ(app_->Settings().Equaliser.Device, "Line In");
  expectKept("a new audio device");

  EXPECT_EQ(call(R"({"cmd":"reset","args":{"part":"all"}})"), Lines{"{}"});
  EXPECT_EQ(app_->Settings().Plays, settings::Default().Plays);
  EXPECT_EQ(app_->Settings().Maps.at("Sim Keyboard"), (std::vector<std::vector<int64_t>>{{2, 1}, {0, -1}}));
  expectKept("reset all");

  // Settings that the checks refuse are refused as before, and nothing is written.
  const std::string before = ReadFile(settingsFile());
  EXPECT_EQ(
      call(R"({"cmd":"settings","args":{"action":"set","key":"equaliser.colours","value":["#12345"]}})"),
      Lines{errorLine(R"(colour "#12345": want #rrggbb)")});
  EXPECT_EQ(ReadFile(settingsFile()), before);

  // The last change restarted the connection on its own task; `status` shows its audio step fail.
  engine::Step audio;
  EXPECT_TRUE(eventually([&] {
    json::Value status = data(R"({"cmd":"status"})");
    const json::Value* steps = status.Find("steps");
    if (steps == nullptr || steps->items.size() != 4u) return false;
    return json::ReadValue(steps->items[2], audio) && audioFailed(audio);
  })) << json::Write(audio);
}

INSTANTIATE_TEST_SUITE_P(Plays, NoSoundServerTest, ::testing::Values("music", "cpu", "ambient"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace glintry::app
