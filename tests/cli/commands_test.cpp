// Every command against a scripted control server: the request it sends, what it prints and its
// exit status, including usage errors, the app's errors and an app that isn't running.
#include "cli/commands.h"

#include <gtest/gtest.h>
#include <time.h>

#include <sstream>

#include "cli/command_table.h"
#include "cli/frame.h"

namespace glintry::cli {
namespace {

// The words of an event are joined with a dot, and an exit status becomes a result: "deploy" "0"
// is sent as deploy.passed. repo and branch go out even when blank, source only when the flag is
// given, and flags may stand before or after the words.
TEST_F(CommandTable, AlertAndRun) {
  // A row without .request demands that nothing reached the server, so these usage errors must be
  // caught before the call. A wrong number of words exits with 2, an undefined flag with 1. "run
  // make -k" has no -- before the command, so -k is read as a flag of run itself and refused.
  runAll({
      {.args = {"alert", "ci", "failed", "-repo", "r"},
       .answer = R"({"data":["CI failed","Ping"]})",
       .request = R"({"cmd":"alert","args":{"name":"ci.failed","repo":"r","branch":""}})",
       .err = "ci.failed: CI failed, Ping\n"},
      {.args = {"alert", "-source", "github", "deploy", "0", "-branch", "main"},
       .answer = R"({"data":null})",
       .request =
           R"({"cmd":"alert","args":{"name":"deploy.passed","repo":"","branch":"main","source":"github"}})",
       .err = "deploy.passed: no rule matches\n"},
      {.args = {"alert", "x"},
       .answer = R"({"error":"the event has no name"})",
       .request = R"({"cmd":"alert","args":{"name":"x","repo":"","branch":""}})",
       .err = "glintry-pro: the event has no name\n",
       .code = 1},
      // The agents' hook form says nothing, whatever the app answers.
      {.args = {"alert", "-q", "agent", "done"},
       .answer = R"({"error":"boom"})",
       .request = R"({"cmd":"alert","args":{"name":"agent.done","repo":"","branch":""}})"},
      {.args = {"alert", "a", "b", "c"},
       .err = "usage: glintry-pro alert [-q] [-source",
       .code = 2,
       .errStarts = true},
      {.args = {"alert", "-q"}, .err = "usage: glintry-pro alert ", .code = 2, .errStarts = true},
      {.args = {"run"},
       .err = "usage: glintry-pro run [-name build] [-q] -- command...\n",
       .code = 2,
       .errStarts = true},
      {.args = {"run", "make", "-k"},
       .err = "flag provided but not defined: -k\nusage: glintry-pro run ",
       .code = 1,
       .errStarts = true},
      {.args = {"light", "esc"}, .err = "usage: glintry-pro light keys colour", .code = 2, .errStarts = true},
  });
}

// Covers the text form with everything filled in and with nearly nothing, then -json, -h and an
// undefined flag. Asking for help exits with 2, while an undefined flag exits with 1, though both
// print the usage text to standard error.
TEST_F(CommandTable, Status) {
  // Seconds are cut, not rounded: 90.7 prints as 1:30 and 299.6 as 4:59. The keyboard step is done
  // and gets no line, while the failed and the warning step do. An empty "pinged" on a connected
  // service means that no delivery has come yet; the service that is offline shows its state
  // instead.
  const std::string full = R"({"data":{"on":true,"keyboard":"Moonlander","steps":[
      {"id":"keyboard","label":"Keyboard","state":"done"},
      {"id":"audio","label":"Audio","state":"failed","detail":"no sound server"},
      {"id":"map","label":"Map","state":"warning","detail":"guessed"}],
    "plays":"ambient","bars":"music","typing":false,"ambient":"aurora",
    "countdown":{"name":"Standup","remaining":299.6,"length":300},
    "focus":{"phase":"work","remaining":90.7,"length":1500},
    "playing":["CI failed","Deploy"],
    "services":[{"kind":"github","state":"connected","pinged":""},
                {"kind":"webhook","state":"connected","pinged":"2026-12-17T10:00:00Z"},
                {"kind":"forgejo","state":"offline"}],
    "audio":"Built-in Output","update":"1.4.0"}})";
  // An answer is one line on the socket, so the line breaks that make the sample readable have to
  // go; left in, the client would take the first piece for the whole answer. The spaces may stay,
  // since JSON ignores them between values.
  std::string compact;
  for (char ch : full) {
    if (ch != '\n') compact += ch;
  }
  runAll({
      {.args = {"status"},
       .answer = compact,
       .request = R"({"cmd":"status"})",
       .out = "on · Moonlander\n"
              "plays: ambient (aurora) · focus: work, 1:30 left\n"
              "timer: Standup, 4:59 left\n"
              "hearing: Built-in Output\n"
              "update: glintry Pro 1.4.0 is out (glintry.pro/changelog)\n"
              "playing: CI failed, Deploy\n"
              "service: github waiting for a first delivery\n"
              "service: webhook connected\n"
              "service: forgejo offline\n"
              "audio: failed no sound server\n"
              "map: warning guessed\n"},
      {.args = {"status"},
       .answer =
           R"({"data":{"on":false,"steps":[],"plays":"music","countdown":{"length":0},"focus":{"phase":""},"playing":[]}})",
       .request = R"({"cmd":"status"})",
       .out = "off · no keyboard\nplays: music · focus: idle\n"},
      // Passed through unread and re-indented.
      {.args = {"status", "-json"},
       .answer = R"({"data":{"on":true,"zeta":"<x>","playing":[]}})",
       .request = R"({"cmd":"status"})",
       .out = "{\n  \"on\": true,\n  \"zeta\": \"\\u003cx\\u003e\",\n  \"playing\": []\n}\n"},
      {.args = {"status", "-h"},
       .err = "usage: glintry-pro status [-json]\n  the keyboard, modes, Focus and the rules playing\n  "
              "-json\n    \tprint "
              "JSON\n",
       .code = 2},
      {.args = {"status", "-x"},
       .err = "flag provided but not defined: -x\nusage: glintry-pro status [-json]\n",
       .code = 1,
       .errStarts = true},
  });
}

