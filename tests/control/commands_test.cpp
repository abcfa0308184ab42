// The lights-and-alerts commands through a real socket to a real service, whose engine drives the
// OpenRGB simulator on loopback: each request line and the answer lines it gets.
#include <dirent.h>

#include "app/control_records.h"
#include "control/fixture.h"

namespace glintry::app {
namespace {

using namespace testing;
using control::testing::Client;

// The rows run in order against one service, so a row can rest on those before it: off, toggle,
// toggle and on answer false, true, false, true only in that sequence. The words of `bars`, `play`
// and `focus` are matched exactly, which is why `Start` is refused.
TEST_F(ControlTest, RequestLinesGetTheirAnswers) {
  startOnSim();
  struct Case {
    std::string request;
    Lines want;
  } cases[] = {
      {R"({"cmd":"off"})", {R"({"data":{"on":false}})"}},
      {R"({"cmd":"toggle"})", {R"({"data":{"on":true}})"}},
      {R"({"cmd":"toggle"})", {R"({"data":{"on":false}})"}},
      {R"({"cmd":"on"})", {R"({"data":{"on":true}})"}},
      {R"({"cmd":"bars","args":{"show":"ambient"}})", {errorLine("bars: want music or cpu")}},
      {R"({"cmd":"bars","args":{"show":5}})", {errorLine("bars: json: show: want text, got number 5")}},
      {R"({"cmd":"play","args":{"mode":"disco"}})",
       {errorLine("play: want one of music, cpu, ambient, typing")}},
      {R"({"cmd":"focus","args":{"action":"Start"}})",
       {errorLine("focus Start: want start, stop or status")}},
      {R"({"cmd":"focus","args":{"action":"start","minutes":1441}})", {errorLine("focus: at most a day")}},
      {R"({"cmd":"countdown","args":{"seconds":86400.5}})", {errorLine("countdown: at most a day")}},
      {R"({"cmd":"countdown"})", {R"({"data":{"remaining":0,"length":0}})"}},
      {R"({"cmd":"alert","args":{"name":"x","source":"webhook"}})",
       {errorLine(
           "source \"webhook\": want cli, github or forgejo (webhook and system events come from glintry "
           "Pro itself)")}},
      {R"({"cmd":"alert","args":{"name":" \t "}})", {errorLine("the event has no name")}},
      {R"({"cmd":"alert","args":{"name":"nothing.matches"}})", {R"({"data":null})"}},
      {R"({"cmd":"clear","args":{"rule":"nope"}})", {errorLine("no rule called \"nope\"")}},
      {R"({"cmd":"clear"})", {"{}"}},
      {R"({"cmd":"typing","args":{"action":"x"}})", {errorLine("typing: want on, off or stats")}},
      {R"({"cmd":"ambient","args":{"action":"dance"}})",
       {errorLine("ambient: want a scene, on, off or list")}},
      {R"({"cmd":"light","args":{"keys":"","colour":"red"}})", {}},  // filled below: the key selection's own
      {R"({"cmd":"test","args":{"stop":true}})", {"{}"}},
      {R"({"cmd":"agents","args":{"action":"install"}})", {errorLine("agents: want list, setup or remove")}},
      {R"({"cmd":"Status"})",
       {errorLine("glintry Pro doesn't know \"Status\"; is glintry-pro newer than the app?")}},
      {R"({"cmd":"lights"})",
       {errorLine("glintry Pro doesn't know \"lights\"; is glintry-pro newer than the app?")}},
  };
  keysel::Grid grid = app_->Eng()->Layout().Grid();
  // Index 18, counting from 0, is the `light` request with empty `keys`. Its message depends on
  // the grid of the running keyboard, so it can be filled in only after the service has started. A
  // row put in above it shifts the index, and this line has to follow.
  cases[18].want = {errorLine(keysel::Keys(grid, "").error().Message())};
  for (const auto& c : cases) EXPECT_EQ(call(c.request), c.want) << c.request;
  // Nothing in the table leaves a light on: the `light` row is refused, the bare `countdown`
  // reports zeros without starting one, and the accepted alert matches no rule.
  EXPECT_TRUE(app_->Eng()->Playing().empty());
  // The nothing-matching alert was still recorded.
  ASSERT_EQ(app_->Recent().size(), 1u);
  // Three alerts were sent and one is kept. The one with source `webhook` and the one whose name
  // is just a space and a tab are refused before they reach the list.
  EXPECT_EQ(app_->Recent()[0].Name, "nothing.matches");
}

// Each row starts from what the row before left playing. `typing off` and `ambient off` leave
// `cpu` alone because neither of them is playing then. Once typing does play, switching it off
// falls back to `music`, not to the `cpu` that played before it. In the last row a scene given
// together with `off` wins, and ambient plays.
TEST_F(ControlTest, ModeCommandsChangeOnlyWhatTheyOwn) {
  startOnSim();
  struct Case {
    std::string request;
    std::string plays;  // afterwards
  } cases[] = {
      {R"({"cmd":"bars","args":{"show":"cpu"}})", "cpu"},
      {R"({"cmd":"typing","args":{"action":"off"}})", "cpu"},
      {R"({"cmd":"ambient","args":{"action":"off"}})", "cpu"},
      {R"({"cmd":"typing","args":{"action":"on"}})", "typing"},
      {R"({"cmd":"typing","args":{"action":"off"}})", "music"},
      {R"({"cmd":"play","args":{"mode":"ambient"}})", "ambient"},
      {R"({"cmd":"ambient","args":{"action":"off"}})", "music"},
      {R"({"cmd":"ambient","args":{"action":"off","scene":"aurora"}})", "ambient"},
  };
  for (const auto& c : cases) {
    Lines lines = call(c.request);
    ASSERT_EQ(lines.size(), 1u) << c.request;
    // Either form of success will do here, the empty object or a record under `data`, since the
    // commands in the table don't all answer alike.
    EXPECT_TRUE(lines[0] == "{}" || lines[0].starts_with(R"({"data":)")) << c.request << " -> " << lines[0];
    EXPECT_EQ(plays(), c.plays) << c.request;
    // The file is loaded as soon as the answer is in, so a command has to finish its save before
    // it answers. A save put off until later would fail here even though the mode in memory is
    // right.
    auto file = settings::Load(settingsFile().string());
    EXPECT_EQ(file.settings.Plays, c.plays) << "settings.json after " << c.request;
  }
  // Without an action the command changes nothing it is asked for and answers its typing figures,
  // of which `wpm` is one.
  EXPECT_EQ(data(R"({"cmd":"typing"})").Find("wpm") != nullptr, true);
}

TEST_F(ControlTest, AmbientAnswersTheBlockThenOnAndScenes) {
  startOnSim();
  // The time is taken before the request because comparing contents would miss a save that writes
  // the same settings again.
  const auto before = fs::last_write_time(settingsFile());
  json::Value v = data(R"({"cmd":"ambient","args":{"brightness":0}})");
  EXPECT_EQ(fs::last_write_time(settingsFile()), before) << "brightness 0 means unchanged";
  std::vector<std::string> keys;
  for (const auto& m : v.members) keys.push_back(m.key);
  // The names are compared as a sequence, so a field that is moved, added or dropped fails the
  // test. The four fields of the settings block come first, then `on` and `scenes`.
  EXPECT_EQ(keys, (std::vector<std::string>{"scene", "brightness", "speed", "whenQuiet", "on", "scenes"}));
  EXPECT_FALSE(v.Find("scenes")->items.empty());

  v = data(R"({"cmd":"ambient","args":{"scene":"aurora","brightness":40,"whenQuiet":true}})");
  // A number is compared through `text`, which holds its digits as they stood in the answer, hence
  // "40" and not 40.
  EXPECT_EQ(v.Find("scene")->text, "aurora");
  EXPECT_EQ(v.Find("brightness")->text, "40");
  EXPECT_TRUE(v.Find("whenQuiet")->boolean);
  EXPECT_TRUE(v.Find("on")->boolean);
  // The check of the save refuses what the settings can't hold, and nothing changes.
  Lines refused = call(R"({"cmd":"ambient","args":{"scene":"no-such-scene"}})");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with(R"({"error":)")) << refused[0];
  EXPECT_EQ(app_->Settings().Ambient.Scene, "aurora");
}

TEST_F(ControlTest, StatusReadsEveryPartInItsOrder) {
  startOnSim();
  // A countdown is started first so that its part of the status has a name and a length to compare
  // at the end of the test.
  call(R"({"cmd":"countdown","args":{"seconds":90,"name":"tea"}})");
  json::Value v = data(R"({"cmd":"status"})");
  std::vector<std::string> keys;
  for (const auto& m : v.members) keys.push_back(m.key);
  const std::vector<std::string> order = {"on",       "keyboard", "steps",     "plays", "bars",
                                          "typing",   "ambient",  "countdown", "focus", "playing",
                                          "services", "audio",    "update"};
  // `present` is `order` without the parts the answer lacks, so a part may be missing but may not
  // be out of place. If `ambient` is absent, both lists go from `typing` to `countdown` and still
  // match. A key that `order` doesn't list turns up in `keys` alone and fails, so a new part of
  // the status must be added here at its place.
  std::vector<std::string> present;
  for (const auto& k : order) {
    if (v.Find(k)) present.push_back(k);
  }
  EXPECT_EQ(keys, present);
  // These ten have to be there in every answer. That leaves `ambient`, `audio` and `update` as the
  // parts the comparison above lets go missing.
  for (const char* k :
       {"on", "keyboard", "steps", "plays", "bars", "typing", "countdown", "focus", "playing", "services"}) {
    EXPECT_NE(v.Find(k), nullptr) << k;
  }
  EXPECT_TRUE(v.Find("on")->boolean);
  EXPECT_EQ(v.Find("keyboard")->text, "Sim Keyboard");
  EXPECT_EQ(v.Find("steps")->items.size(), 4u);
  EXPECT_EQ(v.Find("playing")->type, json::Value::Type::kArray);
  EXPECT_EQ(v.Find("countdown")->Find("name")->text, "tea");
  EXPECT_EQ(v.Find("countdown")->Find("length")->text, "90");
}

TEST_F(ControlTest, ReportsComeBackAsTheirRecords) {
  startOnSim();
  json::Value v = data(R"({"cmd":"diagnostics"})");
  for (const char* k : {"text", "removed", "summary"}) EXPECT_NE(v.Find(k), nullptr) << k;
  EXPECT_NE(v.Find("text")->text.find("Sim Keyboard"), std::string::npos);
  v = data(R"({"cmd":"agents"})");
  ASSERT_EQ(v.type, json::Value::Type::kArray);
  EXPECT_FALSE(v.items.empty());
  // Just the type is pinned: `services` is a list, whatever it holds.
  EXPECT_EQ(data(R"({"cmd":"status"})").Find("services")->type, json::Value::Type::kArray);
}

TEST_F(ControlTest, TimersStartStopAndReport) {
  startOnSim();
  // Minutes may be a fraction and the answer counts in seconds: 0.5 * 60 gives a length of 30.
  json::Value v = data(R"({"cmd":"focus","args":{"action":"start","minutes":0.5}})");
  EXPECT_EQ(v.Find("phase")->text, "work");
  EXPECT_EQ(v.Find("length")->text, "30");
  EXPECT_EQ(data(R"({"cmd":"focus"})").Find("phase")->text, "work");
  EXPECT_EQ(data(R"({"cmd":"focus","args":{"action":"stop"}})").Find("phase")->text, "");
  // With no minutes given, the length comes from the settings, where `Work` is in minutes, hence
  // the factor of 60.
  v = data(R"({"cmd":"focus","args":{"action":"start"}})");
  EXPECT_EQ(v.Find("length")->text, std::to_string(app_->Settings().Focus.Work * 60));

  // 86400 seconds is exactly a day and is still taken; the limit refuses what is above it, such as
  // 86400.5. Zero seconds starts nothing and ends nothing, so the next answer still shows the
  // running countdown's 86400. It takes `stop` to bring the length to 0.
  EXPECT_EQ(data(R"({"cmd":"countdown","args":{"seconds":86400}})").Find("length")->text, "86400");
  EXPECT_EQ(data(R"({"cmd":"countdown","args":{"seconds":0}})").Find("length")->text, "86400");
  EXPECT_EQ(data(R"({"cmd":"countdown","args":{"stop":true}})").Find("length")->text, "0");
}

TEST_F(ControlTest, LightsComeOnUnderOneIdAndGoOut) {
  startOnSim({doneRule("r1", "Done")});
  json::Value v = data(R"({"cmd":"light","args":{"keys":" Top-Row ","colour":"red","effect":"pulse"}})");
  ASSERT_FALSE(v.Find("leds")->items.empty());
  // The id is "light", a space and the keys just as they were sent. The sent text starts with a
  // space of its own, which gives two in a row, and its letter case and last space are kept.
  EXPECT_EQ(app_->Eng()->Playing(), std::vector<std::string>{"light  Top-Row "});
  // The same keys written another way restart the same light.
  data(R"({"cmd":"light","args":{"keys":"top-row","colour":"blue"}})");
  EXPECT_EQ(app_->Eng()->Playing().size(), 1u);
  // `clear` finds a light by its keys alone, without the "light" in front, and ignores letter case
  // and outer spaces: "TOP-ROW" ends the one whose id was made from " Top-Row ".
  EXPECT_EQ(call(R"({"cmd":"clear","args":{"rule":"TOP-ROW"}})"), Lines{"{}"});
  EXPECT_TRUE(app_->Eng()->Playing().empty());

  data(R"({"cmd":"light","args":{"keys":"esc","colour":"#00ff00","seconds":30}})");
  data(R"({"cmd":"light","args":{"keys":"home-row","colour":"white"}})");
  // Different keys make different ids, so these two play side by side. The word `lights` then ends
  // both at once, where naming the keys would end one.
  EXPECT_EQ(app_->Eng()->Playing().size(), 2u);
  EXPECT_EQ(call(R"({"cmd":"clear","args":{"rule":"lights"}})"), Lines{"{}"});
  EXPECT_TRUE(app_->Eng()->Playing().empty());

  Lines bad = call(R"({"cmd":"light","args":{"keys":"esc","colour":"not-a-colour"}})");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(bad[0].starts_with(R"({"error":)"));
  bad = call(R"({"cmd":"light","args":{"keys":"esc","colour":"red","seconds":90000}})");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(bad[0].starts_with(R"({"error":)"));
  // Neither refused request, the unknown colour or the 90000 seconds, leaves a light behind.
  EXPECT_TRUE(app_->Eng()->Playing().empty());

  // An alert plays its rule, answers its name, and `clear` with the name in other letter case ends it.
  EXPECT_EQ(call(R"({"cmd":"alert","args":{"name":"agent.done"}})"), Lines{R"({"data":["Done"]})"});
  EXPECT_EQ(app_->Eng()->Playing(), std::vector<std::string>{"Done"});
  EXPECT_EQ(call(R"({"cmd":"clear","args":{"rule":"dONE"}})"), Lines{"{}"});
  EXPECT_TRUE(app_->Eng()->Playing().empty());
  // The history is read from disk, not from the service's memory, so this also shows that the
  // alert was written out together with the name of the rule it played.
  auto history = json::Parse(ReadFile(historyFile()));
  ASSERT_TRUE(history);
  EXPECT_EQ(history->Find("events")->items[0].Find("rules")->items[0].text, "Done");
}

TEST_F(ControlTest, TheSocketLivesWithTheService) {
  startOnSim();
  // Mode 0600 gives the owner read and write and gives group and others nothing.
  EXPECT_EQ(modeOf(socket()), 0600u);
  // A second service in the same home finds the first answering and leaves it alone.
  relog();
  {
    auto shell = std::make_shared<HeadlessShell>();
    // The second service gets a device of another name, so a status answer tells which of the two
    // is behind the socket. Its startup is still expected to succeed: failing to listen costs it
    // the command line and is logged, no more.
    App second(Options{.shell = shell, .devices = [](engine::Engine& e) { e.UseFake("Other"); }});
    ASSERT_TRUE(second.ServiceStartup());
    EXPECT_TRUE(
        lines_->Has("glintry-pro: the command line can't reach the app: another glintry Pro is already "
                    "listening\n"))
        << ::testing::PrintToString(lines_->All());
    EXPECT_TRUE(second.ServiceShutdown());
  }
  // This comes after the second service has shut down, so it also shows that its shutdown didn't
  // take away the socket it never owned. An answer naming "Other" would mean it had taken the
  // socket over.
  EXPECT_EQ(data(R"({"cmd":"status"})").Find("keyboard")->text, "Sim Keyboard");
  EXPECT_TRUE(app_->ServiceShutdown());
  // `symlink_status` doesn't follow links, so even a dangling link left at the path would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
}

// Many clients at once, each sending one request after another of the commands scripts send most.
// The full 64 x 500 runs in bench/control with its figures.
TEST_F(ControlTest, SixtyFourClientsAtOnceAllGetWellFormedAnswers) {
  startOnSim({doneRule("r1", "Done")});
  constexpr int kClients = 64;
  constexpr int kRequests = 25;
  const std::string requests[] = {
      R"({"cmd":"status"})",
      R"({"cmd":"alert","args":{"name":"agent.done"}})",
      R"({"cmd":"light","args":{"keys":"esc","colour":"red","seconds":1,"effect":"flash"}})",
      R"({"cmd":"off"})",
      R"({"cmd":"on"})",
  };
  std::atomic<int> bad{0};
  std::mutex mu;
  std::string firstBad;
  {
    // The threads are joined where this block ends, so the checks after it see every answer and
    // can read `firstBad` without the lock.
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; i < kRequests; ++i) {
          // Clients start at different places in the list: client 0 with `status`, client 1 with
          // `alert`. With 25 requests over 5 commands, each client sends every command 5 times.
          // `call` opens a new connection for each request.
          const std::string& req = requests[(c + i) % std::size(requests)];
          Lines lines = call(req);
          bool good = lines.size() == 1;
          if (good) {
            auto v = json::Parse(lines[0]);
            good = v && v->type == json::Value::Type::kObject && v->Find("data") != nullptr &&
                   v->Find("error") == nullptr;
          }
          // `fetch_add` returns the count before the addition, so one thread alone sees 0 and
          // stores its failure; later ones are just counted.
          if (!good && bad.fetch_add(1) == 0) {
            std::lock_guard lock(mu);
            firstBad = req + " -> " + ::testing::PrintToString(lines);
          }
        }
      });
    }
  }
  EXPECT_EQ(bad.load(), 0) << firstBad;
  auto history = json::Parse(ReadFile(historyFile()));
  ASSERT_TRUE(history) << "history.json is not JSON";
  // One request in five is an alert: 64 * 25 / 5 = 320. The history holds all of them or, if
  // `historyEvents` is smaller, that many. Both the list and the figure change with `requests`, so
  // the 5 must match its length.
  EXPECT_EQ(history->Find("events")->items.size(), std::min<size_t>(historyEvents, kClients * kRequests / 5));
  EXPECT_EQ(data(R"({"cmd":"status"})").Find("keyboard")->text, "Sim Keyboard");
}

