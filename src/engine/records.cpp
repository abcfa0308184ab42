// The texts of the engine's closed sets.
#include "engine/records.h"

#include <array>
#include <utility>

namespace glintry::engine {

namespace {
constexpr std::array<std::pair<std::string_view, Mode>, 5> kModes{{{"", Mode::Music},
                                                                   {"music", Mode::Music},
                                                                   {"cpu", Mode::CPU},
                                                                   {"ambient", Mode::Ambient},
                                                                   {"typing", Mode::Typing}}};
}  // namespace

std::optional<Mode> ModeOf(std::string_view text) {
  for (const auto& [name, mode] : kModes) {
    if (name == text) return mode;
  }
  return std::nullopt;
}

}  // namespace glintry::engine
