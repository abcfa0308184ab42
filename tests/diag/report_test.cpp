// The diagnostics report's text form, the taking out of private things and the computer section.
#include "diag/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glintry::diag {
namespace {

using namespace std::chrono_literals;

// Counts matches that don't overlap, as each search starts after the match before it. The part
// must not be empty, or the search would never move on.
size_t count(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The value follows the padded key without a separator: "cpu, memory" has 11 characters and gets
// one space, a key of 12 or more gets none. A report without log or crash has no heading for them.
TEST(ReportText, SectionsPadKeysToTwelveAndLeaveOutEmptyLogAndCrash) {
  Report r;
  Section a{"One", {}};
  a.Add("cpu, memory", "%s, %d threads", "Ryzen", 16);
  a.Add("twelve chars", "x");
  a.Add("a key longer than twelve", "kept whole");
  Section b{"Two", {}};
  b.Add("os", "%s", "Linux");
  r.Sections = {a, b};
  EXPECT_EQ(r.Text(),
            "## One\n"
            "cpu, memory Ryzen, 16 threads\n"
            "twelve charsx\n"
            "a key longer than twelvekept whole\n"
            "\n"
            "## Two\n"
            "os          Linux\n");
}

// The version is left empty, so the heading says "unknown version", and with no crash log there is
// no section for it. Of the three newlines ending the crash report one remains, while the blank
// line inside it stays.
TEST(ReportText, LogAndCrashSections) {
  Report r;
  r.Sections = {Section{"S", {{"k", "v"}}}};
  r.Log = {"10:00:00 glintry-pro: one", "10:00:01 glintry-pro: two"};
  Crash c;
  c.At = "2026-12-17T09:00:00+01:00";
  c.Error = "panic: boom";
  c.Report = "panic: boom\n\ngoroutine 1\n\n\n";
  r.Crash = c;
  EXPECT_EQ(r.Text(),
            "## S\n"
            "k           v\n"
            "\n"
            "## Log (last 2 lines)\n"
            "10:00:00 glintry-pro: one\n"
            "10:00:01 glintry-pro: two\n"
            "\n"
            "## Last run's crash (unknown version, 2026-12-17T09:00:00+01:00)\n"
            "panic: boom\n"
            "\n"
            "### Crash report\n"
            "panic: boom\n\ngoroutine 1\n");
}

TEST(ReportText, ALongCrashIsCutAndItsLogShowsTheLastHundredLines) {
  Crash c;
  c.Version = "1.4.0";
  c.At = "then";
  c.Error = "fatal error: x";
  c.Report = std::string(30000, 'r');
  std::vector<std::string> log;
  for (int i = 0; i < 150; ++i) log.push_back("line " + std::to_string(i));
  c.Log = log;
  Report r;
  r.Crash = c;
  const std::string text = r.Text();
  EXPECT_TRUE(
      text.starts_with("\n## Last run's crash (1.4.0, then)\nfatal error: x\n\n### Its log (last 100 lines)\n"
                       "line 50\n"))
      << text.substr(0, 200);
  // The space in the searched text matters: it keeps the heading's "100 lines" out of the count.
  EXPECT_EQ(count(text, "line "), 100u);
  EXPECT_TRUE(text.ends_with("### Crash report\n" + std::string(crashShown, 'r') +
                             "\n… (the rest of the crash report is left out)\n"));
}

TEST(Clean, TakesOutPrivateThingsAndCountsThem) {
  // The members are the home folder, the user's name and the computer's name, in that order.
  const Private ann{"/Users/ann", "ann", "annsmac"};
  struct Case {
    std::string in;
    std::string out;
    int removed;
  };
  // Several cases come in pairs around a boundary. A web address loses what follows the host, but
  // a lone slash is not counted. After "ghp_" 20 characters make a token, while 19 after "gho_"
  // don't. Home, user and host match only as whole names, so "/home/ann2", "/Users/anna" and
  // "annsmacs" stay. The home folder becomes "~" only where the path begins with it; deeper in
  // another path just the name is replaced.
  const std::vector<Case> cases = {
      {"see https://example.com/a/b?q=1 now", "see https://example.com/… now", 1},
      {"at https://example.com and http://x.org/", "at https://example.com and http://x.org/", 0},
      {"Authorization: Bearer abc.def-123 ok", "Authorization: <token> ok", 1},
      {"bearer abc.def-123", "bearer abc.def-123", 0},
      {"token glp_abcdEFGH12_- end", "token <token> end", 1},
      {"short glp_abc", "short glp_abc", 0},
      {"ghp_" + std::string(20, 'a') + " and gho_" + std::string(19, 'b'),
       "<token> and gho_" + std::string(19, 'b'), 1},
      {"mail ann.lee+x@mail.example.org.", "mail <email>.", 1},
      {"/Users/ann/Library/x and /Volumes/d/Users/ann/y", "~/Library/x and /Volumes/d/Users/<user>/y", 2},
      {"/home/ann2/x stays", "/home/ann2/x stays", 0},
      {"(/Users/ann) /Users/ann /Users/anna", "(~) ~ /Users/anna", 2},
      {"host annsmac.local, not annsmacs", "host <computer>.local, not annsmacs", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Cleaned got = Clean(c.in, ann);
    EXPECT_EQ(got.Text, c.out);
    EXPECT_EQ(got.Removed, c.removed);
  }
}

// A home of "/" would match every slash, and a host as short as "ab" too much ordinary text, so
// both are passed over. A user's name of two letters is still replaced, because the "/home/"
// before it makes the match certain.
TEST(Clean, SkipsShortOrUnknownHomeUserAndHost) {
  EXPECT_EQ(Clean("on ab at / and /home/x", Private{"/", "", "ab"}).Text, "on ab at / and /home/x");
  EXPECT_EQ(Clean("/home/bo/f", Private{"", "bo", ""}).Text, "/home/<user>/f");
}

// Runs against the real machine, so only the fixed parts of each value are checked. The number of
// lines is asserted first because the checks below index into them.
TEST(SystemSection, NamesTheComputerFromTheRealPlaces) {
  Section s = System();
  ASSERT_EQ(s.Title, "System");
  ASSERT_EQ(s.Lines.size(), 3u);
  EXPECT_EQ(s.Lines[0].Key, "os");
  EXPECT_NE(s.Lines[0].Value.find(", kernel "), std::string::npos) << s.Lines[0].Value;
  EXPECT_TRUE(s.Lines[0].Value.ends_with(" " + Platform())) << s.Lines[0].Value;
  EXPECT_EQ(s.Lines[1].Key, "cpu, memory");
  EXPECT_NE(s.Lines[1].Value.find(" threads · "), std::string::npos) << s.Lines[1].Value;
  EXPECT_TRUE(s.Lines[1].Value.ends_with(" GB")) << s.Lines[1].Value;
  EXPECT_EQ(s.Lines[2].Key, "locale");
}

TEST(SystemSection, LocaleAndTimeZoneFromTheEnvironment) {
  ::setenv("LC_ALL", "", 1);
  ::setenv("LANG", "de_AT.UTF-8", 1);
  ::setenv("TZ", "Europe/Vienna", 1);
  // LC_ALL is set but empty, so LANG decides. The second call shows that the environment is read
  // anew each time and that a missing locale is written as "unset".
  EXPECT_EQ(System().Lines[2].Value, "de_AT.UTF-8 · Europe/Vienna");
  ::unsetenv("LANG");
  EXPECT_EQ(System().Lines[2].Value, "unset · Europe/Vienna");
  ::unsetenv("TZ");
  ::unsetenv("LC_ALL");
}

// An empty path gives "unknown", while a call without an argument looks up the running program
// itself.
TEST(Install, KindFromTheExecutablesPath) {
  EXPECT_EQ(InstalledAs(""), "unknown");
  EXPECT_EQ(InstalledAs("/usr/lib/glintry-pro/glintry-pro"), "package");
  EXPECT_EQ(InstalledAs("/home/ann/bin/glintry-pro"), "standalone");
  EXPECT_EQ(InstalledAs("/Applications/glintry Pro.app/Contents/MacOS/glintry-pro"), "app bundle");
  EXPECT_EQ(InstalledAs(), "standalone") << "the test program lies in the build folder";
}

// Half a minute rounds up, so 30s gives a full minute and 29s gives "0s". Rounding can carry into
// the hours: 25h 59m 40s becomes "26h0m0s".
TEST(Uptime, RoundsToTheMinute) {
  EXPECT_EQ(Uptime(29s), "0s");
  EXPECT_EQ(Uptime(30s), "1m0s");
  EXPECT_EQ(Uptime(12min + 10s), "12m0s");
  EXPECT_EQ(Uptime(65min), "1h5m0s");
  EXPECT_EQ(Uptime(std::chrono::hours(25) + 59min + 40s), "26h0m0s");
}

}  // namespace
}  // namespace glintry::diag
