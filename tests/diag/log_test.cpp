// The application's log: the in-memory tail, the capped file with its move aside, the three
// places written independently, and the debug switch and command.
#include "diag/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <sstream>
#include <thread>

#include "diag/debug.h"
#include "diag/tasks.h"
#include "support.h"

namespace glintry::diag {
namespace {

using ::testing::ElementsAre;
using testing::Exists;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::ReadFile;
using testing::WriteFile;

// A newline is what completes a line. In the second case "a" is held until "b\n" arrives and the
// two come out as "ab", and "thr" and "ee\n" join into "three" the same way. Carriage returns are
// dropped at the end of a line but kept in the middle.
TEST(Tail, KeepsWholeLines) {
  struct Case {
    std::string name;
    std::vector<std::string> writes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a line without its newline is held", {"a"}, {}},
      {"a later write ends it", {"a", "b\n"}, {"ab"}},
      {"carriage returns and empty lines go", {"a\r\n\r\nb\n"}, {"a", "b"}},
      {"several lines in one write", {"one\ntwo\nthr", "ee\n"}, {"one", "two", "three"}},
      {"a carriage return inside stays", {"a\rb\n"}, {"a\rb"}},
      {"nothing written", {}, {}},
  };
  for (const auto& c : cases) {
    // A fresh tail for each case, since a fragment still held, such as the first case's "a", would
    // otherwise run into the next case's first line.
    Log tail(kTailLines);
    for (const auto& w : c.writes) tail.Write(w);
    EXPECT_EQ(tail.Tail(kTailLines), c.want) << c.name;
  }
}

TEST(Tail, KeepsTheNewest) {
  Log tail(kTailLines);
  for (int i = 1; i <= 501; ++i) tail.Write(Sprintf("line %d\n", i));
  auto all = tail.Tail(500);
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front(), "line 2");
  EXPECT_EQ(all.back(), "line 501");
  EXPECT_THAT(tail.Tail(2), ElementsAre("line 500", "line 501"));

