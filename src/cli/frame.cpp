// The command frame and dispatcher.
#include "cli/frame.h"

#include <array>

#include "base/format.h"

namespace glintry::cli {

namespace {

// One sentinel a status: system errors carry a code too, and must not pass for a child's status.
const Error& exitSentinel(int status) {
  // Built once, on the first call, so that ExitCode and ExitStatus work with the same 256 objects;
  // the match in ExitStatus depends on that.
  static const auto sentinels = [] {
    std::array<Error, 256> all;
    for (int i = 0; i < 256; ++i)
      all[static_cast<size_t>(i)] = Error::WithCode(Sprintf("exit status %d", i), i);
    return all;
  }();
  // Only the low eight bits count, which keeps the index inside the array: 256 gives entry 0 and
  // -1 gives entry 255.
  return sentinels[static_cast<size_t>(status & 0xff)];
}

}  // namespace

Error ExitCode(int status) { return exitSentinel(status); }

std::optional<int> ExitStatus(const Error& e) {
  auto code = e.Code();
  // The range is checked before the lookup because exitSentinel masks its argument: a code of 257
  // would otherwise be compared with the error for status 1.
  if (!code || *code < 0 || *code > 255 || !e.Is(exitSentinel(*code))) return std::nullopt;
  return code;
}

const std::vector<Command>& Commands() {
  // Usage order. The tables are data: joining them runs no code of the files that define them.
  static const std::vector<Command> commands = [] {
    std::vector<Command> all;
    // The two single commands are wrapped as spans of one element so that the list has one element
    // type.
    for (auto table : {kCoreCommands, std::span(&kDiagnosticsCommand, 1), std::span(&kCompletionCommand, 1),
                       kManageCommands, kMarketCommands, kMCPCommands, kMoreCommands, kSceneCommands}) {
      all.insert(all.end(), table.begin(), table.end());
    }
    return all;
  }();
  return commands;
}

const Command* Find(std::string_view name) {
  for (const auto& c : Commands()) {
    // The pointer leads into a static vector that isn't changed once built, so callers may keep
    // it, as the usage callback in Flags does.
    if (c.name == name) return &c;
  }
  return nullptr;
}

namespace {
constexpr Form kFormTable[] = {
    {"", "open glintry Pro"},
    {"command [args]", "drive it"},
    {"engine [-preview]", "run the engine here, without the app"},
};
}  // namespace

const std::span<const Form> kForms = kFormTable;

void Usage(Out& out) {
  std::string_view lead = "usage:";
  for (const Form& f : kForms) {
    out << Sprintf("%-6s glintry-pro %-18s %s\n", lead, f.args, f.what);
    // Only the first row carries "usage:"; the padded column keeps the later rows in line with it.
    lead = "";
  }
  out << "\ncommands:\n";
  for (const auto& c : Commands()) out << Sprintf("  %-11s %s\n", c.name, c.help);
  out << "\nglintry-pro command -h for a command's arguments.\n";
}

// Parse stops at the first positional argument, so flags after it would go unread. For the rules
// command, "import file -replace" becomes "-replace import file".
std::vector<std::string> Hoist(const FlagSet& set, const std::vector<std::string>& args) {
  std::vector<std::string> front, rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // The "--" goes along with what follows it, so Parse can't read the later arguments as
      // flags.
      rest.insert(rest.end(), args.begin() + static_cast<long>(i), args.end());
      break;
    }
    if (IsNumber(a) || !a.starts_with("-") || a == "-") {
      rest.push_back(a);
      continue;
    }
    front.push_back(a);
    std::string_view key = a;
    while (key.starts_with("-")) key.remove_prefix(1);
    // The value must move with its flag, or Parse would take another argument for it.
    // "-only=focus" already holds its value, and a boolean or unknown flag takes none.
    if (key.find('=') == std::string_view::npos && set.Defines(key) && !set.IsBool(key) &&
        i + 1 < args.size()) {
      front.push_back(args[++i]);
    }
  }
  front.insert(front.end(), rest.begin(), rest.end());
  return front;
}

Result<std::unique_ptr<FlagSet>> Flags(Console& console, std::string_view name,
                                       const std::vector<std::string>& args,
                                       const std::function<void(FlagSet&)>& setup) {
  auto set = std::make_unique<FlagSet>("glintry-pro " + std::string(name), console.err);
  if (const Command* c = Find(name)) {
    FlagSet* raw = set.get();
    // The callback holds a raw pointer to the set, which stays good when the unique_ptr is
    // returned because the set itself doesn't move. The console is held by reference and must
    // outlive the set.
    set->SetUsage([raw, c, &console] {
      console.err << Sprintf("usage: glintry-pro %s %s\n  %s\n", c->name, c->args, c->help);
      raw->PrintDefaults();
    });
  }
  // The flags must be defined before Hoist runs, since it asks the set which of them take a value.
  if (setup) setup(*set);
  TRY(set->Parse(Hoist(*set, args)));
  return set;
}

Status Run(Console& console, const std::vector<std::string>& args) {
  if (args.empty()) return OpenApp(console);
  const std::string& first = args[0];
  if (first == "-h" || first == "help" || first == "-help" || first == "--help") {
    Usage(console.out);
    return {};
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // The engine is matched ahead of the table, so a table row with that name would not be reached.
  if (first == "engine") return RunEngine(console, rest);
  if (const Command* c = Find(first)) return c->run(console, rest);
  Usage(console.err);
  if (first.starts_with("-")) {
    return Fail(Errorf("%s goes after a command: glintry-pro engine %s runs the engine here", first, first));
  }
  return Fail(Errorf("no command %q", first));
}

int Main(Console& console, const std::vector<std::string>& args) {
  Status st = Run(console, args);
  // What is still buffered goes out now: a result that never reached its reader is a failure.
  if (st) st = console.out.Flush();
  // A failed command skips the flush above, so its own error decides the status.
  if (st) return 0;
  const Error& e = st.error();
  // An error from ExitCode ends the program without a message, whatever its status.
  if (auto code = ExitStatus(e)) return *code;
  if (e.Is(ErrHelp)) return 2;
  console.err << "glintry-pro: " << e.Message() << "\n";
  return e.Is(ErrNotRunning) ? 3 : 1;
}

}  // namespace glintry::cli
