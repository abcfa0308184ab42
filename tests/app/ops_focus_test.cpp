// Focus, typing and countdown in the service, across a manual clock: the focus events, the
// countdown, and typing.json across a day boundary and a restart.
#include "base/json.h"
#include "engine/typing.h"
#include "settings/file.h"
#include "support.h"
#include "support/local_time.h"

namespace glintry::app::testing {
namespace {

// The simulated keyboard that also reports key presses by switch-matrix position.
class PressingBoard : public engine::Fake, public engine::KeyReporter {
 public:
  PressingBoard() : Fake("Moonlander Mark I") {}
  void OnKey(std::function<void(int row, int col, bool down)> fn) override {
    std::lock_guard lock(mu_);
    fn_ = std::move(fn);
  }
  // Presses and lets go of the key at row 0, column 0.
  void Press() {
    std::function<void(int, int, bool)> fn;
    {
      std::lock_guard lock(mu_);
      fn = fn_;
    }
    if (fn) fn(0, 0, true);
  }

 private:
  std::mutex mu_;
  std::function<void(int, int, bool)> fn_;
};

using glintry::testing::LocalTime;

class ClockedTest : public ServiceTest {
 protected:
  ClockedTest() {
    clock_ = &manual_;
    devices_ = [this](engine::Engine& e) {
      e.SetConnect([this](const settings::Equaliser&) {
        presser_->Open();
        engine::Found f{.kb = presser_, .name = presser_->Name(), .via = engine::Via::USB};
        return std::pair{f,
                         engine::Step{.ID = "keyboard", .State = engine::Done, .Detail = presser_->Name()}};
      });
      e.SetCapture([](const std::string&, engine::SampleFn) -> Result<std::shared_ptr<engine::AudioSource>> {
        return std::make_shared<engine::Silence>();
      });
    };
  }

  // The service ends before the clock and the keyboard it uses.
  ~ClockedTest() override { app_.reset(); }

  // A started service whose steps have settled and whose page has loaded. The steps' own waits
  // run on the manual clock, which moves on in small steps until they have settled.
  App& startShown() {
    App& a = start();
    return shown(a, &manual_);
  }

  // The next event of that name, decoded.
  template <class T>
  std::optional<T> next(std::string_view name) {
    auto p = shell_->WaitFor(name, 10s);
    if (!p || !p->value) return std::nullopt;
    T v;
    if (!json::Read(*p->value, v)) return std::nullopt;
    return v;
  }

  void playTyping() {
    settings::Settings s = settings::Default();
    s.Plays = "typing";
    ASSERT_TRUE(settings::Save(settingsFile().string(), s));
  }

  fs::path typingFile() const { return folder() / "typing.json"; }

  ManualClock manual_{LocalTime(2026, 12, 17, 23, 59, 0)};
  std::shared_ptr<PressingBoard> presser_ = std::make_shared<PressingBoard>();
};

TEST_F(ClockedTest, FocusIsHeardEverySecondWhileAPhaseRunsAndOnceAfterItStops) {
  App& a = startShown();
  a.StartFocus();
  auto started = next<engine::FocusStatus>("focus");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->Phase, "work");
  EXPECT_EQ(started->Length, 25 * 60);

  manual_.Advance(1s);
  auto tick = next<engine::FocusStatus>("focus");
  ASSERT_TRUE(tick);
  EXPECT_EQ(tick->Phase, "work");
  EXPECT_EQ(tick->Remaining, 25 * 60 - 1);

  // The work phase ends on the manual clock; the watch reports the break, not a flood of late ticks.
  manual_.Advance(25min);
  ASSERT_TRUE(eventually([&] { return a.Focus().Phase == "break"; }));
  manual_.Advance(1s);
  std::optional<engine::FocusStatus> f;
  do {
    f = next<engine::FocusStatus>("focus");
  } while (f && f->Phase != "break");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Length, 5 * 60);