  Log few(kTailLines);
  for (int i = 1; i <= 50; ++i) few.Write(Sprintf("line %d\n", i));
  EXPECT_EQ(few.Tail(200).size(), 50u);
  EXPECT_THAT(Log(kTailLines).Tail(200), IsEmpty());
}

class LogFile : public ::testing::Test {
 protected:
  std::string path() const { return dir_ / "cache/glintry-pro/glintry-pro.log"; }
  // Gives nullptr on failure, because EXPECT_TRUE doesn't end the caller. The error is read only
  // when the check fails, as the streamed message is evaluated only then.
  std::shared_ptr<File> open() {
    auto f = OpenFile(path(), kLogLimit);
    EXPECT_TRUE(f.has_value()) << f.error().Message();
    return f ? *f : nullptr;
  }
  // A missing file gives -1, which keeps it apart from an empty one.
  static int64_t size(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
  }
  testing::TempDir dir_;
};

TEST_F(LogFile, IsPrivateAndAppends) {
  auto f = open();
  ASSERT_TRUE(f->Append("one\n"));
  // Gives up this handle first, so that the second open starts from the file on disk and must keep
  // "one" rather than truncate it.
  f.reset();
  f = open();
  ASSERT_TRUE(f->Append("two\n"));
  EXPECT_EQ(ReadFile(path()), "one\ntwo\n");
  // Neither folder existed before the first open, so these modes are the ones OpenFile gives to
  // what it creates.
  EXPECT_EQ(testing::Mode(path()), 0600u);
  EXPECT_EQ(testing::Mode(dir_ / "cache/glintry-pro"), 0700u);
  EXPECT_EQ(testing::Mode(dir_ / "cache"), 0700u);
}

// The size before the write plus the write decides: 2097000 + 152 = 2097152 still fits, one byte
// more moves the file aside. An empty file is never moved, however large the write, since there is
// nothing to put aside.
TEST_F(LogFile, MovesAsideBeforePassingTheLimit) {
  struct Case {
    std::string name;
    int64_t before;
    size_t write;
    bool moved;
  };
  const Case cases[] = {
      {"one byte past the limit", 2097000, 153, true},
      {"exactly the limit", 2097000, 152, false},
      {"empty file, write larger than the limit", 0, 2097153, false},
      {"full file, small write", 2097152, 1, true},
  };
  for (const auto& c : cases) {
    // All cases share one path, so a file moved aside by the case before would make the "not
    // moved" check fail.
    std::filesystem::remove(path() + ".1");
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    // Filled before OpenFile runs, so the limit must take in bytes that an earlier run left and
    // not only those appended through this handle.
    WriteFile(path(), std::string(static_cast<size_t>(c.before), 'o'));
    auto f = open();
    auto n = f->Append(std::string(c.write, 'n'));
    ASSERT_TRUE(n.has_value()) << c.name;
    EXPECT_EQ(*n, c.write) << c.name;
    if (c.moved) {
      EXPECT_EQ(size(path() + ".1"), c.before) << c.name;
      EXPECT_EQ(size(path()), static_cast<int64_t>(c.write)) << c.name;
    } else {
      EXPECT_FALSE(Exists(path() + ".1")) << c.name;
      EXPECT_EQ(size(path()), c.before + static_cast<int64_t>(c.write)) << c.name;
    }
  }
}

// The first write goes into an empty file and stays, though it is 10 bytes over. "b\n" then moves
// it aside, and the last write does so again because 2 + kLogLimit is over the limit. Only one
// older file is kept, so "b\n" takes the place of the big one.
TEST_F(LogFile, BigFirstWriteThenMovesAsideAndReplacesTheOlderFile) {
  auto f = open();
  ASSERT_TRUE(f->Append(std::string(kLogLimit + 10, 'a')));
  EXPECT_FALSE(Exists(path() + ".1"));
  ASSERT_TRUE(f->Append("b\n"));
  EXPECT_EQ(size(path() + ".1"), kLogLimit + 10);
  EXPECT_EQ(ReadFile(path()), "b\n");
  ASSERT_TRUE(f->Append(std::string(kLogLimit, 'c')));  // second move aside
  EXPECT_EQ(ReadFile(path() + ".1"), "b\n");
  EXPECT_EQ(size(path()), kLogLimit);
}

// Losing lines would be worse than passing the limit: while the rename fails the file grows to
// kLogLimit + 2. Once the blocker is gone, the next write moves all of that aside and starts a new
// file with "c\n".
TEST_F(LogFile, FailedMoveAsideKeepsWritingAndTriesAgain) {
  auto f = open();
  ASSERT_TRUE(f->Append(std::string(kLogLimit, 'a')));
  std::filesystem::create_directories(path() + ".1/blocker");  // the rename can't replace a full folder
  ASSERT_TRUE(f->Append("b\n"));
  EXPECT_EQ(size(path()), kLogLimit + 2);
  std::filesystem::remove_all(path() + ".1");
  ASSERT_TRUE(f->Append("c\n"));
  EXPECT_EQ(size(path() + ".1"), kLogLimit + 2);
  EXPECT_EQ(ReadFile(path()), "c\n");
}

TEST_F(LogFile, FolderThatCannotBeMade) {
  // An ordinary file stands where the upper folder belongs. The error must name that path, not the
  // deeper folder that was asked for.
  WriteFile(dir_ / "cache", "");
  auto f = OpenFile(path(), kLogLimit);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().Message(), "mkdir " + (dir_ / "cache") + ": not a directory");
}

TEST(LogPath, FollowsTheCacheFolder) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string want;
  };
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/glintry-pro/glintry-pro.log"},
      {"relative/cache", "/home/u", "/home/u/.cache/glintry-pro/glintry-pro.log"},
      {std::nullopt, "/home/u/", "/home/u/.cache/glintry-pro/glintry-pro.log"},
      {"", "/home/u", "/home/u/.cache/glintry-pro/glintry-pro.log"},
  };
  for (const auto& c : cases) {
    testing::EnvVar xdg("XDG_CACHE_HOME", c.xdg);
    testing::EnvVar home("HOME", c.home);
    auto p = LogPath();
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, c.want);
  }
}

// The whole wiring: one line reaches standard error, the tail and the file, each on its own.
class Places : public ::testing::Test {
 protected:
  Places() : xdg_("XDG_CACHE_HOME", dir_.path()) {}
  std::string logFile() const { return dir_ / "glintry-pro/glintry-pro.log"; }
  // Looks for the text anywhere in the tail, so other lines held there don't disturb the check.
  bool tailHas(std::string_view text) {
    auto tail = Logs().Tail(kTailLines);
    return std::any_of(tail.begin(), tail.end(),
                       [&](const std::string& l) { return l.find(text) != l.npos; });
  }

  // The order of these members matters: the variable is set from the folder's path, so the folder
  // comes first. They are destroyed in reverse, so the log is back on standard error before the
  // variable and the folder go.
  testing::TempDir dir_;
  testing::EnvVar xdg_;
  testing::RestoreLog restore_;
};

