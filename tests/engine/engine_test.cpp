// Tests of the engine over the simulated keyboard and the silent source: steps, settings changes,
// stop and quit, the test music, and frame-loop ticks driven one at a time.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "base/log.h"
#include "engine/fake.h"
#include "engine/painter.h"
#include "maps/maps.h"
#include "support/engine_fakes.h"
#include "support/log_lines.h"

namespace glintry::engine {
namespace {

using namespace std::chrono_literals;

// Runs a whole Engine with its outer ends replaced: SetConnect or UseFake supplies the keyboard,
// SetCapture the sound source, a Recorder collects the reported steps and a log sink the lines
// written. A test sets these hooks, starts the engine, then changes settings, loses the keyboard
// or quits, and compares steps, opens and closes. TakeSteps and Take empty what they return, so
// tests call them once before the part they want to look at. Where timing matters, a hook is held
// back by a promise or a flag, which stops a start at a known point.
constexpr rgb::Colour kRed{255, 0, 0};

using fakes::Board;
using fakes::Recorder;

// Hands out the same board on each search, so the test can lose it, count its closes and have a
// later search find it again.
ConnectFn connectTo(std::shared_ptr<Board> board, std::string name = "Moonlander Mark I") {
  return [board, name](const settings::Equaliser&) {
    return std::pair{Found{.kb = board, .name = name, .via = engine::Via::USB},
                     engine::Step{.ID = "keyboard", .State = engine::Done, .Detail = name + " · USB"}};
  };
}

// Drops the sample callback, so no samples ever reach the engine. The optional counter is kept as
// a bare pointer and has to outlive the hook.
CaptureFn silence(std::atomic<int>* calls = nullptr) {
  return [calls](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    if (calls) ++*calls;
    return std::make_shared<Silence>();
  };
}

settings::Equaliser defaults() { return settings::Default().Equaliser; }

// Keeps the id and state alone, for tests where the order of steps matters and their texts don't.
std::vector<std::pair<std::string, std::string>> states(const std::vector<engine::Step>& steps) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : steps) out.emplace_back(s.ID, Text(s.State));
  return out;
}

TEST(Engine, NewEngineHasFourPendingSteps) {
  // The event receiver may be null; steps can then still be read from the engine.
  Engine e(defaults(), nullptr);
  // Compared as text, because the form counts too: a step without a detail leaves that field out.
  EXPECT_EQ(
      json::Write(e.Steps()),
      R"([{"id":"keyboard","label":"Keyboard","state":"pending"},{"id":"map","label":"Map","state":"pending"},)"
      R"({"id":"audio","label":"Audio","state":"pending"},{"id":"mode","label":"Equaliser","state":"pending"}])");
  // Before a start the layout is empty but complete, with an empty list of LEDs and not a null.
  EXPECT_EQ(json::Write(e.Layout()), R"({"name":"","source":"","rows":0,"cols":0,"leds":[]})");
}

