// One frame-loop tick (compose, diff, hand-off to the sender, preview) per picture and board, with
// the analyser's frame included, and the heap allocations a tick makes after warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/engine.h"
#include "engine/fake.h"
#include "engine/painter.h"

// Counting replacements of the global allocation functions, to see allocations per tick.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace glintry;
using namespace std::chrono_literals;

// A keyboard that takes every write and does nothing.
class Sink : public engine::Keyboard {
 public:
  Status Set(int64_t, rgb::Colour) override { return {}; }
  Status RestoreAll() override { return {}; }
  Status Close() override { return {}; }
};

class NoEvents : public engine::Events {
 public:
  void Frame(const engine::Preview&) override {}
  void Step(const engine::Step&) override {}
  void Test(const engine::TestStatus&) override {}
};

// Audio the benchmark feeds through the capture callback, one tick's worth at a time, from a
// second of music made beforehand (so the benchmark measures the engine, not the feed).
struct Feed {
  static constexpr size_t kTick = 800;
  engine::SampleFn fn;
  std::vector<float> wave;
  size_t at = 0;
  Feed() : wave(48000) {
    for (size_t i = 0; i < wave.size(); ++i) {
      wave[i] = static_cast<float>(0.4 * std::sin(i * 0.03) + 0.2 * std::sin(i * 0.219));
    }
  }
  void Next() {
    fn(std::span<const float>(wave).subspan(at, kTick));
    at = (at + kTick) % wave.size();
  }
};

// A small painted scene of three frames.
ambient::Animation painted() {
  ambient::Animation a;
  a.ID = "bench";
  a.Name = "Bench";
  a.Colours = {"#ff0000", "#00ff00", "#0000ff"};
  a.FPS = 12;
  a.Smooth = true;
  a.Rows = 2;
  a.Cols = 4;
  a.Frames = {"1231\n.2.2", "3..3\n1111", "2.2.\n.3.3"};
  return a;
}

// `scene` is the ambient scene the settings name; one that can't be made costs nothing a tick.
void tick(benchmark::State& state, const char* plays, const char* scene, int rows, int cols) {
  auto s = settings::Default().Equaliser;
  s.FPS = 60;
  s.Idle = std::chrono::milliseconds(600000);
  ManualClock clock;
  engine::Engine e(s, std::make_shared<NoEvents>(), clock);
  auto board = std::make_shared<Sink>();
  e.SetConnect([board](const settings::Equaliser&) {
    return std::pair{engine::Found{.kb = board, .name = "Bench Board", .via = engine::Via::USB},
                     engine::Step{.ID = "keyboard", .State = engine::Done}};
  });
  auto feed = std::make_shared<Feed>();
  e.SetCapture(
      [feed](const std::string&, engine::SampleFn fn) -> Result<std::shared_ptr<engine::AudioSource>> {
        feed->fn = std::move(fn);
        return std::make_shared<engine::Silence>();
      });
  std::vector<std::vector<int64_t>> cells(rows, std::vector<int64_t>(cols));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) cells[r][c] = r * cols + c;
  }
  e.SetMaps({{"Bench Board", cells}});
  if (!e.Start()) {
    state.SkipWithError("start failed");
    return;
  }
  (void)e.SetPlays(plays);
  auto ambient = settings::Default().Ambient;
  ambient.Scene = scene;
  if (std::string_view(scene).starts_with("mine:")) ambient.Mine.push_back(painted());
  e.SetAmbient(ambient);
  e.SetCores({0.9, 0.2, 0.5, 0.7, 0.1, 0.3, 0.8, 0.6});
  engine::Painter p(e, false);
  auto one = [&] {
    clock.Advance(std::chrono::nanoseconds(1s) / 60);
    feed->Next();
    p.Paint(clock.Now());
    p.Drain();
  };
  for (int i = 0; i < 200; ++i) one();  // warm-up: buffers reach their working size
  const long before = allocations.load();
  for (auto _ : state) one();
  state.counters["allocs/tick"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                     benchmark::Counter::kAvgIterations);
}

void BM_Tick(benchmark::State& state, const char* plays, int rows, int cols) {
  tick(state, plays, "rain", rows, cols);
}
void BM_TickScene(benchmark::State& state, const char* scene, int rows, int cols) {
  tick(state, "ambient", scene, rows, cols);
}

BENCHMARK_CAPTURE(BM_Tick, music_14x7, "music", 7, 14)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tick, music_6x23, "music", 6, 23)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tick, cpu_14x7, "cpu", 7, 14)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tick, cpu_6x23, "cpu", 6, 23)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tick, ambient_14x7, "ambient", 7, 14)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tick, ambient_6x23, "ambient", 6, 23)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_Tick, typing_14x7, "typing", 7, 14)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_TickScene, painted_14x7, "mine:bench", 7, 14)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_TickScene, clock_14x7, "spelled-clock", 7, 14)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_TickScene, unknown_14x7, "no-such-scene", 7, 14)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
