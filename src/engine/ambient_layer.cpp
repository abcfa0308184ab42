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

std::string AmbientLayer::Source() const { return "ambient " + set_.Scene + " " + joined(set_.Colours); }

// A painted scene is known by the scene reference and its whole record; a built-in one by its id
// and colours.
std::string AmbientLayer::identity() const {
  auto [painted, found] = set_.Animation();
  if (found) return set_.Scene + "\n" + json::Write(painted);
  return set_.Scene + joined(set_.Colours);
}

bool AmbientLayer::Frame(Clock::Mono now, Clock::Wall wall, bars::Frame& out) {
  out.Clear();
  std::string id = identity();
  if (!scene_ || id != id_) {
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
    if (!made) return false;
    scene_ = std::move(*made);
    id_ = std::move(id);
    start_ = now;
  }
  ambient::Frame f = ambient::NewFrame(board_);
  scene_->Paint(f, ambient::SceneTime(now - start_, set_.Speed), ambient::LocalTimeOfDay(wall));
  for (const auto& [led, c] : f.LEDs(static_cast<double>(set_.Brightness) / kPercent)) {
    out.Set(led, {ByteOf(c[0]), ByteOf(c[1]), ByteOf(c[2])});
  }
  return true;
}

}  // namespace glintry::engine::detail
