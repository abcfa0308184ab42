// The tool table's status, set-up and removal in a temporary home with real files, and the hook's
// command line run by a real shell.
#include "agents/agents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support.h"
#include "support/env.h"

namespace glintry::agents {
namespace {

namespace fs = std::filesystem;
using glintry::testing::ScopedEnv;
using glintry::testing::slurp;
using glintry::testing::TempFolder;
using glintry::testing::WriteFile;

// Runs List, SetUp and Remove against real files and compares contents, modes, backups and status
// with expected values written out here. The AgentsTest fixture gives each test a new home and a
// controlled environment, so tools installed on the machine can't change a result; tests reach a
// tool's file through file() and its fresh status through statusOf(). The tests without the
// fixture cover shell quoting, the tilde form of paths, and the finished command line as sh runs
// it. modeOf gives 0 for a path it can't stat, so a missing file fails a mode check.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

size_t count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A home of its own with no tool installed, no tool folder variables and a PATH of one empty folder.
class AgentsTest : public ::testing::Test {
 protected:
  fs::path home() const { return tmp_.path() / "home"; }
  // The space in the program's path is deliberate input: the hook's command line has to quote it,
  // which the set-up test looks for.
  Env env() const { return {.Home = home().string(), .CLI = "/opt/glintry Pro/glintry-pro-cli"}; }
  // at() throws on an id missing from the map, so a mistyped id fails the test instead of yielding
  // the home folder.
  fs::path file(std::string_view id) const { return home() / files.at(std::string(id)); }

  // Calls List anew each time, so the result reflects the files as they are now.
  Status statusOf(std::string_view id) const {
    for (auto& st : List(env())) {
      if (st.ID == id) return st;
    }
    // ADD_FAILURE, because the fatal ASSERT macros return without a value and can't be used in a
    // function that returns one.
    ADD_FAILURE() << "no status for " << id;
    return {};
  }

  // Paths relative to home, written out rather than taken from the tool table, so that a changed
  // path in the table fails the tests.
  inline static const std::map<std::string, std::string> files{
      {"claude", ".claude/settings.json"},
      {"codex", ".codex/config.toml"},
      {"gemini", ".gemini/settings.json"},
      {"cursor", ".cursor/hooks.json"},
      {"opencode", ".config/opencode/plugins/glintry.js"},
      {"aider", ".aider.conf.yml"}};

