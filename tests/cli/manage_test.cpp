// The management commands against a scripted control server: rules, settings, theme, watch,
// services, webhook, devices, map and diagnostics, and the outside texts they print.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "diag/report.h"

namespace glintry::cli {
namespace {

// Runs management commands against a control server that replies with prepared JSON, and compares
// the request sent, the text printed and the exit status. In the tables each row is one command
// line: args go in, answer is the server's reply, and request, out, err and code are what must
// come of it. The watch stream and the offline diagnostics arrange their server by hand, because
// one needs a series of events and the other a server that goes away. The last tests call the text
// helpers directly, with no server at all.
const std::string kRules =
    R"({"data":[{"id":"a1","name":"CI failed","on":true,"source":"github","event":"ci.failed","effect":"flash",)"
    R"("keys":{"1":"#ff0000","2":"#ff0000"}},{"id":"b2","name":"","on":false,"source":"cli","event":"build.done",)"
    R"("effect":"hold","keys":{}},{"id":"c3","name":"$(touch x)\u001b[31m","on":true,"source":"cli","event":"x",)"
    R"("effect":"wave","keys":null}]})";

// A rule's name may be typed without quotes: the words after the action are joined with spaces, so
// Deploy done reaches the app as one name. Flags among those words are taken out first, as in try
// -json CI. Removing has a request of its own, rule-remove, while on, off, try and export are
// actions of the rules request.
TEST_F(CommandTable, Rules) {
  // In kRules the second rule has no name, so the list shows its event instead, and the names form
  // skips it. The third has null for its keys, counted as 0, and an escape character in its name.
  // Only that character is dropped, so the harmless rest, [31m, is printed as text.
  runAll({
      {.args = {"rules"},
       .answer = kRules,
       .request = R"({"cmd":"rules"})",
       .out = "on   CI failed                github ci.failed · flash · 2 keys\n"
              "off  build.done               cli build.done · hold · 0 keys\n"
              "on   $(touch x)[31m           cli x · wave · 0 keys\n"},
      {.args = {"rules", "list"},
       .answer = R"({"data":[]})",
       .request = R"({"cmd":"rules"})",
       .out = "no rules yet\n"},
      {.args = {"rules", "-json"},
       .answer = R"({"data":[{"name":"a<b"}]})",
       .request = R"({"cmd":"rules"})",
       .out = "[\n  {\n    \"name\": \"a\\u003cb\"\n  }\n]\n"},
      // The hidden list that completion reads: names only, empty ones left out.
      {.args = {"rules", "names"},
       .answer = kRules,
       .request = R"({"cmd":"rules"})",
       .out = "CI failed\n$(touch x)[31m\n"},
      {.args = {"rules", "on", "Deploy", "done"},
       .request = R"({"cmd":"rules","args":{"action":"on","name":"Deploy done"}})"},
      {.args = {"rules", "try", "-json", "CI"},
       .request = R"({"cmd":"rules","args":{"action":"try","name":"CI"}})"},
      {.args = {"rules", "on"},
       .err = "glintry-pro: rules on: which rule? glintry-pro rules lists them\n",
       .code = 1},
      {.args = {"rules", "remove", "CI", "failed"},
       .request = R"({"cmd":"rule-remove","args":{"name":"CI failed"}})"},
      {.args = {"rules", "remove"},
       .err = "glintry-pro: rules remove: which rule? glintry-pro rules lists them\n",
       .code = 1},
      {.args = {"rules", "export"},
       .answer = R"({"data":[{"id":"a1"}]})",
       .request = R"({"cmd":"rules","args":{"action":"export"}})",
       .out = "[\n  {\n    \"id\": \"a1\"\n  }\n]\n"},
      // Only the first typed word makes the add form.
      {.args = {"rules", "-json", "add"},
       .err = "glintry-pro: rules: want list, on, off, try, export or import\n",
       .code = 1},
      {.args = {"rules", "Status"},
       .err = "glintry-pro: rules: want list, on, off, try, export or import\n",
       .code = 1},
      {.args = {"rules", "on", "x"},
       .answer = R"({"error":"no rule called \"x\": glintry-pro rules lists them"})",
       .request = R"({"cmd":"rules","args":{"action":"on","name":"x"}})",
       .err = "glintry-pro: no rule called \"x\": glintry-pro rules lists them\n",
       .code = 1},
  });
}

TEST_F(CommandTable, RulesAndSettingsImport) {
  const auto list = dir_ / "rules.json";
  // The second element is no rule, yet it is sent on unchanged: the command only checks that the
  // file holds a JSON list and leaves the elements to the app.
  std::ofstream(list) << R"([{"name":"A","keys":{"1":"#ffffff"}}, 2])";
  const auto object = dir_ / "object.json";
  // Valid JSON but not a list, so the command refuses it with the file's name in the message.
  std::ofstream(object) << R"({"name":"A"})";
  const auto settings = dir_ / "settings.json";
  // Settings travel as one text, not as parsed JSON, so even the closing line break appears in the
  // request.
  std::ofstream(settings) << "{\"version\":1}\n";
  // The -replace flag works after the file name too, and adds "replace":true to the request. What
  // a settings import has to report goes to standard error with control characters removed. Two
  // rows compare only the start of the error, because the rest is the wording of the parser or the
  // system.
  runAll({
      {.args = {"rules", "import", list.string(), "-replace"},
       .answer = R"({"data":{"rules":2}})",
       .request =
           R"({"cmd":"rules","args":{"action":"import","rules":[{"name":"A","keys":{"1":"#ffffff"}},2],)"
           R"("replace":true}})",
       .out = "2 rules now\n"},
      {.args = {"rules", "import", object.string()},
       .err = "glintry-pro: " + object.string() + " isn't a list of rules: ",
       .code = 1,
       .errStarts = true},
      {.args = {"rules", "import", (dir_ / "missing").string()},
       .err = "glintry-pro: open " + (dir_ / "missing").string(),
       .code = 1,
       .errStarts = true},
      {.args = {"settings", "import", settings.string()},
       .answer = R"({"data":["kept your rules","palette \"x\u001b]0;\" reset"]})",
       .request = R"({"cmd":"settings","args":{"action":"import","text":"{\"version\":1}\n"}})",
       .err = "kept your rules\npalette \"x]0;\" reset\n"},
  });
}

