// Validation of painted animations.
#include "ambient/animation.h"

#include <re2/re2.h>

#include "base/format.h"
#include "base/unicode.h"
#include "rgb/colour.h"

namespace glintry::ambient {
namespace {

// Checks a painted animation field by field and stops at the first failure. The id and name come
// first, since later messages use the name as their prefix. The size limits follow, and then each
// frame is read row by row against the grid and the palette. The frame loops rely on those earlier
// limits.
constexpr size_t kMaxNameBytes = 60;

const RE2& idPattern() {
  // Compiled on the first call and reused. FullMatch needs the whole id to fit: 1 to 48
  // characters, not starting with a dash.
  static const RE2 pattern("[a-z0-9][a-z0-9-]{0,47}");
  return pattern;
}

}  // namespace

Status Animation::Check() const {
  if (!RE2::FullMatch(ID, idPattern()))
    return Fail(Errorf("scene id %q: lowercase letters, digits and dashes", ID));
  if (text::TrimSpace(Name).empty() || Name.size() > kMaxNameBytes) {
    return Fail(Errorf("a scene needs a name of 1 to 60 characters"));
  }
  if (Colours.empty() || Colours.size() > static_cast<size_t>(MaxColours)) {
    return Fail(Errorf("%s: 1 to %d colours", Name, MaxColours));
  }
  if (FPS < 1 || FPS > MaxFPS) return Fail(Errorf("%s: 1 to %d frames a second", Name, MaxFPS));
  if (Rows < 1 || Rows > MaxRows || Cols < 1 || Cols > MaxCols) {
    return Fail(Errorf("%s: a grid of at most %d rows and %d columns", Name, MaxRows, MaxCols));
  }
  if (Frames.empty() || Frames.size() > static_cast<size_t>(MaxFrames)) {
    return Fail(Errorf("%s: 1 to %d frames", Name, MaxFrames));
  }
  for (const auto& colour : Colours) {
    if (!rgb::Parse(colour)) return Fail(Errorf("%s: colour %q, want #rrggbb", Name, colour));
  }
  const auto colours = static_cast<int>(Colours.size());
  for (size_t f = 0; f < Frames.size(); ++f) {
    const std::string_view frame = Frames[f];
    const int number = static_cast<int>(f) + 1;
    // Newlines separate rows, so three of them make four rows, and a trailing newline counts as
    // one more, empty row.
    const auto lines = std::count(frame.begin(), frame.end(), '\n') + 1;
    if (lines != Rows) return Fail(Errorf("%s: frame %d has %d rows, want %d", Name, number, lines, Rows));
    size_t start = 0;
    for (int64_t row = 0; row < Rows; ++row) {
      size_t end = frame.find('\n', start);
      std::string_view line =
          frame.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      // On the last row end is npos and this wraps to 0, which is harmless because the row count
      // already matched and the loop ends.
      start = end + 1;
      if (static_cast<int64_t>(line.size()) != Cols) {
        return Fail(Errorf("%s: frame %d has a row of %d keys, want %d", Name, number, line.size(), Cols));
      }
      for (size_t i = 0; i < line.size();) {
        size_t size = 0;
        char32_t r = text::DecodeRune(line, i, size);
        i += size;
        // With 3 colours the accepted cells are ".", "1", "2" and "3". The limit of 9 colours
        // keeps an index to one digit.
        if (r == U'.' || (r >= U'1' && r < static_cast<char32_t>(U'1' + colours))) continue;
        return Fail(Errorf("%s: frame %d has %q: want . or 1 to %d", Name, number, Rune{r}, colours));
      }
    }
  }
  return {};
}

}  // namespace glintry::ambient
