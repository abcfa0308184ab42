// What the editors write, read by other programs' own readers (Node for JSON and the plug-in,
// Python's tomllib for Codex, PyYAML for Aider), and the hook found there run as each tool runs it:
// the program must get exactly its arguments, whatever its folder is called.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "agents/editors.h"
#include "base/json.h"
#include "base/unicode.h"
#include "support.h"
#include "tools.h"

namespace glintry::agents {
namespace {

namespace testing = glintry::testing;

namespace fs = std::filesystem;
using testing::allTools;
using testing::found;
using testing::run;
using testing::slurp;
using testing::TempFolder;
using testing::Tool;
using testing::WriteFile;

// Every command text in a JSON settings file's "hooks", in document order.
const char* kNodeCommands = R"(
const d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const out = [];
(function walk(v) {
  if (Array.isArray(v)) v.forEach(walk);
  else if (v && typeof v === "object") {
    if (typeof v.command === "string") out.push(v.command);
    Object.values(v).forEach(walk);
  }
})(d.hooks);
console.log(JSON.stringify(out));)";

const char* kTomlNotify = R"(
import json, sys, tomllib
with open(sys.argv[1], "rb") as f:
    print(json.dumps(tomllib.load(f)["notify"])))";

const char* kYamlAider = R"(
import json, sys, yaml
with open(sys.argv[1]) as f:
    d = yaml.safe_load(f)
print(json.dumps([d["notifications"], d["notifications-command"]])))";

// Loads the plug-in as OpenCode would, with a stand-in for Bun's spawn that starts the process, and
// sends it three events.
const char* kPluginEvents = R"(
import { spawnSync } from "node:child_process";
import { pathToFileURL } from "node:url";
globalThis.Bun = { spawn: (argv) => spawnSync(argv[0], argv.slice(1), { stdio: "inherit" }) };
const m = await import(pathToFileURL(process.argv[1]).href);
const plugin = await m.Glintry({});
for (const type of ["permission.asked", "message.updated", "session.idle"]) await plugin.event({ event: { type } });)";

// A Python with tomllib and PyYAML: the system's own first, which starts faster than a shim.
const std::string& python() {
  static const std::string found = [] {
    for (std::string p : {"/usr/bin/python3", "python3"}) {
      if (run({p, "-c", "import tomllib, yaml"}).status == 0) return p;
    }
    return std::string();
  }();
  return found;
}

bool haveReaders() { return found("node") && !python().empty(); }

// Reads each file with the reader its kind names ("json:", "toml:", "yaml:" or "js:" before the
// path) and prints one line for each: the path, a tab, and "ok" or the reader's complaint.
const char* kPythonCheck = R"(
import sys, tomllib, yaml
for arg in sys.argv[1:]:
    kind, path = arg.split(":", 1)
    try:
        if kind == "toml":
            tomllib.load(open(path, "rb"))
        else:
            yaml.safe_load(open(path, "rb"))
        print(path + "\tok")
    except Exception as e:
        print(path + "\t" + repr(e).replace("\n", " ")))";

const char* kNodeCheck = R"(
const fs = require("fs"), vm = require("vm");
for (const arg of process.argv.slice(1)) {
  const [kind, path] = [arg.slice(0, arg.indexOf(":")), arg.slice(arg.indexOf(":") + 1)];
  try {
    const text = fs.readFileSync(path, "utf8");
    if (kind === "json") JSON.parse(text);
    else new vm.SourceTextModule(text);
    console.log(path + "\tok");
  } catch (e) {
    console.log(path + "\t" + String(e).replace(/\n/g, " "));
  }
})";