// The closed sets read back from their texts; a text that names none is an error.
TEST(Records, StatesAndLinksReadBackAsWritten) {
  for (const auto st : {engine::Pending, engine::Running, engine::Done, engine::Warning, engine::Failed}) {
    const engine::Step step{.ID = "map", .Label = "Map", .State = st};
    engine::Step back;
    ASSERT_TRUE(json::Read(json::Write(step), back)) << json::Write(step);
    EXPECT_EQ(back, step);
  }
  for (const auto via : {engine::Via::USB, engine::Via::OpenRGB}) {
    const KeyboardInfo kb{.Name = "K", .Via = via, .LEDs = 3, .Rate = 60};
    KeyboardInfo back;
    ASSERT_TRUE(json::Read(json::Write(kb), back)) << json::Write(kb);
    EXPECT_EQ(back.Via, via);
  }
  engine::Step bad;
  // The error starts with the name of the field at fault and repeats the unknown word.
  auto st = json::Read(R"({"id":"map","label":"Map","state":"finished"})", bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(state: "finished" is no step state)");
}

TEST(Engine, StartWithTheFake) {
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  auto fake = e.UseFake("");
  ASSERT_TRUE(e.Start());
  // The mode step goes straight to done; the other three report running first.
  EXPECT_EQ(states(ev->TakeSteps()),
            (std::vector<std::pair<std::string, std::string>>{{"keyboard", "running"},
                                                              {"keyboard", "done"},
                                                              {"map", "running"},
                                                              {"map", "done"},
                                                              {"audio", "running"},
                                                              {"audio", "done"},
                                                              {"mode", "done"}}));
  EXPECT_EQ(json::Write(e.Steps()),
            R"([{"id":"keyboard","label":"Keyboard","state":"done","detail":"Moonlander Mark I · USB"},)"
            R"({"id":"map","label":"Map","state":"done","detail":"Built-in · 14 × 7"},)"
            R"({"id":"audio","label":"Audio","state":"done","detail":"System output"},)"
            R"({"id":"mode","label":"Equaliser","state":"done"}])");
  auto d = e.Devices();
  ASSERT_TRUE(d.Keyboard);
  EXPECT_EQ(d.Keyboard->Via, engine::Via::USB);
  // The keyboard has 72 LEDs, while the layout below lists 7 × 14 = 98 cells, so the cells without
  // an LED are in the list too.
  EXPECT_EQ(d.Keyboard->LEDs, 72);
  EXPECT_EQ(d.Rate, 48000);
  EXPECT_EQ(d.Map, "Built-in · 14 × 7");
  EXPECT_FALSE(d.Checked.empty());
  // The pair holds how often the fake was opened and whether it is closed now: {1, false} while
  // running, {1, true} after Stop, {2, false} after the second start.
  EXPECT_EQ(fake->Opened(), (std::pair{1, false}));
  EXPECT_EQ(e.KeyboardName(), "Moonlander Mark I");
  auto l = e.Layout();
  EXPECT_EQ(l.Rows, 7);
  EXPECT_EQ(l.Cols, 14);
  EXPECT_EQ(l.LEDs.size(), 98u);
  EXPECT_EQ(l.Source, "built-in: moonlander");

  e.Stop();
  // Stopping leaves the keys dark before the keyboard is let go.
  EXPECT_TRUE(fake->Lit().empty());
  EXPECT_EQ(fake->Opened(), (std::pair{1, true}));
  EXPECT_FALSE(e.Devices().Keyboard);
  ASSERT_TRUE(e.Start());
  EXPECT_EQ(fake->Opened(), (std::pair{2, false}));
}

TEST(Fake, LitIsACopyAndBlackIsUnlit) {
  Fake f("x");
  EXPECT_TRUE(f.Set(3, kRed));
  // A default colour is black, and black isn't stored, so LED 4 doesn't appear in Lit.
  EXPECT_TRUE(f.Set(4, {}));
  auto lit = f.Lit();
  EXPECT_EQ(lit, (std::map<int64_t, rgb::Colour>{{3, kRed}}));
  // Changes the returned map; the fake's own state must still hold one LED.
  lit[9] = kRed;
  EXPECT_EQ(f.Lit().size(), 1u);
  EXPECT_TRUE(f.Set(3, {}));
  EXPECT_TRUE(f.Lit().empty());
  Silence s;
  EXPECT_EQ(s.Rate(), 48000);
}

TEST(Engine, StartWithoutAKeyboardFallsBackToMoonlander) {
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  e.SetCapture(silence());
  ASSERT_TRUE(e.Start());
  auto steps = e.Steps();
  // A missing keyboard is a warning and not a failure: Start succeeds, and the Moonlander's map
  // gives the preview a shape to draw on.
  EXPECT_EQ(steps[0].State, engine::Warning);
  EXPECT_EQ(steps[0].Detail, "No ZSA board on USB; OpenRGB not running.");
  EXPECT_EQ(steps[1].Detail, "Built-in · 14 × 7");
  EXPECT_EQ(e.Layout().Source, "built-in: moonlander, until a keyboard is found");
  EXPECT_EQ(steps[2].State, engine::Done);
  EXPECT_EQ(steps[3].State, engine::Done);
  EXPECT_FALSE(e.Devices().Keyboard);
}

TEST(Engine, StartFailures) {
  struct Case {
    std::string model;
    std::vector<std::string> colours;
    std::string failedStep, err, fix;
  };
  // The first case fails at the map and the second at the mode, both after the keyboard was found,
  // so each start has something to give back.
  const Case cases[] = {
      {"nosuch",
       {"#00ff00"},
       "map",
       R"(no map for "nosuch" (have [moonlander planck voyager]; or pass -map FILE))",
       "Choose a map in Settings, Keys, or retry once the keyboard is connected."},
      {"", {"bad"}, "mode", R"(colour "bad": want #rrggbb)", "Check the equaliser's settings."},
  };
  for (const auto& c : cases) {
    auto s = defaults();
    s.Model = c.model;
    s.Colours = c.colours;
    Engine e(s, std::make_shared<Recorder>());
    auto board = std::make_shared<Board>();
    e.SetConnect(connectTo(board));
    e.SetCapture(silence());
    auto st = e.Start();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.err);
    for (const auto& step : e.Steps()) {
      if (step.ID != c.failedStep) continue;
      EXPECT_EQ(step.State, engine::Failed);
      EXPECT_EQ(step.Detail, c.err);
      EXPECT_EQ(step.Fix, c.fix);
    }
    // Exactly one close: the failed start has to let go of the board it opened, and do so once.
    EXPECT_EQ(board->Closes(), 1) << "the found keyboard is dropped";
    EXPECT_FALSE(e.Devices().Keyboard);
  }
}