  a.StopFocus();
  shell_->Take();
  // StopFocus's own event was taken above or below; the next tick sends one more, then nothing.
  manual_.Advance(1s);
  auto after = next<engine::FocusStatus>("focus");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Phase, "");
  manual_.Advance(1s);
  manual_.Advance(1s);
  a.StartFocus();
  ASSERT_TRUE(eventually([&] {
    for (const auto& p : shell_->Take()) {
      engine::FocusStatus s;
      if (p.name == "focus" && json::Read(*p.value, s)) {
        EXPECT_EQ(s.Phase, "work") << "a stopped timer is reported only once after it stopped";
        return true;
      }
    }
    return false;
  }));
}

TEST_F(ClockedTest, ACountdownOfHalfAMinuteRunsThirtySecondsToZero) {
  App& a = startShown();
  a.StartCountdown(0.5, "tea");
  EXPECT_EQ(a.Countdown(), (engine::CountdownStatus{"tea", 30, 30}));
  manual_.Advance(10s);
  EXPECT_EQ(a.Countdown().Remaining, 20);
  manual_.Advance(25s);
  EXPECT_EQ(a.Countdown().Remaining, 0);
  a.StopCountdown();
  EXPECT_EQ(a.Countdown().Length, 0);
}

TEST_F(ClockedTest, TypingCountsOutliveARestartButNotTheDay) {
  playTyping();
  App& a = startShown();
  for (int i = 0; i < 3; ++i) presser_->Press();
  ASSERT_EQ(a.Typing().Today, 3);
  const auto counts = a.Typing().Counts;
  EXPECT_TRUE(a.ServiceShutdown());
  ASSERT_TRUE(fs::exists(typingFile()));
  EXPECT_EQ(modeOf(typingFile()), 0600u);
  const std::string saved = ReadFile(typingFile());
  EXPECT_EQ(saved, R"({"day":"2026-12-17","counts":{)" + json::Write(counts).substr(1) + "}") << saved;

  // Read back at the next start the same day.
  App& b = startShown();
  EXPECT_EQ(b.Typing().Today, 3);
  EXPECT_EQ(b.Typing().Counts, counts);
  EXPECT_TRUE(b.ServiceShutdown());

  // The next day starts from zero; a day without presses leaves yesterday's file alone.
  manual_.Advance(2min);
  App& c = startShown();
  EXPECT_EQ(c.Typing().Today, 0);
  EXPECT_EQ(c.Typing().Day, "2026-12-18");
  EXPECT_TRUE(c.ServiceShutdown());
  EXPECT_EQ(ReadFile(typingFile()), saved);

  // The first save with presses of the new day replaces it.
  App& d = startShown();
  presser_->Press();
  EXPECT_TRUE(d.ServiceShutdown());
  EXPECT_TRUE(ReadFile(typingFile()).starts_with(R"({"day":"2026-12-18","counts":{)"))
      << ReadFile(typingFile());
}

TEST_F(ClockedTest, TheTypingWatchSavesEveryThirtiethTickOnlyWhileTypingPlays) {
  manual_.SetWall(LocalTime(2026, 12, 17, 12, 0, 0));
  App& music = startShown();
  presser_->Press();  // the equaliser plays: presses are not counted
  for (int i = 0; i < 30; ++i) manual_.Advance(1s);
  EXPECT_TRUE(music.ServiceShutdown());
  for (const auto& p : shell_->Take()) EXPECT_NE(p.name, "typing");
  EXPECT_FALSE(fs::exists(typingFile()));

  playTyping();
  App& a = startShown();
  presser_->Press();
  for (int i = 0; i < 29; ++i) {
    manual_.Advance(1s);
    auto t = next<engine::TypingStatus>("typing");
    ASSERT_TRUE(t) << "tick " << i;
    EXPECT_EQ(t->Today, 1);
  }
  EXPECT_FALSE(fs::exists(typingFile())) << "not before the 30th tick";
  manual_.Advance(1s);
  ASSERT_TRUE(next<engine::TypingStatus>("typing"));
  ASSERT_TRUE(eventually([&] { return fs::exists(typingFile()); }));
  (void)a;
}

TEST_F(ClockedTest, ABrokenTypingFileIsPassedOverAndKeptAsideWithOneLine) {
  writeFile(typingFile(), "{\"day\": 7");
  playTyping();
  App& a = startShown();
  EXPECT_EQ(a.Typing().Today, 0);
  auto lines = lines_->All();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("kept the typing counts file as it was in " + typingFile().string() + ".broken-"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace glintry::app::testing
