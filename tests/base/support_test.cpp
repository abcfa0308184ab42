// Errors, the file tree (embedded and in memory), the log and debug lines, the manual clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"

namespace glintry::testdata {
// Checks errors and their wrapping, file trees, the log and the manual clock. Small helper
// functions fail on purpose so that TRY can carry their errors upwards, and the tree declared here
// must answer the same questions as one built in memory. The log's sinks and debug switch are
// shared by the whole process, so the test that changes them sets them again before it ends; the
// starting state of the switch is examined in child processes with their own environment.
const FileTree& Tree();
}

namespace glintry {
namespace {

const Error kNotFound = Error::Sentinel("not found");

Result<int> half(int n) {
  if (n % 2 != 0) return Fail(Errorf("%d is odd", n));
  return n / 2;
}

Result<int> quarter(int n) {
  // TRY yields the value or returns the error from this function. For 6 the first half gives 3,
  // and the second fails with "3 is odd".
  int h = TRY(half(n));
  return TRY(half(h));
}

Status lookup(bool present) {
  // %w keeps the sentinel as the cause, so Is can find it under the new text; %q adds the quotes.
  if (!present) return Fail(Errorf("key %q: %w", "x", kNotFound));
  return {};
}

Status twice(bool present) {
  TRY(lookup(present));
  return lookup(present);
}

TEST(Errors, TryPropagatesAndSentinelsMatchThroughWrapping) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().Message(), "3 is odd");
  EXPECT_TRUE(twice(true));
  Status st = twice(false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "key \"x\": not found");
  EXPECT_TRUE(st.error().Is(kNotFound));
  EXPECT_FALSE(Error("not found").Is(kNotFound)) << "a message alone is not the sentinel";
  Error outer = Errorf("load: %w", st.error());
  EXPECT_TRUE(outer.Is(kNotFound));
  // Unwrap takes off one layer, giving lookup's error and not the sentinel beneath it.
  ASSERT_NE(outer.Unwrap(), nullptr);
  EXPECT_EQ(outer.Unwrap()->Message(), "key \"x\": not found");
}

TEST(FileTree, EmbeddedAndInMemoryTreesAgree) {
  FileTree memory(
      {{"a.txt", "one\n"}, {"b.txt", "two"}, {"README.md", "# read me\n"}, {"sub/c.txt", "deep"}});
  // The cast gives both list elements the same pointer type, which the braced list needs.
  for (const FileTree* tree : {&testdata::Tree(), static_cast<const FileTree*>(&memory)}) {
    EXPECT_EQ(tree->Read("a.txt").value(), "one\n");
    EXPECT_EQ(tree->Read("sub/c.txt").value(), "deep");
    EXPECT_EQ(tree->Read("missing.txt").error().Message(), "open missing.txt: file does not exist");
    EXPECT_EQ(tree->Glob("*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Lists one level only: the folder appears as "sub" and its file does not. Names come sorted
    // by byte, so capitals precede small letters.
    EXPECT_EQ(tree->Glob("*"), (std::vector<std::string>{"README.md", "a.txt", "b.txt", "sub"}));
    FileTree sub = tree->Sub("sub");
    EXPECT_EQ(sub.Glob("*.txt"), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(sub.Read("c.txt").value(), "deep");
    // A folder that does not exist gives an empty tree, not an error.
    EXPECT_TRUE(tree->Sub("nothing").Glob("*").empty());
  }
}

TEST(FileTree, StaticContentsAreReadInPlaceAndSubTreesOutliveTheirParent) {
  static const char kData[] = "built in";
  // The size leaves out the terminating zero: 9 - 1 = 8 characters.
  FileTree fixed = FileTree::Static({{"dir/data.txt", std::string_view(kData, sizeof kData - 1)}});
  // Equal addresses, not just equal text, show that nothing was copied.
  EXPECT_EQ(fixed.Read("dir/data.txt")->data(), kData);
  EXPECT_EQ(fixed.Sub("dir").Read("data.txt")->data(), kData);

  // A folder taken out of a tree made in memory keeps the contents after the tree is gone.
  FileTree sub = FileTree({{"dir/a.txt", std::string(4096, 'a')}, {"b.txt", "b"}}).Sub("dir");
  // Asks for blocks of the size just freed, so a sub-tree pointing into released memory would be
  // likely to read x instead of a.
  FileTree overwritten({{"x", std::string(4096, 'x')}});
  EXPECT_EQ(sub.Read("a.txt").value(), std::string(4096, 'a'));
  EXPECT_FALSE(sub.Exists("b.txt"));
}

class Capture : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu);
    text += line;
  }
  std::mutex mu;
  std::string text;
};

TEST(Log, LinesAndDebugLines) {
  auto sink = std::make_shared<Capture>();
  // Without a time stamp the lines can be compared exactly.
  log::SetSinks({sink}, log::Stamp::kNone);
  log::Printf("keyboard %q lost", "K70");
  // Set explicitly, because the environment may have turned debug lines on at the start.
  log::SetDebug(false);
  log::Debugf("hidden %d", 1);
  log::SetDebug(true);
  log::Debugf("shown %d", 2);
  log::SetDebug(false);
  // Detaches the capturing sink before its text is read, which the check below does without the
  // lock.
  log::SetSinks({log::StderrSink()}, log::Stamp::kDateTime);
  EXPECT_EQ(sink->text, "glintry-pro: keyboard \"K70\" lost\nglintry-pro: debug: shown 2\n");
}

// Run only as a child of the next test: exits 0 when debug lines start on, 1 when off.
TEST(Log, DISABLED_DebugProbe) { std::_Exit(log::DebugOn() ? 0 : 1); }

TEST(Log, DebugStartsOnWhenTheVariableHasText) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"1", true}, {"0", true}, {"yes", true}};
  for (const auto& c : cases) {
    // The child alters its own copy of the environment and starts the program afresh, leaving the
    // parent's variables alone.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.value) {
        ::setenv("GLINTRY_DEBUG", c.value, 1);
      } else {
        ::unsetenv("GLINTRY_DEBUG");
      }
      ::execl("/proc/self/exe", "test_base", "--gtest_also_run_disabled_tests",
              "--gtest_filter=Log.DISABLED_DebugProbe", static_cast<char*>(nullptr));
      // Reached only if execl fails. 3 matches neither answer of the probe, so the parent's
      // comparison fails too.
      std::_Exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.on ? 0 : 1) << (c.value ? c.value : "unset");
  }
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock;
  auto m = clock.Now();
  auto w = clock.WallNow();
  EXPECT_EQ(clock.Now(), m);
  // One call moves the steady and the wall reading by the same amount.
  clock.Advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.Now() - m, std::chrono::milliseconds(1500));
  EXPECT_EQ(clock.WallNow() - w, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace glintry
