// The agent settings file editors on fixtures that show how users write their files: golden results
// of set-up and removal, refusals, and the JSON reader and writer's keeping of what was written.
#include "agents/editors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support.h"
#include "tools.h"

namespace glintry::agents {
namespace {

namespace testing = glintry::testing;

using testing::allTools;
using testing::hookCommand;
using testing::slurp;
using testing::Tool;

// The path is relative, so the tests must run from the folder that holds testdata. Each tool has a
// subfolder under its name. A case there is an .in file with its golden .set beside it, and either
// a .removed file or a .deleted marker for the result of removal.
const std::filesystem::path kTestdata = "testdata";

// The set puts the paths in order, because a directory iterator promises none and the traces
// should come out the same on each run. A missing folder throws; one without .in files gives an
// empty list, which the caller must check.
std::vector<std::filesystem::path> inputs(const std::string& tool) {
  std::set<std::filesystem::path> sorted;
  for (const auto& e : std::filesystem::directory_iterator(kTestdata / tool)) {
    if (e.path().extension() == ".in") sorted.insert(e.path());
  }
  return {sorted.begin(), sorted.end()};
}

// The path is taken by value, so replace_extension changes a copy: "testdata/codex/a.in" with
// ".set" gives "testdata/codex/a.set" and the caller's path stays as it was.
std::filesystem::path sibling(std::filesystem::path in, std::string_view ext) {
  return in.replace_extension(ext);
}

TEST(Editors, FixturesGiveTheirGoldenFiles) {
  for (const Tool& tool : allTools()) {
    auto cases = inputs(tool.name);
    // Without this, a tool whose folder holds no .in file would pass with nothing checked.
    ASSERT_FALSE(cases.empty()) << tool.name;
    for (const auto& in : cases) {
      SCOPED_TRACE(in.string());
      std::string before = *slurp(in);
      auto set = tool.set(before);
      ASSERT_TRUE(set) << set.error().Message();
      EXPECT_EQ(*set, *slurp(sibling(in, ".set")));
      EXPECT_TRUE(tool.has(*set));
      // Set-up run again leaves one hook, with the current command line.
      auto again = tool.set(*set);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *set);

      // The result has two layers: the outer one tells whether removal worked, the inner one is
      // the text to keep, or empty when nothing is left and the file should go.
      auto removed = tool.unset(*set);
      ASSERT_TRUE(removed) << removed.error().Message();
      // Which golden file exists decides the expected outcome. The content of .deleted is never
      // read, only its presence counts.
      if (auto want = slurp(sibling(in, ".removed"))) {
        ASSERT_TRUE(removed->has_value()) << "the file was to stay";
        EXPECT_EQ(**removed, *want);
        EXPECT_FALSE(tool.has(**removed));
      } else {
        // A fixture with neither file fails here, so a forgotten golden file isn't taken for an
        // expected deletion.
        ASSERT_TRUE(std::filesystem::exists(sibling(in, ".deleted"))) << "no .removed or .deleted";
        EXPECT_FALSE(removed->has_value()) << "the file was to be deleted";
      }
    }
  }
}

TEST(Editors, RemovalGivesBackTheUsersOwnLines) {
  // Files that never held the hook, as the user wrote them: set-up and removal give them back.
  struct Case {
    std::string tool;
    std::string content;
  };
  // The Codex rows hold a notify that is commented out or inside a table; neither is a top-level
  // key, so set-up must not refuse them. The Aider rows have a notifications line that set-up has
  // to override, yet it must return byte for byte, with its three spaces, its "\r\n" or the byte
  // order mark before it.
  const Case cases[] = {
      {"codex", "model = \"o3\"\n# notify = [\"commented\"]\n\n[tui]\nnotify = [\"in\", \"table\"]\n"},
      {"codex", "model = \"o3\"\r\n[history]\r\npersistence = \"none\"\r\n"},
      {"aider", "notifications: false\nmodel: sonnet\n"},
      {"aider", "notifications:   true\r\ncache-prompts: true\r\n"},
      {"aider", "\xEF\xBB\xBF# comment\nnotifications: false\n"},
      {"aider", "  notifications-command: indented, so not a key of the top level\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    for (const Tool& tool : allTools()) {
      // The tool's name must match one in allTools() exactly, since a row that matches none would
      // check nothing.
      if (tool.name != c.tool) continue;
      auto set = tool.set(c.content);
      ASSERT_TRUE(set) << set.error().Message();
      auto removed = tool.unset(*set);
      // Both layers must hold a value: the user's own lines remain, so removal may not ask for the
      // file to be deleted.
      ASSERT_TRUE(removed && removed->has_value());
      EXPECT_EQ(**removed, c.content);
    }
  }
}

TEST(Editors, RefuseWhatTheyCannotEditSafely) {
  struct Case {
    std::string tool;
    std::string content;
    std::string message;
  };
  const std::string unreadable = "its settings file isn't JSON glintry can read";
  const Case cases[] = {
      {"claude", "[]", unreadable},
      {"claude", "\"text\"", unreadable},
      {"claude", "\xEF\xBB\xBF{}", unreadable},
      {"gemini", "{\n  // a comment the tool allows\n  \"theme\": \"x\"\n}", unreadable},
      {"gemini", "{\"a\": 1,}", unreadable},
      {"cursor", "{} trailing", unreadable},
      {"cursor", "{\"a\": \"\xFF\"}", unreadable},
      {"claude", "{\"a\": \"\\ud800\"}", unreadable},
      {"claude", "{\"a\": 01}", unreadable},
      {"claude", "{\"a\": \"tab\there\"}", unreadable},
      {"claude", "{\"a\": " + std::string(2000, '[') + std::string(2000, ']') + "}", unreadable},
      {"claude", "{\"hooks\": \"none\"}", "its \"hooks\" isn't an object"},
      {"gemini", "{\"hooks\": []}", "its \"hooks\" isn't an object"},
      {"claude", "{\"hooks\": {\"Stop\": {\"command\": \"x\"}}}", "its Stop hooks aren't a list"},
      {"cursor", "{\"hooks\": {\"stop\": 3}}", "its stop hooks aren't a list"},
      {"codex", "notify = [\"notify-send\", \"done\"]\n",
       "Codex already runs a notify command; it takes only one, so add glintry's to it by hand."},
      {"codex", "model = \"o3\"\n\t notify=[\"say\"]\n[tui]\n",
       "Codex already runs a notify command; it takes only one, so add glintry's to it by hand."},
      {"aider", "model: sonnet\nnotifications-command: say done\n",
       "Aider already runs a notifications command; it takes only one, so add glintry's to it by hand."},
  };
  for (const Case& c : cases) {
    // The deeply nested row is over 4000 characters long, so the trace shows just its start.
    SCOPED_TRACE(c.content.substr(0, 80));
    for (const Tool& tool : allTools()) {
      if (tool.name != c.tool) continue;
      auto set = tool.set(c.content);
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().Message(), c.message);
      EXPECT_TRUE(set.error().Is(errManual));
      // The has check reports no error: content it can't parse, or whose hooks have the wrong
      // shape, simply counts as having no hook.
      EXPECT_FALSE(tool.has(c.content));
    }
  }
}

