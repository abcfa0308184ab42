// The settings store: edits that don't lose each other, saves that refuse bad settings whole, and
// the live preview that keeps nothing.
#include <future>

#include "base/json.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

// The "settings" events posted since the last look.
std::vector<std::string> settingsEvents(HeadlessShell& shell) {
  std::vector<std::string> out;
  // Taking empties the shell's queue, so events with other names are dropped here too; a test that
  // needs them must read the queue itself.
  for (const auto& p : shell.Take()) {
    // An event without a value still counts, as an empty string, so a check that the list is empty
    // fails on it as well.
    if (p.name == "settings") out.push_back(p.value.value_or(""));
  }
  return out;
}

// Each thread writes one field and leaves the other alone. If an edit started from an outdated
// copy, its save would put back an older value of the other thread's field, and one of the final
// values would fall short of round 40.
TEST_F(ServiceTest, TwoThreadsEditingDifferentFieldsBothSurvive) {
  App& a = start();
  constexpr int kRounds = 40;
  auto editor = [&](auto change) {
    // `change` is captured by value because the parameter of `editor` is gone once the thread has
    // been returned; `a` outlives both threads.
    return std::jthread([&a, change] {
      for (int i = 1; i <= kRounds; ++i) {
        auto st = a.edit([&](settings::Settings& s) -> Status {
          change(s, i);
          return {};
        });
        // A failed assertion returns from this lambda only: it ends this thread's rounds, while
        // the other thread runs on.
        ASSERT_TRUE(st) << st.error().Message();
      }
    });
  };
  {
    // Both threads join at the end of this block, so the reads below see finished work: brightness
    // 50 + 40 = 90 and focus work 40.
    auto one = editor([](settings::Settings& s, int i) { s.Equaliser.Brightness = 50 + i; });
    auto two = editor([](settings::Settings& s, int i) { s.Focus.Work = i; });
  }
  settings::Settings now = a.Settings();
  EXPECT_EQ(now.Equaliser.Brightness, 50 + kRounds);
  EXPECT_EQ(now.Focus.Work, kRounds);
  auto loaded = settings::Load(settingsFile().string());
  EXPECT_EQ(loaded.settings, now) << "the file holds the last save";
}