// The verdicts of a check above, by path.
std::map<std::string, std::string> verdicts(const std::string& text) {
  std::map<std::string, std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

std::vector<std::string> texts(const std::string& jsonList) {
  std::vector<std::string> out;
  auto v = json::Parse(jsonList);
  EXPECT_TRUE(v && v->type == json::Value::Type::kArray) << jsonList;
  if (!v) return out;
  for (const auto& item : v->items) out.push_back(item.type == json::Value::Type::kString ? item.text : "");
  return out;
}

TEST(Readers, ToolsReadEveryGoldenFileTheyReadBefore) {
  if (!haveReaders()) GTEST_SKIP() << "needs node, and python3 with tomllib and yaml";
  // Every fixture with what set-up and removal made of it; the outputs must be readable whenever
  // the input was (or was blank, like a missing file).
  struct File {
    std::string input;
    std::vector<std::string> outputs;
  };
  std::vector<File> files;
  std::vector<std::string> pythonArgs = {python(), "-c", kPythonCheck};
  std::vector<std::string> nodeArgs = {"node", "--no-warnings", "--experimental-vm-modules", "-e",
                                       kNodeCheck};
  for (const Tool& tool : allTools()) {
    std::string kind = tool.name == "codex"      ? "toml:"
                       : tool.name == "aider"    ? "yaml:"
                       : tool.name == "opencode" ? "js:"
                                                 : "json:";
    auto& args = tool.name == "codex" || tool.name == "aider" ? pythonArgs : nodeArgs;
    for (const auto& e : fs::directory_iterator("testdata/" + tool.name)) {
      if (e.path().extension() != ".in") continue;
      File f{e.path().string(), {}};
      for (const char* ext : {".set", ".removed"}) {
        fs::path out = fs::path(e.path()).replace_extension(ext);
        if (fs::exists(out)) f.outputs.push_back(out.string());
      }
      args.push_back(kind + f.input);
      for (const std::string& out : f.outputs) args.push_back(kind + out);
      files.push_back(std::move(f));
    }
  }
  auto pythonRan = run(pythonArgs);
  auto nodeRan = run(nodeArgs);
  ASSERT_EQ(pythonRan.status, 0) << pythonRan.output;
  ASSERT_EQ(nodeRan.status, 0) << nodeRan.output;
  auto said = verdicts(pythonRan.output);
  said.merge(verdicts(nodeRan.output));
  for (const File& f : files) {
    bool blank = text::TrimSpace(*slurp(f.input)).empty();
    if (said[f.input] != "ok" && !blank) continue;
    for (const std::string& out : f.outputs) EXPECT_EQ(said[out], "ok") << out;
  }
}

TEST(Readers, TheHookRunsTheProgramWithItsArguments) {
  if (!haveReaders()) GTEST_SKIP() << "needs node, and python3 with tomllib and yaml";
  TempFolder tmp;
  // A folder name with everything that must survive shell, JSON, TOML, YAML and JavaScript quoting,
  // and the plug-in's placeholder word.
  fs::path folder = tmp.path() / "glintry Pro's \"STATE\" <&> \\ é";
  fs::create_directories(folder);
  fs::path cli = folder / "glintry-pro-cli";
  fs::path calls = tmp.path() / "calls";
  WriteFile(cli,
            "#!/bin/sh\nprintf '%s ' \"$@\" >> \"$GLINTRY_TEST_CALLS\"\necho >> \"$GLINTRY_TEST_CALLS\"\n");
  ASSERT_EQ(::chmod(cli.c_str(), 0755), 0);
  ::setenv("GLINTRY_TEST_CALLS", calls.c_str(), 1);

  std::string quotedCli = "'";
  for (char c : cli.string()) quotedCli += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quotedCli += "'";
  Command command = [&](std::string_view state) {
    return quotedCli + " alert -q agent " + std::string(state);
  };

  struct Case {
    std::string tool;
    std::string written;
    std::string calls;
  };
  const Case cases[] = {
      {"claude", *claudeHooks().set("", command),
       "alert -q agent working \nalert -q agent waiting \nalert -q agent done \n"},
      {"gemini", *geminiHooks().set("", command),
       "alert -q agent working \nalert -q agent waiting \nalert -q agent done \n"},
      {"cursor", *cursorHooks().set("", command), "alert -q agent working \nalert -q agent done \n"},
      {"codex", *codexSet("[tui]\n", command), "alert -q agent done \n"},
      {"aider", *aiderSet("notifications: false\n", command), "alert -q agent done \n"},
      {"opencode", opencodePlugin(command), "alert -q agent waiting \nalert -q agent done \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    fs::remove(calls);
    fs::path file = tmp.path() / (c.tool == "opencode" ? "glintry.mjs" : "settings");
    WriteFile(file, c.written);
    if (c.tool == "opencode") {
      auto got = run({"node", "--input-type=module", "-e", kPluginEvents, file.string()});
      ASSERT_EQ(got.status, 0) << got.output;
    } else if (c.tool == "codex") {
      auto got = run({python(), "-c", kTomlNotify, file.string()});
      ASSERT_EQ(got.status, 0) << got.output;
      auto argv = texts(got.output);
      ASSERT_EQ(argv.size(), 3u);
      EXPECT_EQ(argv[0], "sh");
      EXPECT_EQ(run(argv).status, 0);
    } else if (c.tool == "aider") {
      auto got = run({python(), "-c", kYamlAider, file.string()});
      ASSERT_EQ(got.status, 0) << got.output;
      EXPECT_EQ(got.output.substr(0, 6), "[true,");
      auto both = texts(got.output);
      ASSERT_EQ(both.size(), 2u);
      EXPECT_EQ(run({"sh", "-c", both[1]}).status, 0);
    } else {
      auto got = run({"node", "-e", kNodeCommands, file.string()});
      ASSERT_EQ(got.status, 0) << got.output;
      for (const std::string& cmd : texts(got.output)) EXPECT_EQ(run({"sh", "-c", cmd}).status, 0) << cmd;
    }
    EXPECT_EQ(slurp(calls).value_or(""), c.calls);
  }
  ::unsetenv("GLINTRY_TEST_CALLS");
}

}  // namespace
}  // namespace glintry::agents
