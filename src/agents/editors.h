// The editors that put the application's hook into each coding-agent tool's settings file, take it
// out again and tell whether it is there. They work on the file's bytes in memory; a missing file is
// empty content. Everything that is not the application's own keeps its place and written form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::agents {

// Turns a state word ("working", "waiting", "done") into the hook's command line.
using Command = std::function<std::string(std::string_view state)>;

// The text that marks a command as the application's own: the command-line program's file name.
inline constexpr std::string_view kMarker = "glintry-pro-cli";

// Set when the tool must be set up by hand; a refusal's message is `why` unchanged and Is() this.
extern const Error errManual;
Error manualError(std::string why);

// A JSON settings file that can't be read: not JSON, or not an object at the top.
extern const Error errUnreadable;

// Reads a settings file's JSON: empty or blank content is a new empty object; the top level must
// be an object. Members keep their order, numbers their written text, and a name given twice keeps
// the later value in the place where it first appeared.
Result<json::Value> parse(std::string_view content);
// Two-space indentation, one member or element a line, a final newline; '<', '>' and '&' unescaped.
std::string format(const json::Value& v);

// The value of member `key`, or nullptr.
json::Value* get(json::Value& object, std::string_view key);
// Replaces the member's value in its place, or adds it at the end.
void put(json::Value& object, std::string_view key, json::Value v);
// Takes the member out.
void del(json::Value& object, std::string_view key);

// The hook editor of one JSON tool.
struct jsonHooks {
  // The tool's event names with the state word each one sends, in the order they are written.
  std::vector<std::pair<std::string, std::string>> events;
  // The application's hook entry for one command line.
  std::function<json::Value(std::string_view command)> group;
  // Whether "version": 1 goes with a newly made "hooks" object.
  bool version = false;

  // The content with the application's entries replaced by fresh ones, or a manualError.
  Result<std::string> set(std::string_view content, const Command& command) const;
  // The content without the application's entries; errUnreadable or a plain error.
  Result<std::string> unset(std::string_view content) const;
  bool has(std::string_view content) const;
};

json::Value claudeGroup(std::string_view command);
json::Value geminiGroup(std::string_view command);
json::Value cursorEntry(std::string_view command);

const jsonHooks& claudeHooks();
const jsonHooks& geminiHooks();
const jsonHooks& cursorHooks();

// Whether a hook entry is the application's own: an object whose "command" text holds the marker.
bool ours(const json::Value& entry);
// The list without the application's entries, at any depth of "hooks" lists.
std::vector<json::Value> strip(const std::vector<json::Value>& list);

// The command line as a JSON string literal, '<', '>' and '&' escaped.
std::string quoted(std::string_view command);

// The content's lines: one final newline dropped, split at every newline; a carriage return stays
// with its line. Empty content has no lines.
std::vector<std::string> lines(std::string_view content);

std::string codexLine(const Command& command);
// The index where the top part of a Codex file (the lines before its first table) ends.
size_t codexTop(const std::vector<std::string>& lines);
Result<std::string> codexSet(std::string_view content, const Command& command);
// None when no line is left: the file is then deleted.
std::optional<std::string> codexUnset(std::string_view content);
bool codexHas(std::string_view content);

std::vector<std::string> aiderLines(const Command& command);
Result<std::string> aiderSet(std::string_view content, const Command& command);
std::string aiderUnset(std::string_view content);
bool aiderHas(std::string_view content);

// The plug-in file that the application owns outright.
std::string opencodePlugin(const Command& command);
bool opencodeHas(std::string_view content);

}  // namespace glintry::agents
