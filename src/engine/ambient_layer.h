// The ambient layer: plays the chosen ambient scene (built in, or a painted animation) over the
// whole key map. The scene is made lazily and made again only when what it is made from changes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ambient/scene.h"
#include "bars/frame.h"
#include "base/clock.h"
#include "layout/grid.h"
#include "settings/settings.h"

namespace glintry::engine::detail {

// The grid's rows as a scene's board, top first, -1 where there is no key.
ambient::Board BoardOf(const layout::Grid& grid);

class AmbientLayer {
 public:
  AmbientLayer() { Set({}); }
  // New settings; brightness and speed apply from the next frame without restarting the scene.
  void Set(settings::Ambient a);
  const settings::Ambient& Settings() const { return set_; }
  // Takes the key map's grid as the scene's board.
  void Place(const layout::Grid& grid);
  // The scene at `now` (and the wall-clock time `wall`, for clocks and the random seed) into `out`;
  // false, with `out` empty, while the scene can't be made (it is tried again once the settings
  // change: making it from the same settings fails the same way).
  bool Frame(Clock::Mono now, Clock::Wall wall, bars::Frame& out);
  // The picture's name for the cross-fade: a new scene or new colours fade, brightness does not.
  const std::string& Source() const { return source_; }

 private:
  settings::Ambient set_;
  std::string want_;                   // the identity of the scene the settings ask for
  std::string source_;                 // Source(), worked out with want_
  std::optional<std::string> failed_;  // the identity of the scene that could not be made
  ambient::Board board_;
  ambient::Frame frame_;  // painted afresh every tick
  std::unique_ptr<ambient::Scene> scene_;
  std::string id_;  // the identity of scene_
  Clock::Mono start_{};
};

}  // namespace glintry::engine::detail