// Short commands that mostly turn words into one request. Those whose answer has something to show
// print it; the rest, such as quit and clear, stay silent on success. "on extra" shows that a
// surplus word is ignored, and "typing whatever" that an unknown action is sent as stats.
TEST_F(CommandTable, LightsModesAndTimers) {
  // The answer for the focus rows. The printed 25:00 comes from its 1500 seconds and not from the
  // length asked for, so "0.5h" sends 30 minutes and still prints 25:00.
  const std::string work = R"({"data":{"phase":"work","remaining":1500,"length":1500}})";
  // Lengths reach the app in different units: focus sends minutes, timer and light send seconds.
  // So "25m" becomes 25 for focus, "1.5" becomes 90 for timer and "1500ms" becomes 1.5 for light.
  // focus passes -5 on as it is, where timer refuses 0 and -5 without sending a request. The JSON
  // form of focus leaves out "length", that of timer keeps it. light sends "hold" when no effect
  // is named, and its flags may stand before, after or on both sides of the words.
  runAll({
      {.args = {"toggle"},
       .answer = R"({"data":{"on":false}})",
       .request = R"({"cmd":"toggle"})",
       .out = "off\n"},
      {.args = {"on", "extra"},
       .answer = R"({"data":{"on":true}})",
       .request = R"({"cmd":"on"})",
       .out = "on\n"},
      {.args = {"quit"}, .answer = R"({"data":{"quitting":true}})", .request = R"({"cmd":"quit"})"},
      {.args = {"retry"}, .request = R"({"cmd":"retry"})"},
      {.args = {"open"}, .request = R"({"cmd":"open"})"},
      {.args = {"test", "stop"}, .request = R"({"cmd":"test","args":{"stop":true}})"},
      {.args = {"test"}, .request = R"({"cmd":"test","args":{"stop":false}})"},
      {.args = {"play", "ambient"}, .request = R"({"cmd":"play","args":{"mode":"ambient"}})"},
      {.args = {"bars", "cpu"}, .request = R"({"cmd":"bars","args":{"show":"cpu"}})"},
      {.args = {"bars", "ambient"},
       .answer = R"({"error":"bars: want music or cpu"})",
       .request = R"({"cmd":"bars","args":{"show":"ambient"}})",
       .err = "glintry-pro: bars: want music or cpu\n",
       .code = 1},
      {.args = {"focus", "start", "25"},
       .answer = work,
       .request = R"({"cmd":"focus","args":{"action":"start","minutes":25}})",
       .out = "work, 25:00 left\n"},
      {.args = {"focus", "start", "25m"},
       .answer = work,
       .request = R"({"cmd":"focus","args":{"action":"start","minutes":25}})",
       .out = "work, 25:00 left\n"},
      {.args = {"focus", "start", "0.5h"},
       .answer = work,
       .request = R"({"cmd":"focus","args":{"action":"start","minutes":30}})",
       .out = "work, 25:00 left\n"},
      {.args = {"focus", "start", "-5"},
       .answer = work,
       .request = R"({"cmd":"focus","args":{"action":"start","minutes":-5}})",
       .out = "work, 25:00 left\n"},
      {.args = {"focus", "start"},
       .answer = work,
       .request = R"({"cmd":"focus","args":{"action":"start"}})",
       .out = "work, 25:00 left\n"},
      {.args = {"focus", "start", "soon"},
       .err = "glintry-pro: \"soon\" isn't a length: try 25, 25m or 1h\n",
       .code = 1},
      {.args = {"focus", "-json"},
       .answer = R"({"data":{"phase":"break","remaining":90.7,"length":300}})",
       .request = R"({"cmd":"focus","args":{"action":""}})",
       .out = "{\n  \"phase\": \"break\",\n  \"remaining\": 90.7\n}\n"},
      {.args = {"focus", "stop"},
       .answer = R"({"data":{"phase":"","remaining":0,"length":0}})",
       .request = R"({"cmd":"focus","args":{"action":"stop"}})",
       .out = "idle\n"},
      {.args = {"typing", "on"}, .request = R"({"cmd":"typing","args":{"action":"on"}})"},
      {.args = {"typing", "whatever"},
       .answer = R"({"data":{"wpm":42,"best":60,"today":1234,"counts":{"3":9},"day":"2026-12-17"}})",
       .request = R"({"cmd":"typing","args":{"action":"stats"}})",
       .out = "42 wpm now · 60 best today · 1234 keys today\n"},
      {.args = {"typing", "-json"},
       .answer = R"({"data":{"wpm":42,"best":60,"today":1234,"counts":{"3":9}}})",
       .request = R"({"cmd":"typing","args":{"action":"stats"}})",
       .out = "{\n  \"wpm\": 42,\n  \"best\": 60,\n  \"today\": 1234\n}\n"},
      {.args = {"light", "top-row", "red", "-for", "1500ms"},
       .answer = R"({"data":{"leds":[1,2]}})",
       .request =
           R"({"cmd":"light","args":{"keys":"top-row","colour":"red","effect":"hold","seconds":1.5}})"},
      {.args = {"light", "-for", "5s", "esc", "red", "-effect", "pulse"},
       .request = R"({"cmd":"light","args":{"keys":"esc","colour":"red","effect":"pulse","seconds":5}})"},
      {.args = {"light", "esc", "red", "-for", "5s", "-effect", "pulse"},
       .request = R"({"cmd":"light","args":{"keys":"esc","colour":"red","effect":"pulse","seconds":5}})"},
      {.args = {"clear", "CI", "failed"}, .request = R"({"cmd":"clear","args":{"rule":"CI failed"}})"},
      {.args = {"clear"}, .request = R"({"cmd":"clear","args":{"rule":""}})"},
      {.args = {"timer", "10"},
       .answer = R"({"data":{"name":"","remaining":600,"length":600}})",
       .request = R"({"cmd":"countdown","args":{"seconds":600,"name":""}})",
       .out = "10:00 left\n"},
      {.args = {"timer", "90s", "tea", "break"},
       .answer = R"({"data":{"name":"tea break","remaining":89.9,"length":90}})",
       .request = R"({"cmd":"countdown","args":{"seconds":90,"name":"tea break"}})",
       .out = "tea break, 1:29 left\n"},
      {.args = {"timer", "1.5"},
       .answer = R"({"data":{"name":"","remaining":3600,"length":3600}})",
       .request = R"({"cmd":"countdown","args":{"seconds":90,"name":""}})",
       .out = "60:00 left\n"},
      {.args = {"timer"},
       .answer = R"({"data":{"name":"","remaining":0,"length":0}})",
       .request = R"({"cmd":"countdown","args":{}})",
       .out = "no timer\n"},
      {.args = {"timer", "stop", "-json"},
       .answer = R"({"data":{"name":"Standup","remaining":299.6,"length":300}})",
       .request = R"({"cmd":"countdown","args":{"stop":true}})",
       .out = "{\n  \"name\": \"Standup\",\n  \"remaining\": 299.6,\n  \"length\": 300\n}\n"},
      {.args = {"timer", "0"}, .err = "glintry-pro: timer: a length above nothing\n", .code = 1},
      {.args = {"timer", "-5"}, .err = "glintry-pro: timer: a length above nothing\n", .code = 1},
      {.args = {"timer", "soon"},
       .err = "glintry-pro: timer: \"soon\" isn't a length, like 10m, 90s or 1h\n",
       .code = 1},
      {.args = {"timer", "25"},
       .answer = R"({"error":"countdown: at most a day"})",
       .request = R"({"cmd":"countdown","args":{"seconds":1500,"name":""}})",
       .err = "glintry-pro: countdown: at most a day\n",
       .code = 1},
  });
}

