// The atomic file writer against real folders: the content, the mode, and what a failure leaves.
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

namespace glintry {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Runs `body` in a child process and gives its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) std::_Exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A fresh folder that any user may enter.
class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // Every name in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempFolder folder_{"atomic-file-test"};
  const fs::path& dir_ = folder_.path();
};

TEST_F(AtomicFile, WritesTheContentWithTheExactMode) {
  const fs::path path = dir_ / "history.json";
  for (mode_t mode : {0600, 0644, 0640, 0666}) {
    ASSERT_TRUE(WriteFileAtomic(path, "mode " + std::to_string(mode), mode)) << mode;
    EXPECT_EQ(testing::ReadFile(path), "mode " + std::to_string(mode));
    // The umask does not narrow the mode the caller asked for.
    EXPECT_EQ(modeOf(path), mode);
    EXPECT_EQ(names(), std::vector<std::string>{"history.json"});
  }
  ASSERT_TRUE(WriteFileAtomic(path, "", 0600));
  EXPECT_EQ(testing::ReadFile(path), "");
}

TEST_F(AtomicFile, ReplacesALinkRatherThanWritingThroughIt) {
  const fs::path elsewhere = dir_ / "elsewhere";
  const fs::path path = dir_ / "counts.json";
  testing::WriteFile(elsewhere, "untouched");
  fs::create_symlink(elsewhere, path);
  ASSERT_TRUE(WriteFileAtomic(path, "new", 0600));
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(testing::ReadFile(path), "new");
  EXPECT_EQ(testing::ReadFile(elsewhere), "untouched");
}

TEST_F(AtomicFile, MakesAMissingFolderOnlyWhenAsked) {
  const fs::path path = dir_ / "a" / "b" / "record.json";
  auto refused = WriteFileAtomic(path, "x", 0644);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("open " + (dir_ / "a" / "b" / ".record-").string()))
      << refused.error().Message();
  EXPECT_TRUE(refused.error().Message().ends_with(".json: no such file or directory"))
      << refused.error().Message();
  EXPECT_FALSE(fs::exists(dir_ / "a"));

  ASSERT_TRUE(WriteFileAtomic(path, "x", 0644, 0750));
  EXPECT_EQ(testing::ReadFile(path), "x");
  EXPECT_EQ(modeOf(dir_ / "a"), 0750 & ~currentUmask());
  EXPECT_EQ(modeOf(dir_ / "a" / "b"), 0750 & ~currentUmask());

  // A file where the folder should be.
  testing::WriteFile(dir_ / "plain", "");
  auto notFolder = WriteFileAtomic(dir_ / "plain" / "x.json", "x", 0644, 0755);
  ASSERT_FALSE(notFolder);
  EXPECT_EQ(notFolder.error().Message(), "mkdir " + (dir_ / "plain").string() + ": not a directory");
}

TEST_F(AtomicFile, AWriteKilledMidwayLeavesAPrivateTemporaryThatIsRemovedOnceStale) {
  // A process killed mid-write (here by its file size limit) leaves its temporary file behind:
  // readable by its owner alone, whatever mode the final file gets.
  const fs::path path = dir_ / "settings.json";
  testing::WriteFile(path, "old");
  int status = inChild([&] {
    struct rlimit limit {
      4, 4
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)WriteFileAtomic(path, std::string(100, 'n'), 0644);
    return 0;
  });
  EXPECT_EQ(status, -1) << "the child was killed by SIGXFSZ";
  std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 2u);
  const fs::path temp = dir_ / left[0];
  EXPECT_TRUE(left[0].starts_with(".settings-") && left[0].ends_with(".json")) << left[0];
  EXPECT_EQ(modeOf(temp), 0600u);
  EXPECT_EQ(testing::ReadFile(path), "old");

  // A young one may belong to a write still running; one older than the cut-off goes.
  RemoveStaleTemporaries(path, std::chrono::seconds(60));
  EXPECT_EQ(names().size(), 2u);
  fs::last_write_time(temp, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  testing::WriteFile(dir_ / ".settings-notdigits.json", "theirs");
  fs::last_write_time(dir_ / ".settings-notdigits.json",
                      fs::file_time_type::clock::now() - std::chrono::minutes(2));
  RemoveStaleTemporaries(path, std::chrono::seconds(60));
  EXPECT_EQ(names(), (std::vector<std::string>{".settings-notdigits.json", "settings.json"}));
}

TEST_F(AtomicFile, AFailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
  const fs::path path = dir_ / "settings.json";
  struct Case {
    const char* what;
    std::function<void()> prepare;  // in the test process
    std::function<void()> child;    // in the child, before the write
    std::string wantStart;          // the message starts with this ...
    std::string wantEnd;            // ... and ends with this
  };
  const std::string temp = (dir_ / ".settings-").string();
  const Case cases[] = {
      {"the final name is a folder that is not empty, so the rename fails after the write",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
         testing::WriteFile(path / "old", "old");
       },
       [] {}, "rename " + temp, ".json " + path.string() + ": is a directory"},
      {"the files of the process may not grow past a few bytes, so the write fails",
       [&] { testing::WriteFile(path, "old"); },
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         struct rlimit limit {
           4, 4
         };
         ::setrlimit(RLIMIT_FSIZE, &limit);
       },
       "write " + temp, ".json: file too large"},
      {"the folder is read-only, so no temporary file can be made",
       [&] {
         testing::WriteFile(path, "old");
         fs::permissions(dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       [] {
         // The superuser writes anywhere: act as an ordinary user.
         if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
       },
       "open " + temp, ".json: permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const std::vector<std::string> before = names();
    int status = inChild([&] {
      c.child();
      auto st = WriteFileAtomic(path, std::string(100, 'n'), 0644);
      if (st) return 1;
      const std::string& msg = st.error().Message();
      return msg.starts_with(c.wantStart) && msg.ends_with(c.wantEnd) ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: the write succeeded; 2: another message; 3: could not drop root";
    EXPECT_EQ(names(), before);
    if (fs::is_directory(path)) {
      EXPECT_EQ(testing::ReadFile(path / "old"), "old");
      fs::remove_all(path);
    } else {
      EXPECT_EQ(testing::ReadFile(path), "old");
    }
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace
}  // namespace glintry
