// The MCP server line by line: each message in, the exact line out, and the control request each
// tool sends to a scripted server on a real socket.
#include "cli/mcp.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "base/posix.h"
#include "cli/frame.h"
#include "cli/mcp_client.h"
#include "support/control_server.h"
#include "support/env.h"
#include "support/files.h"
#include "support/signal.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace glintry::cli {
namespace {

using testing::ControlServer;

// What one run of the server leaves behind: the lines it wrote and how it ended. Answers that
// report an error to the client are part of `out`; `error` is filled only when serving itself
// failed.
struct Served {
  std::string out;
  std::string error;  // the server's failure; "" when it ended with the input
};

// Serves `input` written into a pipe, `piece` bytes at a time with a pause between (all at once
// for 0); a server that stops reading early leaves the rest unwritten.
Served serve(const std::string& input, size_t piece = 0) {
  // The writer may still be writing when the read end is closed. With SIGPIPE at its default that
  // would end the whole test program; ignored, the write just fails and the writer stops.
  testing::ScopedSignal ignored(SIGPIPE, SIG_IGN);
  auto pipe = *posix::Pipe(O_CLOEXEC);
  // Writing needs a thread of its own, because an input larger than the pipe's buffer blocks until
  // the server reads. The write end is moved into the thread, so it closes when the thread is
  // done, and that is the end of input the server waits for. `input` is captured by reference,
  // which holds because the thread is joined before serve returns.
  std::jthread writer([&input, piece, fd = std::move(pipe[1])] {
    if (piece == 0) {
      (void)posix::WriteAll(fd.get(), input, "pipe");
      return;
    }
    // The last piece may be shorter, since substr stops at the end of the text: 7 bytes in pieces
    // of 5 are written as 5 and 2.
    for (size_t at = 0; at < input.size(); at += piece) {
      // A failed write means the server has stopped reading, so the rest is dropped.
      if (!posix::WriteAll(fd.get(), std::string_view(input).substr(at, piece), "pipe")) return;
      // The pause gives the server time to read one piece before the next arrives; without it the
      // pieces would tend to merge in the pipe.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Out out;
  auto st = ServeMCP(pipe[0].get(), out);
  // The read end has to close before the join. If the server gave up early, the writer may be
  // blocked on a full pipe, and only closing this end makes its write fail and lets the join
  // return.
  pipe[0].Reset();
  writer.join();
  return {out.str(), st ? "" : st.error().Message()};
}

// Each test gets a scripted control server on a socket in its own folder, and XDG_RUNTIME_DIR
// points there, so the tools under test find this server and not a running application.
class MCP : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ControlServer::Start((dir_ / "glintry-pro.sock").string());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use server_
    // without checking it.
    ASSERT_NE(server_, nullptr);
  }

  // The order of these members matters: runtime_ takes its value from dir_, so dir_ has to be
  // built first. They are destroyed in reverse, the server first and the folder last.
  testing::TempFolder dir_{"glintry-mcp"};
  testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  // Held by pointer so that a test can reset it and so play an application that has stopped.
  std::unique_ptr<ControlServer> server_;
};

// The id is null even where the bad line carried one, as in {"id":1,"method":5}: a line that
// doesn't decode as a whole gives no id to answer to. The line break is left off here and added by
// the test.
constexpr std::string_view kParseError =
    R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})";

