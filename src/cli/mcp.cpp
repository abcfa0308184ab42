// The MCP server: reads JSON-RPC messages line by line, answers each in order, and runs its tools
// as control requests to the running application.
#include "cli/mcp.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/json.h"
#include "base/posix.h"
#include "base/unicode.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "cli/signals.h"
#include "control/args.h"
#include "control/schema.h"
#include "keysel/keysel.h"

namespace glintry::cli {
namespace {

constexpr std::string_view kDefaultProtocol = "2025-06-18";
constexpr std::string_view kInstructions =
    "Light the user's keyboard to tell them something: light_keys esc red when you need their answer, "
    "clear_keys lights when they've replied.";

// As much as one read takes in: a pipe's whole content, as a client writes it.
constexpr size_t kReadSize = 64 * 1024;

constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// JSON text with the white space between tokens taken out and every token kept byte for byte, so
// an id comes back exactly as the client wrote it.
std::string compact(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool inString = false, escaped = false;
  for (char c : raw) {
    if (inString) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inString = true;
    out += c;
  }
  return out;
}

struct RPCError {
  int64_t Code = 0;
  std::string Message;
};

constexpr auto JsonFields(std::type_identity<RPCError>) {
  return std::tuple{json::F("code", &RPCError::Code), json::F("message", &RPCError::Message)};
}

// One message as read: a member of the wrong kind makes the line a parse error. Ids, params and
// results stay as JSON text.
struct Message {
  std::string JSONRPC;
  json::Raw ID;
  std::string Method;
  json::Raw Params;
  json::Raw Result;
  std::optional<RPCError> Error;
};

constexpr auto JsonFields(std::type_identity<Message>) {
  return std::tuple{json::F("jsonrpc", &Message::JSONRPC), json::F("id", &Message::ID),
                    json::F("method", &Message::Method),   json::F("params", &Message::Params),
                    json::F("result", &Message::Result),   json::F("error", &Message::Error)};
}

struct InitializeParams {
  std::string ProtocolVersion;
};

constexpr auto JsonFields(std::type_identity<InitializeParams>) {
  return std::tuple{json::F("protocolVersion", &InitializeParams::ProtocolVersion)};
}

struct CallParams {
  std::string Name;
  json::Raw Arguments;
};

constexpr auto JsonFields(std::type_identity<CallParams>) {
  return std::tuple{json::F("name", &CallParams::Name), json::F("arguments", &CallParams::Arguments)};
}

std::string result(std::string_view text, bool isError) {
  json::Writer w;
  w.BeginObject();
  w.Key("content");
  w.BeginArray();
  w.BeginObject();
  w.Key("text");
  w.String(text);
  w.Key("type");
  w.String("text");
  w.EndObject();
  w.EndArray();
  if (isError) {
    w.Key("isError");
    w.Bool(true);
  }
  w.EndObject();
  return w.Take();
}

// One answer line: `body` is the "result" or "error" member with its value.
std::string answer(std::string_view id, std::string_view body) {
  return std::string(R"({"jsonrpc":"2.0","id":)").append(id).append(",").append(body).append("}\n");
}

std::string errorBody(int code, std::string_view message) {
  json::Writer w;
  w.BeginObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.String(message);
  w.EndObject();
  return R"("error":)" + w.Take();
}

std::string resultBody(std::string_view value) { return std::string(R"("result":)").append(value); }

std::string initialize(const json::Raw& params) {
  InitializeParams p;
  // Parameters that don't decode are passed over: the answer then offers the default version.
  if (!params.text.empty()) (void)json::Read(params.text, p);
  json::Writer w;
  w.BeginObject();
  w.Key("capabilities");
  w.BeginObject();
  w.Key("tools");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
  w.Key("instructions");
  w.String(kInstructions);
  w.Key("protocolVersion");
  w.String(p.ProtocolVersion.empty() ? kDefaultProtocol : std::string_view(p.ProtocolVersion));
  w.Key("serverInfo");
  w.BeginObject();
  w.Key("name");
  w.String("glintry-pro");
  w.Key("version");
  w.String("1");
  w.EndObject();
  w.EndObject();
  return w.Take();
}

std::string toolList(const std::vector<MCPTool>& tools) {
  std::string out = R"({"tools":[)";
  for (size_t i = 0; i < tools.size(); ++i) {
    const auto& t = tools[i];
    if (i > 0) out += ',';
    out += R"({"name":)" + json::Quote(t.name) + R"(,"description":)" + json::Quote(t.description) +
           R"(,"inputSchema":)" + t.inputSchema + "}";
  }
  return out + "]}";
}

std::string runTool(const MCPTool& tool, const json::Raw& arguments) {
  std::optional<std::string> args;
  if (!arguments.text.empty()) args = compact(arguments.text);
  std::string data;
  if (auto st = CallRaw(tool.command, args, &data); !st) return result(st.error().Message(), true);
  return result(data.empty() ? "done" : compact(data), false);
}

std::string callTool(const std::vector<MCPTool>& tools, const json::Raw& params) {
  CallParams p;
  if (auto st = json::Read(params.text, p); !st) return errorBody(kInvalidParams, st.error().Message());
  for (const auto& t : tools) {
    if (t.name == p.Name) return resultBody(runTool(t, p.Arguments));
  }
  return errorBody(kInvalidParams, Sprintf("no tool %q", p.Name));
}

// The id member as the client wrote it, with white space taken out: the last member whose name
// matches without regard to case, as the reader takes it.
std::string rawID(const json::Value& message, const std::vector<std::string_view>& written) {
  std::string id;
  for (size_t i = 0; i < message.members.size() && i < written.size(); ++i) {
    if (text::EqualFold(message.members[i].key, "id")) id = compact(written[i]);
  }
  return id;
}

// The answer to one line, or nothing for a notification.
std::optional<std::string> handle(const std::vector<MCPTool>& tools, std::string_view line) {
  std::vector<std::string_view> written;
  auto parsed = json::Parse(line, written);
  Message m;
  if (!parsed || parsed->type != json::Value::Type::kObject || !json::ReadValue(*parsed, m)) {
    return answer("null", errorBody(kParseError, "parse error"));
  }
  if (m.ID.text.empty()) return std::nullopt;
  const std::string id = rawID(*parsed, written);
  if (m.Method == "ping") return answer(id, resultBody("{}"));
  if (m.Method == "initialize") return answer(id, resultBody(initialize(m.Params)));
  if (m.Method == "tools/list") return answer(id, resultBody(toolList(tools)));
  if (m.Method == "tools/call") return answer(id, callTool(tools, m.Params));
  return answer(id, errorBody(kMethodNotFound, "no method " + m.Method));
}

// The input read in blocks and cut into lines. A failed read ends the input like its end does,
// and the end stays the end, also at a terminal where more could be typed after Ctrl-D.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd), buf_(kReadSize) {}

