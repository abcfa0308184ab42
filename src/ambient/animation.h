// Painted animations: little flip-books of key colours drawn by the user or installed from the market.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::ambient {

inline constexpr int MaxColours = 9;
inline constexpr int MaxRows = 16;
inline constexpr int MaxCols = 32;
inline constexpr int MaxFPS = 20;
inline constexpr int MaxFrames = 120;

struct Animation {
  std::string ID;
  std::string Name;
  std::vector<std::string> Colours;
  int64_t FPS = 0;
  bool Smooth = false;
  bool Bounce = false;
  int64_t Rows = 0;
  int64_t Cols = 0;
  // Rows lines joined by "\n", each Cols characters: "." unlit, "1".."9" a colour.
  std::vector<std::string> Frames;
  std::string From;

  // Validates the record; the first failure is returned.
  Status Check() const;

  friend bool operator==(const Animation&, const Animation&) = default;
};

constexpr auto JsonFields(std::type_identity<Animation>) {
  using A = Animation;
  return std::tuple{json::F("id", &A::ID),           json::F("name", &A::Name),
                    json::F("colours", &A::Colours), json::F("fps", &A::FPS),
                    json::F("smooth", &A::Smooth),   json::F("bounce", &A::Bounce),
                    json::F("rows", &A::Rows),       json::F("cols", &A::Cols),
                    json::F("frames", &A::Frames),   json::F("from", &A::From, json::kOmitEmpty)};
}

}  // namespace glintry::ambient