TEST(Engine, SavedMapWinsAndSetMapsDecidesTheRetry) {
  auto s = defaults();
  // The keyboard and map steps come before the mode step, so this start gets as far as choosing a
  // map without the saved one.
  s.Colours = {"nope"};  // the first start fails in the mode step
  Engine e(s, std::make_shared<Recorder>());
  auto board = std::make_shared<Board>();
  e.SetConnect(connectTo(board, "Odd Board"));
  e.SetCapture(silence());
  ASSERT_FALSE(e.Start());
  // Saved maps are looked up by the keyboard's name. This one has two rows of three cells, -1
  // marking a cell without an LED; the layout joins the rows into one list, and the step's text
  // gives columns first, "3 × 2".
  std::map<std::string, std::vector<std::vector<int64_t>>> maps{{"Odd Board", {{0, 1, 2}, {3, -1, 4}}}};
  e.SetMaps(maps);
  // Same devices, but the saved maps changed since the failed start: Apply restarts.
  auto good = defaults();
  // The source checked next can only come from a new map step, so it shows that Apply started
  // again and didn't just take the colours.
  ASSERT_TRUE(e.Apply(good));
  EXPECT_EQ(e.Layout().Source, "your map for Odd Board");
  EXPECT_EQ(e.Layout().LEDs, (std::vector<int64_t>{0, 1, 2, 3, -1, 4}));
  EXPECT_EQ(e.Steps()[1].Detail, "Your map · 3 × 2");
}

TEST(Engine, ALostKeyboardIsReportedWithItsLabelAndFoundAgain) {
  auto sink = std::make_shared<log::Lines>();
  // Takes the log lines for as long as the guard lives.
  log::LogTo logging(sink);
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  auto board = std::make_shared<Board>();
  e.SetConnect(connectTo(board));
  e.SetCapture(silence());
  ASSERT_TRUE(e.Start());
  ev->TakeSteps();
  // The report runs within this call, so the log line and the step can be checked at once without
  // waiting.
  board->Lose();
  EXPECT_EQ(sink->Take(), (std::vector<std::string>{"glintry-pro: lost the keyboard: device gone\n"}));
  auto steps = ev->TakeSteps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(
      json::Write(steps[0]),
      R"({"id":"keyboard","label":"Keyboard","state":"warning","detail":"Unplugged · reconnecting","reconnecting":true})");
  EXPECT_EQ(board->Closes(), 1);
  // The name outlives the loss; the watchdog needs it to know the same keyboard again.
  EXPECT_EQ(e.KeyboardName(), "Moonlander Mark I");
  // The watchdog takes a keyboard of the same name back in place, without a restart.
  e.LookForKeyboard();
  steps = ev->TakeSteps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].State, engine::Done);
  EXPECT_FALSE(steps[0].Reconnecting);
  EXPECT_TRUE(e.Devices().Keyboard);
  e.LookForKeyboard();  // connected: nothing to do
  EXPECT_TRUE(ev->TakeSteps().empty());
}

