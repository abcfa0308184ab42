// The ambient layer.
#include "engine/ambient_layer.h"

#include <vector>

#include "base/json.h"
#include "engine/drawn.h"

namespace glintry::engine::detail {
namespace {

constexpr double kPercent = 100;

std::string joined(const std::vector<std::string>& colours) {
  std::string out;
  for (size_t i = 0; i < colours.size(); ++i) {
    if (i > 0) out += ',';
    out += colours[i];
  }
  return out;
}

}  // namespace

ambient::Board BoardOf(const layout::Grid& grid) {
  ambient::Board b;
  for (auto row : GridRows(grid)) b.Cells.emplace_back(row.begin(), row.end());
  return b;
}

// A painted scene is known by the scene reference and its whole record, a built-in one by its id
// and colours. Worked out here, once, rather than on every frame.
void AmbientLayer::Set(settings::Ambient a) {
  set_ = std::move(a);
  auto [painted, found] = set_.Animation();
  want_ = found ? set_.Scene + "\n" + json::Write(painted) : set_.Scene + joined(set_.Colours);
  source_ = "ambient " + set_.Scene + " " + joined(set_.Colours);
}

void AmbientLayer::Place(const layout::Grid& grid) {
  board_ = BoardOf(grid);
  frame_ = ambient::NewFrame(board_);
}

bool AmbientLayer::Frame(Clock::Mono now, Clock::Wall wall, bars::Frame& out) {
  out.Clear();
  if (!scene_ || want_ != id_) {
    if (want_ == failed_) return false;
    auto [painted, found] = set_.Animation();
    Result<std::unique_ptr<ambient::Scene>> made;
    if (found) {
      made = ambient::NewAnimation(painted);
    } else {
      std::vector<ambient::RGB> colours;
      for (const auto& c : set_.Colours) colours.push_back(ambient::Hex(c));
      const auto seed = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count());
      made = ambient::New(set_.Scene, seed, colours);
    }
    if (!made) {
      failed_ = want_;
      return false;
    }
    failed_.reset();
    scene_ = std::move(*made);
    id_ = want_;
    start_ = now;
  }
  // Every key black at level 0, as on a fresh frame; cells without a key are never written.
  frame_.Fill({0, 0, 0}, 0);
  scene_->Paint(frame_, ambient::SceneTime(now - start_, set_.Speed), ambient::LocalTimeOfDay(wall));
  // Row by row, so that an LED standing in two cells takes the later one's colour.
  const double brightness = static_cast<double>(set_.Brightness) / kPercent;
  for (int64_t r = 0; r < board_.Rows(); ++r) {
    const auto& row = board_.Cells[static_cast<size_t>(r)];
    for (int64_t c = 0; c < static_cast<int64_t>(row.size()); ++c) {
      if (!board_.has(r, c)) continue;
      const double k = frame_.Level(r, c) * brightness;
      const ambient::RGB v = frame_.Colour(r, c);
      out.Set(row[static_cast<size_t>(c)], {ByteOf(v[0] * k), ByteOf(v[1] * k), ByteOf(v[2] * k)});
    }
  }
  return true;
}

}  // namespace glintry::engine::detail
