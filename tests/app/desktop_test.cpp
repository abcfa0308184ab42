// The window side of the service: the gate over events, the headless shell's main loop, and the
// table of methods the page calls.
#include "app/dispatch.h"
#include "base/json.h"
#include "settings/file.h"
#include "settings/import.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

// ShellDesktop has to read the flag on each emit, because the test flips it after construction and
// expects the next event to pass. The headless shell stands for the page: it queues whatever gets
// through until Take collects it.
TEST(Gate, DropsEventsUntilThePageHasLoadedExceptTheUngatedOnes) {
  auto shell = std::make_shared<HeadlessShell>();
  std::atomic<bool> shown{false};
  ShellDesktop ui(shell, shown);
  std::vector<std::string> heard;
  // On returns the function that ends the subscription, kept here so that it can be called
  // halfway. An event without a value arrives as an empty optional, written as "none" to tell it
  // from an empty text.
  auto off = ui.On("paused", [&](std::string_view name, const std::optional<std::string>& v) {
    heard.push_back(std::string(name) + "=" + v.value_or("none"));
  });

  // False tells the emitter that the event was dropped. It is not kept for later either: the
  // page's list below starts with "imported", not with this "paused=true".
  EXPECT_FALSE(ui.EmitValue("paused", true));
  ui.EmitUngated("imported", std::optional<std::string>("{}"));
  ui.EmitUngated("findStopped", std::nullopt);
  shown = true;
  EXPECT_TRUE(ui.EmitValue("paused", false));
  EXPECT_TRUE(ui.Emit("report", std::nullopt));
  // From here on the handler must stay silent although the page still gets the event, which shows
  // that the two deliveries are independent.
  off();
  EXPECT_TRUE(ui.EmitValue("paused", true));

  std::vector<std::string> page;
  for (const auto& p : shell->Take()) page.push_back(p.name + "=" + p.value.value_or("none"));
  // The last "paused=true" is the one sent after off(), not the dropped first one. The order
  // matters too: gated and ungated events share one queue and come out as they were sent.
  EXPECT_EQ(page, (std::vector<std::string>{"imported={}", "findStopped=none", "paused=false", "report=none",
                                            "paused=true"}));
  EXPECT_EQ(heard, std::vector<std::string>{"paused=false"}) << "handlers hear only gated events that passed";
}

// Quit must be remembered when no loop is running yet. If it were forgotten, Run would wait for a
// second quit that never comes and the test would hang instead of failing.
TEST(Headless, AQuitBeforeTheRunEndsTheRunAsItBegins) {
  HeadlessShell shell;
  int ran = 0;
  shell.RunOnMain([&] { ++ran; });  // no loop yet: runs at once
  shell.Quit();
  shell.Run();
  EXPECT_EQ(ran, 1);
}

// Before the loop starts, RunOnMain runs the work on the calling thread, so ranOn first gets the
// other thread's id and the while loop tries again. Once Run is going, the same call lands on the
// main thread, ranOn equals mainID and the loop ends. A default thread id matches no running
// thread, so at least one try is made.
TEST(Headless, WorkFromOtherThreadsRunsOnTheMainLoop) {
  HeadlessShell shell;
  std::thread::id mainID = std::this_thread::get_id();
  std::thread::id ranOn;
  std::jthread other([&] {
    // Wait for the loop by handing it work until it runs there.
    while (ranOn != mainID) shell.RunOnMain([&] { ranOn = std::this_thread::get_id(); });
    // Called only after work has been seen on the main thread, so this also checks that a quit
    // from another thread ends a loop that is already running.
    shell.Quit();
  });
  shell.Run();
  // Joined by hand, not left to the destructor, so that the other thread has finished with ranOn
  // before it is compared.
  other.join();
  EXPECT_EQ(ranOn, mainID);
}

// The same rule as for the bare shell, now through the service: App's Quit has to reach the shell
// even before its loop exists. Returning from Run is the whole check.
TEST_F(ServiceTest, QuitAskedBeforeTheShellRunsIsNotLost) {
  App& a = make();
  a.Quit();
  shell_->Run();  // returns at once
  SUCCEED();
}

// Member order matters: a_ is declared before methods_ because Bind needs the started service, and
// members are initialised in the order of declaration.
class DispatchTest : public ServiceTest {
 protected:
  // Folds the three possible outcomes into one text so that a table can compare them: a failure
  // becomes "error: " and its message, a method without a result becomes "none", and the rest is
  // the JSON answer. "none" is therefore not the same as the JSON "null" that ImportFile gives.
  std::string call(std::string_view name, std::string_view args) {
    auto got = methods_.Call(name, args);
    if (!got) return "error: " + got.error().Message();
    return got->value_or("none");
  }
  App& a_ = start();
  Dispatcher methods_ = Bind(a_);
};