// A device thread may report a loss after the engine that watched the keyboard is gone (its owner
// dropped it without Quit); the report must find nothing to do rather than a freed engine.
TEST(Engine, ALossReportedAfterTheEngineIsGoneIsIgnored) {
  // Declared outside the block so that it outlives the engine and can still report its loss.
  auto board = std::make_shared<Board>();
  {
    auto ev = std::make_shared<Recorder>();
    Engine e(defaults(), ev);
    e.SetConnect(connectTo(board));
    e.SetCapture(silence());
    ASSERT_TRUE(e.Start());
  }
  // There is nothing to compare afterwards: the test passes if the call returns without touching
  // the destroyed engine.
  board->Lose();
}

TEST(Engine, ApplyRebuildsListensOrRestarts) {
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  std::atomic<int> captures = 0;
  auto fake = e.UseFake("");
  // Set after UseFake, so that the counting source is the one the engine opens.
  e.SetCapture(silence(&captures));
  ASSERT_TRUE(e.Start());
  ev->TakeSteps();
  EXPECT_EQ(captures, 1);

  auto s = defaults();
  // Colours are the lightest change: no step is reported, the source isn't opened again and the
  // keyboard stays open.
  s.Colours = {"#ff0000", "#0000ff"};
  ASSERT_TRUE(e.Apply(s));
  EXPECT_TRUE(ev->TakeSteps().empty());
  EXPECT_EQ(captures, 1);
  EXPECT_EQ(fake->Opened(), (std::pair{1, false}));

  // Another sound device opens the source again, captures going from 1 to 2, while the keyboard
  // stays at its first open.
  s.Device = "Loopback";
  ASSERT_TRUE(e.Apply(s));
  EXPECT_EQ(captures, 2);
  EXPECT_EQ(fake->Opened(), (std::pair{1, false}));
  EXPECT_EQ(e.Devices().Audio, "Loopback");

  // Another model needs a full restart: the source is opened a third time and the keyboard a
  // second time.
  s.Model = "voyager";
  ASSERT_TRUE(e.Apply(s));
  EXPECT_EQ(captures, 3);
  EXPECT_EQ(fake->Opened(), (std::pair{2, false}));
  EXPECT_EQ(e.Layout().Source, "built-in: voyager");

  // Five digits instead of six. The settings are refused with the reason, and the running keyboard
  // isn't closed over it.
  s.Colours = {"#12345"};
  auto st = e.Apply(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(colour "#12345": want #rrggbb)");
  EXPECT_EQ(fake->Opened(), (std::pair{2, false}));
}

TEST(Engine, FailedAudioStillPaintsAndTheWatchdogRecovers) {
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  auto fake = e.UseFake("");
  std::atomic<bool> works = false;
  e.SetCapture([&works](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    if (!works) return Fail(Error("no such device"));
    return std::make_shared<Silence>();
  });
  auto st = e.Start();
  // Start returns the sound error, yet the engine goes on running, as the layout and the test
  // music below show.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no such device");
  auto steps = e.Steps();
  EXPECT_EQ(steps[2].State, engine::Failed);
  EXPECT_EQ(steps[2].Fix, "Pick another source in the settings.");
  // The pictures that need no audio still play: the pipe runs over silence.
  EXPECT_EQ(e.Layout().Rows, 7);
  ASSERT_TRUE(e.StartTest());
  e.StopTest();
  // A rate of 0 tells that no source is open, although the pipe runs.
  EXPECT_EQ(e.Devices().Rate, 0);
  ev->TakeSteps();
  e.CheckAudio();
  EXPECT_TRUE(ev->TakeSteps().empty());  // still failing: nothing reported
  works = true;
  e.CheckAudio();
  // Only the steps that depend on sound are reported again; keyboard and map aren't touched by the
  // recovery.
  EXPECT_EQ(states(ev->TakeSteps()),
            (std::vector<std::pair<std::string, std::string>>{{"audio", "done"}, {"mode", "done"}}));
  EXPECT_EQ(e.Devices().Rate, 48000);
  ev->TakeSteps();
  e.CheckAudio();  // a running source is left alone
  EXPECT_TRUE(ev->TakeSteps().empty());
}

TEST(Engine, AFailedDeviceChangeKeepsLaterKeyboardChanges) {
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  auto fake = e.UseFake("");
  e.SetCapture([](const std::string& device, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    if (device == "broken") return Fail(Error("broken device"));
    return std::make_shared<Silence>();
  });
  ASSERT_TRUE(e.Start());
  // A device that can't be opened is a failed step, not a refusal: the settings are taken.
  auto s = defaults();
  s.Device = "broken";
  // Apply succeeds here, while a Start with the same sound error fails: the failure is left to the
  // audio step.
  EXPECT_TRUE(e.Apply(s));
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  EXPECT_EQ(e.Steps()[2].Detail, "broken device");
  EXPECT_EQ(e.Devices().Audio, "broken");
  // The device is still "broken", so this change restarts the keyboard and map with sound that
  // can't be opened. The map and the second open show that the change arrived all the same.
  s.Model = "planck";
  EXPECT_TRUE(e.Apply(s));  // restarts; the audio still fails
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  EXPECT_EQ(fake->Opened(), (std::pair{2, false}));
  EXPECT_EQ(e.Layout().Source, "built-in: planck");
  s.Device = "";
  ASSERT_TRUE(e.Apply(s));  // the failed start with a changed device retries
  EXPECT_EQ(e.Steps()[2].State, engine::Done);
}

TEST(Engine, QuitHandsBackOrTriesOnceMore) {
  auto sink = std::make_shared<log::Lines>();
  log::LogTo logging(sink);
  {
    Engine e(defaults(), std::make_shared<Recorder>());
    auto fake = e.UseFake("");
    ASSERT_TRUE(e.Start());
    // With the keyboard still connected, Quit simply closes it and logs nothing.
    e.Quit();
    EXPECT_EQ(fake->Opened(), (std::pair{1, true}));
    EXPECT_TRUE(sink->Take().empty());
  }
  // What the second search does, the one Quit makes for a keyboard that was lost: find it, find
  // nothing, or find it too late.
  enum class Back { kFound, kMissing, kSlow };
  struct Case {
    Back back;
    std::string line;
  };
  const Case cases[] = {
      {Back::kFound, "glintry-pro: handed back the keyboard lost before quitting\n"},
      {Back::kMissing,
       "glintry-pro: the keyboard was lost before quitting; it shows its last frame until it's plugged in "
       "again\n"},
      {Back::kSlow, "glintry-pro: the keyboard lost before quitting didn't answer in time\n"},
  };
  for (const auto& c : cases) {
    auto board = std::make_shared<Board>();
    Engine e(defaults(), std::make_shared<Recorder>());
    // Shorter than the 300 ms the slow search sleeps, so Quit gives up on it after about 100 ms.
    e.SetTimings({.quitWait = 100ms});
    // Shared and captured by value, like the board: the slow search can still be running after
    // this round's engine and variables are gone.
    auto searches = std::make_shared<std::atomic<int>>(0);
    e.SetConnect([board, searches, back = c.back](const settings::Equaliser&) {
      // The first search belongs to Start and has to succeed; only later ones follow the case.
      if (++*searches > 1) {
        if (back == Back::kMissing) return std::pair{Found{}, engine::Step{.ID = "keyboard"}};
        if (back == Back::kSlow) std::this_thread::sleep_for(300ms);
      }
      return std::pair{Found{.kb = board, .name = "Moonlander Mark I", .via = engine::Via::USB},
                       engine::Step{.ID = "keyboard", .State = engine::Done}};
    });
    e.SetCapture(silence());
    ASSERT_TRUE(e.Start());
    board->Lose();
    // Throws away the line about the loss, so that the line from Quit is the only one left to
    // compare.
    sink->Take();
    // The loss has already closed the board, so the check below counts from here.
    const int closes = board->Closes();
    e.Quit();
    EXPECT_EQ(sink->Take(), (std::vector<std::string>{c.line}));
    if (c.back == Back::kFound) {
      EXPECT_EQ(board->Closes(), closes + 1) << "the hand-back task closes what it opened";
    }
  }
  // Longer than the slow search's 300 ms, so its thread isn't still at work when the test ends.
  std::this_thread::sleep_for(400ms);  // the slow search finishes by itself
}

TEST(Engine, QuitDuringAStartClosesWhatTheStartOpens) {
  Engine e(defaults(), std::make_shared<Recorder>());
  auto board = std::make_shared<Board>();
  // The first promise tells the test that the search has begun, the second lets the search go on.
  // A promise can be set once, so this hook would throw if the engine searched a second time.
  std::promise<void> searching, go;
  // Shared because the hook is copied into a std::function, which a plain future doesn't allow.
  auto goFuture = go.get_future().share();
  e.SetConnect([&, board, goFuture](const settings::Equaliser&) {
    searching.set_value();
    goFuture.wait();
    return std::pair{Found{.kb = board, .name = "Moonlander Mark I", .via = engine::Via::USB},
                     engine::Step{.ID = "keyboard", .State = engine::Done}};
  });
  std::atomic<int> captures = 0;
  e.SetCapture(silence(&captures));
  auto started = std::async(std::launch::async, [&] { return e.Start(); });
  searching.get_future().wait();
  // Has to return while the search is still held: go is set only afterwards, so a Quit that waited
  // for the start would hang the test.
  e.Quit();  // the start lock is busy: Quit only stops
  go.set_value();
  // A start cut short by Quit isn't an error.
  EXPECT_TRUE(started.get());
  // The search handed over a board after Quit, so the start itself must close it, and must stop
  // before it opens any sound source.
  EXPECT_EQ(board->Closes(), 1);
  EXPECT_FALSE(e.Devices().Keyboard);
  EXPECT_EQ(captures, 0);
}

}  // namespace
}  // namespace glintry::engine

