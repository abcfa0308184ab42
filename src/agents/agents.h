// The coding-agent tools that can receive the application's hook: their table, the state each
// shows, and setting the hook up or taking it out of a tool's settings file.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::agents {

// Where things are for one call.
struct Env {
  std::string Home{};  // the user's home folder
  std::string CLI{};   // the command-line program that the hooks run

  // The hook's command line for a state word: the quoted program, " alert -q agent ", the state.
  std::string command(std::string_view state) const;
  // The path relative to Home behind "~" when it lies inside it, else unchanged.
  std::string tilde(std::string_view path) const;
};

// One tool as the window and the control socket show it.
struct Status {
  std::string ID{};
  std::string Name{};
  std::string File{};     // display form
  std::string Snippet{};  // what set-up writes into a file that doesn't exist yet
  std::vector<std::string> Sends{};
  bool Found = false;
  bool SetUp = false;
  std::string Manual{};  // why the hook must be added by hand, or why the file can't be read

  friend bool operator==(const Status&, const Status&) = default;
};

constexpr auto JsonFields(std::type_identity<Status>) {
  using S = Status;
  return std::tuple{json::F("id", &S::ID),       json::F("name", &S::Name),
                    json::F("file", &S::File),   json::F("snippet", &S::Snippet),
                    json::F("sends", &S::Sends), json::F("found", &S::Found),
                    json::F("setUp", &S::SetUp), json::F("manual", &S::Manual, json::kOmitEmpty)};
}

// Every tool in table order. Never fails: problems show in Manual.
std::vector<Status> List(const Env& env);
// Adds the hook to the tool with that id, replacing an earlier one of the application's own.
glintry::Status SetUp(const Env& env, std::string_view id);
// Takes the hook out of the tool with that id; a file without it is left alone.
glintry::Status Remove(const Env& env, std::string_view id);

// The text as one word of the shell: unchanged when it is only letters, digits and "/._-+:\",
// else in single quotes.
std::string quote(std::string_view s);
// A tool's folder: the environment variable's value when it is set and not empty, else Home
// joined with the default folder name.
std::string dir(const Env& env, const char* variable, std::string_view fallback);
// Whether an executable file of that name lies in one of the PATH's absolute folders.
bool onPath(std::string_view program);

// The user's home folder: $HOME, else the account's; "$HOME is not defined" when neither is known.
Result<std::string> HomeDir();
// The command-line program beside this program's executable (links resolved), or its bare name
// "glintry-pro-cli" when the executable's path can't be had.
std::string CLIPath();

}  // namespace glintry::agents