// Without an action, settings asks for the empty key, which stands for the whole tree; export
// sends the same request and drops extra words. A bare theme reads the palette through the
// settings request, while a name or -scheme uses the theme request and sends the part not given as
// an empty text.
TEST_F(CommandTable, SettingsAndTheme) {
  // A value that parses as JSON keeps its type: 1.5 is a number, [1, 2] a list, and "quoted" loses
  // its quotes. The word dark and the unfinished {not json don't parse, so they are sent as texts.
  // Unlike rule names, values are not joined from several words: a third word is an error.
  runAll({
      {.args = {"settings"},
       .answer = R"({"data":{"equaliser":{"gain":1.5}}})",
       .request = R"({"cmd":"settings","args":{"action":"get","key":""}})",
       .out = "{\n  \"equaliser\": {\n    \"gain\": 1.5\n  }\n}\n"},
      {.args = {"settings", "export", "ignored"},
       .answer = R"({"data":{}})",
       .request = R"({"cmd":"settings","args":{"action":"get","key":""}})",
       .out = "{}\n"},
      {.args = {"settings", "get", "equaliser.gain"},
       .answer = R"({"data":1.5})",
       .request = R"({"cmd":"settings","args":{"action":"get","key":"equaliser.gain"}})",
       .out = "1.5\n"},
      // Typed JSON goes as it stands, anything else as a text.
      {.args = {"settings", "set", "equaliser.gain", "1.5"},
       .request = R"({"cmd":"settings","args":{"action":"set","key":"equaliser.gain","value":1.5}})"},
      {.args = {"settings", "set", "theme", "dark"},
       .request = R"({"cmd":"settings","args":{"action":"set","key":"theme","value":"dark"}})"},
      {.args = {"settings", "set", "a.b", "[1, 2]"},
       .request = R"({"cmd":"settings","args":{"action":"set","key":"a.b","value":[1,2]}})"},
      {.args = {"settings", "set", "a", "\"quoted\""},
       .request = R"({"cmd":"settings","args":{"action":"set","key":"a","value":"quoted"}})"},
      {.args = {"settings", "set", "a", "{not json"},
       .request = R"({"cmd":"settings","args":{"action":"set","key":"a","value":"{not json"}})"},
      {.args = {"settings", "set", "a"},
       .err = "glintry-pro: settings set: want a key and a value, e.g. settings set equaliser.gain 1.5\n",
       .code = 1},
      {.args = {"settings", "set", "a", "b", "c"},
       .err = "glintry-pro: settings set: want a key and a value, e.g. settings set equaliser.gain 1.5\n",
       .code = 1},
      {.args = {"settings", "put"},
       .err = "glintry-pro: settings: want get, set, export or import\n",
       .code = 1},
      {.args = {"theme"},
       .answer = R"({"data":"ice"})",
       .request = R"({"cmd":"settings","args":{"action":"get","key":"palette"}})",
       .out = "ice\n"},
      {.args = {"theme", "-scheme", "dark"},
       .answer = R"({"data":{"palette":"ice","scheme":"dark"}})",
       .request = R"({"cmd":"theme","args":{"palette":"","scheme":"dark"}})",
       .out = "ice · dark\n"},
      {.args = {"theme", "Green"},
       .answer = R"({"error":"no theme \"Green\": want one of green, meter"})",
       .request = R"({"cmd":"theme","args":{"palette":"Green","scheme":""}})",
       .err = "glintry-pro: no theme \"Green\": want one of green, meter\n",
       .code = 1},
  });
}

