// Crash bookkeeping: what a start makes of the files the previous run left, and real crashes of
// a child process that the next start turns into the crash record.
#include "diag/crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>

#include "base/json.h"
#include "support.h"

namespace glintry::diag {
namespace {

using ::testing::ElementsAre;
using testing::Exists;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::WriteFile;

// Gives each test a fresh folder standing for the one the application keeps its run files in. A
// test plants what an earlier run would have left there, calls `begin` to play the next start,
// then checks the returned `Runs` and the files as that start left them.
class Bookkeeping : public ::testing::Test {
 protected:
  std::string file(std::string_view name) const { return dir_ / name; }

  // A start of this run with the log file as it is now.
  std::unique_ptr<Runs> begin(std::string_view version = "2.0.0") {
    // Stays 0 when there is no log yet, so a very first start can go through this overload too.
    int64_t size = 0;
    struct stat st {};
    if (::stat(file("glintry-pro.log").c_str(), &st) == 0) size = st.st_size;
    // The log's present size is the start offset, so every line already in the file counts as
    // written before this run.
    return begin(version, size);
  }
  // Takes the offset as given, so a test can pass values that don't match the file, such as a
  // negative one or one past its end.
  std::unique_ptr<Runs> begin(std::string_view version, int64_t logStart) {
    auto runs = Runs::Begin(dir_.path(), version, file("glintry-pro.log"), logStart);
    // The streamed message is evaluated only when the expectation fails, so `error()` is not
    // touched on success.
    EXPECT_TRUE(runs.has_value()) << runs.error().Message();
    // After a failed start the caller gets null with the failure already recorded; most tests
    // dereference the result without checking it.
    return runs ? std::move(*runs) : nullptr;
  }
  // The crashed run's files.
  void crashed(std::string_view report, std::string_view version = "1.0.0") {
    // A crash needs text in `crash.out`; `running` supplies the version the crash is filed under.
    // `begin` rewrites both files, so this has to be called again before each start that should
    // find a crash.
    WriteFile(file("running"), version);
    WriteFile(file("crash.out"), report);
  }

