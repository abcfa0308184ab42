// The system and now-playing watches of the service, on a clock the test moves: fixture /proc and
// /sys trees, and MPRIS players on a private session bus.
#include "app/dispatch.h"
#include "base/json.h"
#include "media/track.h"
#include "settings/file.h"
#include "support.h"
#include "support/proc_root.h"
#include "support/session_bus.h"

namespace glintry::app::testing {
namespace {

using glintry::testing::FakePlayer;
using glintry::testing::SessionBus;

const std::string kPNG = std::string("\x89PNG\r\n\x1A\n", 8) + "a cover";

media::Status statusOf(const std::string& text) {
  media::Status st;
  EXPECT_TRUE(json::Read(text, st)) << text;
  return st;
}

class WatchTest : public ServiceTest {
 protected:
  ~WatchTest() override { app_.reset(); }  // before the clock it runs on goes

  App& startWith(const std::string& bus) {
    app_.reset();
    shell_ = std::make_shared<HeadlessShell>();
    app_ = std::make_unique<App>(
        Options{.shell = shell_,
                .version = "1.2.3",
                .log = {logFile().string(), 0},
                .devices = [this](engine::Engine& e) { board_ = e.UseFake("Moonlander Mark I"); },
                .clock = &clock_,
                .systemRoot = root_.path(),
                .mediaBus = bus});
    EXPECT_TRUE(app_->ServiceStartup());
    EXPECT_TRUE(settled());
    app_->PageLoaded();
    EXPECT_TRUE(clock_.WaitSleepers(kWatches));
    shell_->Take();
    return *app_;
  }

  // Moves the watches' clock on and waits until both have done what fell due and sleep again.
  void step(std::chrono::seconds d) {
    clock_.Advance(d);
    ASSERT_TRUE(clock_.WaitSleepers(kWatches));
  }

  // Every core busy `percent` of the time since the last load.
  void load(uint64_t percent) {
    for (auto& [busy, idle] : cores_) {
      busy += percent;
      idle += 100 - percent;
    }
    root_.Stat(cores_);
  }

  // The values of the events of that name posted since the last look, oldest first.
  std::vector<std::string> posted(const std::string& name) {
    for (auto& p : shell_->Take()) taken_.push_back(std::move(p));
    std::vector<std::string> out;
    std::erase_if(taken_, [&](const HeadlessShell::Posted& p) {
      if (p.name != name) return false;
      out.push_back(p.value.value_or(""));
      return true;
    });
    return out;
  }

  // The system, now-playing, focus and typing watches all sleep on the test's clock.
  static constexpr size_t kWatches = 4;
  ManualClock clock_;
  system::testing::Root root_;
  std::vector<std::pair<uint64_t, uint64_t>> cores_{{0, 0}, {0, 0}};
  std::vector<HeadlessShell::Posted> taken_;
};

TEST_F(WatchTest, SystemLoadReachesTheWindowAndCrossesEachThresholdInOrder) {
  settings::Settings s = settings::Default();
  s.System.CPU = 90;
  s.System.Memory = 80;
  s.System.Temperature = 70;
  settings::Rule hot = doneRule("r1", "Hot");
  hot.Source = "system";
  hot.Event = "cpu.high";
  s.Alerts = {hot};
  ASSERT_TRUE(settings::Save(settingsFile().string(), s));
  load(0);
  root_.Memory(0.5);
  root_.Hwmon("hwmon0", "temp1", "40000\n");

  App& a = startWith("unix:path=" + (home_ / "run" / "no-bus").string());
  EXPECT_EQ(json::Write(a.System()), R"({"cores":[],"memory":0,"temperature":0})");

  struct Tick {
    uint64_t cpu;
    double memory;
    const char* temperature;
  };
  // Seconds 1 to 10 over the CPU threshold; "cpu.high" on second 11, ten seconds after the first.
  std::vector<Tick> ticks(11, Tick{95, 0.5, "40000"});
  ticks.push_back({95, 0.85, "40000"});  // memory.high
  ticks.push_back({95, 0.85, "75000"});  // temperature.high
  ticks.push_back({87, 0.78, "68000"});  // within the margins: nothing
  ticks.push_back({80, 0.70, "60000"});  // all three back to normal
  ticks.push_back({80, 0.95, "60000"});  // memory.high again
  for (const auto& t : ticks) {
    load(t.cpu);
    root_.Memory(t.memory);
    root_.Hwmon("hwmon0", "temp1", t.temperature);
    step(1s);
  }
  // Switching a threshold off while its measure is high ends it at the next reading.
  ASSERT_TRUE(a.edit([](settings::Settings& next) -> Status {
    next.System.Memory = 0;
    return {};
  }));
  load(80);
  step(1s);

  std::vector<std::string> names;
  for (const auto& r : a.Recent()) {
    EXPECT_EQ(r.Source, "system");
    names.insert(names.begin(), r.Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"cpu.high", "memory.high", "temperature.high", "cpu.normal",
                                             "memory.normal", "temperature.normal", "memory.high",
                                             "memory.normal"}));
  EXPECT_EQ(a.Recent().back().Rules, std::vector<std::string>{"Hot"})
      << "the user's rule for the source played";
  EXPECT_FALSE(a.Settings().Developer) << "system alerts never turn on the developer pages";

