// Reading and rewriting agent settings files in real temporary folders: modes, folders, backups,
// symbolic links and files that are not settings files.
#include "agents/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support.h"

namespace glintry::agents {
namespace {

namespace testing = glintry::testing;

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempFolder;
using testing::WriteFile;

// Sets the process's umask for one test and puts the old one back.
class Umask {
 public:
  // umask returns the mask it replaces, which is what gets saved. The mask belongs to the whole
  // process, so two of these objects must be destroyed in the reverse order of their making.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  // A copy would put the old mask back when it was destroyed, while the original still relied on
  // the new one.
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// lstat doesn't follow a link, so the mode is that of the path itself. The mask 07777 drops the
// file type and keeps the permission, setuid, setgid and sticky bits. A failed call is recorded
// and gives 0, because st starts zeroed.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Hidden files are listed too, so a temporary file left behind shows up as an extra name. Sorting
// is needed because directory order isn't fixed.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SettingsFile, NewFileGetsItsFoldersAndMode) {
  // A fixed mask makes the expected modes independent of the shell that starts the test: 022 turns
  // 0666 into 0644 and 0777 into 0755.
  Umask mask(022);
  TempFolder tmp;
  fs::path file = tmp.path() / ".config" / "opencode" / "plugins" / "glintry.js";
  ASSERT_TRUE(write(file.string(), std::nullopt, "new\n"));
  EXPECT_EQ(slurp(file), "new\n");
  EXPECT_EQ(modeOf(file), 0644);
  // This climbs through plugins, opencode and .config, and stops at the temporary folder, which
  // write didn't make.
  for (fs::path dir = file.parent_path(); dir != tmp.path(); dir = dir.parent_path()) {
    EXPECT_EQ(modeOf(dir), 0755) << dir;
  }
  // No backup of a file that wasn't there, and no temporary file left behind.
  EXPECT_EQ(names(file.parent_path()), std::vector<std::string>{"glintry.js"});
}

TEST(SettingsFile, ExistingFileKeepsItsModeAndLeavesABackup) {
  struct Case {
    mode_t mode;
    std::string old;
  };
  // Mode 0664 shows that the mode is really carried over, since creating a file under the common
  // umask 022 would give 0644. The empty content is a file that exists, unlike std::nullopt, so it
  // gets a backup as well.
  const Case cases[] = {{0600, "{\"model\": \"opus\"}\n"}, {0640, ""}, {0664, "notifications: false\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    TempFolder tmp;
    fs::path file = tmp.path() / "settings.json";
    WriteFile(file, c.old);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);

    // The second argument is the content the caller found earlier, and it is what the backup must
    // hold.
    ASSERT_TRUE(write(file.string(), c.old, "first"));
    EXPECT_EQ(slurp(file), "first");
    EXPECT_EQ(modeOf(file), c.mode);
    fs::path backup = tmp.path() / "settings.json.glintry-backup";
    EXPECT_EQ(slurp(backup), c.old);
    EXPECT_EQ(modeOf(backup), c.mode);

    // The backup always holds the content just before the latest change.
    ASSERT_TRUE(write(file.string(), std::string("first"), "second"));
    EXPECT_EQ(slurp(file), "second");
    EXPECT_EQ(slurp(backup), "first");
    EXPECT_EQ(names(tmp.path()), (std::vector<std::string>{"settings.json", "settings.json.glintry-backup"}));
  }
}

TEST(SettingsFile, ALinkStaysAndItsTargetIsReplaced) {
  TempFolder tmp;
  fs::create_directories(tmp.path() / "dotfiles");
  fs::create_directories(tmp.path() / ".claude");
  fs::path target = tmp.path() / "dotfiles" / "claude.json";
  fs::path link = tmp.path() / ".claude" / "settings.json";
  WriteFile(target, "{}");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // The link's text is relative to .claude, so it has to be resolved from the link's own folder
  // and not from the working directory.
  fs::create_symlink("../dotfiles/claude.json", link);

  ASSERT_TRUE(write(link.string(), std::string("{}"), "{\"hooks\": {}}"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../dotfiles/claude.json");
  EXPECT_EQ(slurp(target), "{\"hooks\": {}}");
  EXPECT_EQ(modeOf(target), 0600);
  EXPECT_EQ(slurp(tmp.path() / "dotfiles" / "claude.json.glintry-backup"), "{}");
  // The backup sits beside the target, so nothing is added to the folder that holds the link.
  EXPECT_EQ(names(tmp.path() / ".claude"), std::vector<std::string>{"settings.json"});
}

TEST(SettingsFile, ALinkWhereTheBackupGoesIsReplacedNotFollowed) {
  TempFolder tmp;
  fs::path file = tmp.path() / "config.toml";
  fs::path elsewhere = tmp.path() / "precious.txt";
  WriteFile(file, "old");
  WriteFile(elsewhere, "precious");
  // If the backup were written through this link, "old" would overwrite the content of
  // precious.txt.
  fs::create_symlink(elsewhere, tmp.path() / "config.toml.glintry-backup");

  ASSERT_TRUE(write(file.string(), std::string("old"), "new"));
  EXPECT_EQ(slurp(elsewhere), "precious");
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "config.toml.glintry-backup"));
  EXPECT_EQ(slurp(tmp.path() / "config.toml.glintry-backup"), "old");
}

TEST(SettingsFile, AFailedWriteKeepsTheOldFile) {
  TempFolder tmp;
  // A name so long that the temporary file's name, longer still, can't be made.
  fs::path file = tmp.path() / std::string(250, 'a');
  WriteFile(file, "old");
  // Passing std::nullopt although the file exists means no backup is tried, so the failure comes
  // from the temporary file, and the listing below holds just the one name.
  auto written = write(file.string(), std::nullopt, "new");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().Message().find("file name too long"), std::string::npos)
      << written.error().Message();
  EXPECT_EQ(slurp(file), "old");
  EXPECT_EQ(names(tmp.path()), std::vector<std::string>{std::string(250, 'a')});

