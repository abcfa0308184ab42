// Decoding the built-in shape tables; kept apart so that tests can feed tables of their own.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "maps/maps.h"
#include "qmk/shape.h"

namespace glintry::maps::detail {

using Shapes = std::map<std::string, qmk::Shape, std::less<>>;

// The built-in files of the library: "qmk/" and its shape table "shapes.json".
const FileTree& Files();

// Only entries of this order stay in the library's table.
inline constexpr std::string_view kFirmware = "firmware";

// A JSON array of shape entries; with `firmwareOnly` only the entries of the order "firmware" stay.
// A later entry with the same id replaces an earlier one.
Result<Shapes> DecodeShapes(std::string_view text, bool firmwareOnly);
// The board list of a "boards.json" text, LEDs left at 0.
Result<std::vector<Board>> DecodeBoards(std::string_view text);

// Reports faulty built-in data and ends the program: the data is part of the build.
[[noreturn]] void Fatal(const Error& e);

}  // namespace glintry::maps::detail

namespace glintry::maps::internal::detail {
// The built-in files of the ZSA boards: "maps/" and their shape table "shapes.json".
const FileTree& Files();
}  // namespace glintry::maps::internal::detail
