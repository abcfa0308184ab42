// The command-line program's frame: the command table, the dispatcher, flag handling with flags
// allowed after the arguments, and the exit status.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/out.h"
#include "cli/flags.h"
#include "control/client.h"

namespace glintry::cli {

// Where a command writes: results to out, notes, usage texts and errors to err.
struct Console {
  Out& out;
  Out& err;
};

// What the control client returns when it cannot reach the application (exit status 3).
using control::ErrNotRunning;

// An error that ends the program with `status` (0 to 255) and prints nothing ("exit status N").
Error ExitCode(int status);
// The status an error made by ExitCode carries, also through wrapping; none for other errors,
// even those that carry a system error number.
std::optional<int> ExitStatus(const Error& e);

// A command's row: constant data, so the program finds its command without building anything.
struct Command {
  std::string_view name;
  std::string_view args;
  std::string_view help;
  Status (*run)(Console&, const std::vector<std::string>&);
};

// Every command in usage and lookup order.
const std::vector<Command>& Commands();
const Command* Find(std::string_view name);

// The program's forms, as usage and the manual list them: what follows glintry-pro, and what it does.
struct Form {
  std::string_view args;
  std::string_view what;
};
extern const std::span<const Form> kForms;

void Usage(Out& out);

// Moves the flags (and the values of flags that take one) in front of the positional arguments.
std::vector<std::string> Hoist(const FlagSet& set, const std::vector<std::string>& args);

// Parses a command's flags; `setup` defines them. -h shows the command's usage.
Result<std::unique_ptr<FlagSet>> Flags(Console& console, std::string_view name,
                                       const std::vector<std::string>& args,
                                       const std::function<void(FlagSet&)>& setup = {});

// The dispatcher: the arguments after the program name.
Status Run(Console& console, const std::vector<std::string>& args);

// Runs and turns the result into the exit status, printing "glintry-pro: <message>" for errors.
int Main(Console& console, const std::vector<std::string>& args);

// Engine mode, given the arguments after the word engine.
Status RunEngine(Console& console, const std::vector<std::string>& args);

// With no arguments: show the running application's window, or start the application.
Status OpenApp(Console& console);

// The command tables, each defined by the file of its commands as constant data, joined in this
// order by Commands: core, diagnostics and completion, management, market, MCP, more, scenes.
extern const std::span<const Command> kCoreCommands;
extern const Command kDiagnosticsCommand;
extern const Command kCompletionCommand;
extern const std::span<const Command> kManageCommands;
extern const std::span<const Command> kMarketCommands;
extern const std::span<const Command> kMCPCommands;
extern const std::span<const Command> kMoreCommands;
extern const std::span<const Command> kSceneCommands;

}  // namespace glintry::cli
