// The built-in scene ids that the settings checks accept.
#include <algorithm>

#include "settings/detail.h"

namespace glintry::settings::detail {

namespace {

// Stand-in for the scene catalogue until this package links it.
const std::vector<std::string>& ids() {
  static const std::vector<std::string> list{
      "rain",      "zen",   "autumn", "aurora",     "ocean",      "fireflies",     "snow",
      "embers",    "breathing", "lava", "starfield", "code",       "sunrise",       "snake",
      "pong",      "blocks", "rows-clock", "ring-clock", "spelled-clock", "binary-clock"};
  return list;
}

}  // namespace

bool knownScene(std::string_view id) { return std::find(ids().begin(), ids().end(), id) != ids().end(); }

std::vector<std::string> sceneIDs() { return ids(); }

}  // namespace glintry::settings::detail