// Each case is a fresh server fed one input, and its whole output is compared, so a stray extra
// line fails as surely as a wrong one.
TEST_F(MCP, AnswersEachLineExactly) {
  struct Case {
    std::string name;
    std::string in;
    std::string out;  // the whole output, "" for none
  };
  const std::string parseError = std::string(kParseError) + "\n";
  const Case cases[] = {
      {"empty line", "\n", parseError},
      {"batch array",
       R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"
       "\n",
       parseError},
      {"not JSON", "{\"id\":1,\n", parseError},
      {"not an object", "42\n", parseError},
      {"method of the wrong kind",
       R"({"id":1,"method":5})"
       "\n",
       parseError},
      {"error of the wrong kind",
       R"({"id":1,"method":"ping","error":{"code":1.5}})"
       "\n",
       parseError},
      {"notification",
       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
       "\n",
       ""},
      {"notification of an unknown method",
       R"({"jsonrpc":"2.0","method":"nosuch"})"
       "\n",
       ""},
      {"ping with a number id",
       R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":7,"result":{}})"
       "\n"},
      {"id kept as written",
       R"({"jsonrpc":"2.0", "id" : 1.50e1 ,"method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":1.50e1,"result":{}})"
       "\n"},
      {"text id with escapes",
       R"({"jsonrpc":"2.0","id":"a\u0041 \"b\"","method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":"a\u0041 \"b\"","result":{}})"
       "\n"},
      {"object id compacted",
       R"({"id":{ "k" : [1, 2] },"method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":{"k":[1,2]},"result":{}})"
       "\n"},
      {"null id is answered",
       R"({"id":null,"method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":null,"result":{}})"
       "\n"},
      {"id matched without regard to case",
       R"({"ID":"x","method":"ping"})"
       "\n",
       R"({"jsonrpc":"2.0","id":"x","result":{}})"
       "\n"},
      {"carriage return dropped, last line without an end",
       "{\"id\":1,\"method\":\"ping\"}\r\n{\"id\":2,\"method\":\"ping\"}",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"
       "\n"
       R"({"jsonrpc":"2.0","id":2,"result":{}})"
       "\n"},
      {"unknown method",
       R"({"id":"m","method":"resources/list"})"
       "\n",
       R"({"jsonrpc":"2.0","id":"m","error":{"code":-32601,"message":"no method resources/list"}})"
       "\n"},
      {"initialize without a version",
       R"({"id":1,"method":"initialize","params":{}})"
       "\n",
       R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"instructions":"Light the user's keyboard to tell them something: light_keys esc red when you need their answer, clear_keys lights when they've replied.","protocolVersion":"2025-06-18","serverInfo":{"name":"glintry-pro","version":"1"}}})"
       "\n"},
      {"initialize with the client's version",
       R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"
       "\n",
       R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"instructions":"Light the user's keyboard to tell them something: light_keys esc red when you need their answer, clear_keys lights when they've replied.","protocolVersion":"1999-01-01","serverInfo":{"name":"glintry-pro","version":"1"}}})"
       "\n"},
      {"initialize with parameters that don't decode",
       R"({"id":1,"method":"initialize","params":[1]})"
       "\n",
       R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{}},"instructions":"Light the user's keyboard to tell them something: light_keys esc red when you need their answer, clear_keys lights when they've replied.","protocolVersion":"2025-06-18","serverInfo":{"name":"glintry-pro","version":"1"}}})"
       "\n"},
      {"tools/call of a name no tool has",
       R"({"id":2,"method":"tools/call","params":{"name":"light"}})"
       "\n",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"no tool \"light\""}})"
       "\n"},
      {"tools/call with parameters of the wrong kind",
       R"({"id":2,"method":"tools/call","params":{"name":5}})"
       "\n",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"json: name: want text, got number 5"}})"
       "\n"},
  };
  for (const auto& c : cases) {
    auto got = serve(c.in);
    // Bad messages are answered and the server reads on to the end of the input, so none of these
    // cases may end it with an error.
    EXPECT_EQ(got.error, "") << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
  }
  // Nothing above reached the application.
  EXPECT_EQ(server_->Requests(), std::vector<std::string>{});
}

TEST_F(MCP, ToolsCallWithoutParamsIsInvalid) {
  // Only the start of the answer is compared: the code and the id matter here, not the wording.
  // Leaving params out is an error of the request, -32602, and not a failed tool.
  auto got = serve(R"({"id":3,"method":"tools/call"})"
                   "\n");
  EXPECT_TRUE(got.out.starts_with(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":")"))
      << got.out;
}

// The table from MCPTools gives the names, their order and the control command behind each; the
// served answer is then searched for each entry and for chosen parts of the schemas.
TEST_F(MCP, ListsTheFiveToolsInOrder) {
  auto got = serve(R"({"id":1,"method":"tools/list"})"
                   "\n");
  auto tools = MCPTools();
  ASSERT_EQ(tools.size(), 5u);
  std::vector<std::string> names, commands;
  for (const auto& t : tools) {
    names.push_back(t.name);
    commands.push_back(t.command);
    // The pattern joins name and description, so a name that merely occurs in some description
    // doesn't count as a listed tool.
    EXPECT_NE(got.out.find(R"({"name":")" + t.name + R"(","description":)"), std::string::npos) << t.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"light_keys", "clear_keys", "alert", "status", "focus"}));
  // The tool names are the client's, the commands are the application's: light_keys is sent as
  // light and clear_keys as clear, while the other three are the same on both sides.
  EXPECT_EQ(commands, (std::vector<std::string>{"light", "clear", "alert", "status", "focus"}));
  EXPECT_NE(
      got.out.find(
          R"("keys":{"description":"comma-separated: all, top-row, home-row, bottom-row, thumbs, left, right, top-left, esc, top-right, row:N, col:N, led:N, rRcC, row:N-M, col:N-M, led:N-M, rRcC-rRcC. esc is the top-left key.","type":"string"})"),
      std::string::npos);
  // This entry is compared whole because its rule is optional: the schema has no "required"
  // member, where light_keys demands keys and colour.
  EXPECT_NE(
      got.out.find(
          R"({"name":"clear_keys","description":"Stop keys lit by light_keys (rule \"lights\"), one alert rule by name, or everything playing (no rule).","inputSchema":{"properties":{"rule":{"description":"lights, a rule's name, or empty for everything","type":"string"}},"type":"object"}})"),
      std::string::npos);
  // A tool that takes nothing still declares an object with an empty set of properties, rather
  // than leaving the schema out.
  EXPECT_NE(got.out.find(R"("inputSchema":{"properties":{},"type":"object"})"), std::string::npos);
  EXPECT_NE(got.out.find(R"("required":["keys","colour"],"type":"object")"), std::string::npos);
}