// The cap holds while every place is taken by a client that sends nothing: a connection past it
// waits, neither closed nor answered, until a place frees; each idle client is answered once its
// time is up, and then the waiting one is served.
TEST_F(ControlTest, ConnectionsPastTheCapWaitForAPlace) {
  startOnSim();
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<Client>(socket()));
  // Connecting works even with every place taken, because the system completes a connection to a
  // listening socket before the server accepts it.
  Client extra(socket());
  ASSERT_TRUE(extra.Connected());
  // The request is sent without a newline; ending the writing side marks where it stops. The
  // reading side stays open for the answer.
  ASSERT_TRUE(extra.Write(R"({"cmd":"status"})"));
  extra.ShutWrite();
  EXPECT_FALSE(extra.Line(std::chrono::seconds(2))) << "answered or closed while every place was taken";
  // `Line` comes back empty both after a timeout and after a close. This second call tells them
  // apart: had the server closed during the two seconds, the end of the stream would already be
  // noted and this would be true.
  EXPECT_FALSE(extra.ClosedSilently(std::chrono::milliseconds(1)));
  // Here the wait is up to 20 seconds, so the idle clients' time has to run out within that for a
  // place to come free.
  Lines waited = extra.Lines();
  ASSERT_EQ(waited.size(), 1u);
  EXPECT_TRUE(waited[0].starts_with(R"({"data":)")) << waited[0];
  // The idle clients' answers were sent while nobody was reading and wait in their sockets, so
  // collecting them this late loses nothing.
  for (auto& c : idle) {
    Lines lines = c->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(R"({"error":"reading the request: )")) << lines[0];
  }
  EXPECT_EQ(data(R"({"cmd":"status"})").Find("keyboard")->text, "Sim Keyboard");
}

}  // namespace
}  // namespace glintry::app