TEST_F(ServiceTest, AChangeThatFailsSavesNothing) {
  App& a = start();
  const settings::Settings before = a.Settings();
  auto st = a.edit([](settings::Settings& s) -> Status {
    // The theme changes before the failure is returned, so a change made straight on the settings
    // in force would show in the comparison below.
    s.Theme = "dark";
    return Fail(Errorf("no thanks"));
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no thanks");
  EXPECT_EQ(a.Settings(), before);
  EXPECT_FALSE(fs::exists(settingsFile()));
}

// Each bad record goes in through both Save and edit, which must give the same message. The file,
// the settings in force, the engine and the window's events are compared only after both have been
// refused.
TEST_F(ServiceTest, RefusedSettingsTouchNeitherFileStoreEngineNorWindow) {
  struct Case {
    std::string name;
    std::function<void(settings::Settings&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a rule without keys", [](settings::Settings& s) { s.Alerts[0].Keys.clear(); },
       "rule \"Done\" lights no keys"},
      {"a rule with an unknown effect", [](settings::Settings& s) { s.Alerts[0].Effect = "zap"; },
       "rule \"Done\": effect \"zap\": want one of flash, pulse, hold, wave, fade, sparkle, ripple, breathe, "
       "chase"},
      {"a rule without an event, named by nothing",
       [](settings::Settings& s) {
         // With no name the message falls back on the event, here a single space, which gives
         // `rule " "`. An event of blanks alone counts as missing.
         s.Alerts[0].Name.clear();
         s.Alerts[0].Event = " ";
       },
       "rule \" \" needs an event to match"},
      {"two rules with one id", [](settings::Settings& s) { s.Alerts.push_back(doneRule("r1", "Again")); },
       "two rules share the ID \"r1\""},
  };
  // The good settings need one rule: three of the cases spoil `Alerts[0]`, and the fourth adds a
  // second rule with the same ID "r1".
  settings::Settings good = settings::Default();
  good.Alerts = {doneRule()};
  ASSERT_TRUE(settings::Save(settingsFile().string(), good));
  const std::string file = ReadFile(settingsFile());
  App& a = startShown();
  const settings::Ambient playing = a.Eng()->Ambient();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings bad = a.Settings().Clone();
    bad.Ambient.Brightness = 77;  // would show on the engine if anything got through
    c.spoil(bad);
    auto st = a.Save(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    // The change itself succeeds here, so the refusal has to come from the check that edit makes
    // on the changed copy.
    auto viaEdit = a.edit([&](settings::Settings& s) -> Status {
      s = bad;
      return {};
    });
    ASSERT_FALSE(viaEdit);
    EXPECT_EQ(viaEdit.error().Message(), c.message);

    EXPECT_EQ(ReadFile(settingsFile()), file);
    EXPECT_EQ(a.Settings(), good);
    EXPECT_EQ(a.Eng()->Ambient(), playing);
    // startShown() has already emptied the queue, so a "settings" event found here could only come
    // from a refused save.
    EXPECT_TRUE(settingsEvents(*shell_).empty());
  }
}

TEST_F(ServiceTest, SaveReachesEngineFileMemoryAndWindow) {
  App& a = startShown();
  settings::Settings s = a.Settings().Clone();
  s.Alerts = {doneRule()};
  s.Ambient.Brightness = 60;
  ASSERT_TRUE(a.Save(s));
  EXPECT_EQ(a.Eng()->Ambient().Brightness, 60);
  // The engine answers with the names of the rules the event set off, which shows that it got the
  // new rule as well as the new brightness.
  EXPECT_EQ(a.Eng()->Alert(event("cli", "agent.done")), std::vector<std::string>{"Done"});
  EXPECT_EQ(settings::Load(settingsFile().string()).settings, s);
  EXPECT_EQ(modeOf(settingsFile()), 0644u);
  EXPECT_EQ(a.Settings(), s);
  // Exactly one event is expected, and it carries the whole saved record as JSON.
  EXPECT_EQ(settingsEvents(*shell_), std::vector<std::string>{json::Write(s)});
}

TEST_F(ServiceTest, ApplyPlaysTheSettingsAndKeepsNothing) {
  settings::Settings first = settings::Default();
  ASSERT_TRUE(settings::Save(settingsFile().string(), first));
  const std::string file = ReadFile(settingsFile());
  // The write time can give away a rewrite that leaves the same bytes in the file.
  const auto written = fs::last_write_time(settingsFile());
  App& a = startShown();

  settings::Settings live = a.Settings().Clone();
  live.Equaliser.Colours = {"#112233", "#445566", "#778899"};
  live.Ambient.Brightness = 55;
  ASSERT_TRUE(a.Apply(live));
  EXPECT_EQ(a.Eng()->Ambient().Brightness, 55) << "the engine plays it";
  EXPECT_EQ(a.Settings(), first);
  EXPECT_EQ(ReadFile(settingsFile()), file);
  EXPECT_EQ(fs::last_write_time(settingsFile()), written);
  // Background watches (rival programs, step reports) may post at any time; a kept change would
  // post "settings".
  for (const auto& ev : shell_->Take()) EXPECT_NE(ev.name, "settings") << "Apply keeps nothing";

  // The live preview never waits for a save.
  {
    std::lock_guard saving(SaveLockProbe::Of(a));
    // 56 differs from the 55 already playing, so the engine check after this block shows that this
    // second call got through.
    live.Ambient.Brightness = 56;
    auto applied = std::async(std::launch::async, [&] { return a.Apply(live); });
    ASSERT_EQ(applied.wait_for(30s), std::future_status::ready) << "Apply waited for the save lock";
    EXPECT_TRUE(applied.get());
  }
  EXPECT_EQ(a.Eng()->Ambient().Brightness, 56);
  EXPECT_EQ(ReadFile(settingsFile()), file);

  // Settings that fail the check don't reach the engine.
  settings::Settings bad = live;
  // The brightness is valid in itself; only the rule without keys is wrong. The engine must still
  // be at 56 afterwards, so no part of a refused record is played.
  bad.Ambient.Brightness = 66;
  bad.Alerts = {doneRule()};
  bad.Alerts[0].Keys.clear();
  auto st = a.Apply(bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "rule \"Done\" lights no keys");
  EXPECT_EQ(a.Eng()->Ambient().Brightness, 56);

  // A restart shows what was saved, not what was played.
  EXPECT_TRUE(a.ServiceShutdown());
  // start() destroys the service behind `a` before making the new one, so `a` must not be used
  // from here on. The home folder stays, and the new service reads the same settings file.
  EXPECT_EQ(start().Settings().Equaliser.Colours, first.Equaliser.Colours);
}

TEST_F(ServiceTest, DefaultsAndSchemaChangeNothing) {
  App& a = start();
  // The edit makes the settings in force differ from the defaults; otherwise Defaults() could
  // return the current settings unnoticed.
  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Theme = "dark";
    return {};
  }));
  EXPECT_EQ(a.Defaults(), settings::Default());
  EXPECT_EQ(a.Settings().Theme, "dark");
  auto fields = a.Schema();
  // Adding or removing a schema field means changing this count.
  ASSERT_EQ(fields.size(), 21u);
  auto device = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.Key == "device"; });
  ASSERT_NE(device, fields.end());
  ASSERT_FALSE(device->Options.empty());
  EXPECT_EQ(device->Options[0].Label, "System output");
}