// Each call is followed in both directions: the arguments into one control request, and the
// application's answer back into a tool result with a single text item.
TEST_F(MCP, ToolsForwardTheirArgumentsAndAnswerAsText) {
  struct Case {
    std::string name;
    std::string params;   // of tools/call
    std::string answer;   // the control server's answer line
    std::string request;  // the control request expected
    std::string result;   // the result member expected
  };
  // Arguments are passed on with white space removed. Absent arguments leave "args" out, but an
  // empty object is sent as {}. Coming back, an answer without data reads "done", while
  // "data":null reads "null", so the client can tell an alert that matched no rule. A refusal
  // becomes the tool's text with isError set, not a JSON-RPC error.
  const Case cases[] = {
      {"light_keys sends its arguments compacted",
       R"({"name":"light_keys","arguments":{ "keys" : "esc", "colour":"red" }})", R"({"data":{"leds":[0]}})",
       R"({"cmd":"light","args":{"keys":"esc","colour":"red"}})",
       R"({"content":[{"text":"{\"leds\":[0]}","type":"text"}]})"},
      {"clear_keys without arguments sends no args", R"({"name":"clear_keys"})", "{}", R"({"cmd":"clear"})",
       R"({"content":[{"text":"done","type":"text"}]})"},
      {"alert that played no rule", R"({"name":"alert","arguments":{"name":"agent.waiting"}})",
       R"({"data":null})", R"({"cmd":"alert","args":{"name":"agent.waiting"}})",
       R"({"content":[{"text":"null","type":"text"}]})"},
      {"status answers compact JSON", R"({"name":"status","arguments":{}})",
       R"({"data":{ "keyboard" : "Sim", "on" : true }})", R"({"cmd":"status","args":{}})",
       R"({"content":[{"text":"{\"keyboard\":\"Sim\",\"on\":true}","type":"text"}]})"},
      {"the application's refusal is the tool's failure",
       R"({"name":"light_keys","arguments":{"keys":"nope","colour":"red"}})",
       R"({"error":"unknown key \"nope\""})", R"({"cmd":"light","args":{"keys":"nope","colour":"red"}})",
       R"({"content":[{"text":"unknown key \"nope\"","type":"text"}],"isError":true})"},
      {"focus", R"({"name":"focus","arguments":{"action":"start","minutes":25}})",
       R"({"data":{"phase":"work","remaining":1500}})",
       R"({"cmd":"focus","args":{"action":"start","minutes":25}})",
       R"({"content":[{"text":"{\"phase\":\"work\",\"remaining\":1500}","type":"text"}]})"},
  };
  for (const auto& c : cases) {
    // The server keeps its requests across the cases, so the count taken before each call shows
    // that this call added one request and no more.
    size_t before = server_->Requests().size();
    // The answer is queued before the call, since the server needs it the moment the request
    // arrives.
    server_->Push(c.answer);
    auto got = serve(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)" + c.params + "}\n");
    EXPECT_EQ(got.out, R"({"jsonrpc":"2.0","id":9,"result":)" + c.result + "}\n") << c.name;
    auto all = server_->Requests();
    ASSERT_EQ(all.size(), before + 1) << c.name;
    EXPECT_EQ(all.back(), c.request) << c.name;
    // Clears any answer left in the queue, so that the next case gets its own.
    server_->DropReplies();
  }
}

