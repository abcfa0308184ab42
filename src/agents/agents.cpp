// The table of coding-agent tools, their status, and set-up and removal of the application's hook.
#include "agents/agents.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "agents/editors.h"
#include "agents/file.h"
#include "base/format.h"
#include "base/posix.h"

namespace glintry::agents {

namespace {

namespace fs = std::filesystem;

// Keeps one table row per coding-agent tool, whose functions locate the tool's settings file and
// turn its whole content into new content with or without the hook. List reads each file and
// reports its state without writing. SetUp and Remove both go through change, which finds the row,
// takes that row's lock, reads the file and hands the content to an edit that writes or deletes.
// Missing files stay distinct from empty ones on the way, as an empty optional.
constexpr std::string_view kCLIName = "glintry-pro-cli";

// The file's content, or none when there is no file.
using Content = std::optional<std::string>;

struct agent {
  std::string_view id;
  std::string_view name;
  std::vector<std::string> sends;
  std::function<std::string(const Env&)> path;
  std::function<bool(const Env&)> found;
  std::function<std::string(const Command&)> snippet;
  // Takes the whole current content, "" when there is no file, and returns the whole new content.
  // An error's message is shown to the user as the reason to add the hook by hand.
  std::function<Result<std::string>(std::string_view content, const Command&)> set;
  // None: the file is deleted.
  std::function<Result<Content>(std::string_view content)> unset;
  std::function<bool(std::string_view content)> has;
};

// Any stat failure counts as missing, a dangling link included, since stat follows links.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An absolute b replaces a, as the path operator does: "/home/u" and "/etc" give "/etc".
std::string join(std::string_view a, std::string_view b) { return (fs::path(a) / b).string(); }

std::string homeJoin(const Env& env, std::string_view name) { return join(env.Home, name); }

// A JSON tool's editors bound into its row.
agent jsonAgent(std::string_view id, std::string_view name, std::vector<std::string> sends,
                std::function<std::string(const Env&)> folder, std::string_view file,
                const jsonHooks& hooks) {
  // The values follow the order of agent's fields. The lambdas keep a reference to hooks and a
  // view of file, so both must live as long as the table. The snippet is what set makes of empty
  // content, or "" if that fails.
  return {
      id,
      name,
      std::move(sends),
      [folder, file](const Env& env) { return join(folder(env), file); },
      [folder](const Env& env) { return exists(folder(env)); },
      [&hooks](const Command& command) { return hooks.set("", command).value_or(""); },
      [&hooks](std::string_view content, const Command& command) { return hooks.set(content, command); },
      [&hooks](std::string_view content) -> Result<Content> { return TRY(hooks.unset(content)); },
      [&hooks](std::string_view content) { return hooks.has(content); },
  };
}

const std::vector<agent>& all() {
  // Built once, on first use, and never changed, so references to rows stay valid. The row order
  // is List's order and also picks each tool's lock.
  static const std::vector<agent> table = [] {
    // These run on each call, so a changed environment variable is seen without rebuilding the
    // table.
    auto claudeDir = [](const Env& env) { return dir(env, "CLAUDE_CONFIG_DIR", ".claude"); };
    auto codexDir = [](const Env& env) { return dir(env, "CODEX_HOME", ".codex"); };
    auto geminiDir = [](const Env& env) { return homeJoin(env, ".gemini"); };
    auto cursorDir = [](const Env& env) { return homeJoin(env, ".cursor"); };
    std::vector<agent> rows;
    rows.push_back(jsonAgent("claude", "Claude Code", {"agent.working", "agent.waiting", "agent.done"},
                             claudeDir, "settings.json", claudeHooks()));
    rows.push_back({
        "codex",
        "Codex CLI",
        {"agent.done"},
        [codexDir](const Env& env) { return join(codexDir(env), "config.toml"); },
        [codexDir](const Env& env) { return exists(codexDir(env)); },
        [](const Command& command) { return codexLine(command) + "\n"; },
        codexSet,
        [](std::string_view content) -> Result<Content> { return codexUnset(content); },
        codexHas,
    });
    rows.push_back(jsonAgent("gemini", "Gemini CLI", {"agent.working", "agent.waiting", "agent.done"},
                             geminiDir, "settings.json", geminiHooks()));
    rows.push_back(jsonAgent("cursor", "Cursor", {"agent.working", "agent.done"}, cursorDir, "hooks.json",
                             cursorHooks()));
    // The plugin file belongs to the hook alone: set ignores the old content and unset returns
    // none, which makes Remove delete the file.
    rows.push_back({
        "opencode",
        "OpenCode",
        {"agent.waiting", "agent.done"},
        [](const Env& env) { return homeJoin(env, ".config/opencode/plugins/glintry.js"); },
        [](const Env& env) { return exists(homeJoin(env, ".config/opencode")); },
        opencodePlugin,
        [](std::string_view, const Command& command) -> Result<std::string> {
          return opencodePlugin(command);
        },
        [](std::string_view) -> Result<Content> { return Content(); },
        opencodeHas,
    });
    // With no folder of its own to look for, this tool counts as found by its settings file or by
    // its program on the PATH.
    rows.push_back({
        "aider",
        "Aider",
        {"agent.done"},
        [](const Env& env) { return homeJoin(env, ".aider.conf.yml"); },
        [](const Env& env) { return exists(homeJoin(env, ".aider.conf.yml")) || onPath("aider"); },
        [](const Command& command) {
          auto two = aiderLines(command);
          return two[0] + "\n" + two[1] + "\n";
        },
        aiderSet,
        [](std::string_view content) -> Result<Content> { return aiderUnset(content); },
        aiderHas,
    });
    return rows;
  }();
  return table;
}

// Set-up and removal of one tool run one at a time, so that two calls can't both read the old file
// and the later rename lose the other's change.
std::mutex& toolLock(size_t row) {
  // One lock per table row. A seventh row needs a larger array, or at() throws std::out_of_range
  // for index 6.
  static std::array<std::mutex, 6> locks;
  return locks.at(row);
}

Result<size_t> rowOf(std::string_view id) {
  const auto& rows = all();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == id) return i;
  }
  return Fail(Errorf("glintry doesn't know an agent called %s", id));
}

