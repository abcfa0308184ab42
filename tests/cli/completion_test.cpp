// The completion scripts in the real shells: the words offered at each position, the effects
// after -effect, rule names asked of a running or stopped app, and a hostile rule name that must
// never run. PowerShell, which the machine lacks, is compared with its committed text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/commands.h"
#include "cli/frame.h"
#include "support/control_server.h"
#include "support/exec_args.h"
#include "support/files.h"

namespace glintry::cli {
namespace {

namespace fs = std::filesystem;
using testing::ControlServer;

// The app's rules: a hostile name, a name with blanks, and one without a name.
const std::string kRules =
    R"J({"data":[{"name":"$(touch x)"},{"name":"`touch y`"},{"name":"Deploy done"},{"name":""}]})J";

// Runs the command inside the test process, not through a shell. EXPECT_EQ does not stop the test,
// so on a failure the caller still gets whatever was printed.
std::string script(const std::string& shell) {
  Out out, err;
  Console console{out, err};
  EXPECT_EQ(Main(console, {"completion", shell}), 0);
  return out.str();
}

// A final newline adds no extra entry, but a blank line in the middle stays as an empty string, so
// a stray blank line from a shell shows up as a wrong candidate.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits at any run of blanks, so it only suits word lists in which no entry holds a space;
// "Deploy done" would become two words.
std::vector<std::string> split(std::string_view words) {
  std::vector<std::string> out;
  std::istringstream in{std::string(words)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Each test gets its own temporary folder: `bin` goes on the PATH, `work` is the current folder of
// every shell, and the scripts, error output and socket lie beside them. Call writeScripts()
// before bash(), zsh() or fish(), since these source the written files.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "work");
    // The link gives the built program the name that the command lines use, and shell() puts this
    // folder first on the PATH, ahead of any installed copy.
    fs::create_symlink(GLINTRY_CLI_PATH, dir_ / "bin" / "glintry-pro");
  }

  // The socket sits directly in the folder that shell() passes as XDG_RUNTIME_DIR. ASSERT_NE
  // returns from this helper only; the calling test carries on.
  void serve() {
    server_ = ControlServer::Start((dir_ / "glintry-pro.sock").string());
    ASSERT_NE(server_, nullptr);
  }

  // Runs `argv` in the work folder with only the test's program on the PATH; its standard output.
  std::string shell(const std::vector<std::string>& argv) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const auto err = dir_ / "err";
    const auto work = dir_ / "work";
    // Built before the fork, so the child finds its arguments and environment ready. Home, config
    // and data all point into the temporary folder, which keeps the user's own settings out of the
    // result.
    const testing::ExecArgs exec(argv, {{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"},
                                        {"HOME", dir_.path().string()},
                                        {"XDG_RUNTIME_DIR", dir_.path().string()},
                                        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                        {"XDG_DATA_HOME", (dir_ / "data").string()}});
    pid_t pid = ::fork();
    if (pid == 0) {
      ::chdir(work.c_str());
      ::dup2(fds[1], 1);
      // Errors go to a file, not to a second pipe: the parent drains only one pipe, and a shell
      // filling an unread one would block forever.
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(e, 2);
      ::close(fds[0]);
      // Reached code after this means that exec failed; 127 then fails the exit status check in
      // the parent.
      exec.Exec();
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Reads to the end before waiting, because a child with more output than the pipe holds could
    // not exit otherwise. The end only comes once the parent has closed its own write end, so that
    // close must stay above this loop.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << argv[0] << " " << argv.back() << " " << status << " " << testing::ReadFile(err);
    // The rule-name lookup keeps its errors to itself, app or no app.
    EXPECT_EQ(testing::ReadFile(err), "") << argv[0];
    return out;
  }

  // What bash offers for each line, whose last word is the one being completed; one shell runs
  // them all.
  std::vector<std::vector<std::string>> bash(const std::vector<std::vector<std::string>>& lines) {
    // After -c the first argument becomes $0, here the script's path, and the rest are the words
    // from batch(). Bash counts words from 0, so for `glintry-pro st` COMP_CWORD is 2 - 1 = 1. The
    // length check matters because printf with no arguments would still print one empty line,
    // which would count as a candidate.
    return batch({"/bin/bash", "--norc", "--noprofile", "-c",
                  R"(source "$0"; COMP_WORDS=()
                     for w in "$@"; do
                       if [ "$w" = "@@" ]; then
                         COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _glintry_pro
                         if ((${#COMPREPLY[@]})); then printf '%s\n' "${COMPREPLY[@]}"; fi
                         echo @@; COMP_WORDS=()
                       else COMP_WORDS+=("$w"); fi
                     done)",
                  (dir_ / "bash").string()},
                 lines);
  }

  // zsh's script with compadd standing in for the completion system, filtering as zsh does.
  std::vector<std::vector<std::string>> zsh(const std::vector<std::vector<std::string>>& lines) {
    // The compdef stub lets the script be sourced without the completion system. The compadd stub
    // drops everything up to `--`, so each call must contain one or the loop never ends, then
    // prints the words that start with the current one. Its `return 0` hides the failed match of
    // the last word. Arrays count from 1 here, so CURRENT is the plain length, unlike in bash.
    return batch({"/usr/bin/zsh", "-f", "-c",
                  R"(compdef() { :; }
                     compadd() {
                       while [[ "$1" != "--" ]]; do shift; done; shift
                       local cur="${words[CURRENT]}" w
                       for w in "$@"; do [[ "${w[1,${#cur}]}" == "$cur" ]] && print -r -- "$w"; done
                       return 0
                     }
                     source "$0"; local -a line=()
                     for w in "$@"; do
                       if [[ "$w" == "@@" ]]; then
                         words=("${line[@]}"); CURRENT=${#words}; _glintry_pro; print @@; line=()
                       else line+=("$w"); fi
                     done)",
                  (dir_ / "zsh").string()},
                 lines);
  }

  // Flattens the lines into one argument list with "@@" after each, and cuts the output at the
  // same marker. The lines {a, b} and {c} become `a b @@ c @@`. No word or candidate may itself be
  // "@@".
  std::vector<std::vector<std::string>> batch(std::vector<std::string> argv,
                                              const std::vector<std::vector<std::string>>& lines) {
    for (const auto& line : lines) {
      argv.insert(argv.end(), line.begin(), line.end());
      argv.push_back("@@");
    }
    std::vector<std::vector<std::string>> out(1);
    for (auto& l : splitLines(shell(argv))) {
      if (l == "@@") {
        out.emplace_back();
      } else {
        out.back().push_back(l);
      }
    }
    // Each marker opens a new group, so two lines leave three groups, the last one empty. If the
    // shell dies before its first marker the result is empty, which is why callers check the size
    // before indexing.
    out.pop_back();
    return out;
  }

  // fish's own completion of a command line, candidates without their descriptions.
  std::vector<std::string> fish(const std::string& line) {
    auto out = splitLines(shell({"/usr/bin/fish", "--no-config", "-c",
                                 "source $argv[1]; complete -C $argv[2]", (dir_ / "fish").string(), line}));
    // fish separates a description with a tab. Without one, find gives npos and substr keeps the
    // whole line.
    for (auto& l : out) l = l.substr(0, l.find('\t'));
    return out;
  }

  void writeScripts() {
    for (std::string sh : {"bash", "zsh", "fish"}) testing::WriteFile(dir_ / sh, script(sh));
  }

  // The hostile names would `touch` x or y in the current folder, and shell() makes that `work`,
  // so either file proves that a name was executed.
  bool ran() const { return fs::exists(dir_ / "work" / "x") || fs::exists(dir_ / "work" / "y"); }

  // Declared before the server, so it is destroyed after it and the folder outlives the socket
  // inside it.
  testing::TempFolder dir_{"glintry-completion"};
  std::unique_ptr<ControlServer> server_;
};

// Keeps the order of the command table, which the bash and zsh comparisons depend on.
std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const auto& c : Commands()) names.emplace_back(c.name);
  return names;
}

const std::vector<std::string> kEffects = split("flash pulse hold wave fade sparkle ripple breathe chase");

TEST_F(Completion, FixedWordsAtEachPosition) {
  writeScripts();
  struct Case {
    std::vector<std::string> line;
    std::vector<std::string> want;
  };
  // The last word of each line is the one being completed, and an empty one asks for everything at
  // that position. The order of the wanted words counts for bash and zsh.
  const Case cases[] = {
      {{"glintry-pro", ""}, commandNames()},
      {{"glintry-pro", "st"}, {"status"}},
      {{"glintry-pro", "status", ""}, {}},
      {{"glintry-pro", "play", ""}, {}},
      {{"glintry-pro", "focus", ""}, {"start", "stop", "status"}},
      {{"glintry-pro", "theme", ""}, split("green meter ice sunset synthwave ember")},
      {{"glintry-pro", "colours", ""}, split("amber blue cyan green off orange pink purple red white")},
      {{"glintry-pro", "light", "t"}, {"top-row", "thumbs", "top-left", "top-right"}},
      {{"glintry-pro", "rules", ""}, split("list add remove on off try export import")},
      {{"glintry-pro", "reset", "a"}, {"appearance", "all"}},
      {{"glintry-pro", "watch", "-"}, {"-only", "-format"}},
      // The effects follow -effect whatever the command.
      {{"glintry-pro", "light", "esc", "red", "-effect", ""}, kEffects},
      {{"glintry-pro", "rules", "add", "x", "y", "-effect", "p"}, {"pulse"}},
  };
  std::vector<std::vector<std::string>> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  const auto fromBash = bash(lines), fromZsh = zsh(lines);
  // Fatal on purpose: the loop below indexes both results by line number.
  ASSERT_EQ(fromBash.size(), lines.size());
  ASSERT_EQ(fromZsh.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    for (const auto& w : lines[i]) name += w + "|";
    EXPECT_EQ(fromBash[i], cases[i].want) << "bash " << name;
    EXPECT_EQ(fromZsh[i], cases[i].want) << "zsh " << name;
  }
  // Compared as sets, so the order in which fish lists its candidates does not matter.
  auto fishCommands = fish("glintry-pro ");
  const auto names = commandNames();
  EXPECT_EQ(std::set<std::string>(fishCommands.begin(), fishCommands.end()),
            std::set<std::string>(names.begin(), names.end()));
  auto fishFocus = fish("glintry-pro focus ");
  EXPECT_EQ(std::set<std::string>(fishFocus.begin(), fishFocus.end()),
            (std::set<std::string>{"start", "stop", "status"}));
  // No file names where a command takes no words, nor after a command's own words.
  testing::WriteFile(dir_ / "work" / "notes.txt", "");
  // notes.txt now lies in the shell's current folder, so a fallback to file names would offer it,
  // most directly for `play n`.
  for (std::string line :
       {"glintry-pro status ", "glintry-pro play ", "glintry-pro alert x ", "glintry-pro play n"}) {
    EXPECT_EQ(fish(line), std::vector<std::string>{}) << line;
  }
  auto fishAfterWords = fish("glintry-pro focus start ");
  EXPECT_EQ(std::set<std::string>(fishAfterWords.begin(), fishAfterWords.end()),
            (std::set<std::string>{"start", "stop", "status"}));
}

// One reply is pushed ahead of each shell run, and each run must ask exactly once, which gives the
// three requests checked at the end.
TEST_F(Completion, RuleNamesAreDataNeverCode) {
  writeScripts();
  serve();
  const std::vector<std::string> line{"glintry-pro", "rules", "on", ""};
  server_->Push(kRules);
  // Bash puts COMPREPLY entries on the command line as they stand, so names must arrive already
  // escaped. The rule with the empty name is left out, and "lights" is offered as well.
  EXPECT_EQ(bash({line}), (std::vector<std::vector<std::string>>{
                              {"lights", R"(\$\(touch\ x\))", R"(\`touch\ y\`)", R"(Deploy\ done)"}}));
  server_->Push(kRules);
  // Here the name arrives unescaped, since quoting on insertion is the job of zsh's real compadd.
  // The prefix "D" leaves one name of the list.
  EXPECT_EQ(zsh({{"glintry-pro", "clear", "D"}}), (std::vector<std::vector<std::string>>{{"Deploy done"}}));
  server_->Push(kRules);
  auto fishNames = fish("glintry-pro rules on ");
  for (std::string want : {"$(touch x)", "`touch y`", "Deploy done"}) {
    EXPECT_NE(std::find(fishNames.begin(), fishNames.end(), want), fishNames.end()) << want;
  }
  EXPECT_FALSE(ran()) << "a rule name ran as a command";
  EXPECT_EQ(server_->Requests(), std::vector<std::string>(3, R"({"cmd":"rules"})"));
}

// serve() is not called, so nothing listens on the socket. The fixed word must still be offered,
// and shell() also checks that the failed lookup leaves no error text and a zero exit status.
TEST_F(Completion, RuleNamesWithTheAppStopped) {
  writeScripts();
  EXPECT_EQ(zsh({{"glintry-pro", "rules", "on", ""}}), (std::vector<std::vector<std::string>>{{"lights"}}));
  EXPECT_EQ(fish("glintry-pro clear "), std::vector<std::string>{"lights"});
}

TEST(CompletionScripts, PowerShellAsCommitted) {
  // After a change to the command table or its words:
  //   glintry-pro completion powershell > tests/cli/testdata/completion.ps1
  EXPECT_EQ(script("powershell"), testing::ReadFile(GLINTRY_TESTDATA "/completion.ps1"));
}

// "Bash" is refused because shell names are case-sensitive. Standard output must stay empty, so
// that a redirected script file never receives the usage text.
TEST(CompletionScripts, UnknownShellsShowTheUsage) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"completion"}, {"completion", "Bash"}, {"completion", "tcsh"}}) {
    Out out, err;
    Console console{out, err};
    EXPECT_EQ(Main(console, args), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(
        err.str(),
        "usage: glintry-pro completion zsh | bash | fish | powershell\n  print a shell completion script\n");
  }
}

// Checks the table behind the scripts directly, including its order. at() throws on a missing key,
// so a renamed entry fails the test instead of comparing with an empty list.
TEST(CompletionScripts, WordTableFollowsTheBuiltInTables) {
  const auto& words = CompletionWords();
  EXPECT_EQ(words.at("effects"), kEffects);
  const auto& market = words.at("market");
  EXPECT_EQ(std::vector<std::string>(market.begin(), market.begin() + 5),
            split("search show install remove list"));
  EXPECT_GT(market.size(), 5u);  // the built-in items follow
  // Only the number of words is checked, so adding or removing one needs a change here, while
  // renaming one does not.
  EXPECT_EQ(words.at("ambient").size(), 3u + 20u);
  // Ten places followed by the ten colours. Filtering this order by "t" gives top-row, thumbs,
  // top-left, top-right, the result expected from the shells above.
  EXPECT_EQ(words.at("light"),
            split("all top-row home-row bottom-row thumbs left right top-left esc top-right amber blue "
                  "cyan green off orange pink purple red white"));
}

}  // namespace
}  // namespace glintry::cli