TEST_F(ServiceTest, TheWindowsChangesMergeWithChangesMadeMeanwhile) {
  App& a = startShown();
  // The base is taken before the rule is added. Against it, the window changed only the
  // brightness, so the merge must take 42 from `mine` and keep the rule that `mine` lacks.
  const settings::Settings base = a.Settings();
  // A control command adds a rule while the window edits its own copy.
  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Alerts.push_back(doneRule());
    return {};
  }));
  settings::Settings mine = base.Clone();
  mine.Equaliser.Brightness = 42;

  auto merged = a.SaveChanges(base, mine);
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_EQ(merged->Equaliser.Brightness, 42);
  ASSERT_EQ(merged->Alerts.size(), 1u);
  EXPECT_EQ(merged->Alerts[0], doneRule());
  EXPECT_EQ(a.Settings(), *merged);
  EXPECT_EQ(settings::Load(settingsFile().string()).settings, *merged);

  // A merged record that fails the check saves nothing.
  const std::string file = ReadFile(settingsFile());
  // With the merged record as the base, the cleared keys are the only change, so they land in the
  // new merge and make it fail the check.
  settings::Settings bad = merged->Clone();
  bad.Alerts[0].Keys.clear();
  auto refused = a.SaveChanges(*merged, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "rule \"Done\" lights no keys");
  EXPECT_EQ(a.Settings(), *merged);
  EXPECT_EQ(ReadFile(settingsFile()), file);
}

TEST_F(ServiceTest, ImportsReadOverTheSettingsInForceAndSaveNothing) {
  App& a = start();
  // The dark theme marks the settings in force, so an import laid over the defaults would be
  // noticed. The save also creates the file that is compared at the end.
  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Theme = "dark";
    return {};
  }));
  const std::string file = ReadFile(settingsFile());
  const fs::path chosen = home_ / "mine.txt";
  WriteFile(chosen, "gain = 3\n");

  // No answer has been given to the headless shell yet, and its dialog then counts as cancelled.
  auto cancelled = a.ImportFile();
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value()) << "a cancelled dialog gives nothing and no error";

  shell_->AnswerDialog(Fail(Errorf("no dialog here")));
  auto failed = a.ImportFile();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "no dialog here");

  shell_->AnswerDialog(std::optional<std::string>(chosen.string()));
  auto fromFile = a.ImportFile();
  ASSERT_TRUE(fromFile && fromFile->has_value()) << (fromFile ? "" : fromFile.error().Message());
  // The source is named by the file name alone, without its folder.
  EXPECT_EQ((*fromFile)->From, "mine.txt");
  EXPECT_EQ((*fromFile)->Settings.Equaliser.Gain, 3);
  EXPECT_EQ((*fromFile)->Settings.Theme, "dark") << "laid over the settings in force";

  // The text starts with a UTF-8 byte order mark and has spaces around it; neither may get in the
  // way of reading the gain.
  auto pasted = a.ImportText("\xef\xbb\xbf gain = 2 ");
  ASSERT_TRUE(pasted) << pasted.error().Message();
  EXPECT_EQ(pasted->From, "pasted settings");
  EXPECT_EQ(pasted->Settings.Equaliser.Gain, 2);
  auto refused = a.ImportText("gain = loud");
  ASSERT_FALSE(refused);
  // The error starts with the same source name that a successful import reports in `From`.
  EXPECT_TRUE(refused.error().Message().starts_with("pasted settings: ")) << refused.error().Message();

  EXPECT_EQ(a.Settings().Equaliser.Gain, settings::Default().Equaliser.Gain);
  EXPECT_EQ(ReadFile(settingsFile()), file);
}

}  // namespace
}  // namespace glintry::app::testing