// Lists are printed as aligned columns, or with -json under capitalised names such as "SetUp".
// Checks made before sending, such as a missing agent or a negative count, exit with 1 and leave
// the server without a request.
TEST_F(CommandTable, AgentsServicesEventsAndSystem) {
  // The four agents give the four wordings: set up; found with a manual hint, so to be set up by
  // hand; found without one, so not set up; and not found, so not on this computer.
  const std::string agents = R"({"data":[
      {"id":"claude","name":"Claude Code","file":"/h/.claude/settings.json","manual":"","found":true,"setUp":true},
      {"id":"aider","name":"Aider","file":"/h/.aider.conf.yml","manual":"add a line","found":true,"setUp":false},
      {"id":"codex","name":"Codex CLI","file":"/h/.codex/config.toml","manual":"","found":true,"setUp":false},
      {"id":"cursor","name":"Cursor","file":"/h/.cursor/hooks.json","manual":"","found":false,"setUp":false}]})";
  // The same trimming as in the status test: an answer has to fit on one line.
  std::string compact;
  for (char ch : agents) {
    if (ch != '\n') compact += ch;
  }
  // Times print in the local zone, which the fixture sets to UTC: 09:00:00+01:00 comes out as
  // 08:00:00. Text that isn't a time is printed as it came. A null and an empty list of rules both
  // read "no rule", and a missing repo or branch leaves its column blank.
  const std::string events = R"({"data":[
      {"source":"github","name":"ci.failed","repo":"glintry","branch":"main","at":"2026-12-17T08:40:05Z","number":7,"rules":["CI failed"]},
      {"source":"cli","name":"build.passed","at":"not a time","rules":null},
      {"source":"cli","name":"agent.done","repo":"","branch":"dev","at":"2026-12-17T09:00:00+01:00","rules":[]}]})";
  std::string compactEvents;
  for (char ch : events) {
    if (ch != '\n') compactEvents += ch;
  }
  // The request for events is the same with or without -n, because the client does the cutting: of
  // three events, -n 1 keeps the first in the answer and -n 0 leaves []. A null list stays null in
  // JSON. For system the load is the mean of the cores, (0.5 + 0.3) / 2 = 40%; with no cores it
  // must print 0% rather than divide by zero, and a missing temperature reads "not reported".
  // connect prints the secret for github but leaves it out for webhook, even though that answer
  // holds one too.
  runAll({
      {.args = {"agents"},
       .answer = compact,
       .request = R"({"cmd":"agents","args":{"action":"","id":""}})",
       .out = "claude    Claude Code  set up  (/h/.claude/settings.json)\n"
              "aider     Aider        set up by hand: add a line  (/h/.aider.conf.yml)\n"
              "codex     Codex CLI    not set up  (/h/.codex/config.toml)\n"
              "cursor    Cursor       not on this computer  (/h/.cursor/hooks.json)\n"},
      {.args = {"agents", "setup", "claude", "-json"},
       .answer = R"({"data":[{"id":"claude","name":"Claude Code","file":"f","found":true,"setUp":true}]})",
       .request = R"({"cmd":"agents","args":{"action":"setup","id":"claude"}})",
       .out = "[\n  {\n    \"ID\": \"claude\",\n    \"Name\": \"Claude Code\",\n    \"File\": \"f\",\n    "
              "\"Manual\": \"\",\n "
              "   \"Found\": true,\n    \"SetUp\": true\n  }\n]\n"},
      {.args = {"agents", "remove"},
       .err = "glintry-pro: agents remove: which agent? glintry-pro agents lists them\n",
       .code = 1},
      {.args = {"connect", "github"},
       .answer =
           R"({"data":{"id":"a1","kind":"github","url":"https://relay.example/h/abc","secret":"s3cret","state":"connecting"}})",
       .request = R"({"cmd":"connect","args":{"kind":"github"}})",
       .out = "address: https://relay.example/h/abc\nsecret:  s3cret\npaste both into the webhook settings; "
              "the Connections page "
              "shows when the first delivery arrives\n"},
      {.args = {"connect", "webhook"},
       .answer = R"({"data":{"kind":"webhook","url":"https://relay.example/h/w","secret":"x"}})",
       .request = R"({"cmd":"connect","args":{"kind":"webhook"}})",
       .out = "address: https://relay.example/h/w\n"},
      {.args = {"disconnect", "forgejo"}, .request = R"({"cmd":"disconnect","args":{"kind":"forgejo"}})"},
      {.args = {"events"},
       .answer = compactEvents,
       .request = R"({"cmd":"events"})",
       .out = "08:40:05  github   ci.failed                    glintry main             CI failed\n"
              "not a time  cli      build.passed                                          no rule\n"
              "08:00:00  cli      agent.done                   dev                      no rule\n"},
      {.args = {"events", "-n", "1", "-json"},
       .answer = compactEvents,
       .request = R"({"cmd":"events"})",
       .out = "[\n  {\n    \"Source\": \"github\",\n    \"Name\": \"ci.failed\",\n    \"Repo\": "
              "\"glintry\",\n    \"Branch\": "
              "\"main\",\n    \"At\": \"2026-12-17T08:40:05Z\",\n    \"Number\": 7,\n    \"Rules\": [\n      "
              "\"CI failed\"\n    "
              "]\n  }\n]\n"},
      {.args = {"events", "-json"},
       .answer = R"({"data":null})",
       .request = R"({"cmd":"events"})",
       .out = "null\n"},
      {.args = {"events", "-json", "-n", "0"},
       .answer = compactEvents,
       .request = R"({"cmd":"events"})",
       .out = "[]\n"},
      {.args = {"agents", "-json"},
       .answer = R"({"data":null})",
       .request = R"({"cmd":"agents","args":{"action":"","id":""}})",
       .out = "null\n"},
      {.args = {"events", "-n", "100"},
       .answer = R"({"data":[]})",
       .request = R"({"cmd":"events"})",
       .out = "no events yet\n"},
      {.args = {"events", "-n", "-1"}, .err = "glintry-pro: events -n -1: want 0 or more\n", .code = 1},
      {.args = {"events", "-n"}, .err = "flag needs an argument: -n\n", .code = 1, .errStarts = true},
      {.args = {"system"},
       .answer = R"({"data":{"cores":[0.5,0.3],"memory":0.25,"temperature":61.4}})",
       .request = R"({"cmd":"system"})",
       .out = "CPU 40% over 2 cores · memory 25% · 61 °C\n"},
      {.args = {"system"},
       .answer = R"({"data":{"cores":null,"memory":0.5}})",
       .request = R"({"cmd":"system"})",
       .out = "CPU 0% over 0 cores · memory 50% · not reported\n"},
      {.args = {"system", "-json"},
       .answer = R"({"data":{"memory":0.5,"temperature":0}})",
       .request = R"({"cmd":"system"})",
       .out = "{\n  \"Cores\": null,\n  \"Memory\": 0.5,\n  \"Temperature\": 0\n}\n"},
      // A service that has not sampled yet sends no cores as an empty list, printed as one.
      {.args = {"system", "-json"},
       .answer = R"({"data":{"cores":[],"memory":0.5,"temperature":0}})",
       .request = R"({"cmd":"system"})",
       .out = "{\n  \"Cores\": [],\n  \"Memory\": 0.5,\n  \"Temperature\": 0\n}\n"},
  });
}