// The secret is printed when -secret asks for it or when the app says it is required; the url form
// prints the address alone, with the event's name added as a last path part. The scheme -secret
// works with requireSecret false, as its row shows.
TEST_F(CommandTable, ServicesWebhookDevicesAndMap) {
  // An empty ping time and one that doesn't parse, "soon", both read as no delivery yet. The map's
  // list is cut into rows of cols entries, with -1 for no key: -1, 1, 12 is the first row and 3,
  // -1, 5 the second. Each cell is as wide as the longest number, here two characters. Keys left
  // out of the map are listed by whether they are thumb keys: 40 and 42, then 41.
  runAll({
      {.args = {"services"},
       .answer =
           R"({"data":[{"id":"a","kind":"github","url":"https://r/h/1","state":"connected",)"
           R"("pinged":"2026-03-05T09:07:30Z"},{"id":"b","kind":"webhook","url":"https://r/h/2",)"
           R"("state":"connecting","pinged":""},{"kind":"forgejo","url":"u","state":"off","pinged":"soon"}]})",
       .request = R"({"cmd":"services"})",
       .out = "github   connected  last delivery 5 Mar 09:07 · https://r/h/1\n"
              "webhook  connecting no delivery yet · https://r/h/2\n"
              "forgejo  off        no delivery yet · u\n"},
      {.args = {"services"},
       .answer = R"({"data":null})",
       .request = R"({"cmd":"services"})",
       .out = "no services connected\n"},
      {.args = {"services", "-json"},
       .answer = R"({"data":[]})",
       .request = R"({"cmd":"services"})",
       .out = "[]\n"},
      {.args = {"webhook", "url", "build.done"},
       .answer = R"({"data":{"url":"https://r/h/w","secret":"s3","requireSecret":false}})",
       .request = R"({"cmd":"webhook"})",
       .out = "https://r/h/w/build.done\n"},
      {.args = {"webhook", "-secret"},
       .answer = R"({"data":{"url":"https://r/h/w","secret":"s3","requireSecret":false}})",
       .request = R"({"cmd":"webhook"})",
       .out = "https://r/h/w\nAuthorization: Bearer s3\n"},
      {.args = {"webhook"},
       .answer = R"({"data":{"url":"https://r/h/w","secret":"s3","requireSecret":true}})",
       .request = R"({"cmd":"webhook"})",
       .out = "https://r/h/w\nAuthorization: Bearer s3\n"},
      {.args = {"webhook", "test"},
       .request = R"({"cmd":"webhook","args":{"action":"test"}})",
       .out = "sent: watch for a test event in glintry Pro\n"},
      {.args = {"webhook", "secret", "off"}, .request = R"({"cmd":"webhook-secret","args":{"on":false}})"},
      {.args = {"webhook", "secret", "yes"}, .err = "glintry-pro: webhook secret: on or off\n", .code = 1},
      {.args = {"webhook", "show"}, .err = "glintry-pro: webhook: want url or test\n", .code = 1},
      {.args = {"devices"},
       .answer =
           R"({"data":{"keyboard":{"name":"Voyager","via":"USB","leds":52,"protocol":4},"map":"voyager",)"
           R"("audio":"Built-in","openrgb":{"addr":"127.0.0.1:6742","running":true}}})",
       .request = R"({"cmd":"devices"})",
       .out = "keyboard: Voyager over USB, 52 LEDs, Oryx protocol 4\nmap: voyager\naudio: Built-in\n"
              "OpenRGB: running at 127.0.0.1:6742\n"},
      // A part that doesn't read is left out, and the OpenRGB line always shows.
      {.args = {"devices"},
       .answer = R"({"data":{"keyboard":null,"map":7,"openrgb":{"addr":"h:1"}}})",
       .request = R"({"cmd":"devices"})",
       .out = "keyboard: none connected\nOpenRGB: not running at h:1\n"},
      {.args = {"map"},
       .answer = R"({"data":{"name":"Test","rows":2,"cols":3,"leds":[-1,1,12,3,-1,5],)"
                 R"("off":[{"led":40,"thumb":true},{"led":41},{"led":42,"thumb":true}]}})",
       .request = R"({"cmd":"layout"})",
       .out = "# Test: each key's LED, rows top to bottom; - for no key\n"
              " -  1 12\n 3  -  5\n"
              "# thumbs, left out of the map but lit with all and thumbs: 40 42\n"
              "# also left out, but lit with all: 41\n"},
      {.args = {"map", "forget"}, .request = R"({"cmd":"map-forget"})"},
      {.args = {"map", "gen"},
       .err = "glintry-pro: map gen KEYBOARD: a keyboard.json, or a path in qmk_firmware/keyboards such as "
              "crkbd/rev1\n",
       .code = 1},
  });
}