namespace glintry::engine {
namespace {

TEST(Engine, LayoutCarriesTheKeyGeometryAndOffGridKeys) {
  Engine e(settings::Default().Equaliser, nullptr);
  e.UseFake("");
  ASSERT_TRUE(e.Start());
  auto l = e.Layout();
  ASSERT_TRUE(l.Shape);
  EXPECT_EQ(l.Shape->Rows, 7);
  auto g = l.Grid();
  EXPECT_EQ(g.Rows, 7);
  EXPECT_EQ(g.Cols, 14);
  // Grid() carries the same cells as the layout, -1 entries included, in the same order.
  EXPECT_EQ(g.LEDs, l.LEDs);

  // A board whose name is a QMK board's id, with that board's map saved as the user's own,
  // gets the board's geometry, and its keys below the grid are tied to their nearest grid keys.
  auto corne = layout::Load(maps::QMK(), "corne");
  ASSERT_TRUE(corne);
  Engine c(settings::Default().Equaliser, nullptr);
  c.UseFake("corne");
  // Saved under the very name given to the fake; without the match the map wouldn't be found.
  c.SetMaps({{"corne", corne->Cells()}});
  ASSERT_TRUE(c.Start());
  auto cl = c.Layout();
  ASSERT_TRUE(cl.Shape) << cl.Name;
  std::vector<int64_t> offLEDs;
  for (const auto& o : cl.Off) {
    offLEDs.push_back(o.LED);
    // Each key off the grid is tied to the bottom row, the nearest one to the thumb keys, and is
    // marked as a thumb key.
    EXPECT_EQ(o.Row, cl.Rows - 1);
    EXPECT_TRUE(o.Thumb);
  }
  // The order is part of the check: it is the order of the list and not sorted by number.
  EXPECT_EQ(offLEDs, (std::vector<int64_t>{14, 13, 6, 33, 40, 41}));
  EXPECT_NE(json::Write(cl).find(R"("off":[{"led":14,)"), std::string::npos);
}

}  // namespace
}  // namespace glintry::engine

