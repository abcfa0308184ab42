// The service's own files at start-up: a file it can't use is kept aside before anything replaces
// it, a file that must not be read (a pipe, a link to a device, one far too large) is moved aside
// unread, and temporary files of killed saves are removed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/json.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

// The names in `dir` that start with `prefix`.
std::vector<fs::path> startingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

size_t linesWith(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST_F(ServiceTest, ASettingsFileThatMustNotBeReadIsMovedAsideUnread) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string error;  // the end of the loading error
    fs::file_type kept;
  };
  const Case cases[] = {
      {"a pipe with no writer, which would hang the start",
       [&] { ASSERT_EQ(::mkfifo(settingsFile().c_str(), 0600), 0); }, ": not a regular file",
       fs::file_type::fifo},
      {"a link to an endless device, which would fill the memory",
       [&] { fs::create_symlink("/dev/zero", settingsFile()); }, ": not a regular file",
       fs::file_type::symlink},
      {"a plain file far larger than any settings",
       [&] {
         writeFile(settingsFile(), "{");
         fs::resize_file(settingsFile(), settings::kMaxFileSize + 1);
       },
       ": larger than 8 MiB", fs::file_type::regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder());
    fs::create_directories(folder());
    c.make();
    relog();

    App& a = start();
    EXPECT_EQ(a.Settings().Plays, "music");
    auto lines = lines_->All();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("read " + settingsFile().string() + c.error + "; using defaults"),
              std::string::npos)
        << lines[0];
    auto kept = startingWith(folder(), "settings.json.broken-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(lines[1].find("kept the settings file as it was in " + kept[0].string()), std::string::npos)
        << lines[1];
    EXPECT_EQ(fs::symlink_status(kept[0]).type(), c.kept);
    EXPECT_FALSE(fs::exists(fs::symlink_status(settingsFile())));

    // The next save writes a plain file of its own.
    settings::Settings s = a.Defaults();
    s.Theme = "dark";
    ASSERT_TRUE(a.Save(s));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settingsFile())));
    EXPECT_EQ(fs::symlink_status(kept[0]).type(), c.kept);
    app_.reset();
  }
}

TEST_F(ServiceTest, AnUnreadableHistoryOrTypingFileIsKeptAsideOnceBeforeTheNextSave) {
  struct Case {
    std::string file;
    std::string what;  // as the log names it
    std::function<void(const fs::path&)> make;
    std::optional<std::string> content;  // the kept copy's; none when moved aside unread
  };
  const Case cases[] = {
      {"history.json", "alert history", [](const fs::path& p) { writeFile(p, "[not a history"); },
       "[not a history"},
      {"history.json", "alert history", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       std::nullopt},
      {"typing.json", "typing counts file", [](const fs::path& p) { writeFile(p, "{\"day\": 7"); }, "{\"day\": 7"},
      {"typing.json", "typing counts file", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + (c.content ? *c.content : "unread"));
    fs::remove_all(folder());
    fs::create_directories(folder());
    const fs::path path = folder() / c.file;
    c.make(path);
    relog();

    App& a = start();
    EXPECT_TRUE(a.Recent().empty());
    auto kept = startingWith(folder(), c.file + ".broken-");
    ASSERT_EQ(kept.size(), 1u);
    if (c.content) {
      EXPECT_EQ(ReadFile(kept[0]), *c.content);
      EXPECT_EQ(modeOf(kept[0]), 0600u);
    } else {
      EXPECT_NE(fs::symlink_status(kept[0]).type(), fs::file_type::regular);
    }
    // The next alert saves the history over a broken one; the kept file stays.
    a.alerted(event("system", "cpu.high"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(historyFile())));
    EXPECT_EQ(startingWith(folder(), c.file + ".broken-"), kept);
    if (c.content) {
      EXPECT_EQ(ReadFile(kept[0]), *c.content);
    }
    EXPECT_EQ(linesWith(lines_->All(), "kept the " + c.what + " as it was in " + kept[0].string()), 1u);
    app_.reset();
  }
}

TEST_F(ServiceTest, StartRemovesTheTemporaryFilesOfKilledSaves) {
  fs::create_directories(folder());
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  // Left by saves killed before their rename: one for each file replaced in the settings folder.
  const std::vector<std::string> stale = {".settings-123.json", ".history-4567.json", ".typing-89.json",
                                          ".market-1.json",     ".hooks-22.json",     ".market-token-31"};
  // A save that may still be running, and names that are not ours.
  const std::vector<std::string> kept = {".history-999.json", ".history-notours.json", ".other-12.json",
                                         "history-12.json"};
  for (const auto& n : stale) {
    writeFile(folder() / n, "{}");
    ::chmod((folder() / n).c_str(), 0644);
    fs::last_write_time(folder() / n, old);
  }
  for (const auto& n : kept) {
    writeFile(folder() / n, "{}");
    if (n != ".history-999.json") fs::last_write_time(folder() / n, old);
  }
  start();
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(folder() / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(folder() / n)) << n;
}

}  // namespace
}  // namespace glintry::app::testing
