// The settings file: its exact form, reading over the defaults, repair and the atomic write.
#include "settings/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "base/json.h"
#include "fixtures.h"
#include "settings/detail.h"
#include "support/files.h"

namespace glintry::settings {
namespace {

namespace fs = std::filesystem;

using glintry::testing::ReadFile;
using glintry::testing::WriteFile;

// A fresh folder under the system's temporary folder, removed at the end of the test.
class SettingsFile : public ::testing::Test {
 protected:
  // Names in the folder other than settings.json.
  std::vector<std::string> strays() const {
    // The walk goes into subfolders and yields names without their path, so a leftover at any
    // depth shows up, and so does a folder with another name, such as "sub". The order is the file
    // system's own: sort before comparing more than one name.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().filename() != "settings.json") out.push_back(e.path().filename().string());
    }
    return out;
  }

  // dir_ is initialised from folder_, and members are built in declared order, so folder_ has to
  // stay first.
  glintry::testing::TempFolder folder_{"settings-test"};
  const fs::path& dir_ = folder_.path();
};

// A record with every block, list and table filled.
Settings populated() {
  Settings s = Default();
  s.Theme = "dark";
  s.Palette = "ember";
  s.Surprise = s.MatchKeyboard = s.StartInTray = s.Welcomed = s.Developer = true;
  s.CheckUpdates = false;
  s.Hide = {"focus", "alerts"};
  s.Transitions = std::chrono::milliseconds(250);
  s.Plays = "ambient";
  Equaliser& e = s.Equaliser;
  // The writer treats these characters in three ways: <, > and & come out as escaped code numbers,
  // the quotes get a backslash, and é is written as itself.
  e.Device = "USB <Mic> & \"Line\" \u00e9";
  e.NowPlaying = false;
  e.Low = 20.1;
  e.High = 19999.75;
  e.Gain = 0.1 + 0.2 + 0.7;  // not exactly 1: must come back bit for bit
  e.Colours = {"#AABBCC", "#000000"};
  e.Brightness = 55;
  e.Peaks = false;
  e.PeakColour = "#123abc";
  e.PeakHold = std::chrono::milliseconds(0);
  // The next double above 1, which is 1 + 2^-52. It needs all 17 significant digits in the file;
  // with 16 it would read back as 1.
  e.PeakFall = 1.0000000000000002;
  e.Smoothing = 0;
  e.FPS = 60;
  e.Adapt = false;
  e.Symmetry = "edges";
  e.Keyboard = "openrgb";
  e.OpenRGB = "10.0.0.2:6742";
  e.Model = "voyager";
  e.Height = 12;
  e.Reserve = std::vector<int64_t>{3, 1, 2};
  e.Idle = std::chrono::milliseconds(10000);
  s.System = {{"#ffffff"}, 0, 100, 120};
  s.Focus = {180, 0, true, false, "#010203", "#0a0b0c"};
  s.Typing = {"heatmap", {"#ff00ff"}, false, 200};
  s.Ambient.Scene = "mine:mine-1";
  s.Ambient.Brightness = 5;
  s.Ambient.Speed = 400;
  s.Ambient.WhenQuiet = true;
  s.Ambient.Colours = {"#111111", "#222222"};
  s.Ambient.Item = "pack-1";
  s.Ambient.Mine = {testing::Scene("mine-1")};
  s.Ambient.Market = {testing::Scene("market-1")};
  s.Ambient.Market[0].From = "origin";
  s.Ambient.Market[0].Smooth = s.Ambient.Market[0].Bounce = true;
  Rule r = testing::GoodRule("rule-1");
  r.Repo = "me/repo";
  r.Branch = "main";
  // As numbers the keys sort 0, 9, 10, but as text "10" comes before "9" because '1' is less than
  // '9'. The round-trip test looks for the second order.
  r.Keys = {{9, "#00ff00"}, {10, "#0000ff"}, {0, "#ff0000"}};
  r.ClearOn = "build.passed  deploy.done";
  r.Seconds = 2.5;
  r.Until = true;
  s.Alerts = {r, testing::GoodRule("rule-2")};
  s.Maps["Keyboard B"] = {{0, 1, -1}, {2, 3, 4}};
  s.Maps["Keyboard A"] = {{5}};
  return s;
}

TEST_F(SettingsFile, DefaultFileHasTheExactBytes) {
  fs::path path = dir_ / "settings.json";
  ASSERT_TRUE(Save(path.string(), Default()));
  EXPECT_EQ(ReadFile(path), ReadFile("testdata/default.json"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. The umask isn't taken off here, unlike for the folders in
  // the next test: the file has to be 0644 whatever the umask.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, FullyPopulatedRecordRoundTrips) {
  fs::path path = dir_ / "sub" / "folder" / "settings.json";
  Settings s = populated();
  // Save refuses a record that fails its checks, so a bad value in populated() is reported here
  // first, with its own message.
  ASSERT_TRUE(s.Check()) << s.Check().error().Message();
  ASSERT_TRUE(Save(path.string(), s));
  Loaded back = Load(path.string());
  EXPECT_FALSE(back.error.has_value());
  EXPECT_TRUE(back.repaired.empty());
  EXPECT_EQ(back.settings, s);

  std::string text = ReadFile(path);
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_LT(text.find("\"10\": \"#0000ff\""), text.find("\"9\": \"#00ff00\""));  // keys as text
  EXPECT_LT(text.find("\"Keyboard A\""), text.find("\"Keyboard B\""));
  EXPECT_NE(text.find(R"("device": "USB \u003cMic\u003e \u0026 \"Line\" é")"), std::string::npos);
  EXPECT_NE(text.find(R"("reserve": [)"), std::string::npos);
  // The umask can only be read by setting it. It belongs to the whole process, so the second call
  // puts it back at once, before anything else is created. With a umask of 077 the folder is
  // expected to be 0700.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);

  // A list set empty is written [] and stays set.
  s.Equaliser.Reserve = std::vector<int64_t>{};
  // An unset Reserve and an empty one are different values, so the writer must keep the empty list
  // and the reader must not turn it into unset.
  ASSERT_TRUE(Save(path.string(), s));
  EXPECT_NE(ReadFile(path).find(R"("reserve": [])"), std::string::npos);
  EXPECT_EQ(Load(path.string()).settings, s);
}

TEST_F(SettingsFile, SaveRefusesWhatFailsItsChecksAndWritesVersionOne) {
  fs::path path = dir_ / "settings.json";
  WriteFile(path, "old");
  Settings bad = Default();
  bad.Theme = "blue";
  auto st = Save(path.string(), bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(theme "blue": want system, light or dark)");
  EXPECT_EQ(ReadFile(path), "old");

  Settings seven = Default();
  // The 7 passes the checks but isn't written: the file gets format number 1, as its first key.
  seven.Version = 7;
  ASSERT_TRUE(Save(path.string(), seven));
  EXPECT_TRUE(ReadFile(path).starts_with("{\n  \"version\": 1,\n"));
}

TEST_F(SettingsFile, FailedRenameLeavesNoTemporaryFile) {
  // The final name is a folder that is not empty: the rename fails after the write succeeded.
  fs::path path = dir_ / "settings.json";
  fs::create_directory(path);
  WriteFile(path / "keep", "kept");
  auto st = Save(path.string(), Default());
  ASSERT_FALSE(st);
  // The temporary file was ".settings-" + digits + ".json" in the same folder.
  std::string_view msg = st.error().Message();
  // The message reads "rename <folder>/.settings-123.json <path>: <reason>". With the head cut
  // off, msg starts with "123.json", digits is 3 and substr(3) starts at ".json". The system's
  // reason at the end is left open.
  const std::string head = "rename " + (dir_ / ".settings-").string();
  ASSERT_TRUE(msg.starts_with(head)) << msg;
  msg.remove_prefix(head.size());
  size_t digits = msg.find_first_not_of("0123456789");
  EXPECT_GT(digits, 0u) << msg;
  EXPECT_TRUE(msg.substr(digits).starts_with(".json " + path.string() + ": ")) << msg;
  EXPECT_EQ(ReadFile(path / "keep"), "kept");
  // strays() skips the folder settings.json by name but still looks inside it, so "keep" is the
  // one name left. A temporary file would be a second.
  EXPECT_EQ(strays(), std::vector<std::string>{"keep"});
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
  // In a child process whose files may not grow past a few bytes, writing the temporary file fails.
  fs::path path = dir_ / "settings.json";
  WriteFile(path, "{\"theme\": \"dark\"}\n");
  // The size limit holds for a whole process, and a lowered hard limit can't be raised again
  // without privilege, so it is set in a child and the test process keeps its own.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored, the
    // write fails with an error instead, and Save gets to report it.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      64, 64
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto st = Save(path.string(), Default());
    // _Exit runs no destructors, so the child doesn't remove the folder the parent still checks. A
    // failed expectation in the child wouldn't reach the parent either, so the result travels as
    // exit code 0 or 1.
    std::_Exit(!st && st.error().Message().starts_with("write ") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(path), "{\"theme\": \"dark\"}\n");
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, LoadEdgeCases) {
  fs::path path = dir_ / "settings.json";
  {
    Loaded none = Load(path.string());
    EXPECT_EQ(none.settings, Default());
    EXPECT_TRUE(none.repaired.empty());
    EXPECT_FALSE(none.error.has_value());
  }
  struct Case {
    const char* what;
    std::string content;
    std::string error;  // after "<path>: "; "" for none
    std::vector<std::string> repaired;
    std::function<void(Settings&)> want;
  };
  // These files load without an error. Versions below 1 are accepted. A null leaves reserve unset
  // but empties a list: hide may be empty, while empty CPU bar colours fail their check and go
  // back to the defaults, which is why only they appear in repaired.
  const Case cases[] = {
      {"empty object", "{}", "", {}, [](Settings&) {}},
      {"null", "null", "", {}, [](Settings&) {}},
      {"version 0", R"({"version": 0})", "", {}, [](Settings&) {}},
      {"version -3", R"({"version": -3})", "", {}, [](Settings&) {}},
      {"gain only", R"({"equaliser": {"gain": 2}})", "", {}, [](Settings& s) { s.Equaliser.Gain = 2; }},
      {"case-free key", R"({"Theme": "dark", "colour": 1})", "", {}, [](Settings& s) { s.Theme = "dark"; }},
      {"exact match wins",
       R"({"theme": "light", "THEME": "dark"})",
       "",
       {},
       [](Settings& s) { s.Theme = "dark"; }},
      {"reserve null", R"({"equaliser": {"reserve": null}})", "", {}, [](Settings&) {}},
      {"reserve empty",
       R"({"equaliser": {"reserve": []}})",
       "",
       {},
       [](Settings& s) { s.Equaliser.Reserve = std::vector<int64_t>{}; }},
      {"null list empties it",
       R"({"hide": null, "system": {"colours": null}})",
       "",
       {"CPU bar colours"},
       [](Settings&) {}},
      {"list replaces whole",
       R"({"equaliser": {"colours": ["#000001", "#000002"]}})",
       "",
       {},
       [](Settings& s) {
         s.Equaliser.Colours = {"#000001", "#000002"};
       }},
      {"fps repaired", R"({"equaliser": {"fps": 500}})", "", {"Frame rate"}, [](Settings&) {}},
      {"rule keys",
       R"({"alerts": [{"id": "a", "source": "cli", "event": "e", "effect": "flash", "keys": {"10": "#ff0000"}}]})",
       "",
       {},
       [](Settings& s) {
         // Built from a plain Rule, not from GoodRule: fields the JSON leaves out keep a new
         // rule's values. The key "10" is text in the file and the number 10 in the record.
         Rule r;
         r.ID = "a";
         r.Source = "cli";
         r.Event = "e";
         r.Effect = "flash";
         r.Keys = {{10, "#ff0000"}};
         s.Alerts = {r};
       }},
      // Faults in one part cost only that part, never the rest of the file.
      {"negative rule key",
       R"({"theme": "dark", "alerts": [{"id": "a", "source": "cli", "event": "e", "effect": "flash",)"
       R"( "keys": {"-1": "#ff0000"}}]})",
       "",
       {"alert rules"},
       [](Settings& s) { s.Theme = "dark"; }},
      {"hand-edited Latin-1 byte and lone surrogate",
       "{\"note\": \"caf\xe9\", \"n\\ud800\": 1, \"theme\": \"dark\"}",
       "",
       {},
       [](Settings& s) { s.Theme = "dark"; }},
      {"number out of range where no field reads it",
       R"({"later": 1e999, "theme": "dark"})",
       "",
       {},
       [](Settings& s) { s.Theme = "dark"; }},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.content);
    Loaded got = Load(path.string());
    // The text after << is evaluated only when the expectation fails, and then error holds a value
    // to read.
    EXPECT_FALSE(got.error.has_value()) << c.what << ": " << got.error->Message();
    Settings want = Default();
    // want starts as the defaults, so the comparison also shows that no other field moved. For fps
    // 500 nothing is changed in it: the value must be back at its default.
    c.want(want);
    EXPECT_EQ(got.settings, want) << c.what;
    EXPECT_EQ(got.repaired, c.repaired) << c.what;
  }

  // Refused files give the defaults and "<path>: <reason>".
  const std::pair<const char*, std::string> refused[] = {
      {"newer", R"({"version": 2, "theme": "dark"})"},
      {"empty", ""},
      {"text in a number", R"({"equaliser": {"fps": "30"}})"},
      {"fraction in a whole number", R"({"equaliser": {"fps": 30.5}})"},
      {"too large", R"({"transitionsMs": 9223372036854775808})"},
      {"rule key not a number", R"({"alerts": [{"keys": {"x": "#ff0000"}}]})"},
      {"rule key with two signs", R"({"alerts": [{"keys": {"+-5": "#ff0000"}}]})"},
      {"rule key with two minus signs", R"({"alerts": [{"keys": {"--3": "#ff0000"}}]})"},
      {"trailing", "{} {}"},
      {"trailing after a NUL byte", std::string("{}\0{\"theme\": \"dark\"}", 19)},
      {"array", "[]"},
  };
  // A value the field's type can't hold refuses the whole file, where one that only fails a check
  // costs its part. So the rule key "-1" above loses the alert rules, but "x", "+-5" and "--3"
  // lose everything. 9223372036854775808 is one more than the largest int64_t.
  for (const auto& [what, content] : refused) {
    WriteFile(path, content);
    Loaded got = Load(path.string());
    ASSERT_TRUE(got.error.has_value()) << what;
    EXPECT_TRUE(got.error->Message().starts_with(path.string() + ": "))
        << what << ": " << got.error->Message();
    EXPECT_EQ(got.settings, Default()) << what;
    EXPECT_TRUE(got.repaired.empty()) << what;
  }
  WriteFile(path, R"({"version": 2})");
  EXPECT_EQ(Load(path.string()).error->Message(),
            path.string() + ": written by a newer glintry Pro (format 2)");

  // A file that can't be read gives its reading error.
  fs::remove(path);
  fs::create_directory(path);
  Loaded folder = Load(path.string());
  ASSERT_TRUE(folder.error.has_value());
  EXPECT_EQ(folder.error->Message(), "read " + path.string() + ": is a directory");
  EXPECT_EQ(folder.settings, Default());
}

TEST_F(SettingsFile, LoadReadsOnlyAPlainFileOfBoundedSize) {
  const fs::path path = dir_ / "settings.json";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string want;  // the error after "read <path>: "
  };
  const Case cases[] = {
      {"a pipe with no writer", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", path); }, "not a regular file"},
      {"a file past the size cap",
       [&] {
         // Ends up at 8388609 bytes, one past the cap, without writing them out: resize_file
         // extends the file with zeros.
         WriteFile(path, "{}");
         fs::resize_file(path, (8 << 20) + 1);
       },
       "larger than 8 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the name free. This takes away the link itself, not /dev/zero, and does
    // nothing in the first round, when there is no file yet.
    fs::remove(path);
    c.make();
    // In a child with an alarm, so a read that blocks or never ends fails instead of hanging.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);
      // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so Load
      // has to refuse by the kind of file. If it hangs, the alarm's signal ends the child and
      // WIFEXITED below is false.
      Loaded got = Load(path.string());
      bool ok = got.error && got.error->Message() == "read " + path.string() + ": " + c.want &&
                got.settings == Default();
      std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // A file exactly at the cap is still read.
  fs::remove(path);
  // The JSON is 17 bytes, so 8388591 blanks bring the file to 8388608 bytes. Blanks after the
  // value are allowed, unlike the second object in the "trailing" case.
  WriteFile(path, R"({"theme": "dark"})" + std::string((8 << 20) - 17, ' '));
  ASSERT_EQ(fs::file_size(path), 8u << 20);
  Loaded atCap = Load(path.string());
  EXPECT_FALSE(atCap.error.has_value()) << atCap.error->Message();
  EXPECT_EQ(atCap.settings.Theme, "dark");
}

TEST_F(SettingsFile, LoadRemovesStaleTemporaryFilesOfKilledSaves) {
  const fs::path path = dir_ / "settings.json";
  // Two minutes must count as stale and a file written just now must not, so Load's limit has to
  // lie between the two.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  auto make = [&](const std::string& name, bool stale) {
    // "{" is broken JSON, so settings.json itself can't be read here, and the leftovers must be
    // cleared all the same.
    WriteFile(dir_ / name, "{");
    if (stale) fs::last_write_time(dir_ / name, old);
  };
  make("settings.json", true);
  make(".settings-12345.json", true);       // a killed save: removed
  make(".settings-4294967295.json", true);  // removed
  make(".settings-678.json", false);        // a save that may still be running: kept
  make(".settings-12a.json", true);         // not a name we write: kept
  make(".settings-.json", true);            // kept
  make(".history-1.json", true);            // another file's: kept
  make("notes.txt", true);                  // kept
  fs::create_directory(dir_ / ".settings-99.json");
  // The link is new but its target is two minutes old. Judged by the target it would look like a
  // stale plain file, yet the link must stay.
  fs::create_symlink(dir_ / "notes.txt", dir_ / ".settings-98.json");
  Load(path.string());
  std::vector<std::string> left = strays();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".history-1.json", ".settings-.json", ".settings-12a.json",
                                            ".settings-678.json", ".settings-98.json", ".settings-99.json",
                                            "notes.txt"}));
  EXPECT_EQ(ReadFile(dir_ / "notes.txt"), "{");
}

TEST(SettingsPath, ConfigFolder) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    std::string want;
  };
  // XDG_CONFIG_HOME counts only when it is an absolute path; relative, empty and unset all fall
  // back to .config under HOME. A slash at its end isn't doubled.
  const Case cases[] = {
      {"/x/config", "/home/u", "/x/config/glintry-pro/settings.json"},
      {"/x/config/", "/home/u", "/x/config/glintry-pro/settings.json"},
      {"relative", "/home/u", "/home/u/.config/glintry-pro/settings.json"},
      {"", "/home/u", "/home/u/.config/glintry-pro/settings.json"},
      {nullptr, "/home/u", "/home/u/.config/glintry-pro/settings.json"},
  };
  // Copied into strings because setenv may invalidate the pointer getenv returned. hadXdg is kept
  // apart because "" alone can't tell an empty variable from an unset one.
  std::string oldXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  bool hadXdg = std::getenv("XDG_CONFIG_HOME") != nullptr;
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    if (c.xdg) {
      ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", c.home, 1);
    auto got = Path();
    ASSERT_TRUE(got) << c.want;
    EXPECT_EQ(*got, c.want);
  }
  if (hadXdg) {
    ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ::setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace glintry::settings