namespace glintry::engine {
namespace {

TEST(Engine, AStartWhoseAudioFailedRetriesWhenTheMapsChange) {
  auto ev = std::make_shared<Recorder>();
  Engine e(settings::Default().Equaliser, ev);
  auto fake = e.UseFake("");
  std::atomic<int> captures = 0;
  // Never succeeds, so the counter shows which calls of Apply try the sound again.
  e.SetCapture([&captures](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    ++captures;
    return Fail(Error("no audio"));
  });
  ASSERT_FALSE(e.Start());
  auto s = settings::Default().Equaliser;
  s.Colours = {"#ff0000"};
  EXPECT_TRUE(e.Apply(s));  // same devices, no new maps: the silent pipe takes the colours
  EXPECT_EQ(fake->Opened(), (std::pair{1, false}));
  // Still one try: new colours alone don't open the failed source again.
  EXPECT_EQ(captures, 1);
  // A 2 × 2 map under the name the fake bears by default.
  e.SetMaps({{"Moonlander Mark I", {{0, 1}, {2, 3}}}});
  // The maps changed after the failed start: a full retry, whose audio fails again without
  // refusing the settings.
  EXPECT_TRUE(e.Apply(s));
  EXPECT_EQ(captures, 2);
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  EXPECT_EQ(fake->Opened(), (std::pair{2, false}));
  EXPECT_EQ(e.Layout().Source, "your map for Moonlander Mark I");
  // A map that can't be used still refuses.
  e.SetMaps({{"Moonlander Mark I", {}}});
  // A map without rows fails in the map step, and unlike the sound failure above this makes Apply
  // return an error.
  EXPECT_FALSE(e.Apply(s));
  EXPECT_EQ(e.Steps()[1].State, engine::Failed);
}

// A change that comes while the first start still waits for the sound server waits for that start,
// then listens again; a source that can't be opened then leaves the change taken.
TEST(Engine, AChangeWhileTheStartOpensAudioIsTaken) {
  auto ev = std::make_shared<Recorder>();
  Engine e(defaults(), ev);
  e.UseFake("");
  std::atomic<bool> answer = false;
  std::atomic<int> captures = 0;
  // Holds the start inside the capture until the flag is set, as a slow sound server would.
  e.SetCapture([&](const std::string&, SampleFn) -> Result<std::shared_ptr<AudioSource>> {
    ++captures;
    while (!answer) std::this_thread::sleep_for(1ms);
    return Fail(Error("system audio: connecting to the sound server (Connection refused)"));
  });
  auto started = std::async(std::launch::async, [&] { return e.Start(); });
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Waits until the audio step runs, which places the start at or just before the held capture.
  // The deadline keeps a start that never gets there from looping for ever.
  while (e.Steps()[2].State != engine::Running && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(e.Steps()[2].State, engine::Running);
  auto s = defaults();
  s.Colours = {"#ff0000"};
  // On a thread of its own, since Apply blocks until the start is over and the flag is set from
  // this one.
  auto applied = std::async(std::launch::async, [&] { return e.Apply(s); });
  // The change has seen a started engine without a pipe, and waits for the start.
  std::this_thread::sleep_for(100ms);
  answer = true;
  // The same sound error has two outcomes: the start reports it as its result, while the change is
  // accepted.
  EXPECT_FALSE(started.get());
  auto st = applied.get();
  EXPECT_TRUE(st) << st.error().Message();
  // One try by the start and one by the change, which listens again and doesn't rely on the
  // start's failure.
  EXPECT_EQ(captures, 2);
  EXPECT_EQ(e.Steps()[2].State, engine::Failed);
  EXPECT_EQ(e.Layout().Rows, 7) << "the pictures play over silence";
}

}  // namespace
}  // namespace glintry::engine
