// Resolving key-selection words against a grid.
#include "keysel/keysel.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

#include "base/format.h"
#include "base/unicode.h"
#include "rgb/colour.h"

namespace glintry::keysel {
namespace {

constexpr int64_t kMaxNumber = std::numeric_limits<int64_t>::max();

// A cell or a rectangle of cells, and a numbered row, column or LED or a range of them.
const RE2& rowCol() {
  static const RE2 re(R"(^r(\d+)c(\d+)(?:-r(\d+)c(\d+))?$)");
  return re;
}
const RE2& numbered() {
  static const RE2 re(R"(^(row|col|led):(\d+)(?:-(\d+))?$)");
  return re;
}

// Read-only helpers over a grid; they never read outside the LED list, whatever the grid claims.
class View {
 public:
  // Only cells that the LED list holds are visited, so the work is bounded by the list even when
  // the grid claims more rows or columns than that.
  explicit View(const Grid& g)
      : g_(g),
        rows_(std::max(g.Rows, 0)),
        cols_(std::max(g.Cols, 0)),
        cells_(cols_ == 0
                   ? 0
                   : std::min(g.LEDs.size(), static_cast<size_t>(rows_) * static_cast<size_t>(cols_))) {}

  // Rows and columns that hold entries of the LED list; the others can only give nothing.
  int64_t rowsHeld() const { return cols_ == 0 ? 0 : static_cast<int64_t>((cells_ + cols_ - 1) / cols_); }
  int64_t colsHeld() const { return static_cast<int64_t>(std::min(cells_, static_cast<size_t>(cols_))); }

  void row(int64_t r, std::vector<int64_t>& out) const {
    if (r < 0 || r >= rows_) return;
    for (size_t i = static_cast<size_t>(r) * cols_; i < std::min(cells_, static_cast<size_t>(r + 1) * cols_);
         ++i) {
      push(g_.LEDs[i], out);
    }
  }

  void col(int64_t c, std::vector<int64_t>& out) const {
    if (c < 0 || c >= cols_) return;
    for (size_t i = static_cast<size_t>(c); i < cells_; i += cols_) push(g_.LEDs[i], out);
  }

  void where(const std::function<bool(int64_t, int64_t)>& keep, std::vector<int64_t>& out) const {
    for (size_t i = 0; i < cells_; ++i) {
      if (int64_t led = g_.LEDs[i];
          led >= 0 && keep(static_cast<int64_t>(i / cols_), static_cast<int64_t>(i % cols_))) {
        out.push_back(led);
      }
    }
  }

  void off(const std::function<bool(const Off&)>& keep, std::vector<int64_t>& out) const {
    for (const Off& o : g_.Off) {
      if (keep(o)) out.push_back(o.LED);
    }
  }