  // A file where a folder should be.
  WriteFile(tmp.path() / "plain", "x");
  written = write((tmp.path() / "plain" / "settings.json").string(), std::nullopt, "new");
  ASSERT_FALSE(written);
  // The message names the folder that couldn't be made, not the settings file below it.
  EXPECT_EQ(written.error().Message(), "mkdir " + (tmp.path() / "plain").string() + ": not a directory");
}

TEST(SettingsFile, WriteRefusesSomethingThatIsNotAFile) {
  TempFolder tmp;
  fs::path dir = tmp.path() / "hooks.json";
  fs::create_directories(dir);
  auto written = write(dir.string(), std::nullopt, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Message(), "write " + dir.string() + ": is a directory");
  // The folder must still be there afterwards: the refusal may not remove or replace it.
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(SettingsFile, ReadRefusesWhatIsNotASettingsFile) {
  TempFolder tmp;
  fs::path missing = tmp.path() / "missing.json";
  fs::path folder = tmp.path() / "folder";
  fs::path fifo = tmp.path() / "fifo";
  fs::path large = tmp.path() / "large.json";
  fs::path limit = tmp.path() / "limit.json";
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  WriteFile(large, "");
  // resize_file extends the empty file with zero bytes, so no large buffer is needed. The limit is
  // 4194304 bytes, 4 * 1024 * 1024, and this file is one byte over it.
  fs::resize_file(large, kMaxSettingsFile + 1);
  WriteFile(limit, "");
  // A file of exactly the limit must still be read in full, which the end of the test checks.
  fs::resize_file(limit, kMaxSettingsFile);

  struct Case {
    fs::path path;
    std::string error;  // empty when the read succeeds
  };
  const Case cases[] = {
      {folder, "read " + folder.string() + ": is a directory"},
      // A pipe would block a plain read for ever.
      {fifo, "read " + fifo.string() + ": not a regular file"},
      {large,
       "read " + large.string() + ": 4194305 bytes is too large for a settings file (at most 4194304)"},
      {tmp.path() / "missing" / "below", ""},
  };
  for (const Case& c : cases) {
    auto got = read(c.path.string());
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      // A missing parent folder counts like a missing file: the read succeeds and holds no
      // content.
      EXPECT_FALSE(got->has_value());
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
  auto none = read(missing.string());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto full = read(limit.string());
  ASSERT_TRUE(full && full->has_value());
  EXPECT_EQ((*full)->size(), kMaxSettingsFile);
}

TEST(SettingsFile, ReadReportsAFileItMayNotOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempFolder tmp;
  fs::path file = tmp.path() / "settings.json";
  WriteFile(file, "{}");
  // Mode 0 keeps even the owner from opening the file. The failure must be reported as an error,
  // not as a missing file, or a caller would take the settings for absent.
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  auto got = read(file.string());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "open " + file.string() + ": permission denied");
}

}  // namespace
}  // namespace glintry::agents