TEST_F(Places, OneLineReachesAllThree) {
  std::filesystem::create_directories(dir_ / "glintry-pro");
  WriteFile(logFile(), "an earlier run\n");
  testing::TempDir out;
  int fd = ::open((out / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    testing::RedirectStderr redirect(fd);
    // Runs with the redirect already in place. The scope ends before the files are read, which
    // puts standard error back for the test's own messages.
    LogStart start = StartLog();
    EXPECT_EQ(start.path, logFile());
    // "an earlier run\n" is 15 bytes: the size is taken before this run adds its line.
    EXPECT_EQ(start.size, 15);
    log::Printf("all three %d", 3);
  }
  ::close(fd);
  // MatchesRegex must match the whole text, so these checks also prove that StartLog writes no
  // line of its own and that the earlier content is kept.
  const std::string lineForm = "[0-9]{2}:[0-9]{2}:[0-9]{2} glintry-pro: all three 3\n";
  EXPECT_THAT(ReadFile(out / "stderr"), MatchesRegex(lineForm));
  EXPECT_THAT(ReadFile(logFile()), MatchesRegex("an earlier run\n" + lineForm));
  EXPECT_TRUE(tailHas("glintry-pro: all three 3"));
}

TEST_F(Places, ClosedOrBrokenStandardErrorNeverSilencesTheFile) {
  StartLog();
  {
    // A negative number closes descriptor 2 outright. The next file opened would be given that
    // free number, so StartLog is called before this scope.
    testing::RedirectStderr closed(-1);
    log::Printf("with standard error closed");
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);  // nobody reads: a write gets EPIPE and SIGPIPE
  {
    testing::RedirectStderr broken(pipeFds[1]);
    log::Printf("with a broken pipe on standard error");
  }
  ::close(pipeFds[1]);
  // A SIGPIPE that was only blocked would still be pending here and could end the process once
  // unblocked, so surviving the write is not proof enough.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the held-back SIGPIPE was taken off again";
  const std::string file = ReadFile(logFile());
  EXPECT_THAT(file, HasSubstr("glintry-pro: with standard error closed\n"));
  EXPECT_THAT(file, HasSubstr("glintry-pro: with a broken pipe on standard error\n"));
  EXPECT_TRUE(tailHas("with a broken pipe on standard error"));
}

TEST_F(Places, ChildWithABrokenStandardErrorLivesAndLogs) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);
  // The broken pipe is passed as a descriptor, so the empty path isn't used. The reading end was
  // closed before the fork, so the child's first write to standard error already fails.
  int status =
      testing::RunHelper({"log", "a child's line"}, {{"XDG_CACHE_HOME", dir_.path()}}, "", pipeFds[1]);
  ::close(pipeFds[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(ReadFile(logFile()), HasSubstr("glintry-pro: a child's line\n"));
}

TEST_F(Places, NoCacheFolderKeepsStandardErrorAndTail) {
  // With a plain file in the folder's place the log file can't be opened. StartLog must still
  // report the path it wanted, with size 0, and leave the other places working.
  WriteFile(dir_ / "glintry-pro", "a file where the folder belongs");
  LogStart start = StartLog();
  EXPECT_EQ(start.path, logFile());
  EXPECT_EQ(start.size, 0);
  log::Printf("only two places");
  EXPECT_TRUE(tailHas("glintry-pro: only two places"));
}

// Any value that isn't empty switches debugging on, even "0". It takes a new process for each case
// to see the state at the start.
TEST(DebugSwitch, StartsFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::string want;
  };
  const Case cases[] = {{std::nullopt, "off"}, {"", "off"}, {"1", "on"}, {"0", "on"}};
  for (const auto& c : cases) {
    testing::TempDir out;
    int fd = ::open((out / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The helper inherits standard output, so this process's own is pointed at the file for the
    // run and put back before the checks, whose messages would otherwise land in that file.
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    int status = testing::RunHelper({"debug-switch"}, {{"GLINTRY_DEBUG", c.value}}, out / "stderr");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fd);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(out / "stdout"), c.want) << (c.value ? *c.value : "unset");
  }
}

