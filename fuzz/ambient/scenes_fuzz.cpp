// Fuzz target: any scene on any board, painted at any sequence of scene times and times of day,
// keeps every level in 0..1 and every LED colour finite and within 0..255.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ambient/catalogue.h"
#include "ambient/scene.h"

namespace {

using namespace glintry;
using namespace glintry::ambient;

// Reads the input a piece at a time; zeros once it runs out.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  int64_t word() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return static_cast<int64_t>(v);
  }
  bool done() const { return at >= size; }
};

constexpr int kMaxRows = 9;
constexpr int kMaxCols = 25;
constexpr int kMaxFrames = 400;

Board makeBoard(Reader& in) {
  const int rows = in.byte() % kMaxRows;
  const int cols = in.byte() % kMaxCols;
  const uint8_t holes = in.byte();
  Board b;
  int64_t led = 0;
  for (int r = 0; r < rows; ++r) {
    b.Cells.emplace_back();
    for (int c = 0; c < cols; ++c) {
      const bool hole = holes != 0 && (r * cols + c) % (holes % 13 + 1) == 0;
      b.Cells.back().push_back(hole ? -1 : led++ % 40);  // LED numbers may repeat
    }
  }
  return b;
}

std::unique_ptr<Scene> makeScene(Reader& in) {
  const auto& ids = IDs();
  const size_t pick = in.byte() % (ids.size() + 1);
  if (pick < ids.size()) {
    auto s = New(ids[pick], static_cast<uint64_t>(in.word()), {});
    if (!s) std::abort();
    return std::move(*s);
  }
  Animation a;
  a.ID = "fuzz";
  a.Name = "Fuzz";
  a.Colours = {"#ff0000", "#00ff00"};
  a.FPS = in.byte() % 20 + 1;
  a.Smooth = in.byte() & 1;
  a.Bounce = in.byte() & 1;
  a.Rows = 2;
  a.Cols = 3;
  a.Frames = {"12.\n.21", "...\n222", "1.1\n.1."};
  auto s = NewAnimation(a);
  if (!s) std::abort();
  return std::move(*s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  auto scene = makeScene(in);
  Board board = makeBoard(in);
  Duration t{0};
  for (int i = 0; i < kMaxFrames && !in.done(); ++i) {
    const uint8_t op = in.byte();
    if (op == 0xff) board = makeBoard(in);
    // Mostly small steps; now and then any time at all.
    if (op & 0x80) {
      t = Duration(in.word());
    } else {
      const Duration step(static_cast<int64_t>(op) * 5'000'000);
      t = t > Duration::max() - step ? Duration::max() : t + step;
    }
    const TimeOfDay now{in.byte() % 30 - 2, in.byte() % 64 - 2, in.byte() % 64 - 2};
    Frame f = NewFrame(board);
    scene->Paint(f, t, now);
    for (int64_t r = 0; r < board.Rows(); ++r) {
      for (int64_t c = 0; c < board.Cols(); ++c) {
        const double l = f.Level(r, c);
        if (!(l >= 0 && l <= 1)) std::abort();
      }
    }
    for (const auto& [led, rgb] : f.LEDs(1)) {
      for (double v : rgb) {
        if (!(v >= 0 && v <= 255)) std::abort();
      }
    }
  }
  return 0;
}