TEST_F(DispatchTest, ListsTheMethodsThePageMayCall) {
  // The whole list is compared, so adding, removing or renaming a bound method must be matched
  // here. Names are in byte order, where capitals come before small letters: "CLIStatus" before
  // "ClearAlerts", "SetUpAgent" before "Settings".
  EXPECT_EQ(methods_.Names(), (std::vector<std::string>{"AddService",     "Agents",
                                                        "AmbientScenes",
                                                        "Apply",          "CLIStatus",
                                                        "ClearAlerts",    "ClearHistory",
                                                        "Countdown",      "Defaults",
                                                        "Devices",        "Diagnostics",
                                                        "FindLight",      "FindStart",
                                                        "FindStop",       "Focus",
                                                        "ForgetCrash",
                                                        "ForgetMap",      "HasTray",
                                                        "History",        "IdeaForm",
                                                        "ImportFile",     "ImportText",
                                                        "InstallCLI",     "ItemText",
                                                        "LastCrash",
                                                        "Layout",         "Level",
                                                        "MarketInstall",  "MarketInstalled",
                                                        "MarketItem",     "MarketList",
                                                        "MarketRemove",   "MarketStopTry",
                                                        "MarketTry",      "MarketUpdatePlan",
                                                        "Media",          "MediaControl",
                                                        "Notices",        "Open",
                                                        "OpenEmail",      "OpenIdeas",
                                                        "OpenLink",       "OpenPublish",
                                                        "OpenUpdate",     "Paused",
                                                        "Quit",           "Recent",
                                                        "RemoveAgent",    "RemoveCLI",
                                                        "RemoveService",  "RequireSecret",
                                                        "Retry",          "Save",
                                                        "SaveChanges",    "SaveItem",
                                                        "SaveMap",        "Schema",
                                                        "SeenHistory",    "SendIdea",
                                                        "SendReport",     "Services",
                                                        "SetPaused",      "SetUpAgent",
                                                        "Settings",       "ShareItem",
                                                        "SimilarIdeas",   "StartCountdown",
                                                        "StartFocus",     "StartTest",
                                                        "Steps",          "StopCountdown",
                                                        "StopFocus",      "StopTest",
                                                        "SupportAddress", "System",
                                                        "TestService",    "TryRule",
                                                        "Typing",         "Update",
                                                        "Version"}));
}

TEST_F(DispatchTest, AnswersWithJSONOrTheErrorsMessageOnly) {
  settings::Settings bad = a_.Settings();
  // One rule without keys is enough to make the whole record invalid. The brackets around it make
  // the list of arguments that a call takes, here with one entry.
  bad.Alerts = {doneRule()};
  bad.Alerts[0].Keys.clear();
  const std::string badJSON = "[" + json::Write(bad) + "]";
  // Keys are matched without regard to case, and keys the record lacks are ignored.
  settings::Settings dark = a_.Settings();
  dark.Theme = "dark";
  std::string darkJSON = json::Write(dark);
  // Seven characters are the word with both its quotes, so only the key changes and the value
  // after it stays.
  darkJSON.replace(darkJSON.find("\"theme\""), 7, "\"THEME\"");
  // Position 1 is just behind the opening brace, and the trailing comma joins the extra key to the
  // first real one.
  darkJSON.insert(1, "\"unknown\":1,");

  struct Case {
    std::string method;
    std::string args;
    std::string answer;
  };
  // The rows run in order on one service, and the expected settings are written before any row
  // runs, so the first Settings row must stay ahead of the Save that succeeds. An empty argument
  // text counts as an empty list, as the Defaults row shows. Errors in the arguments name the
  // method and, for a wrong type, the field as well.
  const std::vector<Case> cases = {
      {"Settings", "[]", json::Write(a_.Settings())},
      {"Defaults", "", json::Write(settings::Default())},
      {"Recent", "[]", "[]"},
      {"History", "[]", "{\"events\":[]}"},
      {"SeenHistory", "[]", "none"},
      {"ImportFile", "[]", "null"},
      {"ImportText", "[\"gain = loud\"]",
       "error: pasted settings: " + settings::Import("gain = loud", a_.Settings()).error().Message()},
      {"Apply", badJSON, "error: rule \"Done\" lights no keys"},
      {"Save", badJSON, "error: rule \"Done\" lights no keys"},
      {"Save", "[" + darkJSON + "]", "none"},
      {"Settings", "[1]", "error: Settings takes 0 arguments, not 1"},
      {"Save", "[]", "error: Save takes 1 arguments, not 0"},
      {"Save", "[{\"theme\": 3}]", "error: Save: json: theme: want text, got number 3"},
      {"Save", "{}", "error: Save: want a list of arguments"},
      {"Save", "[", "error: Save: json: unexpected end of JSON input"},
      {"Nothing", "[]", "error: no method \"Nothing\""},
      {"SetUpAgent", "[\"nope\"]", "error: glintry doesn't know an agent called nope"},
  };
  for (const auto& c : cases) {
    // Some arguments are whole settings records, so only the first 40 characters go into the
    // failure message.
    SCOPED_TRACE(c.method + " " + c.args.substr(0, 40));
    EXPECT_EQ(call(c.method, c.args), c.answer);
  }
  // Shows that the "THEME" key was really matched and not ignored like "unknown", and that the
  // refused saves after it left the stored theme alone.
  EXPECT_EQ(a_.Settings().Theme, "dark");
}

}  // namespace
}  // namespace glintry::app::testing
