// Paints every ambient scene on two keyboard-sized boards and counts heap allocations per paint
// after warm-up (operator new is replaced in this program to count them).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "ambient/catalogue.h"
#include "ambient/scene.h"

// The replaced operators below pair malloc with free on purpose; g++ sees only the names.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace glintry::ambient {
namespace {

using namespace std::chrono_literals;

// A board of `rows` × `cols` keys numbered row by row.
Board board(int64_t rows, int64_t cols) {
  Board b;
  int64_t led = 0;
  for (int64_t r = 0; r < rows; ++r) {
    b.Cells.emplace_back();
    for (int64_t c = 0; c < cols; ++c) b.Cells.back().push_back(led++);
  }
  return b;
}

Animation painted() {
  Animation a;
  a.ID = "bench";
  a.Name = "Bench";
  a.Colours = {"#ff0000", "#00ff00", "#0000ff"};
  a.FPS = 12;
  a.Smooth = true;
  a.Bounce = true;
  a.Rows = 4;
  a.Cols = 8;
  a.Frames = {"12312312\n.1.1.1.1\n2.2.2.2.\n33333333", "........\n11111111\n22222222\n........",
              "3.3.3.3.\n.2.2.2.2\n1.1.1.1.\n........"};
  return a;
}

constexpr auto kTick = 33ms;         // 30 frames a second
constexpr int kWarmUpFrames = 3000;  // long enough for games to end and restart

void paintScene(benchmark::State& state, const std::string& id, int64_t rows, int64_t cols) {
  auto made = id == "painted" ? NewAnimation(painted()) : New(id, 42, {});
  if (!made) {
    state.SkipWithError(made.error().Message().c_str());
    return;
  }
  Scene& scene = **made;
  const Frame blank = NewFrame(board(rows, cols));
  Frame frame = blank;
  const TimeOfDay now{13, 37, 42};
  Duration t{0};
  for (int i = 0; i < kWarmUpFrames; ++i) {
    frame = blank;  // same sizes: reuses the frame's memory
    scene.Paint(frame, t, now);
    t += kTick;
  }
  const uint64_t before = allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    frame = blank;
    scene.Paint(frame, t, now);
    benchmark::DoNotOptimize(frame);
    t += kTick;
    ++frames;
  }
  const uint64_t allocated = allocations.load() - before;
  state.counters["allocs_per_frame"] =
      frames == 0 ? 0.0 : static_cast<double>(allocated) / static_cast<double>(frames);
}

[[maybe_unused]] const bool registered = [] {
  std::vector<std::string> ids = IDs();
  ids.push_back("painted");
  const struct { int64_t rows, cols; } boards[] = {{7, 14}, {6, 23}};
  for (const auto& b : boards) {
    for (const auto& id : ids) {
      const std::string name = "Paint/" + id + "/" + std::to_string(b.rows) + "x" + std::to_string(b.cols);
      benchmark::RegisterBenchmark(name.c_str(), [id, b](benchmark::State& s) {
        paintScene(s, id, b.rows, b.cols);
      })->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace glintry::ambient
