// The editors of every tool behind one shape, bound to a fixed command line, for table tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/editors.h"

namespace glintry::testing {

using namespace glintry::agents;

// A program path with a blank, as the application has when installed under "glintry Pro".
inline std::string hookCommand(std::string_view state) {
  return "'/opt/glintry Pro/glintry-pro-cli' alert -q agent " + std::string(state);
}

struct Tool {
  std::string name;  // also the folder of its fixtures
  std::function<Result<std::string>(std::string_view)> set;
  // None when the file is to be deleted.
  std::function<Result<std::optional<std::string>>(std::string_view)> unset;
  std::function<bool(std::string_view)> has;
};

inline Tool jsonTool(std::string name, const jsonHooks& hooks) {
  return {std::move(name), [&hooks](std::string_view c) { return hooks.set(c, hookCommand); },
          [&hooks](std::string_view c) -> Result<std::optional<std::string>> { return TRY(hooks.unset(c)); },
          [&hooks](std::string_view c) { return hooks.has(c); }};
}

inline std::vector<Tool> allTools() {
  return {
      jsonTool("claude", claudeHooks()),
      jsonTool("gemini", geminiHooks()),
      jsonTool("cursor", cursorHooks()),
      {"codex", [](std::string_view c) { return codexSet(c, hookCommand); },
       [](std::string_view c) -> Result<std::optional<std::string>> { return codexUnset(c); }, codexHas},
      {"aider", [](std::string_view c) { return aiderSet(c, hookCommand); },
       [](std::string_view c) -> Result<std::optional<std::string>> { return aiderUnset(c); }, aiderHas},
      {"opencode", [](std::string_view) -> Result<std::string> { return opencodePlugin(hookCommand); },
       [](std::string_view) -> Result<std::optional<std::string>> { return std::nullopt; }, opencodeHas},
  };
}

}  // namespace glintry::testing