TEST(DebugCommand, SwitchesReportsAndRefuses) {
  testing::TempDir dir;
  testing::EnvVar xdg("XDG_CACHE_HOME", dir.path());
  testing::RestoreLog restore;
  // The switch belongs to the whole process, so its state is noted here and put back at the end.
  const bool was = DebugOn();
  struct Case {
    std::string word;
    bool before;
    std::optional<std::string> error;
    bool after;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"on", false, std::nullopt, true, {"glintry-pro: debug logging on\n"}},
      {"off", true, std::nullopt, false, {"glintry-pro: debug logging off\n"}},
      {"off", false, std::nullopt, false, {"glintry-pro: debug logging off\n"}},
      {"", true, std::nullopt, true, {}},
      {"stacks", true, std::nullopt, true, {}},
      {"ON", false, "debug: want on, off or stacks", false, {}},
      {"bogus", true, "debug: want on, off or stacks", true, {}},
  };
  for (const auto& c : cases) {
    auto lines = std::make_shared<testing::Lines>();
    // Without a stamp the logged text can be compared exactly. The sink is in place before
    // SetDebug, so the expected lists also show that SetDebug itself logs nothing.
    log::SetSinks({lines}, log::Stamp::kNone);
    SetDebug(c.before);
    auto answer = DebugCommand(c.word);
    EXPECT_EQ(DebugOn(), c.after) << c.word;
    EXPECT_EQ(lines->All(), c.logged) << c.word;
    if (c.error) {
      ASSERT_FALSE(answer.has_value()) << c.word;
      EXPECT_EQ(answer.error().Message(), *c.error);
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.word;
    EXPECT_EQ(answer->Debug, c.after);
    EXPECT_EQ(answer->LogPath, dir / "glintry-pro/glintry-pro.log");
    EXPECT_EQ(answer->Stacks.empty(), c.word != "stacks") << c.word;
  }
  SetDebug(false);
  auto off = DebugCommand("");
  // The slash binds tighter than the plus, so the path is built before the texts are joined. Empty
  // stacks are left out of the JSON.
  EXPECT_EQ(json::Write(*off), "{\"debug\":false,\"log\":\"" + dir / "glintry-pro/glintry-pro.log" + "\"}");
  SetDebug(was);
}

TEST(Stacks, ListsNamedTasks) {
  std::mutex mu;
  std::condition_variable cv;
  bool named = false;
  bool done = false;
  std::jthread worker([&] {
    Task task("test sleeper");
    std::unique_lock lock(mu);
    // Set while holding the lock, which is released only inside the wait below. Once the test sees
    // the flag, the worker is therefore asleep with its task still registered.
    named = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return named; });
  }
  const std::string dump = Stacks();
  EXPECT_THAT(dump, HasSubstr("task \"test sleeper\", running for "));
  EXPECT_THAT(dump, HasSubstr(": running (this dump)\n"));
  EXPECT_THAT(dump, MatchesRegex("(.|\n)*\nthread [0-9]+:\n  .*"));
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  // Joined before the second dump, because the task is taken off the list only when the worker's
  // function ends.
  worker.join();
  EXPECT_THAT(Stacks(), ::testing::Not(HasSubstr("test sleeper")));
}

// Lines logged from many threads at once arrive whole in the tail and the file.
TEST(Concurrency, LinesStayWhole) {
  testing::TempDir dir;
  testing::RestoreLog restore;
  auto tail = std::make_shared<Log>(kTailLines);
  // A small limit, so that the file is moved aside while the writers run: 8 × 300 lines of about
  // 80 bytes make some 190 kB against 64 KiB.
  auto file = OpenFile(dir / "glintry-pro.log", 64 * 1024);
  ASSERT_TRUE(file.has_value());
  log::SetSinks({tail, *file}, log::Stamp::kTime);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::atomic<bool> stop = false;
  std::jthread reader([&] {
    while (!stop) (void)tail->Tail(200);
  });
  {
    // The scope's end joins every writer, so all 2400 lines are written before the tail and the
    // files are checked.
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) log::Printf("writer %d line %d %s", t, i, std::string(40, 'x'));
      });
    }
  }
  // The reader watches this flag and not its stop token, so without it the join at the end of the
  // test would never return.
  stop = true;
  const std::string lineForm = "[0-9]{2}:[0-9]{2}:[0-9]{2} glintry-pro: writer [0-9] line [0-9]+ x{40}";
  auto lines = tail->Tail(kTailLines);
  EXPECT_EQ(lines.size(), kTailLines);
  for (const auto& l : lines) EXPECT_THAT(l, MatchesRegex(lineForm));
  for (const std::string& name : {dir / "glintry-pro.log", dir / "glintry-pro.log.1"}) {
    std::istringstream in(ReadFile(name));
    int count = 0;
    for (std::string l; std::getline(in, l); ++count) EXPECT_THAT(l, MatchesRegex(lineForm));
    EXPECT_GT(count, 0) << name;
  }
}

}  // namespace
}  // namespace glintry::diag