TEST_F(MCP, ToolsWithTheAppStoppedAnswerNotRunning) {
  // Stopping the server leaves XDG_RUNTIME_DIR pointing at the folder, so the tools look in the
  // right place and find nobody there.
  server_.reset();
  for (std::string tool : {"light_keys", "clear_keys", "alert", "status", "focus"}) {
    auto got = serve(R"({"id":1,"method":"tools/call","params":{"name":")" + tool + "\"}}\n");
    // The client gets a regular result marked isError, so the assistant can read the reason, and
    // the MCP server goes on serving.
    EXPECT_EQ(
        got.out,
        R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"glintry Pro isn't running","type":"text"}],"isError":true}})"
        "\n")
        << tool;
  }
}

TEST_F(MCP, EndsOnALongLineOrAFailedWrite) {
  // The padding alone is kMaxMCPLine long, so the line is over the limit with the JSON around it.
  std::string huge = R"({"id":1,"method":"ping","pad":")" + std::string(kMaxMCPLine, 'x') + "\"}\n";
  auto got = serve(R"({"id":0,"method":"ping"})"
                   "\n" +
                   huge + R"({"id":2,"method":"ping"})" + "\n");
  // The ping before the long line is answered and the one after it is not: the server stops there
  // instead of skipping ahead to the next line.
  EXPECT_EQ(got.out, R"({"jsonrpc":"2.0","id":0,"result":{}})"
                     "\n");
  EXPECT_EQ(got.error, "a message line longer than 4 MiB");

  // A line just within the limit is read.
  std::string fits = R"({"id":1,"method":"ping","pad":")";
  // The text so far is 31 bytes and the closing quote and brace take 2, so kMaxMCPLine - 33 bytes
  // of padding fill the line to the limit. The line break isn't counted.
  fits += std::string(kMaxMCPLine - fits.size() - 2, 'x') + "\"}";
  ASSERT_EQ(fits.size(), kMaxMCPLine);
  EXPECT_EQ(serve(fits + "\n").out, R"({"jsonrpc":"2.0","id":1,"result":{}})"
                                    "\n");

  // The client went away (its end of the pipe is closed, and SIGPIPE ignored, as the command does
  // while it serves): the server ends with the failure status and nothing to print. Another
  // failed write is an error of its own.
  testing::ScopedSignal ignored(SIGPIPE, SIG_IGN);
  const std::string ping = R"({"id":1,"method":"ping"})"
                           "\n";
  struct Case {
    std::string name;
    std::string in;
    bool closed;        // the output is a pipe nobody reads; else a full disk
    std::string error;  // "" when the server ends with the input
    std::optional<int> status;
  };
  // A client that has gone gives an error with exit status 1, and "exit status 1" is only its
  // text. A full disk gives a message to print and no status of its own.
  const Case writes[] = {
      {"closed", ping, true, "exit status 1", 1},
      {"full", ping, false, "writing the answer failed", std::nullopt},
      // Notifications alone write nothing, so nothing can fail.
      {"notification",
       R"({"method":"ping"})"
       "\n",
       true, "", std::nullopt},
  };
  for (const auto& c : writes) {
    testing::TempFolder dir("glintry-mcp-in");
    // The input is a file here, so no writer thread is needed and only the output can fail.
    testing::WriteFile(dir / "in", c.in);
    posix::Fd in = *posix::Open(dir / "in", O_RDONLY | O_CLOEXEC);
    auto answers = *posix::Pipe(O_CLOEXEC);
    // With the read end closed, a write to answers[1] fails with EPIPE, just as when a client has
    // exited.
    answers[0].Reset();
    // /dev/full accepts being opened but refuses writes as if the disk had no space left.
    posix::Fd full = *posix::Open("/dev/full", O_WRONLY | O_CLOEXEC);
    Out out(c.closed ? answers[1].get() : full.get(), "standard output", Out::Buffering::kFull);
    auto st = ServeMCP(in.get(), out);
    EXPECT_EQ(st ? "" : st.error().Message(), c.error) << c.name;
    // The status is compared separately from the text, because the caller uses it to choose the
    // exit code; none means the error has no special status.
    EXPECT_EQ(st ? std::nullopt : ExitStatus(st.error()), c.status) << c.name;
  }
}

