// Many callers at once, as the window, the control socket, the relay tasks and the system watch
// call the service: no change is lost, and the files end equal to what is in memory. Run under
// ThreadSanitizer too, which checks the lock order and the data the callers share.
#include "base/json.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

TEST_F(ServiceTest, CallersAtOnceLoseNothingAndLeaveTheFilesAsInMemory) {
  App& a = startShown();
  constexpr int kRounds = 15;
  std::atomic<int> failures{0};
  auto check = [&](const Status& st) {
    if (!st) failures++;
  };
  {
    std::vector<std::jthread> callers;
    callers.emplace_back([&] {
      for (int i = 1; i <= kRounds; ++i) {
        check(a.edit([i](settings::Settings& s) -> Status {
          s.Focus.Work = i;
          return {};
        }));
      }
    });
    callers.emplace_back([&] {
      for (int i = 1; i <= kRounds; ++i) {
        // A caller that reads, changes and saves the whole record holds the edit lock itself.
        auto lock = a.LockEdits();
        settings::Settings s = a.Settings().Clone();
        s.Alerts.push_back(doneRule(Sprintf("r%d", i), Sprintf("Rule %d", i)));
        check(a.Save(s));
      }
    });
    callers.emplace_back([&] {
      for (int i = 1; i <= kRounds; ++i) {
        settings::Settings s = a.Settings();
        s.Ambient.Brightness = 10 + i;
        check(a.Apply(s));
      }
    });
    for (const char* source : {"cli", "system", "github"}) {
      callers.emplace_back([&, source] {
        for (int i = 0; i < kRounds; ++i) a.alerted(event(source, "agent.done"));
      });
    }
    callers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        (void)a.History();
        a.SeenHistory();
        (void)a.Recent();
      }
    });
  }
  EXPECT_EQ(failures.load(), 0);
  settings::Settings now = a.Settings();
  EXPECT_EQ(now.Focus.Work, kRounds);
  EXPECT_EQ(now.Alerts.size(), static_cast<size_t>(kRounds));
  EXPECT_TRUE(now.Developer);
  EXPECT_EQ(settings::Load(settingsFile().string()).settings, now);

  History h = a.History();
  EXPECT_EQ(h.Events.size(), 3u * kRounds);
  History file;
  ASSERT_TRUE(json::Read(ReadFile(historyFile()), file));
  EXPECT_EQ(file, h) << "the last save wrote the newest list";
}

}  // namespace
}  // namespace glintry::app::testing