TEST_F(Commands, WatchStreamsEachEventAsALine) {
  struct Case {
    std::vector<std::string> args;
    std::string request, out;
    // Set to false when only the request matters; the server then ends the stream without sending
    // an event.
    bool events = true;
  };
  // Two events of different shape: the first has a phase, the second only a nested event name, so
  // one template has to handle both.
  const std::vector<std::string> events{
      R"({"data":{"event":"focus","data":{"phase":"work","remaining":1500.5,"length":1500}}})",
      R"({"data":{"event":"alerted","data":{"event":{"name":"a<b>\u001b[2J"},"rules":null}}})"};
  // The template sees the event's inner data, not the envelope around it. For focus, with finds a
  // phase and mmss turns 1500.5 seconds into 25:00; alerted has no phase and takes the else
  // branch. JSON output escapes angle brackets and the escape character, while template output
  // keeps the brackets and drops the control character. The -only list is split at commas without
  // trimming, so " typing" keeps its space.
  const Case cases[] = {
      {{"watch"},
       R"({"cmd":"watch","args":{"only":null}})",
       "{\"event\":\"focus\",\"data\":{\"phase\":\"work\",\"remaining\":1500.5,\"length\":1500}}\n"
       "{\"event\":\"alerted\",\"data\":{\"event\":{\"name\":\"a\\u003cb\\u003e\\u001b[2J\"},\"rules\":null}}"
       "\n"},
      {{"watch", "-only", "focus,alerted", "-format",
        "{{with .phase}}{{.}} {{mmss $.remaining}}{{else}}{{.event.name}}{{end}}"},
       R"({"cmd":"watch","args":{"only":["focus","alerted"]}})",
       "work 25:00\na<b>[2J\n"},
      {{"watch", "-only", "focus, typing"},
       R"({"cmd":"watch","args":{"only":["focus"," typing"]}})",
       "",
       false},
  };
  for (const auto& c : cases) {
    // The reply is queued before Main runs, because Main returns only once the stream has ended.
    server_->Push(ControlServer::Reply{c.events ? events : std::vector<std::string>{}, false});
    Out out, err;
    Console console{out, err};
    // The server lives through all the cases and its request list keeps growing, so the count
    // beforehand is the index of this run's request.
    size_t before = server_->Requests().size();
    // The app ending the stream is an error: only Ctrl-C ends a watch well.
    EXPECT_EQ(Main(console, c.args), 1) << c.args[0];
    EXPECT_EQ(err.str(), "glintry-pro: glintry Pro closed the stream\n");
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(server_->Requests().at(before), c.request);
  }
}

TEST_F(CommandTable, WatchErrors) {
  // An unknown function is caught while parsing, but an unknown event name is refused by the app,
  // so that row does send a request. In the last row the template parses and fails only on data,
  // since phase is a text and mmss wants a number. The 7 in format:1:7 is the position of .phase
  // counted from zero.
  runAll({
      // A template that doesn't parse sends nothing.
      {.args = {"watch", "-format", "{{.phase"},
       .err = "glintry-pro: template: format:1: unclosed action\n",
       .code = 1},
      {.args = {"watch", "-format", "{{nosuch}}"},
       .err = "glintry-pro: template: format:1: function \"nosuch\" not defined\n",
       .code = 1},
      {.args = {"watch", "-only", "frame"},
       .answer = R"({"error":"watch: no event \"frame\"; want alerted, focus"})",
       .request = R"({"cmd":"watch","args":{"only":["frame"]}})",
       .err = "glintry-pro: watch: no event \"frame\"; want alerted, focus\n",
       .code = 1},
      // A template that fails while running ends the stream with its error.
      {.args = {"watch", "-format", "{{mmss .phase}}"},
       .answer = R"({"data":{"event":"focus","data":{"phase":"work"}}})",
       .request = R"({"cmd":"watch","args":{"only":null}})",
       .err = "glintry-pro: template: format:1:7: executing \"format\" at <.phase>: wrong type for value; "
              "expected float64; got string\n",
       .code = 1},
  });
}