namespace glintry::app::testing {
namespace {

// A save whose file can't be written leaves the keyboard on the settings in force, whichever road
// the change took.
TEST_F(ServiceTest, AnUnwritableSettingsFolderLeavesTheEngineOnTheSettingsInForce) {
  struct Case {
    std::string name;
    std::function<Status(App&, const settings::Settings&)> save;
  };
  const std::vector<Case> cases = {
      {"Save", [](App& a, const settings::Settings& s) { return a.Save(s); }},
      {"edit",
       [](App& a, const settings::Settings& s) {
         return a.edit([&](settings::Settings& copy) -> Status {
           copy = s;
           return {};
         });
       }},
      {"SaveChanges",
       [](App& a, const settings::Settings& s) -> Status {
         // The settings in force serve as the base, so the merge comes out as `s` and this road
         // tries to save the same record as the other two.
         auto merged = a.SaveChanges(a.Settings(), s);
         if (!merged) return Fail(merged.error());
         return {};
       }},
  };
  settings::Settings good = settings::Default();
  good.Ambient.Brightness = 40;
  ASSERT_TRUE(settings::Save(settingsFile().string(), good));
  const std::string file = ReadFile(settingsFile());
  App& a = startShown();
  const settings::Ambient playing = a.Eng()->Ambient();
  ASSERT_EQ(playing.Brightness, 40);

  // The folder moves aside and a plain file takes its name: nothing can be written there, even by
  // a user who may write anywhere.
  const fs::path aside = home_ / "aside";
  // The rename has to come first, as it frees the name for the plain file. The real settings file
  // stays readable under `aside` for the comparison below.
  fs::rename(folder(), aside);
  writeFile(folder(), "in the way");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings next = a.Settings().Clone();
    next.Ambient.Brightness = 77;
    // The rule gives a second sign besides the brightness: if the engine had kept the refused
    // record, the event below would set off "Done".
    next.Alerts = {doneRule()};
    auto st = c.save(a, next);
    ASSERT_FALSE(st);
    EXPECT_EQ(a.Eng()->Ambient(), playing);
    EXPECT_TRUE(a.Eng()->Alert(event("cli", "agent.done")).empty()) << "the refused rule plays";
    EXPECT_EQ(a.Settings(), good);
    EXPECT_TRUE(settingsEvents(*shell_).empty());
    EXPECT_EQ(ReadFile(aside / "settings.json"), file);
    EXPECT_EQ(ReadFile(folder()), "in the way");
  }

  // Once the folder is back the same change is kept and played.
  fs::remove(folder());
  // The plain file must be gone before this, since a folder can't be renamed onto a file.
  fs::rename(aside, folder());
  settings::Settings next = a.Settings().Clone();
  next.Ambient.Brightness = 77;
  // The same service saves again without a restart, so the failed attempts must not have left it
  // stuck.
  ASSERT_TRUE(a.Save(next));
  EXPECT_EQ(a.Eng()->Ambient().Brightness, 77);
  EXPECT_EQ(settings::Load(settingsFile().string()).settings, next);
}

}  // namespace
}  // namespace glintry::app::testing