// These commands change or read stored settings. Parts, colours and scenes are checked before
// anything is sent, so a mistyped name exits with 1, lists the choices and leaves the settings as
// they were.
TEST_F(CommandTable, SettingsCommands) {
  // Adjacent raw strings join without a line break, so this answer is already one line. Its scenes
  // feed both the list form and the JSON form; the latter has no "colours" and puts "on" first, so
  // the output is rebuilt from known fields and not passed through as in status.
  const std::string ambient =
      R"({"data":{"scene":"aurora","brightness":40,"speed":100,"whenQuiet":true,"on":true,"scenes":[)"
      R"({"id":"aurora","name":"Aurora","clock":false,"about":"slow green curtains","colours":["#00ff00"]},)"
      R"({"id":"rows-clock","name":"Rows clock","clock":true,"about":"the time in rows"}]}})";
  // The words of colours are joined and split at commas, blanks are trimmed and empty pieces
  // dropped: "red,#00FF00" with "blue , " gives three colours, names turned into hex and hex into
  // lower case. A lone "," therefore sets null, while no word at all asks for the current value.
  // ambient sends just the flags that were given; "list" is not sent but picks what to print, so a
  // brightness beside it still takes effect. clock adds "-clock" to its word, with rows as the
  // default, and sends the result as an ambient scene.
  runAll({
      {.args = {"reset"},
       .err = "glintry-pro: reset: which part? equaliser, system, focus, typing, appearance or all\n",
       .code = 1},
      {.args = {"reset", "focus", "typing"},
       .err = "glintry-pro: reset: which part? equaliser, system, focus, typing, appearance or all\n",
       .code = 1},
      {.args = {"reset", "focus"}, .request = R"({"cmd":"reset","args":{"part":"focus"}})"},
      {.args = {"colours", "red,#00FF00", "blue , "},
       .request =
           R"({"cmd":"settings","args":{"action":"set","key":"equaliser.colours","value":["#ff3b30","#00ff00","#2f80ff"]}})"},
      {.args = {"colours", ",", "-of", "typing"},
       .request = R"({"cmd":"settings","args":{"action":"set","key":"typing.colours","value":null}})"},
      {.args = {"colours", "-of", "cpu"},
       .answer = R"({"data":["#ff0000","#00ff00"]})",
       .request = R"({"cmd":"settings","args":{"action":"get","key":"system.colours"}})",
       .out = "#ff0000,#00ff00\n"},
      {.args = {"colours", "-of", "fans"},
       .err = "glintry-pro: colours -of fans: want bars, cpu or typing\n",
       .code = 1},
      {.args = {"colours", "red,nope"},
       .err = "glintry-pro: \"nope\" isn't a colour: use #rrggbb or one of red, amber, orange, green, blue, "
              "cyan, purple, "
              "pink, white, off\n",
       .code = 1},
      {.args = {"debug", "on"},
       .answer = R"({"data":{"debug":true,"log":"/c/glintry-pro/glintry-pro.log","stacks":""}})",
       .request = R"({"cmd":"debug","args":{"do":"on"}})",
       .out = "debug logging on\nlog: /c/glintry-pro/glintry-pro.log\n"},
      {.args = {"debug", "stacks"},
       .answer = R"({"data":{"debug":false,"log":"/x","stacks":"thread 1:\n  main\n"}})",
       .request = R"({"cmd":"debug","args":{"do":"stacks"}})",
       .out = "thread 1:\n  main\n"},
      {.args = {"ambient"},
       .answer = ambient,
       .request = R"({"cmd":"ambient","args":{}})",
       .out = "on · aurora · 40% bright · 100% speed · plays when the music stops\n"},
      {.args = {"ambient", "list", "-brightness", "60"},
       .answer = ambient,
       .request = R"({"cmd":"ambient","args":{"brightness":60}})",
       .out = "aurora           scene   slow green curtains\nrows-clock       clock   the time in rows\n"},
      {.args = {"ambient", "aurora", "-speed", "200", "-when-quiet", "off"},
       .answer = R"({"data":{"scene":"aurora","brightness":40,"speed":200,"whenQuiet":false,"on":true}})",
       .request = R"({"cmd":"ambient","args":{"scene":"aurora","speed":200,"whenQuiet":false}})",
       .out = "on · aurora · 40% bright · 200% speed\n"},
      {.args = {"ambient", "off", "-when-quiet", "on"},
       .answer = R"({"data":{"scene":"aurora","brightness":40,"speed":100,"whenQuiet":true,"on":false}})",
       .request = R"({"cmd":"ambient","args":{"action":"off","whenQuiet":true}})",
       .out = "off · aurora · 40% bright · 100% speed · plays when the music stops\n"},
      {.args = {"ambient", "-when-quiet", "maybe"},
       .err = "glintry-pro: ambient: -when-quiet on or off\n",
       .code = 1},
      {.args = {"ambient", "-json"},
       .answer = ambient,
       .request = R"({"cmd":"ambient","args":{}})",
       .out = "{\n  \"on\": true,\n  \"scene\": \"aurora\",\n  \"brightness\": 40,\n  \"speed\": 100,\n  "
              "\"whenQuiet\": true,\n "
              " \"scenes\": [\n    {\n      \"ID\": \"aurora\",\n      \"Name\": \"Aurora\",\n      "
              "\"About\": \"slow green "
              "curtains\",\n      \"Clock\": false\n    },\n    {\n      \"ID\": \"rows-clock\",\n      "
              "\"Name\": \"Rows "
              "clock\",\n      \"About\": \"the time in rows\",\n      \"Clock\": true\n    }\n  ]\n}\n"},
      {.args = {"clock"}, .request = R"({"cmd":"ambient","args":{"scene":"rows-clock"}})"},
      {.args = {"clock", "binary"}, .request = R"({"cmd":"ambient","args":{"scene":"binary-clock"}})"},
      {.args = {"clock", "off"}, .request = R"({"cmd":"ambient","args":{"action":"off"}})"},
      {.args = {"clock", "cuckoo"},
       .err = "glintry-pro: clock: want rows, ring, spelled, binary or off\n",
       .code = 1},
  });
}

// Calls RuleAdd directly instead of through Main, so a failure is checked as a returned error and
// not as an exit status.
TEST_F(Commands, RuleAdd) {
  struct RuleCase {
    std::vector<std::string> args;
    std::string request;
  };
  // Both cases get this same stored rule back. The closing message must describe it and not the
  // arguments: the second case asks for github, yet the text says "cli", and the "2 keys" are
  // counted from the answer.
  const std::string stored =
      R"({"data":{"id":"0a1b2c3d","name":"Deploy","on":true,"source":"cli","event":"deploy.done","keys":{"1":"#ff3b30","2":"#ff3b30"},"effect":"hold"}})";
  // The first case shows the defaults: on, source cli, effect hold and colour red, with the unset
  // fields left out of the request. The second sets them, and its surplus word "ignored" leaves no
  // trace. In both, the rule's own "keys" stay empty, and the key names travel beside the rule
  // with the colour. 90s becomes 90 seconds.
  const RuleCase cases[] = {
      {{"add", "Deploy", "deploy.done", "-keys", "esc"},
       R"({"cmd":"rule-add","args":{"rule":{"id":"","name":"Deploy","on":true,"source":"cli","event":"deploy.done","keys":{},"effect":"hold"},"keys":"esc","colour":"red"}})"},
      {{"add",
        "Deploy",
        "deploy.done",
        "ignored",
        "-keys",
        "r1c1-r1c2",
        "-for",
        "90s",
        "-off",
        "-source",
        "github",
        "-repo",
        "g",
        "-branch",
        "main",
        "-clear-on",
        "deploy.fixed ci.passed",
        "-until",
        "-effect",
        "flash",
        "-colour",
        "blue"},
       R"({"cmd":"rule-add","args":{"rule":{"id":"","name":"Deploy","on":false,"source":"github","event":"deploy.done","repo":"g","branch":"main","keys":{},"effect":"flash","clearOn":"deploy.fixed ci.passed","seconds":90,"until":true},"keys":"r1c1-r1c2","colour":"blue"}})"},
  };
  for (const auto& c : cases) {
    server_->Push(stored);
    Out out, err;
    Console console{out, err};
    ASSERT_TRUE(RuleAdd(console, c.args));
    EXPECT_EQ(server_->Requests().back(), c.request);
    EXPECT_EQ(out.str(), "added \"Deploy\" at the top: 2 keys on cli deploy.done\n");
  }
  // Taken after the good cases, so that the check at the end shows that neither of the bad forms
  // below reached the server.
  size_t sent = server_->Requests().size();
  // The first form has no -keys; the second has -keys but no event. Both get the same message,
  // which carries a complete example.
  for (const auto& args : std::vector<std::vector<std::string>>{{"add", "Deploy", "deploy.done"},
                                                                {"add", "Deploy", "-keys", "esc"}}) {
    Out out, err;
    Console console{out, err};
    auto st = RuleAdd(console, args);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "rules add: want a name and an event, and -keys, e.g. rules add \"CI failed\" ci.failed "
              "-source github "
              "-keys esc -colour red -clear-on ci.passed");
  }
  EXPECT_EQ(server_->Requests().size(), sent);
}

