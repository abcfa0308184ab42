// The key-map choice.
#include "engine/maps.h"

#include "base/format.h"
#include "maps/internal.h"

namespace glintry::engine::detail {

namespace {
constexpr int64_t kPlanckLEDs = 47;
constexpr int64_t kVoyagerLEDs = 52;
constexpr int64_t kMoonlanderLEDs = 72;
}  // namespace

const FileTree& ZSA() { return maps::internal::FS(); }

Result<std::pair<layout::Map, std::string>> KeyMap(
    const std::map<std::string, std::vector<std::vector<int64_t>>>& saved, const Found& f,
    const settings::Equaliser& s) {
  if (!f.name.empty()) {
    if (auto it = saved.find(f.name); it != saved.end()) {
      auto m = TRY(layout::FromCells(f.name, it->second));
      return std::pair{std::move(m), "your map for " + f.name};
    }
  }
  const bool openrgb = f.via == "openrgb";
  if (!s.Model.empty()) {
    if (openrgb) {
      return Fail(
          Errorf("the %s map is for ZSA boards, numbered as Keymapp numbers them, not %s; choose Detect",
                 s.Model, f.name));
    }
    auto m = TRY(layout::Load(ZSA(), s.Model));
    return std::pair{std::move(m), "built-in: " + s.Model};
  }
  if (!openrgb) {
    if (auto [name, ok] = layout::Detect(ZSA(), f.name); ok) {
      auto m = TRY(layout::Load(ZSA(), name));
      return std::pair{std::move(m), "built-in: " + name};
    }
    auto m = TRY(layout::Load(ZSA(), "moonlander"));
    return std::pair{std::move(m), std::string("built-in: moonlander, until a keyboard is found")};
  }
  // The QMK boards, the server's key matrix and the key-name match come with the OpenRGB link.
  return Fail(
      Error("OpenRGB gives " + f.name + " no key matrix, and its LED names don't match a keyboard layout"));
}

int64_t LEDCount(const Found& f) {
  auto [name, ok] = layout::Detect(ZSA(), f.name);
  if (ok && name == "planck") return kPlanckLEDs;
  if (ok && name == "voyager") return kVoyagerLEDs;
  return kMoonlanderLEDs;
}

}  // namespace glintry::engine::detail