// Runs `edit` on the tool's row, path and current content, with the tool's set-ups and removals
// held off meanwhile.
template <class Edit>
glintry::Status change(const Env& env, std::string_view id, const Edit& edit) {
  // An unknown id fails here, before any lock is taken or file read. The index rather than the row
  // is returned because it also selects the lock.
  const size_t i = TRY(rowOf(id));
  const agent& row = all()[i];
  std::lock_guard lock(toolLock(i));
  const std::string path = row.path(env);
  const Content old = TRY(read(path));
  return edit(row, path, old);
}

// The returned function refers to env and must not outlive it.
Command bound(const Env& env) {
  return [&env](std::string_view state) { return env.command(state); };
}

}  // namespace

// The state is not quoted, so it must be a plain shell word. A CLI of "/opt/my app/cli" with
// "done" gives '/opt/my app/cli' alert -q agent done.
std::string Env::command(std::string_view state) const {
  return quote(CLI) + " alert -q agent " + std::string(state);
}

std::string Env::tilde(std::string_view path) const {
  const fs::path p = fs::path(path).lexically_normal();
  const fs::path home = fs::path(Home).lexically_normal();
  if (Home.empty() || p.is_absolute() != home.is_absolute()) return std::string(path);
  const fs::path rel = p.lexically_relative(home);
  // With Home "/home/u", "/home/u/.codex" gives ".codex" and is shown as "~/.codex", while
  // "/home/user2/x" gives "../user2/x" and is returned as it came. The comparison is on text
  // alone; links are not resolved.
  if (rel.empty() || *rel.begin() == "..") return std::string(path);
  if (rel == ".") return "~";
  return (fs::path("~") / rel).string();
}

std::string quote(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+:\\").find(c) != std::string_view::npos;
  };
  bool keep = true;
  for (char c : s) keep = keep && plain(c);
  if (keep) return std::string(s);
  std::string out = "'";
  // A single quote can't stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting reopened: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string dir(const Env& env, const char* variable, std::string_view fallback) {
  if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') return v;
  return homeJoin(env, fallback);
}

bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  // A name with a slash is a path, not a name to search for.
  if (path == nullptr || program.empty() || program.find('/') != std::string_view::npos) return false;
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // An empty or relative entry would name the current folder's programs; they are not looked at.
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = join(folder, program);
      struct stat st {};
      // Folders usually carry execute bits too, hence the check for a regular file. Any one of the
      // three execute bits is enough.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return true;
    }
    // Tested after the folder is searched, so the last entry, which has no colon behind it, is not
    // skipped.
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

Result<std::string> HomeDir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return std::string(h);
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::array<char, 4096> buf{};
  // getpwuid_r also returns 0 when the account has no entry, leaving found null. The entry's
  // strings lie in buf, so the folder is copied out before returning.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::string(found->pw_dir);
  }
  return Fail(Error("$HOME is not defined"));
}

std::string CLIPath() {
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  // The bare name leaves finding the program to the shell that runs the hook.
  if (ec) return std::string(kCLIName);
  return (self.parent_path() / kCLIName).string();
}

std::vector<Status> List(const Env& env) {
  const Command command = bound(env);
  std::vector<Status> out;
  for (const agent& row : all()) {
    const std::string path = row.path(env);
    Status st{.ID = std::string(row.id),
              .Name = std::string(row.name),
              .File = env.tilde(path),
              .Snippet = row.snippet(command),
              .Sends = row.sends,
              .Found = row.found(env)};
    // A missing file is no error: it reads as none, and both SetUp and Manual keep their defaults.
    auto content = read(path);
    if (!content) {
      st.Manual = Sprintf("glintry can't read %s: %v", st.File, content.error());
    } else if (*content) {
      st.SetUp = row.has(**content);
      if (!st.SetUp) {
        // A trial run whose result is dropped: it only tells whether set-up would be refused, and
        // why.
        if (auto tried = row.set(**content, command); !tried) st.Manual = tried.error().Message();
      }
    }
    out.push_back(std::move(st));
  }
  return out;
}

// The return type is spelled out in full because plain Status here means the record that List
// returns.
glintry::Status SetUp(const Env& env, std::string_view id) {
  return change(env, id,
                [&env](const agent& row, const std::string& path, const Content& old) -> glintry::Status {
                  std::string next = TRY(row.set(old.value_or(""), bound(env)));
                  // write gets old itself, not the "" used above, so a missing file can still be
                  // told from an empty one.
                  return write(path, old, next);
                });
}

glintry::Status Remove(const Env& env, std::string_view id) {
  return change(env, id,
                [](const agent& row, const std::string& path, const Content& old) -> glintry::Status {
                  // Nothing to take out counts as success and leaves the file unwritten.
                  if (!old || !row.has(*old)) return {};
                  const Content next = TRY(row.unset(*old));
                  if (next) return write(path, old, *next);
                  // A file that vanished since it was read is already the wanted result, so ENOENT
                  // is not an error.
                  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
                    return Fail(posix::SysError("remove", path, errno));
                  return {};
                });
}

}  // namespace glintry::agents