 private:
  static void push(int64_t led, std::vector<int64_t>& out) {
    if (led >= 0) out.push_back(led);
  }
  const Grid& g_;
  const int rows_;
  const int cols_;
  const size_t cells_;  // LED entries that lie inside the grid
};

std::string_view view(re2::StringPiece p) { return {p.data(), p.size()}; }

// A decimal text as a number; one too large for 64 bits counts as the largest.
int64_t number(std::string_view digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return kMaxNumber;
  return v;
}

// Both ends of a range, the smaller first; an empty `to` is `from`.
std::pair<int64_t, int64_t> span(std::string_view from, std::string_view to) {
  int64_t a = number(from);
  int64_t b = to.empty() ? a : number(to);
  return a <= b ? std::pair{a, b} : std::pair{b, a};
}

// The LEDs of one word; false when the word is none that glintry knows.
bool resolve(const Grid& g, const std::string& word, std::vector<int64_t>& out) {
  const View v(g);
  const int64_t half = g.Cols / 2;
  if (word == "all") {
    v.where([](int64_t, int64_t) { return true; }, out);
    v.off([](const Off&) { return true; }, out);
  } else if (word == "top-row") {
    v.row(0, out);
  } else if (word == "home-row") {
    if (g.Rows >= 3) v.row(2, out);
  } else if (word == "bottom-row") {
    v.row(int64_t{g.Rows} - 1, out);
  } else if (word == "thumbs") {
    v.off([](const Off& o) { return o.Thumb; }, out);
    if (out.empty()) v.row(int64_t{g.Rows} - 1, out);
  } else if (word == "left") {
    v.where([&](int64_t, int64_t c) { return c < half; }, out);
    v.off([&](const Off& o) { return o.Col < half; }, out);
  } else if (word == "right") {
    v.where([&](int64_t, int64_t c) { return c >= half; }, out);
    v.off([&](const Off& o) { return o.Col >= half; }, out);
  } else if (word == "top-left" || word == "esc" || word == "top-right") {
    std::vector<int64_t> top;
    v.row(0, top);
    if (!top.empty()) out.push_back(word == "top-right" ? top.back() : top.front());
  } else {
    re2::StringPiece r1, c1, r2, c2, kind, from, to;
    if (RE2::FullMatch(word, rowCol(), &r1, &c1, &r2, &c2)) {
      auto [rlow, rhigh] = span(view(r1), view(r2));
      auto [clow, chigh] = span(view(c1), view(c2));
      // Rows and columns count from 1 in the words; the comparisons stay clear of overflow.
      v.where([&](int64_t r,
                  int64_t c) { return rlow <= r + 1 && r + 1 <= rhigh && clow <= c + 1 && c + 1 <= chigh; },
              out);
    } else if (RE2::FullMatch(word, numbered(), &kind, &from, &to)) {
      auto [a, b] = span(view(from), view(to));
      if (kind == "led") {
        v.where([](int64_t, int64_t) { return true; }, out);
        v.off([](const Off&) { return true; }, out);
        std::erase_if(out, [&](int64_t led) { return led < a || led > b; });
      } else {
        // Bounded by the grid, never by the numbers in the word.
        const int64_t count = kind == "row" ? v.rowsHeld() : v.colsHeld();
        for (int64_t n = std::max<int64_t>(a, 1); n <= std::min<int64_t>(b, count); ++n) {
          kind == "row" ? v.row(n - 1, out) : v.col(n - 1, out);
        }
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& Colours() {
  static const std::map<std::string, std::string, std::less<>> colours = {
      {"red", "#ff3b30"},   {"amber", "#ffb000"}, {"orange", "#ff7a00"}, {"green", "#00e676"},
      {"blue", "#2f80ff"},  {"cyan", "#00e5ff"},  {"purple", "#a855f7"}, {"pink", "#ff3df2"},
      {"white", "#f4f6f4"}, {"off", "#000000"},
  };
  return colours;
}

Result<std::vector<int64_t>> Keys(const Grid& g, std::string_view spec) {
  const std::string lower = text::ToLower(spec);
  std::vector<int64_t> all;
  std::string_view rest = lower;
  while (true) {
    size_t comma = rest.find(',');
    const std::string word(text::TrimSpace(rest.substr(0, comma)));
    std::vector<int64_t> leds;
    if (!resolve(g, word, leds)) {
      return Fail(Errorf(
          "%q isn't a key glintry knows: try all, top-row, home-row, row:2, r3c4, r1c2-r1c5, led:12 or esc",
          word));
    }
    if (leds.empty()) return Fail(Errorf("%q is off this %d × %d keyboard", word, g.Rows, g.Cols));
    all.insert(all.end(), leds.begin(), leds.end());
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

Result<std::string> Colour(std::string_view s) {
  const std::string word = text::ToLower(text::TrimSpace(s));
  if (auto it = Colours().find(word); it != Colours().end()) return it->second;
  std::string_view hex = word;
  if (hex.starts_with('#')) hex.remove_prefix(1);
  if (auto c = rgb::Parse("#" + std::string(hex))) return c->String();
  return Fail(
      Errorf("%q isn't a colour: use #rrggbb or one of red, amber, orange, green, blue, cyan, purple, pink, "
             "white, off",
             word));
}

}  // namespace glintry::keysel
