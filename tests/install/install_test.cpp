// The command-line link in a temporary prefix and home: its state, installing over what is stale,
// never over what isn't ours, and removal.
#include "install/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/env.h"
#include "support/files.h"

namespace glintry::install {
namespace {

namespace fs = std::filesystem;
using glintry::testing::TempFolder;
using glintry::testing::WriteFile;

// PATH for one test; no value unsets it.
struct PathEnv : glintry::testing::ScopedEnv {
  explicit PathEnv(const std::optional<std::string>& value) : ScopedEnv("PATH", value) {}
};

// Returns the text stored in the link without following it, so a link whose target is gone still
// gives its value. A missing path or a plain file makes read_symlink fail and gives no value.
std::optional<std::string> target(const fs::path& link) {
  std::error_code ec;
  auto t = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return t.string();
}

// Lays out a small machine inside a temporary folder: a home, a package folder, a system folder
// and the program to link to. The user's .local/bin is left out on purpose, so that tests can see
// Install make it.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    fs::create_directories(home_);
    fs::create_directories(folders_.package);
    fs::create_directories(folders_.system);
    fs::create_directories(fs::path(cli_).parent_path());
    // The program must exist, as Install looks for it first and fails when it's missing.
    WriteFile(cli_, "#!/bin/sh\n");
  }

  std::string link(const std::string& folder) const { return (fs::path(folder) / "glintry-pro").string(); }
  std::string user() const { return (fs::path(home_) / ".local/bin").string(); }

  // Members are set up in the order written, so the folder must come first: the paths below are
  // built from it, and path_ in turn needs folders_.
  TempFolder tmp_{"glintry-install"};
  std::string home_ = (tmp_.path() / "home").string();
  Folders folders_{(tmp_.path() / "usr/bin").string(), (tmp_.path() / "usr/local/bin").string()};
  std::string cli_ = (tmp_.path() / "glintry Pro/glintry-pro-cli").string();
  // PATH holds the temporary system folder and the real /usr/bin, but neither the temporary
  // package folder nor the user's. That is why OnPath is expected true only for the system folder.
  PathEnv path_{folders_.system + ":/usr/bin"};
};

TEST_F(InstallTest, InstallsInTheSystemFolderOnceAndRemoves) {
  // Before anything is installed, Dir already names the folder where the link would go.
  EXPECT_EQ(Check(home_, cli_, folders_), (Status{.Dir = folders_.system, .OnPath = true}));
  auto done = Install(home_, cli_, folders_);
  ASSERT_TRUE(done) << done.error().Message();
  const Status installed{.Installed = true, .Dir = folders_.system, .OnPath = true};
  EXPECT_EQ(*done, installed);
  EXPECT_EQ(target(link(folders_.system)), cli_) << "the stored target is the program's path unchanged";
  EXPECT_EQ(json::Write(*done), R"({"installed":true,"dir":")" + folders_.system + R"(","onPath":true})");
  // No temporary name or probe file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders_.system), fs::directory_iterator()), 1);

  // lstat describes the link itself, not the program behind it. An unchanged inode shows that the
  // second Install did not make the link again.
  struct stat before {};
  ASSERT_EQ(::lstat(link(folders_.system).c_str(), &before), 0);
  EXPECT_EQ(Install(home_, cli_, folders_), installed);
  struct stat after {};
  ASSERT_EQ(::lstat(link(folders_.system).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an installed link is left as it is";

  ASSERT_TRUE(Remove(home_, cli_, folders_));
  // symlink_status doesn't follow the link. Plain exists would also be false for a link left
  // behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link(folders_.system))));
  EXPECT_FALSE(Check(home_, cli_, folders_).Installed);
}

TEST_F(InstallTest, FallsBackToTheUsersFolderWhichItMakes) {
  // The folder is still empty, so a simple remove works. Install doesn't make a missing system
  // folder; it turns to the user's folder instead.
  fs::remove(folders_.system);
  EXPECT_EQ(Check(home_, cli_, folders_), (Status{.Dir = user(), .OnPath = false}));
  auto done = Install(home_, cli_, folders_);
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(*done, (Status{.Installed = true, .Dir = user(), .OnPath = false}))
      << "onPath tells the user to add the folder";
  EXPECT_EQ(target(link(user())), cli_);
  struct stat st {};
  ASSERT_EQ(::stat(user().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: writable by the owner, readable
  // and searchable by others.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // Replaces the fixture's PATH for the rest of this test. The slash at the end must not keep the
  // entry from matching the folder.
  PathEnv withUser(user() + "/");
  EXPECT_TRUE(Check(home_, cli_, folders_).OnPath);
}

TEST_F(InstallTest, ReplacesStaleLinksOnly) {
  struct Case {
    std::string name;
    std::optional<std::string> linkTo;  // none: a plain file
    bool replaced;
  };
  const std::string otherProgram = (tmp_.path() / "other").string();
  // This file must exist, or the links to it would count as stale. The relative case climbs three
  // levels from usr/local/bin to the temporary folder, where "other" lies, so it is found only if
  // the target is resolved from the link's own folder.
  WriteFile(otherProgram, "x");
  const Case cases[] = {
      {"an older copy of the application", "/Applications/Old/glintry-pro-cli", true},
      {"a link whose target is gone", (tmp_.path() / "gone").string(), true},
      {"a relative link whose target is gone", "gone", true},
      {"a link to some other program", otherProgram, false},
      {"a relative link to some other program", "../../../other", false},
      {"a plain file", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string at = link(folders_.system);
    // Clears what the case before left; for a link this removes the link and not its target.
    fs::remove(at);
    c.linkTo ? fs::create_symlink(*c.linkTo, at) : WriteFile(at, "mine");
    auto done = Install(home_, cli_, folders_);
    if (c.replaced) {
      ASSERT_TRUE(done) << done.error().Message();
      EXPECT_EQ(target(at), cli_);
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), at + " is already there and isn't glintry Pro's");
    // Covers both kinds at once: a foreign link must keep its text, and for the plain file both
    // sides have no value.
    EXPECT_EQ(target(at), c.linkTo);
    if (!c.linkTo) {
      EXPECT_EQ(glintry::testing::ReadFile(at), "mine");
    }
    // Finding something foreign is no error for Remove: it succeeds and leaves it alone.
    ASSERT_TRUE(Remove(home_, cli_, folders_));
    EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << "removal leaves what isn't ours";
  }
}

TEST_F(InstallTest, APackagedLinkIsReportedAndNeverChanged) {
  // The package's link may name the program by its full path or, as the Debian package does, by a
  // path relative to the link's folder.
  const std::string relative = fs::relative(cli_, folders_.package).string();
  for (const std::string& to : {cli_, relative}) {
    SCOPED_TRACE(to);
    fs::remove(link(folders_.package));
    fs::create_symlink(to, link(folders_.package));
    const Status packaged{.Installed = true, .Packaged = true, .Dir = folders_.package, .OnPath = false};
    EXPECT_EQ(Check(home_, cli_, folders_), packaged);
    // Install succeeds without doing anything, since the packaged link already serves; the next
    // check makes sure no second link appeared in the system folder.
    EXPECT_EQ(Install(home_, cli_, folders_), packaged);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link(folders_.system))));
    ASSERT_TRUE(Remove(home_, cli_, folders_));
    EXPECT_EQ(target(link(folders_.package)), to);
    EXPECT_EQ(Check(home_, cli_, folders_), packaged);
  }
}

TEST_F(InstallTest, RemovalClearsOurLinksInBothFolders) {
  fs::create_directories(user());
  // The links are made by hand because a single Install fills only one folder. Remove must go on
  // to the second after clearing the first.
  fs::create_symlink(cli_, link(folders_.system));
  fs::create_symlink(cli_, link(user()));
  ASSERT_TRUE(Remove(home_, cli_, folders_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link(folders_.system))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link(user()))));
}