// The server has to put lines together across reads, answer two lines that arrive in one piece,
// and answer a last line that has no line break.
TEST_F(MCP, LinesArriveInPieces) {
  const std::string input =
      "{\"id\":1,\"method\":\"ping\"}\r\n"
      R"({"method":"notifications/initialized"})"
      "\n{\"id\":\"two\",\"method\":\"ping\"}";
  const std::string want = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                           "\n"
                           R"({"jsonrpc":"2.0","id":"two","result":{}})"
                           "\n";
  // The first message is 24 bytes, then \r and \n. In pieces of 5 the \r ends the fifth piece and
  // the \n opens the sixth, so the two are written apart. In pieces of 16 the second piece holds
  // the end of the first line and the start of the next.
  for (size_t piece : {1, 5, 16}) {
    auto got = serve(input, piece);
    EXPECT_EQ(got.error, "") << piece;
    EXPECT_EQ(got.out, want) << piece;
  }
}

TEST_F(MCP, OfficialClientOverStdio) {
  auto script = testing::MCPClientScript();
  if (!script) GTEST_SKIP() << "GLINTRY_MCP_CLIENT is not set: the cli_mcp_client test runs this with node";
  // The answers of the client's calls, in its order: light_keys, status, alert, focus, clear_keys.
  for (std::string answer : {R"({"data":{"leds":[0]}})", R"({"data":{"on":true,"keyboard":"Fake"}})",
                             R"({"data":null})", R"({"error":"focus: at most a day"})", "{}"}) {
    // All answers are queued before the client starts, because the client makes its calls from
    // another process and the test can't step in between them. The queue has to follow the
    // client's order, or a tool would get another tool's answer.
    server_->Push(answer);
  }
  // This runs the built command line and not ServeMCP in the test's process. The child inherits
  // XDG_RUNTIME_DIR from the fixture, which is how its tools reach the scripted server.
  auto report = testing::RunMCPClient(*script, GLINTRY_CLI_PATH, dir_.path());
  // The reason for a missing report has already been recorded by RunMCPClient; the assertion only
  // stops the test before it reads one.
  ASSERT_TRUE(report);
  const auto& r = *report;
  EXPECT_EQ(r["server"], nlohmann::json({{"name", "glintry-pro"}, {"version", "1"}}));
  EXPECT_EQ(r["capabilities"], nlohmann::json({{"tools", nlohmann::json::object()}}));
  std::vector<std::string> names;
  for (const auto& t : r["tools"]) names.push_back(t["name"]);
  // The names come from the served list as the client decoded it, so this checks their order on
  // the wire.
  EXPECT_EQ(names, (std::vector<std::string>{"light_keys", "clear_keys", "alert", "status", "focus"}));
  EXPECT_EQ(r["tools"][0]["inputSchema"]["required"], nlohmann::json({"keys", "colour"}));

  const auto& calls = r["calls"];
  EXPECT_EQ(testing::ToolText(calls["light_keys"]), R"({"leds":[0]})");
  EXPECT_EQ(testing::ToolText(calls["status"]), R"({"on":true,"keyboard":"Fake"})");
  EXPECT_EQ(testing::ToolText(calls["alert"]), "null");
  EXPECT_EQ(testing::ToolText(calls["focus"]), "focus: at most a day");
  // The refusal queued for focus arrives as a result with isError set, which the client reports
  // like any other result.
  EXPECT_EQ(calls["focus"]["isError"], true);
  EXPECT_EQ(testing::ToolText(calls["clear_keys"]), "done");
  // Success leaves isError out altogether instead of sending false.
  for (const char* ok : {"light_keys", "status", "alert", "clear_keys"})
    EXPECT_FALSE(calls[ok].contains("isError")) << ok;
  EXPECT_EQ(r["ping"], nlohmann::json::object());
  // A name no tool has is a JSON-RPC error, unlike the refusal of focus above. The message is
  // searched and not compared whole, as the client may put words of its own around it.
  EXPECT_EQ(r["unknownTool"]["code"], -32602);
  EXPECT_NE(r["unknownTool"]["message"].get<std::string>().find(R"(no tool "light")"), std::string::npos);

  // Five requests for five tool calls: the handshake, the tool list, the ping and the unknown tool
  // never reach the application. The calls made without arguments, status and clear_keys, show no
  // "args".
  EXPECT_EQ(server_->Requests(), (std::vector<std::string>{
                                     R"({"cmd":"light","args":{"keys":"esc","colour":"red"}})",
                                     R"({"cmd":"status"})",
                                     R"({"cmd":"alert","args":{"name":"agent.waiting"}})",
                                     R"({"cmd":"focus","args":{"action":"status"}})",
                                     R"({"cmd":"clear"})",
                                 }));
}

}  // namespace
}  // namespace glintry::cli