  auto samples = posted("system");
  ASSERT_EQ(samples.size(), ticks.size() + 1);
  EXPECT_EQ(samples.back(), json::Write(a.System()));
  system::Sample last = a.System();
  EXPECT_EQ(last.Cores, (std::vector<double>{0.8, 0.8}));
  EXPECT_NEAR(last.Memory, 0.95, 1e-6);
  EXPECT_EQ(last.Temperature, 60);
  EXPECT_EQ(posted("alerted").size(), 8u);
}

TEST_F(WatchTest, NowPlayingFollowsThePlayersAndTheControlsRoundTrip) {
  SessionBus bus;
  const fs::path cover = home_ / "cover art.png";
  WriteFile(cover, kPNG);
  FakePlayer::State song;
  song.Title = "Song";
  song.Artists = {"Artist"};
  song.Album = "Album";
  song.ArtURL = "file://" + home_.path().string() + "/cover%20art.png";
  song.LengthUs = 200'000'000;
  song.PositionUs = 10'000'000;
  song.Playlist = {"Song", "Next song"};
  auto spotify = std::make_unique<FakePlayer>(bus.Address(), "spotify", "spotify", song);
  FakePlayer::State other;
  other.Status = "Paused";
  other.Title = "Other";
  FakePlayer vlc(bus.Address(), "vlc", "VLC media player", other);

  App& a = startWith(bus.Address());
  Dispatcher calls = Bind(a);
  auto control = [&](const std::string& action) {
    return calls.Call("MediaControl", json::Write(std::vector{action}));
  };

  // Before the first poll nothing is known and nothing can be controlled.
  EXPECT_EQ(*calls.Call("Media", "[]").value(), R"({"supported":false,"where":"","track":null})");
  EXPECT_EQ(control("next").error().Message(), "nothing is playing");
  EXPECT_EQ(control("bogus").error().Message(), "nothing is playing");

  step(2s);
  auto events = posted("media");
  ASSERT_EQ(events.size(), 1u);
  media::Status st = statusOf(events[0]);
  EXPECT_EQ(st.Where, "Spotify or another media player");
  ASSERT_TRUE(st.Shown);
  EXPECT_EQ(st.Shown->Player, "Spotify");
  EXPECT_EQ(st.Shown->Title, "Song");
  EXPECT_EQ(st.Shown->Artist, "Artist");
  EXPECT_EQ(st.Shown->Album, "Album");
  EXPECT_TRUE(st.Shown->Art.starts_with("data:image/png;base64,")) << st.Shown->Art;
  EXPECT_EQ(st.Shown->Length, 200);
  EXPECT_EQ(st.Shown->Position, 10);
  EXPECT_TRUE(st.Shown->Playing);
  EXPECT_EQ(st.Others, std::vector<std::string>{"VLC media player"});

  // Between polls the position moves on by itself; a position that moved as expected is no news.
  step(1s);
  EXPECT_EQ(a.Media().Shown->Position, 11);
  song.PositionUs = 12'000'000;
  spotify->Set(song);
  step(1s);
  EXPECT_TRUE(posted("media").empty());
  song.PositionUs = 4'000'000;  // a seek back
  spotify->Set(song);
  step(2s);
  events = posted("media");
  ASSERT_EQ(events.size(), 1u);
  st = statusOf(events[0]);
  EXPECT_EQ(st.Shown->Position, 4);

  // The controls reach the shown player; the next poll shows what they did.
  ASSERT_TRUE(control("playPause"));
  step(2s);
  st = statusOf(posted("media").at(0));
  EXPECT_FALSE(st.Shown->Playing);
  EXPECT_EQ(st.Shown->Player, "Spotify") << "both paused: the player shown before stays";
  ASSERT_TRUE(control("next"));
  step(2s);
  st = statusOf(posted("media").at(0));
  EXPECT_EQ(st.Shown->Title, "Next song");
  EXPECT_EQ(a.Media().Shown->Title, "Next song");
  EXPECT_EQ(spotify->Calls(), (std::vector<std::string>{"PlayPause", "Next"}));
  EXPECT_TRUE(vlc.Calls().empty());

  relog();
  EXPECT_EQ(control("bogus").error().Message(), "unknown action \"bogus\"");
  spotify.reset();
  EXPECT_EQ(control("next").error().Message(), "that player isn't running any more");
  EXPECT_EQ(lines_->All(),
            (std::vector<std::string>{"glintry-pro: bogus Spotify: unknown action \"bogus\"\n",
                                      "glintry-pro: next Spotify: that player isn't running any more\n"}));

  // The player left: the other one is shown.
  step(2s);
  st = statusOf(posted("media").at(0));
  EXPECT_EQ(st.Shown->Player, "VLC media player");
  EXPECT_TRUE(st.Others.empty());

  // Turning now-playing off gives one status without a track, then nothing.
  ASSERT_TRUE(a.edit([](settings::Settings& next) -> Status {
    next.Equaliser.NowPlaying = false;
    return {};
  }));
  step(2s);
  events = posted("media");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], R"({"supported":true,"where":"Spotify or another media player","track":null})");
  step(2s);
  EXPECT_TRUE(posted("media").empty());
  EXPECT_EQ(control("playPause").error().Message(), "nothing is playing");
}

TEST_F(WatchTest, MediaHoldsAPlayingPositionAtTheTrackLength) {
  SessionBus bus;
  FakePlayer::State song;
  song.Title = "Long";
  song.LengthUs = 200'000'000;
  song.PositionUs = 199'500'000;
  FakePlayer player(bus.Address(), "vlc", "VLC", song);
  App& a = startWith(bus.Address());
  step(2s);
  ASSERT_TRUE(a.Media().Shown);
  EXPECT_EQ(a.Media().Shown->Position, 199.5);
  step(1s);
  EXPECT_EQ(a.Media().Shown->Position, 200) << "never past the length";
}

}  // namespace
}  // namespace glintry::app::testing