  testing::TempDir dir_;
};

TEST_F(Bookkeeping, HealthyRunLeavesMarkersThatTheCleanEndWithdraws) {
  auto runs = begin("1.4.0");
  EXPECT_EQ(ReadFile(file("running")), "1.4.0");
  EXPECT_TRUE(Exists(file("crash.out")));
  // The file is there from the start but empty; text in it is what makes the next start see a
  // crash.
  EXPECT_EQ(ReadFile(file("crash.out")), "");
  EXPECT_EQ(testing::Mode(file("running")), 0600u);
  EXPECT_EQ(testing::Mode(file("crash.out")), 0600u);
  EXPECT_FALSE(runs->Crash());
  EXPECT_EQ(runs->Unclean(), "");
  runs->End();
  EXPECT_FALSE(Exists(file("running")));
  EXPECT_FALSE(Exists(file("crash.out")));
  runs->End();  // a second end does nothing
}

TEST_F(Bookkeeping, MakesAPrivateFolder) {
  // Neither `cache` nor `glintry-pro` exists in the fresh folder, so `Begin` has to make the
  // parent as well.
  const std::string dir = dir_ / "cache/glintry-pro";
  auto runs = Runs::Begin(dir, "1", dir + "/glintry-pro.log", 0);
  ASSERT_TRUE(runs.has_value());
  EXPECT_EQ(testing::Mode(dir), 0700u);
  (*runs)->End();
}

TEST_F(Bookkeeping, RunWithoutAnEndIsUnclean) {
  WriteFile(file("running"), "1.0.0");
  WriteFile(file("crash.out"), "\n  \n\t\n");  // only blank lines: no crash
  struct utimbuf when {};
  // The time reported for an unclean end is taken from the modification time of `running`, so
  // setting it here fixes the expected answer.
  when.actime = when.modtime = 1591012800;  // 2020-06-01 12:00:00 UTC
  ASSERT_EQ(::utime(file("running").c_str(), &when), 0);
  auto runs = begin();
  EXPECT_FALSE(runs->Crash());
  // The last digit of the day is left open for the time zone: noon UTC is still 1 June at UTC-12
  // but already 2 June at UTC+14.
  EXPECT_THAT(runs->Unclean(), StartsWith("2020-06-0"));
  // An unclean end is reported to this run without leaving a crash record behind.
  EXPECT_FALSE(Exists(file("crash.json")));
  runs->End();
}

TEST_F(Bookkeeping, FirstStartIsNeitherCrashedNorUnclean) {
  auto runs = begin();
  EXPECT_FALSE(runs->Crash());
  EXPECT_EQ(runs->Unclean(), "");
  runs->End();
}

TEST_F(Bookkeeping, ErrorLineOfAReport) {
  struct Case {
    std::string report;
    std::string want;
  };
  // The error is the first line that starts with `panic:` or `fatal error:` once its indentation
  // is removed, even if other text comes before it. Without such a line it is the first line that
  // isn't blank, trimmed: "\n\n  first words  \nsecond\n" gives "first words". When both prefixes
  // occur, the earlier line wins.
  const Case cases[] = {
      {"some words\nmore words\n   fatal error: SIGSEGV: segmentation violation\n",
       "fatal error: SIGSEGV: segmentation violation"},
      {"\n\n  first words  \nsecond\n", "first words"},
      {"panic: first\nfatal error: second\n", "panic: first"},
      {"backtrace\n\tpanic: the keyboard caught fire\n", "panic: the keyboard caught fire"},
      {"panic:without a blank\n", "panic:without a blank"},
  };
  for (const auto& c : cases) {
    // The cases share one folder, so each plants its own crash, and the record left by the case
    // before is replaced.
    crashed(c.report);
    auto runs = begin();
    ASSERT_TRUE(runs->Crash()) << c.report;
    EXPECT_EQ(runs->Crash()->Error, c.want) << c.report;
    EXPECT_EQ(runs->Crash()->Report, c.report);
    EXPECT_EQ(runs->Crash()->Version, "1.0.0");
    EXPECT_EQ(runs->Unclean(), "") << "a crash is not also an unclean end";
    runs->End();
  }
}

TEST_F(Bookkeeping, CrashLogHoldsTheLinesBeforeThisRunStarted) {
  std::string many;
  for (int i = 1; i <= 250; ++i) many += Sprintf("line %d\n", i);
  std::vector<std::string> last200;
  // The last 200 of 250 lines begin at 250 - 200 + 1 = 51.
  for (int i = 51; i <= 250; ++i) last200.push_back(Sprintf("line %d", i));
  struct Case {
    std::string name;
    std::string log;
    int64_t start;
    // No value means there was nothing to keep, which is distinct from an empty list.
    std::optional<std::vector<std::string>> want;
  };
  // The offset counts bytes: "a\nb\n" is 4 long, so a start of 4 leaves out "this run". Offsets
  // outside the file are clamped to 0 or to its size. Newlines at the end are dropped before
  // splitting, while an empty line between others is kept, so "a\n\nb\n\n\n" gives "a", "" and
  // "b".
  const Case cases[] = {
      {"this run's lines are left out", "a\nb\nthis run\n", 4, std::vector<std::string>{"a", "b"}},
      {"no log before this run", "this run\n", 0, std::nullopt},
      {"empty lines inside count", "a\n\nb\n\n\n", 100, std::vector<std::string>{"a", "", "b"}},
      {"the last 200", many, static_cast<int64_t>(many.size()), last200},
      {"a negative start is 0", "a\nb\n", -5, std::nullopt},
      {"a start past the end is the end", "a\nb", 1000, std::vector<std::string>{"a", "b"}},
      {"only newlines", "\n\n\n", 3, std::nullopt},
  };
  for (const auto& c : cases) {
    WriteFile(file("glintry-pro.log"), c.log);
    crashed("fatal error: x\n");
    auto runs = begin("2", c.start);
    ASSERT_TRUE(runs->Crash()) << c.name;
    EXPECT_EQ(runs->Crash()->Log, c.want) << c.name;
    runs->End();
  }
  // No log file at all.
  std::filesystem::remove(file("glintry-pro.log"));
  crashed("fatal error: x\n");
  auto runs = begin("2", 10);
  EXPECT_EQ(runs->Crash()->Log, std::nullopt);
  // The missing log is written out as null; the key is not left out of the record.
  EXPECT_THAT(ReadFile(file("crash.json")), HasSubstr("\"log\":null"));
  runs->End();
}

TEST_F(Bookkeeping, LongReportIsCut) {
  // The first line is 17 bytes with its newline, so the report is 300000 bytes in all. That has to
  // stay above `kReportMax`, or nothing would be cut.
  std::string report = "fatal error: big\n" + std::string(300000 - 17, 'x');
  crashed(report);
  auto runs = begin();
  EXPECT_EQ(runs->Crash()->Report.size(), kReportMax);
  Crash stored;
  ASSERT_TRUE(json::Read(ReadFile(file("crash.json")), stored));
  // The cut keeps the head of the report, where the error line stands.
  EXPECT_EQ(stored.Report, report.substr(0, kReportMax));
  runs->End();
}

TEST_F(Bookkeeping, CrashRecordIsCompactJSON) {
  WriteFile(file("glintry-pro.log"), "12:00:00 glintry-pro: <started> & \"running\"\n");
  // The blank and newline around the version must be gone in the record.
  crashed("fatal error: SIGBUS: bus error\nbacktrace\n", " 1.0.0\n");
  auto runs = begin();
  const std::string text = ReadFile(file("crash.json"));
  EXPECT_EQ(testing::Mode(file("crash.json")), 0600u);
  EXPECT_THAT(text, StartsWith("{\"at\":\""));
  // The match begins at the quote that closes the value of `at`, which changes from run to run.
  // From there on, the order of the keys is checked too.
  EXPECT_THAT(
      text,
      HasSubstr(
          "\",\"version\":\"1.0.0\",\"error\":\"fatal error: SIGBUS: bus error\",\"report\":\"fatal "
          "error: SIGBUS: bus error\\nbacktrace\\n\",\"log\":[\"12:00:00 glintry-pro: \\u003cstarted\\u003e "
          "\\u0026 \\\"running\\\"\"]}"));
  // Newlines of the report are stored as escapes, so the whole record is one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // By now the start has marked itself as the running one and emptied `crash.out`, so what the
  // crashed run left survives in `crash.json` alone.
  EXPECT_EQ(ReadFile(file("running")), "2.0.0");
  EXPECT_EQ(ReadFile(file("crash.out")), "");
  runs->End();
}

TEST_F(Bookkeeping, RememberedCrashStaysUntilForgotten) {
  crashed("panic: one\n");
  // This start turns the planted files into `crash.json`; `End` withdraws the two markers but
  // leaves the record.
  begin()->End();
  // Later starts without a crash of their own still offer the first.
  auto runs = begin();
  ASSERT_TRUE(runs->Seen());
  EXPECT_EQ(runs->Seen()->Error, "panic: one");
  EXPECT_EQ(runs->Seen()->Version, "1.0.0");
  EXPECT_FALSE(runs->Seen()->At.empty());
  // Forgetting clears the crash in this object and deletes the file, so the start further down
  // finds nothing either.
  ASSERT_TRUE(runs->Forget());
  EXPECT_FALSE(runs->Crash());
  EXPECT_FALSE(Exists(file("crash.json")));
  EXPECT_TRUE(runs->Forget()) << "forgetting again is no error";
  runs->End();
  runs = begin();
  EXPECT_FALSE(runs->Crash());
  runs->End();
}

TEST_F(Bookkeeping, SecondCrashReplacesTheFirst) {
  crashed("panic: one\n");
  // Stores the first crash as the record, which the next start then has to overwrite.
  begin();  // dies without an end
  crashed("panic: two\n");
  auto runs = begin();
  EXPECT_EQ(runs->Crash()->Error, "panic: two");
  Crash stored;
  ASSERT_TRUE(json::Read(ReadFile(file("crash.json")), stored));
  EXPECT_EQ(stored.Error, "panic: two");
  runs->End();
}

TEST_F(Bookkeeping, UndecodableRecordIsPassedOverAndKept) {
  // Cut off in the middle of the object, so it can't be parsed. With no new crash to store, the
  // start must leave these bytes as they are.
  WriteFile(file("crash.json"), "{\"at\": 12");
  auto runs = begin();
  EXPECT_FALSE(runs->Crash());
  EXPECT_EQ(ReadFile(file("crash.json")), "{\"at\": 12");
  runs->End();
}

TEST_F(Bookkeeping, BeginFailsWhenTheFolderCannotBeMade) {
  // A plain file sits where the parent folder would have to be, so making the folder fails.
  WriteFile(file("plain"), "");
  auto runs = Runs::Begin(file("plain/glintry-pro"), "1", file("plain/glintry-pro/glintry-pro.log"), 0);
  ASSERT_FALSE(runs.has_value());
  // The message names the path that is in the way, not the deeper folder that was asked for.
  EXPECT_EQ(runs.error().Message(), "mkdir " + file("plain") + ": not a directory");
}

TEST_F(Bookkeeping, ServiceStartLogsWhatItFound) {
  testing::RestoreLog restore;
  auto lines = std::make_shared<testing::Lines>();
  // Without a time stamp the logged lines can be compared whole.
  log::SetSinks({lines}, log::Stamp::kNone);

  EXPECT_EQ(BeginRun("1", LogStart{}), nullptr) << "no log path, no bookkeeping";

  WriteFile(file("plain"), "");
  // A failure to set up the bookkeeping is logged and gives null; the caller gets no error to
  // handle.
  EXPECT_EQ(BeginRun("1", LogStart{file("plain/glintry-pro.log"), 0}), nullptr);

  crashed("fatal error: SIGILL: illegal instruction\n");
  auto runs = BeginRun("1", LogStart{file("glintry-pro.log"), 0});
  ASSERT_NE(runs, nullptr);
  runs->End();
  // Two lines for three calls: the one without a log path logs nothing.
  EXPECT_THAT(lines->All(),
              ElementsAre("glintry-pro: noting this run for crash reports: mkdir " + file("plain") +
                              ": not a directory\n",
                          "glintry-pro: the last run crashed: fatal error: SIGILL: illegal instruction\n"));
}

// A child that starts like the application and then dies; the next start reads what it left.
TEST(CrashedChild, NextStartTurnsTheReportIntoTheCrashRecord) {
  struct Case {
    std::string kind;
    int signal;
    std::string error;
    std::string inReport;
  };
  // `overflow` and `segv` die of the same signal with the same first line; the task name in the
  // report tells them apart. `panic` ends in SIGABRT like `abrt`, but its first line carries the
  // exception's message instead of the signal.
  const Case cases[] = {
      {"segv", SIGSEGV, "fatal error: SIGSEGV: segmentation violation", "addr=0x0 "},
      {"bus", SIGBUS, "fatal error: SIGBUS: bus error", "addr=0x"},
      {"fpe", SIGFPE, "fatal error: SIGFPE: floating-point exception", "code="},
      {"ill", SIGILL, "fatal error: SIGILL: illegal instruction", "code="},
      {"abrt", SIGABRT, "fatal error: SIGABRT: abort", "code="},
      {"trap", SIGTRAP, "fatal error: SIGTRAP: trace trap", "code="},
      {"overflow", SIGSEGV, "fatal error: SIGSEGV: segmentation violation", "(task \"deep recursion\")"},
      {"panic", SIGABRT, "panic: the keyboard caught fire", "[exception std::runtime_error]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    testing::TempDir xdg;
    const std::string dir = xdg / "glintry-pro";
    // The cache variable points the child at the temporary folder, so its files land in `dir`.
    int status = testing::RunHelper({c.kind, xdg.path()}, {{"XDG_CACHE_HOME", xdg.path()}}, xdg / "stderr");
    // The child must really die of the signal after writing its report; a normal exit, whatever
    // its code, fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << "\n" << ReadFile(xdg / "stderr");
    EXPECT_EQ(WTERMSIG(status), c.signal);

    // Read before the next start, which empties this file.
    const std::string report = ReadFile(dir + "/crash.out");
    EXPECT_THAT(report, StartsWith(c.error + "\n"));
    EXPECT_THAT(report, HasSubstr(c.inReport));
    EXPECT_THAT(report, HasSubstr("\nbacktrace of thread "));
    EXPECT_THAT(ReadFile(xdg / "stderr"), HasSubstr(report)) << "the report goes to standard error too";
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n') > 3, true) << report;
    EXPECT_EQ(ReadFile(dir + "/running"), "1.2.3");

    struct stat st {};
    ASSERT_EQ(::stat((dir + "/glintry-pro.log").c_str(), &st), 0);
    // The child's whole log lies before this offset, so its last line, written just before it
    // died, must end the crash's log.
    auto runs = Runs::Begin(dir, "2.0.0", dir + "/glintry-pro.log", st.st_size);
    ASSERT_TRUE(runs.has_value()) << runs.error().Message();
    auto crash = (*runs)->Crash();
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->Error, c.error);
    EXPECT_EQ(crash->Version, "1.2.3");
    EXPECT_EQ(crash->Report, report);
    EXPECT_FALSE(crash->At.empty());
    ASSERT_TRUE(crash->Log.has_value());
    EXPECT_THAT(crash->Log->back(),
                ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2} glintry-pro: about to .*"));
    EXPECT_EQ((*runs)->Unclean(), "");
    Crash stored;
    ASSERT_TRUE(json::Read(ReadFile(dir + "/crash.json"), stored));
    EXPECT_EQ(stored.Error, c.error);
    (*runs)->End();
  }
}

TEST(CrashedChild, CleanAndKilledEnds) {
  struct Case {
    std::string kind;
    bool unclean;
  };
  for (const Case& c : {Case{"quit", false}, Case{"killed", true}}) {
    SCOPED_TRACE(c.kind);
    testing::TempDir xdg;
    const std::string dir = xdg / "glintry-pro";
    int status = testing::RunHelper({c.kind}, {{"XDG_CACHE_HOME", xdg.path()}}, xdg / "stderr");
    // Both children exit with status 0, so the files they leave are what tells the two ends apart.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(xdg / "stderr");
    EXPECT_EQ(Exists(dir + "/running"), c.unclean);
    EXPECT_EQ(Exists(dir + "/crash.out"), c.unclean);
    auto runs = Runs::Begin(dir, "2", dir + "/glintry-pro.log", 0);
    ASSERT_TRUE(runs.has_value());
    EXPECT_FALSE((*runs)->Crash());
    // `killed` leaves `running` and a `crash.out` that yields no crash, which makes the end
    // unclean; `quit` has removed both, so nothing is reported.
    EXPECT_EQ((*runs)->Unclean().empty(), !c.unclean);
    (*runs)->End();
  }
}

}  // namespace
}  // namespace glintry::diag