TEST_F(InstallTest, FailuresLeaveNothingBehind) {
  const std::string missing = (tmp_.path() / "nowhere/glintry-pro-cli").string();
  auto done = Install(home_, missing, folders_);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(),
            "the command-line program isn't beside the app: stat " + missing + ": no such file or directory");

  // Without a known path the link would lead to a file of that name in the link's own folder.
  done = Install(home_, "glintry-pro-cli", folders_);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(), "the command-line program isn't beside the app: its path is unknown");

  // A file where the user's folder must go.
  fs::remove(folders_.system);
  // An empty file named .local stops .local/bin from being made, and with the system folder gone
  // there is nowhere left to install.
  WriteFile(fs::path(home_) / ".local", "");
  done = Install(home_, cli_, folders_);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().Message().find(".local"), std::string::npos) << done.error().Message();
  // The failure must not be got round by making the system folder.
  EXPECT_FALSE(fs::exists(folders_.system));
}

TEST(InstallOnPath, MatchesCleanedFoldersWithoutLetterCase) {
  struct Case {
    std::optional<std::string> path;
    std::string folder;
    bool want;
  };
  const Case cases[] = {
      {"/usr/bin:/usr/local/bin", "/usr/local/bin", true},
      {"/usr/local/bin/", "/usr/local/bin", true},
      {"/USR/Local/Bin", "/usr/local/bin", true},
      {"/usr//local/./bin", "/usr/local/bin/", true},
      {"/usr/local/bin/x/..", "/usr/local/bin", true},
      {"/usr/local/binx:/usr/local", "/usr/local/bin", false},
      {"", "/usr/local/bin", false},
      {std::nullopt, "/usr/local/bin", false},
  };
  // Entries are compared whole after cleaning, so /usr/local/bin/x/.. matches while
  // /usr/local/binx does not. An unset PATH gives the same answer as an empty one. Each pass sets
  // its own PATH, which onPath reads when called.
  for (const auto& c : cases) {
    PathEnv env(c.path);
    EXPECT_EQ(onPath(c.folder), c.want) << c.path.value_or("(unset)") << " " << c.folder;
  }
}

}  // namespace
}  // namespace glintry::install