TEST(JsonHooks, RemovalOfWhatIsNotThere) {
  struct Case {
    std::string content;
    std::optional<std::string> want;  // none when removal fails
    std::string error;
  };
  // Whether the text is written anew depends on "hooks" being an object. When it is missing or
  // null, the input is returned untouched, so 1.0 and the odd spacing survive. In the last row it
  // is an object, so the file comes back in the writer's layout although no hook was taken out.
  const Case cases[] = {
      // No hooks at all: the bytes come back as they are, not re-written.
      {"{ \"model\" : 1.0 }", "{ \"model\" : 1.0 }", ""},
      {"{\"hooks\": null}", "{\"hooks\": null}", ""},
      {"", "", ""},
      {"{\"hooks\": \"none\"}", std::nullopt, "its \"hooks\" isn't an object"},
      {"[1]", std::nullopt, "isn't JSON glintry can read"},
      // Other events and values that are not lists are left alone.
      {"{\"hooks\": {\"Stop\": \"x\", \"PreToolUse\": []}}",
       "{\n  \"hooks\": {\n    \"Stop\": \"x\",\n    \"PreToolUse\": []\n  }\n}\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto got = claudeHooks().unset(c.content);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      // Set-up marks the same wrong shape as errManual, but removal does not, so callers can't
      // rely on that mark for both.
      EXPECT_FALSE(got.error().Is(errManual));
    }
  }
  EXPECT_TRUE(claudeHooks().unset("{").error().Is(errUnreadable));
}

