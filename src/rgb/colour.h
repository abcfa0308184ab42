// One LED's colour and the interfaces through which colours reach a keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace glintry::rgb {

struct Colour {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;

  friend bool operator==(const Colour&, const Colour&) = default;
  // "#rrggbb" in lower case.
  std::string String() const;
};

// Reads "#rrggbb" (digits in either case); anything else fails with "colour %q: want #rrggbb".
Result<Colour> Parse(std::string_view s);

// A keyboard's output.
class LEDs {
 public:
  virtual ~LEDs() = default;
  // Drops every colour set and gives every LED back to the keyboard's own lighting.
  virtual Status RestoreAll() = 0;
  // Shows `colour` on LED `led`; a Flusher may hold the change until Flush.
  virtual Status Set(int64_t led, Colour colour) = 0;
};

// The optional capability of an output that queues Set calls until the frame is complete.
class Flusher {
 public:
  virtual ~Flusher() = default;
  virtual Status Flush() = 0;
};

}  // namespace glintry::rgb
