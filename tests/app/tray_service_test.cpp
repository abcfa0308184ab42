// The menu's service side on a real service: when the menu is rebuilt, what its rows change, and
// the timed lights-off on a clock moved by hand.
#include "app/tray_service.h"

#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

// Keeps every menu handed to it.
class Shown : public TrayView {
 public:
  struct Menu {
    std::vector<TrayItem> rows;
    std::string tooltip;
  };
  void Show(std::vector<TrayItem> rows, std::string tooltip) override {
    std::lock_guard lock(mu_);
    menus_.push_back({std::move(rows), std::move(tooltip)});
  }
  std::vector<Menu> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(menus_, {});
  }

 private:
  std::mutex mu_;
  std::vector<Menu> menus_;
};

const TrayItem* findRow(const std::vector<TrayItem>& rows, std::string_view label) {
  for (const auto& r : rows) {
    if (r.Label == label) return &r;
    if (const TrayItem* in = findRow(r.Items, label)) return in;
  }
  return nullptr;
}

class TrayServiceTest : public ServiceTest {
 protected:
  // A started service with its steps settled and a menu service over it, started too.
  TrayService& tray(const Clock& clock = Clock::System()) {
    App& a = startShown();
    tray_ = std::make_unique<TrayService>(a, shell_, view_, TrayLinks{}, clock);
    tray_->Started();
    return *tray_;
  }
  ~TrayServiceTest() override {
    tray_.reset();
    app_.reset();
  }

  std::shared_ptr<Shown> view_ = std::make_shared<Shown>();
  ManualClock clock_;  // outlives tray_, whose timer reads it
  std::unique_ptr<TrayService> tray_;
};

TEST_F(TrayServiceTest, RebuildsOnlyWhenWhatItShowsChanged) {
  TrayService& t = tray();
  auto first = view_->Take();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].tooltip, "glintry Pro · Equaliser on Moonlander Mark I");

  t.Changed();
  EXPECT_TRUE(view_->Take().empty()) << "nothing changed";
  ASSERT_TRUE(app_->edit([](settings::Settings& s) -> Status {
    s.Ambient.Brightness = 10;
    return {};
  }));
  t.Changed();
  EXPECT_TRUE(view_->Take().empty()) << "a setting the menu does not show";

  // A mode chosen in the menu is saved like any edit and shows in the next menu.
  t.Choose(*findRow(first[0].rows, "CPU cores"));
  t.Changed();  // the program's service calls this after every save
  EXPECT_EQ(app_->Settings().Plays, "cpu");
  EXPECT_EQ(settings::Load(settingsFile().string()).settings.Plays, "cpu") << "saved to the file";
  auto after = view_->Take();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().tooltip, "glintry Pro · CPU cores on Moonlander Mark I");
  ASSERT_TRUE(shell_->WaitFor("settings", 0ms));
}

TEST_F(TrayServiceTest, NoMenuBeforeTheApplicationStarted) {
  App& a = startShown();
  TrayService t(a, shell_, view_);
  t.Changed();
  EXPECT_TRUE(view_->Take().empty());
  t.Started();
  EXPECT_EQ(view_->Take().size(), 1u);
}

TEST_F(TrayServiceTest, TimedLightsOffLooksAgainEveryMinuteAndTurnsTheLightsOn) {
  ManualClock& clock = clock_;
  TrayService& t = tray(clock);
  view_->Take();
  const Clock::Wall end = clock.WallNow() + 90s;
  t.PauseUntil(end);
  EXPECT_TRUE(app_->Eng()->Paused());
  auto paused = shell_->WaitFor("paused", 0ms);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->value, "true");
  auto menus = view_->Take();
  ASSERT_FALSE(menus.empty());
  EXPECT_NE(findRow(menus.back().rows, "Lights on (off until " + ClockText(end, clock.WallNow()) + ")"),
            nullptr);
  EXPECT_EQ(findRow(menus.back().rows, "Lights off"), nullptr);

  auto wake = clock.NextWake();
  ASSERT_TRUE(wake);
  EXPECT_EQ(*wake - clock.Now(), 60s) << "a long pause looks again within a minute";
  clock.Advance(60s);
  wake = clock.NextWake();
  ASSERT_TRUE(wake);
  EXPECT_EQ(*wake - clock.Now(), 30s);
  EXPECT_TRUE(app_->Eng()->Paused());
  clock.Advance(30s);
  paused = shell_->WaitFor("paused", 10s);
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->value, "false");
  EXPECT_FALSE(app_->Eng()->Paused());
}

TEST_F(TrayServiceTest, TurningTheLightsOnBeforeTheEndCancelsIt) {
  ManualClock& clock = clock_;
  TrayService& t = tray(clock);
  t.PauseUntil(clock.WallNow() + 30s);
  ASSERT_TRUE(clock.NextWake());
  t.SetPaused(false);
  t.SetPaused(true);  // off again with no end: the old end must not turn them on
  clock.Advance(31s);
  // A re-armed look would sleep again; none does, and the lights stay off.
  EXPECT_FALSE(clock.NextWake(200ms));
  EXPECT_TRUE(app_->Eng()->Paused());
}

TEST_F(TrayServiceTest, LightsChangedFromAnotherRoadEndTheTimedLightsOff) {
  ManualClock& clock = clock_;
  TrayService& t = tray(clock);
  t.PauseUntil(clock.WallNow() + 30s);
  ASSERT_TRUE(clock.NextWake());
  // The control socket's "on" and then "off" go to the service, not through the menu.
  app_->SetPaused(false);
  app_->SetPaused(true);
  clock.Advance(31s);
  EXPECT_FALSE(clock.NextWake(200ms));
  EXPECT_TRUE(app_->Eng()->Paused()) << "the old end turned the lights on";
}

TEST_F(TrayServiceTest, HelpRowsOpenTheWindowAndAskThePage) {
  TrayService& t = tray();
  shell_->Hide();
  t.Choose({.Do = TrayDo::Report});
  EXPECT_TRUE(shell_->Visible());
  EXPECT_TRUE(shell_->WaitFor("report", 0ms));
  t.Choose({.Do = TrayDo::Idea});
  EXPECT_TRUE(shell_->WaitFor("idea", 0ms));
}

}  // namespace
}  // namespace glintry::app::testing