TEST_F(CommandTable, DiagnosticsFromTheApp) {
  // Only the report's text is printed, without its escape character; the count of removed items
  // and the summary stay unseen.
  runAll({
      {.args = {"diagnostics"},
       .answer = R"({"data":{"text":"## glintry Pro\nversion     1.0\u001b[2J\n","removed":2,"summary":[]}})",
       .request = R"({"cmd":"diagnostics"})",
       .out = "## glintry Pro\nversion     1.0[2J\n"},
  });
}

TEST(Diagnostics, OfflineWhenTheAppIsStoppedOrRefuses) {
  testing::TempFolder dir("glintry-diagnostics");
  // The program looks for its socket in this folder, so the test's server stands in for the app
  // and a real one on the same machine is not reached.
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  auto server = ControlServer::Start((dir.path() / "glintry-pro.sock").string());
  ASSERT_NE(server, nullptr);
  server->Push(R"({"error":"busy"})");
  // The first pass meets the queued refusal, the second finds no server at all. Both must end well
  // with the same offline report.
  for (int i = 0; i < 2; ++i) {
    if (i == 1) server.reset();  // now nobody answers
    Out out, err;
    Console console{out, err};
    EXPECT_EQ(Main(console, {"diagnostics"}), 0);
    const std::string text = out.str();
    EXPECT_TRUE(text.starts_with(
        "## glintry Pro\nversion     development (built in development), not running\n\n## System\n"))
        << text;
    // Each heading is searched with its line break, so a mention within a line doesn't match. Both
    // are checked against npos before the order is compared, because npos is the largest value and
    // a missing audio part would otherwise pass as coming last.
    size_t system = text.find("\n## System\n"), audio = text.find("\n## Audio\nserver ");
    EXPECT_NE(system, std::string::npos) << text;
    EXPECT_NE(audio, std::string::npos) << text;
    EXPECT_LT(system, audio);
    // Private things are taken out as in the app's report.
    EXPECT_EQ(text.find(diag::ThisUser().Home + "/"), std::string::npos);
    // The note goes to standard error, so the report on standard output can be saved or piped
    // without it.
    EXPECT_EQ(err.str(), "\nglintry Pro isn't running, so this is only what can be told without it.\n");
  }
}