// Uses no fixture, since no server may listen here. Pointing XDG_RUNTIME_DIR at an empty folder
// also keeps the test away from an app that is running on this machine, because with that variable
// set the client looks nowhere else. Exit status 3 lets a script tell this apart from an error (1)
// and from wrong usage (2).
TEST(CommandsOffline, NotRunningExitsThree) {
  testing::TempFolder dir("glintry-offline");
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  for (std::vector<std::string> args :
       {std::vector<std::string>{"status"}, {"toggle"}, {"timer", "stop"}, {"alert", "x"}}) {
    Out out, err;
    Console console{out, err};
    EXPECT_EQ(Main(console, args), 3) << args[0];
    EXPECT_EQ(err.str(), "glintry-pro: glintry Pro isn't running\n");
    EXPECT_EQ(out.str(), "");
  }
  Out out, err;
  Console console{out, err};
  // The quiet form must succeed without a word even when the app is absent, so that an agent's
  // hook doesn't fail because of it.
  EXPECT_EQ(Main(console, {"alert", "-q", "agent", "done"}), 0);
  EXPECT_EQ(err.str() + out.str(), "");
}

// Checks the text forms without a server. The second number of CountdownStatus is the time left
// and the third the full length.
TEST(TextForms, TimersAndLengths) {
  EXPECT_EQ((FocusView{"work", 90.7}).String(), "work, 1:30 left");
  // A blank phase means idle whatever time is left, just as a length of 0 means no timer below,
  // even with 10 seconds remaining.
  EXPECT_EQ((FocusView{"", 90}).String(), "idle");
  EXPECT_EQ((CountdownStatus{"Standup", 299.6, 300}).String(), "Standup, 4:59 left");
  EXPECT_EQ((CountdownStatus{"", 3600, 3600}).String(), "60:00 left");
  EXPECT_EQ((CountdownStatus{"x", 10, 0}).String(), "no timer");
  struct Case {
    std::string text;
    double minutes;
  };
  // A bare number is taken as minutes, and may be zero, negative or in exponent form. With units
  // the result is converted to minutes, so 1h30m gives 90 and 90s gives 1.5.
  for (const auto& c :
       {Case{"25", 25}, Case{"0", 0}, Case{"-3", -3}, Case{"1e1", 10}, Case{"1h30m", 90}, Case{"90s", 1.5}}) {
    EXPECT_EQ(Minutes(c.text), c.minutes) << c.text;
  }
  // With a unit the length must be above zero, so "0m" and "-5m" fail although "0" and "-3" pass.
  // "NaN" and "Inf" have to be refused as well, since a number parser may accept them.
  for (std::string bad : {"soon", "0m", "-5m", "NaN", "Inf", ""}) {
    ASSERT_FALSE(Minutes(bad)) << bad;
    EXPECT_EQ(Minutes(bad).error().Message(), Sprintf("%q isn't a length: try 25, 25m or 1h", bad));
  }
}

