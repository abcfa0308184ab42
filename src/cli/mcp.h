// The Model Context Protocol server of the command line: JSON-RPC 2.0 over a stream, one message a
// line, whose tools forward their arguments to control commands of the running application.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/out.h"

namespace glintry::cli {

// The longest input line the server reads; a longer one ends it with a failure.
inline constexpr size_t kMaxMCPLine = size_t{4} << 20;

struct MCPTool {
  std::string name;
  std::string description;
  std::string inputSchema;  // the JSON Schema object, as JSON text
  std::string command;      // the control command it forwards to
};

// The five tools, built from the current key-selection names, colour names and effects.
std::vector<MCPTool> MCPTools();

// Answers every message read from the descriptor `in` on `out`, one line each, flushing after
// each, until the input ends (success; a failed read ends it too), a line is too long, or writing
// fails. A client that closed `out` ends it with ExitCode(1), which prints nothing.
Status ServeMCP(int in, Out& out);

}  // namespace glintry::cli
