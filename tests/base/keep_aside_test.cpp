// Keeping an unusable file aside: a plain file is copied and left in place, anything that must not
// be read is renamed unread, and an earlier kept file is never replaced.
#include "base/keep_aside.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"

namespace glintry {
namespace {

namespace fs = std::filesystem;

// Exercises KeepAside on real files, pipes and links inside a temporary folder. Each call gets a
// path, this size limit in bytes and a time, and returns the name under which the file was kept.
// The tests then look at both names to tell a copy from a rename. The time is passed in, so a test
// can make several calls fall in the same second.
constexpr size_t kCap = 1024;

// Every name in the folder that starts with `prefix`, sorted.
std::vector<std::string> namesStarting(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  // A directory is listed in no particular order, so sorting keeps the result the same from run to
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KeepAside, CopiesAPlainFileAndRenamesWhatMustNotBeRead) {
  testing::TempFolder dir("keep-aside-test");
  const fs::path path = dir / "hooks.json";
  struct Case {
    const char* what;
    // Run inside the loop once the folder has been emptied, since all cases create their file
    // under the same path.
    std::function<void()> make;
    bool copied;             // else renamed
    fs::file_type keptType;  // what the kept name holds
  };
  const Case cases[] = {
      {"a plain file within the limit", [&] { testing::WriteFile(path, "[{\"id\": "); }, true,
       fs::file_type::regular},
      {"a plain file exactly at the limit", [&] { testing::WriteFile(path, std::string(kCap, 'x')); }, true,
       fs::file_type::regular},
      {"a plain file over the limit", [&] { testing::WriteFile(path, std::string(kCap + 1, 'x')); }, false,
       fs::file_type::regular},
      {"a pipe with no writer, which would hang a blocking open",
       [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, fs::file_type::fifo},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", path); }, false,
       fs::file_type::symlink},
      {"a link to a plain file, which is not followed",
       [&] {
         testing::WriteFile(dir / "elsewhere", "theirs");
         fs::create_symlink(dir / "elsewhere", path);
       },
       false, fs::file_type::symlink},
  };
  const auto now = std::chrono::system_clock::now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a link deletes the link itself and leaves its target alone, so /dev/zero is not
    // touched.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    c.make();
    // Only a plain file is read here, judged without following links: reading the pipe would wait
    // for a writer, and /dev/zero has no end.
    const std::string before = fs::is_regular_file(fs::symlink_status(path)) ? testing::ReadFile(path) : "";

    auto kept = KeepAside(path, kCap, now);
    ASSERT_TRUE(kept) << kept.error().Message();
    EXPECT_TRUE(kept->starts_with(path.string() + ".broken-")) << *kept;
    EXPECT_EQ(namesStarting(dir.path(), "hooks.json.broken-").size(), 1u);
    EXPECT_EQ(fs::symlink_status(*kept).type(), c.keptType);
    if (c.copied) {
      EXPECT_EQ(testing::ReadFile(*kept), before);
      EXPECT_EQ(fs::status(*kept).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(testing::ReadFile(path), before) << "a copied file stays where it was";
    } else {
      // Asks about the name itself. A plain exists(path) would follow a link and report on its
      // target instead.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "a renamed file is gone from its name";
      if (c.keptType == fs::file_type::regular) {
        EXPECT_EQ(testing::ReadFile(*kept), before);
      }
    }
    if (fs::exists(dir / "elsewhere")) {
      EXPECT_EQ(testing::ReadFile(dir / "elsewhere"), "theirs");
    }
  }
}

TEST(KeepAside, AnEarlierKeptFileOfTheSameSecondIsNeverReplaced) {
  testing::TempFolder dir("keep-aside-test");
  const fs::path path = dir / "history.json";
  // One time for all three calls, so they want the same name and must fall back to the suffixes -2
  // and -3.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> kept;
  // Copied, renamed, copied: each under a name of its own.
  testing::WriteFile(path, "one");
  kept.push_back(KeepAside(path, kCap, now).value());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The copied file is still at path, so it is removed before the pipe takes its place.
  fs::remove(path);
  fs::rename(dir / "fifo", path);
  kept.push_back(KeepAside(path, kCap, now).value());
  // The pipe was renamed away by the call above, so this creates a new plain file.
  testing::WriteFile(path, "three");
  kept.push_back(KeepAside(path, kCap, now).value());

  EXPECT_EQ(kept[1], kept[0] + "-2");
  EXPECT_EQ(kept[2], kept[0] + "-3");
  EXPECT_EQ(testing::ReadFile(kept[0]), "one");
  EXPECT_TRUE(fs::is_fifo(kept[1]));
  EXPECT_EQ(testing::ReadFile(kept[2]), "three");
}

TEST(KeepAside, NothingToKeepIsAnError) {
  testing::TempFolder dir("keep-aside-test");
  auto kept = KeepAside(dir / "missing.json", kCap, std::chrono::system_clock::now());
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().Code(), ENOENT);
  // A failed call must not leave an empty kept file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace glintry