  // Must stay before `made_` and `path_`: members are initialised in declaration order, and both
  // use this folder's path.
  TempFolder tmp_{"glintry-agents"};
  // The initialiser is there for its side effect of creating both folders before a test body runs.
  bool made_ = fs::create_directories(home()) && fs::create_directories(tmp_.path() / "bin");
  // A value inherited from the developer's shell would move the tool's file out of home(), away
  // from where file() looks.
  ScopedEnv claudeDir_{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv codexHome_{"CODEX_HOME", std::nullopt};
  // Hides an aider that is installed on the machine, which would otherwise count as found.
  ScopedEnv path_{"PATH", (tmp_.path() / "bin").string()};
};

TEST_F(AgentsTest, ListShowsEveryToolInTableOrderBeforeAnySetUp) {
  const auto list = List(env());
  const std::vector<std::pair<std::string, std::string>> want{
      {"claude", "Claude Code"}, {"codex", "Codex CLI"},   {"gemini", "Gemini CLI"},
      {"cursor", "Cursor"},      {"opencode", "OpenCode"}, {"aider", "Aider"}};
  // Fatal, because the loop and the fixed indexes 3 to 5 below would read past the end of a
  // shorter list.
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(list[i].ID, want[i].first);
    EXPECT_EQ(list[i].Name, want[i].second);
    EXPECT_EQ(list[i].File, "~/" + files.at(want[i].first));
    EXPECT_FALSE(list[i].Found);
    EXPECT_FALSE(list[i].SetUp);
    EXPECT_EQ(list[i].Manual, "");
  }
  EXPECT_EQ(list[0].Sends, (std::vector<std::string>{"agent.working", "agent.waiting", "agent.done"}));
  // Index 3 is cursor, which has no waiting event; index 4 is opencode, which has no working
  // event.
  EXPECT_EQ(list[3].Sends, (std::vector<std::string>{"agent.working", "agent.done"}));
  EXPECT_EQ(list[4].Sends, (std::vector<std::string>{"agent.waiting", "agent.done"}));
  EXPECT_EQ(list[5].Sends, std::vector<std::string>{"agent.done"});
  // The status record as the window and the control socket read it; "manual" only when set.
  EXPECT_EQ(
      json::Write(Status{.ID = "codex", .Sends = {"agent.done"}, .Found = true}),
      R"({"id":"codex","name":"","file":"","snippet":"","sends":["agent.done"],"found":true,"setUp":false})");
}

TEST_F(AgentsTest, SetUpWritesTheSnippetAndRemovalUndoesIt) {
  struct Case {
    std::string id;
    std::optional<std::string> afterRemoval;  // none: the file is gone
  };
  // Removal takes out only the hook's part: the JSON files keep an object, cursor's with its
  // version, and aider's file stays but empty. The files of codex and opencode are deleted.
  const Case cases[] = {{"claude", "{}\n"},         {"codex", std::nullopt},
                        {"gemini", "{}\n"},         {"cursor", "{\n  \"version\": 1\n}\n"},
                        {"opencode", std::nullopt}, {"aider", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Taken before the set-up. With no file there yet, the snippet is the whole content that SetUp
    // has to write.
    const std::string snippet = statusOf(c.id).Snippet;
    ASSERT_TRUE(agents::SetUp(env(), c.id));
    EXPECT_EQ(slurp(file(c.id)), snippet);
    EXPECT_EQ(modeOf(file(c.id)), 0644u);
    // Aider's file lies directly in home, a folder made by the fixture, so its parent is compared
    // with itself; the other parents are created by SetUp.
    EXPECT_EQ(modeOf(file(c.id).parent_path()), c.id == "aider" ? modeOf(home()) : 0755u);
    // Nothing existed before, so there was nothing to back up.
    EXPECT_FALSE(fs::exists(file(c.id).string() + ".glintry-backup"));
    EXPECT_NE(snippet.find("'/opt/glintry Pro/glintry-pro-cli' alert -q agent "), std::string::npos);

    const Status st = statusOf(c.id);
    EXPECT_TRUE(st.SetUp);
    EXPECT_TRUE(st.Found) << "a tool set up while not found has its folder now";
    EXPECT_EQ(st.Manual, "");

    ASSERT_TRUE(Remove(env(), c.id));
    // slurp gives an optional, so a deleted file (none) and an emptied one ("") are told apart.
    // Aider's "" therefore also expects a backup in the check below.
    EXPECT_EQ(slurp(file(c.id)), c.afterRemoval);
    // Deleting a file keeps no copy; a rewrite keeps the hooked content beside it.
    const auto backup = slurp(file(c.id).string() + ".glintry-backup");
    EXPECT_EQ(backup, c.afterRemoval ? std::optional(snippet) : std::nullopt);
    EXPECT_FALSE(statusOf(c.id).SetUp);
  }
}

TEST_F(AgentsTest, SetUpAgainLeavesOneHookWithTheCurrentCommandLine) {
  // The first set-up stands for a program that has since moved; the second must replace its hooks,
  // not add to them.
  Env before = env();
  before.CLI = "/old/place/glintry-pro-cli";
  ASSERT_TRUE(agents::SetUp(before, "claude"));
  ASSERT_TRUE(agents::SetUp(env(), "claude"));
  const std::string text = slurp(file("claude")).value_or("");
  EXPECT_EQ(text.find("/old/place"), std::string::npos) << text;
  // Hooks left over from the first set-up would contain the same program name and raise the count
  // to 6.
  EXPECT_EQ(count(text, "glintry-pro-cli"), 3u) << text;  // one hook for each of the three events
  // The backup holds the content just before the latest change.
  EXPECT_NE(slurp(file("claude").string() + ".glintry-backup").value_or("").find("/old/place"),
            std::string::npos);
}

TEST_F(AgentsTest, TheUsersOwnContentStaysAndAnEmptyFileGetsAnEmptyBackup) {
  fs::create_directories(file("claude").parent_path());
  // An existing empty file differs from a missing one: its backup must exist and be empty, where a
  // missing file gets none.
  WriteFile(file("claude"), "");
  ASSERT_TRUE(agents::SetUp(env(), "claude"));
  EXPECT_EQ(slurp(file("claude").string() + ".glintry-backup"), "");

  const std::string users = "notifications: false\nmodel: gpt\n";
  WriteFile(file("aider"), users);
  ASSERT_TRUE(agents::SetUp(env(), "aider"));
  ASSERT_TRUE(Remove(env(), "aider"));
  // Adding and then removing the hook has to give back the user's text byte for byte.
  EXPECT_EQ(slurp(file("aider")), users);
}

// Covers both ways of having no hook: no file at all, and a file with only the user's settings.
// Neither may cause a write, hence no backup either.
TEST_F(AgentsTest, RemovalWithoutTheHookChangesNothing) {
  ASSERT_TRUE(Remove(env(), "claude"));
  EXPECT_FALSE(fs::exists(file("claude"))) << "removal from a missing file makes none";

  fs::create_directories(file("codex").parent_path());
  const std::string users = "model = \"o3\"\n";
  WriteFile(file("codex"), users);
  ASSERT_TRUE(Remove(env(), "codex"));
  EXPECT_EQ(slurp(file("codex")), users);
  EXPECT_FALSE(fs::exists(file("codex").string() + ".glintry-backup"));
}

TEST_F(AgentsTest, UnknownToolIsRefused) {
  for (auto* call : {&agents::SetUp, &agents::Remove}) {
    // "Claude" differs from a known id only in its capital, so this also pins that ids are matched
    // exactly.
    auto done = call(env(), "Claude");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Message(), "glintry doesn't know an agent called Claude");
  }
}

TEST_F(AgentsTest, ARefusalShowsInTheListAndLeavesTheFile) {
  const std::string foreign = "notify = [\"notify-send\", \"done\"]\n";
  fs::create_directories(file("codex").parent_path());
  WriteFile(file("codex"), foreign);
  const std::string why =
      "Codex already runs a notify command; it takes only one, so add glintry's to it by hand.";
  // Read before SetUp is tried: the list has to show the obstacle beforehand, in the same words
  // that SetUp then fails with.
  EXPECT_EQ(statusOf("codex").Manual, why);
  auto done = agents::SetUp(env(), "codex");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(), why);
  EXPECT_EQ(slurp(file("codex")), foreign);
  EXPECT_FALSE(fs::exists(file("codex").string() + ".glintry-backup"));
}

TEST_F(AgentsTest, AFileThatCantBeReadIsReportedNotReplaced) {
  // A folder where the settings file should be can't be read, even by the superuser.
  fs::create_directories(file("gemini"));
  const Status st = statusOf("gemini");
  EXPECT_FALSE(st.SetUp);
  // The status text names the file in its tilde form and then gives the cause with the full path;
  // SetUp's error below is the cause alone.
  EXPECT_EQ(st.Manual, "glintry can't read ~/.gemini/settings.json: read " + file("gemini").string() +
                           ": is a directory");
  auto done = agents::SetUp(env(), "gemini");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Message(), "read " + file("gemini").string() + ": is a directory");
  EXPECT_TRUE(fs::is_directory(file("gemini")));
}

