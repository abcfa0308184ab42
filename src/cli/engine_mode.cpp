// Engine mode: the lighting engine in this process, with the app's saved settings and without the app.
#include <malloc.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <stop_token>
#include <thread>

#include "base/clock.h"
#include "base/posix.h"
#include "cli/frame.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "engine/engine.h"
#include "settings/file.h"

namespace glintry::cli {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h\n";
// When engine mode's start-up is over and what it left in memory can go.
constexpr auto kSettled = std::chrono::seconds(5);

// Runs a function when it goes out of scope.
template <class F>
struct Defer {
  F f;
  ~Defer() { f(); }
};
template <class F>
Defer(F) -> Defer<F>;

}  // namespace

Status RunEngine(Console& console, const std::vector<std::string>& args) {
  FlagSet set("glintry-pro engine", console.err);
  bool& preview = set.Bool("preview", false, "draw the bars in the terminal too");
  bool& test = set.Bool("test", false, "play the 30-second test signal instead of listening, then exit");
  set.SetUsage([&] {
    console.err << "usage: glintry-pro engine [-preview] [-test]\n"
                   "  run the engine here, with the app's saved settings and without the app\n";
    set.PrintDefaults();
  });
  // Flags come first here: the arguments are not reordered.
  TRY(set.Parse(args));

  // The engine's threads allocate almost nothing once it plays: one heap for all of them, instead
  // of an arena per thread that each keeps its own free memory.
  ::mallopt(M_ARENA_MAX, 1);
  const std::string path = TRY(settings::Path());
  settings::Loaded loaded = settings::Load(path);
  if (loaded.error) return Fail(*loaded.error);

  auto sink = std::make_shared<Terminal>(preview, console.out, console.err);
  engine::Engine eng(loaded.settings.Keyboard(), sink);
  eng.SetMaps(loaded.settings.Maps);
  // Without -preview nobody sees the preview: the engine doesn't render it.
  eng.SetSeen(preview);
  if (auto st = eng.Start(); !st) {
    // The test music needs no audio: with -test a source that cannot be opened does not end
    // engine mode (its failed step is already printed).
    bool onlyAudio = test;
    for (const auto& step : eng.Steps()) {
      if (step.State == engine::Failed && step.ID != "audio") onlyAudio = false;
    }
    if (!onlyAudio) return st;
  }
  Defer quit{[&] { eng.Quit(); }};

  SignalStop signals{SIGINT, SIGTERM};  // handed back after the cursor is shown again
  std::stop_source stop = signals.Source();
  Defer restore{[&] {
    if (preview) {
      console.out << kShowCursor << Flush;
    }
  }};
  if (preview) {
    console.out << kHideCursor << Flush;
  }
  if (test) {
    sink->done = [stop]() mutable { stop.request_stop(); };
    TRY(eng.StartTest());
  }
  // Start-up (the settings, the keyboard's search, the maps) is long over by then; what it left
  // mapped and allocated is handed back once, for the hours engine mode may run.
  std::jthread trim([](std::stop_token st) {
    if (Clock::System().SleepFor(kSettled, st)) posix::TrimMemory();
  });
  eng.Run(stop.get_token());
  return {};
}

}  // namespace glintry::cli
