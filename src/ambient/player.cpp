// Plays a painted animation as a scene: frames as palette cells, stretched to the board.
#include <cmath>
#include <limits>

#include "ambient/kit.h"

namespace glintry::ambient {
namespace {

class animation final : public Scene {
 public:
  explicit animation(const Animation& a) : a_(a) {
    pal_.reserve(a.Colours.size());
    for (const auto& c : a.Colours) pal_.push_back(Hex(c));
    frames_.reserve(a.Frames.size());
    for (const auto& text : a.Frames) {
      std::vector<int8_t> cells;
      cells.reserve(static_cast<size_t>(a.Rows * a.Cols));
      for (const char ch : text) {
        if (ch == '\n') continue;
        cells.push_back(ch == '.' ? int8_t{-1} : static_cast<int8_t>(ch - '1'));
      }
      frames_.push_back(std::move(cells));
    }
    order_ = playOrder();
  }

  void Paint(Frame& f, Duration elapsed, const TimeOfDay&) override {
    const Board& b = f.board();
    const int64_t R = b.Rows(), C = b.Cols();
    if (R == 0 || C == 0) return;
    const double pos = static_cast<double>(a_.FPS) * detail::seconds(elapsed);
    const double whole = std::floor(pos);
    const auto n = static_cast<int64_t>(order_.size());
    // The position is reduced modulo the play order as a real first, so that a scene clock of any
    // size (or one that went back below zero) picks a frame inside the order.
    int64_t k = static_cast<int64_t>(std::fmod(std::trunc(pos), static_cast<double>(n)));
    if (k < 0) k += n;
    const auto& A = frames_[static_cast<size_t>(order_[static_cast<size_t>(k)])];
    const auto& B = frames_[static_cast<size_t>(order_[static_cast<size_t>((k + 1) % n)])];
    const double frac = pos - whole;
    for (int64_t r = 0; r < R; ++r) {
      const int64_t gr = r * a_.Rows / R;
      for (int64_t c = 0; c < C; ++c) {
        const auto i = static_cast<size_t>(gr * a_.Cols + c * a_.Cols / C);
        const int a = A[i], bb = B[i];
        if (!a_.Smooth || a == bb) {
          if (a >= 0) f.Light(r, c, pal_[static_cast<size_t>(a)], 1);
        } else if (a >= 0 && bb >= 0) {
          f.Light(r, c, mixRaw(pal_[static_cast<size_t>(a)], pal_[static_cast<size_t>(bb)], frac), 1);
        } else if (a >= 0) {
          f.Light(r, c, pal_[static_cast<size_t>(a)], 1 - frac);
        } else {
          f.Light(r, c, pal_[static_cast<size_t>(bb)], frac);
        }
      }
    }
  }

  std::vector<int64_t> playOrder() const {
    const auto n = static_cast<int64_t>(frames_.size());
    std::vector<int64_t> order;
    for (int64_t i = 0; i < n; ++i) order.push_back(i);
    if (a_.Bounce) {
      for (int64_t i = n - 2; i >= 1; --i) order.push_back(i);
    }
    return order;
  }

 private:
  // x + (y − x) × f per component; f is already a fraction in [0, 1).
  static RGB mixRaw(const RGB& x, const RGB& y, double f) {
    return RGB{x[0] + (y[0] - x[0]) * f, x[1] + (y[1] - x[1]) * f, x[2] + (y[2] - x[2]) * f};
  }

  Animation a_;
  std::vector<RGB> pal_;
  std::vector<std::vector<int8_t>> frames_;
  std::vector<int64_t> order_;
};

}  // namespace

Result<std::unique_ptr<Scene>> NewAnimation(const Animation& a) {
  TRY_VOID(a.Check());
  return std::unique_ptr<Scene>(std::make_unique<animation>(a));
}

}  // namespace glintry::ambient
