// A board's key geometry: where each key lies, how big it is, its cell in the LED map and its LED.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::qmk {

struct ShapeKey {
  double X = 0;  // left edge, key units from the board's left edge
  double Y = 0;  // top edge, key units from the board's top edge, growing downwards
  double W = 0;
  double H = 0;
  int Row = 0;  // cell in the LED map; -1 with Col -1 when the key lies off the grid
  int Col = 0;
  int64_t LED = 0;  // -1 for a key without an LED

  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};

struct Shape {
  std::string Name;
  double Width = 0;  // outline, key units
  double Height = 0;
  int Rows = 0;  // size of the LED map the keys refer to
  int Cols = 0;
  int LEDs = 0;  // LEDs of the board, which may exceed its keys
  std::vector<ShapeKey> Keys;

  friend bool operator==(const Shape&, const Shape&) = default;
};

constexpr auto JsonFields(std::type_identity<ShapeKey>) {
  return std::tuple{json::F("x", &ShapeKey::X),     json::F("y", &ShapeKey::Y),
                    json::F("w", &ShapeKey::W),     json::F("h", &ShapeKey::H),
                    json::F("row", &ShapeKey::Row), json::F("col", &ShapeKey::Col),
                    json::F("led", &ShapeKey::LED)};
}

constexpr auto JsonFields(std::type_identity<Shape>) {
  return std::tuple{json::F("name", &Shape::Name),     json::F("width", &Shape::Width),
                    json::F("height", &Shape::Height), json::F("rows", &Shape::Rows),
                    json::F("cols", &Shape::Cols),     json::F("leds", &Shape::LEDs),
                    json::F("keys", &Shape::Keys)};
}

}  // namespace glintry::qmk