// Pins the order as well as the set of commands, so a command that is added, removed or moved in
// the usage text has to be changed here too.
TEST(Usage, ListsTheCommandsInTableOrder) {
  Out out;
  Usage(out);
  std::string text = out.str();
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A command line has two spaces, a name padded to 11 characters and one more space, so its
    // description starts at index 14. A line that is shorter, or indented further, is not a
    // command. The name runs from index 2 to the next space: "  disconnect  remove a service"
    // yields "disconnect".
    if (line.starts_with("  ") && line.size() > 14 && line[2] != ' ')
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // clang-format off
  EXPECT_EQ(
      names,
      (std::vector<std::string>{
          "alert", "run",      "status",     "on",      "off",      "toggle",  "test",        "focus",
          "play",  "bars",     "typing",     "light",   "clear",    "agents",  "diagnostics", "completion",
          "rules", "settings", "theme",      "watch",   "services", "webhook", "devices",     "map",
          "market",
          "mcp",   "connect",  "disconnect", "events",  "system",   "reset",   "colours",     "retry",
          "debug", "open",     "quit",       "ambient", "clock",    "timer"}));
  // clang-format on
  // The longest name fills its column exactly.
  EXPECT_NE(text.find("\n  diagnostics the details a problem report sends"), std::string::npos);
  // This name is one letter shorter than the longest, so two spaces follow it and its description
  // starts in the same column.
  EXPECT_NE(text.find("\n  disconnect  remove a service"), std::string::npos);
}

}  // namespace
}  // namespace glintry::cli