TEST_F(AgentsTest, ToolFolderVariablesMoveTheFileUnlessEmpty) {
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  struct Case {
    const char* variable;
    std::string id;
    std::string value;
    fs::path want;
    std::string display;
  };
  // Each variable is tried with a folder and with an empty value, which must act as if it were
  // unset. A file outside home is displayed by its full path.
  const Case cases[] = {
      {"CLAUDE_CONFIG_DIR", "claude", elsewhere.string(), elsewhere / "settings.json",
       (elsewhere / "settings.json").string()},
      {"CLAUDE_CONFIG_DIR", "claude", "", home() / ".claude/settings.json", "~/.claude/settings.json"},
      {"CODEX_HOME", "codex", elsewhere.string(), elsewhere / "config.toml",
       (elsewhere / "config.toml").string()},
      {"CODEX_HOME", "codex", "", home() / ".codex/config.toml", "~/.codex/config.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // Lasts for one pass of the loop, over the fixture's own setting of the same variable.
    ScopedEnv set(c.variable, c.value);
    // Files from the previous pass would make the tool count as found at the start. `elsewhere`
    // isn't created again, so SetUp has to make it.
    fs::remove_all(elsewhere);
    fs::remove_all(home());
    fs::create_directories(home());
    EXPECT_FALSE(statusOf(c.id).Found);
    EXPECT_EQ(statusOf(c.id).File, c.display);
    ASSERT_TRUE(agents::SetUp(env(), c.id));
    EXPECT_TRUE(fs::exists(c.want));
    EXPECT_TRUE(statusOf(c.id).Found);
  }
}

TEST_F(AgentsTest, AiderIsFoundByItsFileOrOnThePath) {
  EXPECT_FALSE(statusOf("aider").Found);
  const fs::path program = tmp_.path() / "bin" / "aider";
  WriteFile(program, "#!/bin/sh\n");
  EXPECT_FALSE(statusOf("aider").Found) << "a file that can't be run is no program";
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_TRUE(statusOf("aider").Found);
  // Without the program, the last check rests on the settings file alone, even an empty one.
  fs::remove(program);
  WriteFile(file("aider"), "");
  EXPECT_TRUE(statusOf("aider").Found);
}

TEST(AgentQuote, KeepsPlainWordsAndQuotesTheRest) {
  // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: /it's/cli becomes '/it'\''s/cli'. The last case must be quoted or the shell
  // would expand $HOME.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/usr/local/bin/glintry-pro-cli", "/usr/local/bin/glintry-pro-cli"},
      {"C:\\x+y_1.2", "C:\\x+y_1.2"},
      {"/opt/glintry Pro/cli", "'/opt/glintry Pro/cli'"},
      {"/it's/cli", "'/it'\\''s/cli'"},
      {"/caf\xC3\xA9/cli", "'/caf\xC3\xA9/cli'"},
      {"$HOME/cli", "'$HOME/cli'"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << in;
}

TEST(AgentTilde, ShowsPathsInsideHomeBehindATilde) {
  // The trailing slash must not matter. /home/annex shares the letters of /home/ann but isn't
  // inside it, and a path with ".." is left as it is because it may lead out of home.
  const Env env{.Home = "/home/ann/"};
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ann/.claude/settings.json", "~/.claude/settings.json"},
      {"/home/ann", "~"},
      {"/home/annex/x", "/home/annex/x"},
      {"/home/ann/../bob/x", "/home/ann/../bob/x"},
      {"/etc/x", "/etc/x"},
      {"relative/x", "relative/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(env.tilde(in), want) << in;
}

// The hook as a shell runs it: whatever the program's path holds, it reaches the program as one
// word, followed by the alert's arguments.
TEST(AgentCommand, ARealShellRunsTheProgramWithTheStateWord) {
  if (!glintry::testing::found("sh")) GTEST_SKIP() << "no sh";
  TempFolder tmp;
  // Space, quote, dollar and backticks each mean something to a shell, so one missed escape
  // changes or splits the path.
  const fs::path folder = tmp.path() / "glintry Pro's $x `y`";
  fs::create_directories(folder);
  const fs::path cli = folder / "glintry-pro-cli";
  const fs::path out = tmp.path() / "args";
  WriteFile(cli, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out.string() + "'\n");
  fs::permissions(cli, fs::perms::owner_all);
  const Env env{.Home = tmp.path().string(), .CLI = cli.string()};
  auto ran = glintry::testing::run({"sh", "-c", env.command("waiting")});
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(slurp(out), "alert|-q|agent|waiting|");
}

}  // namespace
}  // namespace glintry::agents