TEST(ReadArg, StandardInputIsCappedAtOneMebibyte) {
  testing::TempFolder dir("glintry-readarg");
  const auto big = dir.path() / "big";
  // Three mebibytes, 3145728 bytes, so two capped reads of 1048576 each can both be full.
  std::string text(3 << 20, 'x');
  std::ofstream(big) << text;
  // Standard input belongs to the whole test process, so a copy is kept and put back before the
  // checks that could end the test early.
  int saved = ::dup(STDIN_FILENO);
  int in = ::open(big.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  ::dup2(in, STDIN_FILENO);
  ::close(in);
  auto fromStdin = ReadArg("-");
  // An empty argument means standard input as well, not an empty file name. It carries on where
  // the first read stopped, with two mebibytes still to come.
  auto fromEmpty = ReadArg("");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ASSERT_TRUE(fromStdin);
  EXPECT_EQ(fromStdin->size(), size_t{1} << 20);
  ASSERT_TRUE(fromEmpty);
  EXPECT_EQ(fromEmpty->size(), size_t{1} << 20);  // the rest of the same input
  // A named file is read whole.
  EXPECT_EQ(ReadArg(big.string())->size(), text.size());
}

TEST(SafeText, ControlCharactersGoTabsAndLineBreaksStay) {
  struct Case {
    std::string in, out;
  };
  // The € sign stays although its second byte, 0x82, would be a control code by itself: characters
  // are judged, not bytes. A stray byte that is no valid UTF-8 is dropped, leaving the spaces
  // around it. The literal before 31m is split because a hex escape would swallow the digits 3 and
  // 1, and the last input gives its length because a plain literal would end at the zero byte.
  const Case cases[] = {
      {"plain € text", "plain € text"},
      {"a\tb\nc", "a\tb\nc"},
      {"\x1b[2J\x07\r\x7f", "[2J"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 31m"},  // U+009B, the one-character CSI
      {"bad \x9b byte \xff", "bad  byte "},
      {std::string("nul\0x", 5), "nulx"},
  };
  for (const auto& c : cases) EXPECT_EQ(Safe(c.in), c.out) << c.in;
}

TEST(TextForms, MinutesAndSeconds) {
  // Fractions are cut off, not rounded: 90.7 becomes 90 seconds, which is 1:30. Minutes don't turn
  // into hours, so 3600 gives 60:00.
  EXPECT_EQ(MMSS(90.7), "1:30");
  EXPECT_EQ(MMSS(5), "0:05");
  EXPECT_EQ(MMSS(3600), "60:00");
  // Past the 64-bit range: the lowest whole number, never an undefined conversion.
  EXPECT_EQ(MMSS(1e19), "-153722867280912930:-8");
  // The lowest 64-bit number is -9223372036854775808. Division by 60 rounds toward zero, giving
  // -153722867280912930 minutes and a remainder of -8, which is why the seconds are negative too.
  EXPECT_EQ(MMSS(-1e300), "-153722867280912930:-8");
  EXPECT_EQ(MMSS(0.9), "0:00");
}

}  // namespace
}  // namespace glintry::cli