TEST(JsonHooks, HasLooksOneLevelDeep) {
  struct Case {
    std::string content;
    bool want;
  };
  // A command counts when it is a string in an entry of an event set-up uses, or in that entry's
  // own "hooks" list; the third row nests one list further and is missed. The program may have a
  // folder before it and arguments after it, but "glintry-pro" alone is not enough.
  const Case cases[] = {
      {R"({"hooks": {"Stop": [{"command": "x/glintry-pro-cli"}]}})", true},
      {R"({"hooks": {"Stop": [{"hooks": [{"command": "glintry-pro-cli alert"}]}]}})", true},
      {R"({"hooks": {"Stop": [{"hooks": [{"hooks": [{"command": "glintry-pro-cli"}]}]}]}})", false},
      {R"({"hooks": {"PreToolUse": [{"command": "glintry-pro-cli"}]}})", false},
      {R"({"hooks": {"Stop": [{"command": ["glintry-pro-cli"]}]}})", false},
      {R"({"hooks": {"Stop": [{"command": "glintry-pro"}]}})", false},
      {R"({"hooks": [{"command": "glintry-pro-cli"}]})", false},
      {R"({"Stop": [{"command": "glintry-pro-cli"}]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(claudeHooks().has(c.content), c.want) << c.content;
}

TEST(JsonFile, KeepsWhatWasWrittenAndWritesNormalForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "{}\n"},
      {" \r\n\t", "{}\n"},
      {"{}", "{}\n"},
      {R"({"a": [], "b": {}, "c": [{}]})", "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    {}\n  ]\n}\n"},
      {R"({"n": [0, -0, 1.50, 1e2, 1E+2, -2.5e-3, 100000000000000000000000]})",
       "{\n  \"n\": [\n    0,\n    -0,\n    1.50,\n    1e2,\n    1E+2,\n    -2.5e-3,\n    "
       "100000000000000000000000\n  ]\n}\n"},
      {R"({"b": 1, "a": 2, "b": 3})", "{\n  \"b\": 3,\n  \"a\": 2\n}\n"},
      {R"({"s": "caf\u00e9 \/ \ud83d\ude00 <&> \u0001\b\f\n\r\t\"\\ \u2028"})",
       "{\n  \"s\": \"café / 😀 <&> \\u0001\\b\\f\\n\\r\\t\\\"\\\\ \\u2028\"\n}\n"},
      {"{\"t\": true, \"f\": false, \"z\": null}", "{\n  \"t\": true,\n  \"f\": false,\n  \"z\": null\n}\n"},
      // A stray closing bracket after the object ends the read.
      {"{\"a\": 1}\n}", "{\n  \"a\": 1\n}\n"},
      {"{\"a\": 1} ]", "{\n  \"a\": 1\n}\n"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.in);
    ASSERT_TRUE(v) << c.in;
    EXPECT_EQ(format(*v), c.out) << c.in;
  }
}

TEST(Lines, SplitAsWritten) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // A newline ends a line and doesn't start another, so "a\n\n" gives "a" and "", not three
  // entries. The "\r" stays on its line, which lets an editor join the lines again without
  // changing Windows line ends.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"a\nb", {"a", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.in), c.want) << c.in;
}

TEST(Lines, OwnLinesAreKnownAfterAnEditorChangedTheLineEnds) {
  // The user's editor turned the whole file to Windows line ends after set-up.
  std::string set = *aiderSet("notifications: false\nmodel: x\n", hookCommand);
  std::string crlf;
  for (char c : set) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(aiderHas(crlf));
  // The added lines now end in "\r", so they must be recognised without comparing whole lines
  // exactly. The user's lines keep the new line ends.
  EXPECT_EQ(aiderUnset(crlf), "notifications: false\r\nmodel: x\r\n");
  // Set-up again doesn't take its own earlier line for the user's.
  auto again = aiderSet(crlf, hookCommand);
  // If the earlier line were taken for the user's, this would fail as it does for any
  // notifications-command already there.
  ASSERT_TRUE(again);
  EXPECT_EQ(aiderUnset(*again), "notifications: false\r\nmodel: x\r\n");
}

TEST(Lines, CodexLooksOnlyAtTheTopPart) {
  std::string inTable = "[tui]\nnotify = [\"sh\", \"-c\", \"glintry-pro-cli alert -q agent done\"]\n";
  EXPECT_FALSE(codexHas(inTable));
  EXPECT_EQ(codexUnset(inTable), inTable);
  // The new line has to go above [tui], because a TOML key written after a table header belongs to
  // that table.
  EXPECT_EQ(*codexSet(inTable, hookCommand), codexLine(hookCommand) + "\n" + inTable);
  EXPECT_EQ(codexTop(lines("a = 1\n  [t]\n")), 1u);
}

TEST(Snippets, EqualWhatSetUpWritesIntoAMissingFile) {
  EXPECT_EQ(codexLine(hookCommand),
            R"(notify = ["sh", "-c", "'/opt/glintry Pro/glintry-pro-cli' alert -q agent done"])");
  EXPECT_EQ(*codexSet("", hookCommand), codexLine(hookCommand) + "\n");
  auto aider = aiderLines(hookCommand);
  ASSERT_EQ(aider.size(), 2u);
  EXPECT_EQ(aider[0], "notifications: true  # glintry");
  // The order of the two lines is part of the result, and each ends in a newline even when the
  // file began empty.
  EXPECT_EQ(*aiderSet("", hookCommand), aider[0] + "\n" + aider[1] + "\n");
  // The command inside the files escapes what an HTML page would take for markup.
  EXPECT_EQ(quoted("a<b>&\"c\""), R"("a\u003cb\u003e\u0026\"c\"")");
}

}  // namespace
}  // namespace glintry::agents