  // Reads one line, without its end, into `line`; false at the end of the input. A last line
  // without a line break is a line, read as it stands.
  Result<bool> Next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == end_ && !fill()) return !line.empty();
      const char* start = buf_.data() + pos_;
      const size_t ready = end_ - pos_;
      const auto* found = static_cast<const char*>(std::memchr(start, '\n', ready));
      const size_t take = found != nullptr ? static_cast<size_t>(found - start) : ready;
      if (line.size() + take > kMaxMCPLine) return Fail(Errorf("a message line longer than 4 MiB"));
      line.append(start, take);
      pos_ += take;
      if (found != nullptr) {
        ++pos_;
        break;
      }
    }
    if (line.ends_with('\r')) line.pop_back();
    return true;
  }

 private:
  // Reads the next block; false at the end of the input.
  bool fill() {
    if (ended_) return false;
    auto n = posix::Read(fd_, buf_, "standard input");
    if (!n || *n == 0) {
      ended_ = true;
      return false;
    }
    pos_ = 0;
    end_ = *n;
    return true;
  }

  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool ended_ = false;
};

}  // namespace

std::vector<MCPTool> MCPTools() {
  std::vector<std::string_view> colours;
  for (const auto& [name, hex] : keysel::Colours()) colours.push_back(name);
  const control::Fill fills[] = {{"keys", {keysel::Names.begin(), keysel::Names.end()}},
                                 {"colours", colours}};
  return {
      {"light_keys",
       "Light keys on the user's keyboard, to get their attention or show progress. Keys are named by "
       "position, "
       "since the board doesn't report what a key types.",
       control::SchemaOf<control::LightArgs>(fills), "light"},
      {"clear_keys",
       "Stop keys lit by light_keys (rule \"lights\"), one alert rule by name, or everything playing (no "
       "rule).",
       control::SchemaOf<control::ClearArgs>(), "clear"},
      {"alert",
       "Send an event to the user's alert rules, e.g. agent.waiting, agent.done, build.failed, deploy.done.",
       control::SchemaOf<control::AlertArgs>(), "alert"},
      {"status", "The keyboard, whether it's lit, the modes, the Focus timer and the alert rules playing.",
       control::Schema({}), "status"},
      {"focus", "Start or stop the user's Focus (pomodoro) timer, or read it.",
       control::SchemaOf<control::FocusArgs>(), "focus"},
  };
}

namespace {

// No flags of its own, but -h shows the usage; positional arguments are ignored.
Status cmdMCP(Console& console, const std::vector<std::string>& args) {
  TRY(Flags(console, "mcp", args));
  // A client that closed its end of the output makes the write fail with EPIPE instead of
  // ending the process by the signal.
  IgnoreSignal pipe(SIGPIPE);
  return ServeMCP(STDIN_FILENO, console.out);
}

constexpr Command kCommands[] = {
    {"mcp", "", "a Model Context Protocol server for coding agents, on stdin and stdout", cmdMCP}};

}  // namespace

constinit const std::span<const Command> kMCPCommands = kCommands;

Status ServeMCP(int in, Out& out) {
  const std::vector<MCPTool> tools = MCPTools();
  Lines input(in);
  std::string line;
  while (TRY(input.Next(line))) {
    auto reply = handle(tools, line);
    if (!reply) continue;
    out << *reply;
    if (auto flushed = out.Flush(); !flushed) {
      // The client closed its end: nobody is left to tell, so the server ends without a word.
      if (flushed.error().Code() == EPIPE) return Fail(ExitCode(1));
      return Fail(Errorf("writing the answer failed"));
    }
  }
  return {};
}

}  // namespace glintry::cli
