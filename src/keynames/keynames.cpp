// The reference keyboard, the other spellings of its key names and the matcher.
#include "keynames/keynames.h"

#include <re2/re2.h>

#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include "base/unicode.h"

namespace glintry::keynames {
namespace {

// Turns LED names into a grid of LED numbers by looking them up on a 6 by 22 reference keyboard.
// Match indexes the names through Normalise, walks the reference cells to fill a grid, and hands
// it to Trim if enough keys were placed. Normalise tries the alias table first and the number-pad
// pattern second; both are built on first use and then shared. The names in the reference table
// must be spelled exactly as Normalise returns them, or their cells stay empty.
constexpr int kRows = 6;
constexpr int kCols = 22;
// Fewer LEDs placed than this is no keyboard layout.
constexpr int kMinMatched = 20;
constexpr std::string_view kKeyPrefix = "key:";

// Other spellings, each standing for one reference name.
const std::unordered_map<std::string_view, std::string_view>& aliases() {
  // The views point at string literals, so they stay valid after the local rows are gone.
  static const std::unordered_map<std::string_view, std::string_view> table = [] {
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> rows = {
        {"escape", {"esc"}},
        {"`", {"grave", "~", "tilde"}},
        {"backspace", {"back space", "bksp"}},
        {"caps lock", {"caps", "capslock"}},
        {"enter", {"return"}},
        {"left shift", {"lshift"}},
        {"right shift", {"rshift"}},
        {"left control", {"left ctrl", "lctrl"}},
        {"right control", {"right ctrl", "rctrl"}},
        {"left windows",
         {"left win", "lwin", "left super", "left gui", "left meta", "left os", "windows", "super"}},
        {"right windows", {"right win", "rwin", "right super", "right gui"}},
        {"left alt", {"lalt"}},
        {"right alt", {"ralt", "alt gr", "altgr"}},
        {"right fn", {"fn"}},
        {"space", {"spacebar", "space bar"}},
        {"menu", {"context menu", "apps", "application"}},
        {"print screen", {"prtsc", "prt sc", "print scr", "print"}},
        {"scroll lock", {"scrlk", "scroll"}},
        {"pause/break", {"pause", "break", "pause break"}},
        {"insert", {"ins"}},
        {"delete", {"del"}},
        {"page up", {"pgup"}},
        {"page down", {"pgdn", "page dn"}},
        {"up arrow", {"up"}},
        {"down arrow", {"down"}},
        {"left arrow", {"left"}},
        {"right arrow", {"right"}},
        {"num lock", {"numlock", "num lk"}},
        {"\\", {"\\ (ansi)"}},
        {"iso \\", {"\\ (iso)"}},
        {"iso #", {"# (iso)", "#"}},
    };
    std::unordered_map<std::string_view, std::string_view> t;
    for (const auto& [name, others] : rows) {
      for (auto other : others) t.emplace(other, name);
    }
    return t;
  }();
  return table;
}

// Number-pad names: the prefix alternatives are tried in the order written.
const RE2& numPad() {
  // Order matters: with "num" ahead of "numpad", "numpad 7" would give the key "pad 7" instead of
  // "7".
  static const RE2 re("^(numpad|num pad|number pad|keypad|kp|num) ?(.+)$");
  return re;
}

// The reference keyboard, column by column, rows 0 to 5; "|" separates alternatives tried left
// to right, "" is a cell without a key. Wide keys carry their name in every cell they cover.
const std::array<std::array<std::string_view, kRows>, kCols> kReference = {{
    {"escape", "`", "tab", "caps lock", "left shift", "left control"},
    {"", "1", "q", "a", "iso \\|left shift", "left windows"},
    {"f1", "2", "w", "s", "z", "left alt"},
    {"f2", "3", "e", "d", "x", "space"},
    {"f3", "4", "r", "f", "c", "space"},
    {"f4", "5", "t", "g", "v", "space"},
    {"f5", "6", "y", "h", "b", "space"},
    {"f6", "7", "u", "j", "n", "space"},
    {"f7", "8", "i", "k", "m", "space"},
    {"f8", "9", "o", "l", ",", "space"},
    {"f9", "0", "p", ";", ".", "right alt"},
    {"f10", "-", "[", "'", "/", "right windows|right fn"},
    {"f11", "=", "]", "iso #|enter", "right shift", "menu|right fn"},
    {"f12", "backspace", "\\", "enter", "right shift", "right control"},
    {"", "backspace", "\\", "enter", "right shift", "right control"},
    {"print screen", "insert", "delete", "", "", "left arrow"},
    {"scroll lock", "home", "end", "", "up arrow", "down arrow"},
    {"pause/break", "page up", "page down", "", "", "right arrow"},
    {"", "num lock", "number pad 7", "number pad 4", "number pad 1", "number pad 0"},
    {"", "number pad /", "number pad 8", "number pad 5", "number pad 2", "number pad 0"},
    {"", "number pad *", "number pad 9", "number pad 6", "number pad 3", "number pad ."},
    {"", "number pad -", "number pad +", "number pad +", "number pad enter", "number pad enter"},
}};

std::string clean(std::string_view name) { return text::ToLower(text::TrimSpace(name)); }

}  // namespace

std::string Normalise(std::string_view name) {
  std::string s = clean(name);
  std::string_view rest = s;
  // The prefix is compared after lowering, so "Key:" and "KEY:" both match.
  if (rest.starts_with(kKeyPrefix)) rest.remove_prefix(kKeyPrefix.size());
  std::string joined;
  for (auto field : text::Fields(rest)) {
    if (!joined.empty()) joined += ' ';
    joined += field;
  }
  // Aliases go before the number-pad pattern, which would otherwise read "numlock" as "num" plus
  // "lock" and return "number pad lock".
  if (auto it = aliases().find(joined); it != aliases().end()) return std::string(it->second);
  re2::StringPiece key;
  // "num lock" is already a reference name and so no alias; without this exception the pattern
  // would turn it into "number pad lock".
  if (joined != "num lock" && RE2::FullMatch(joined, numPad(), nullptr, &key)) {
    std::string k(key.data(), key.size());
    // "kp del" ends up as "number pad .", the reference spelling.
    if (k == "del" || k == "period" || k == "decimal") k = ".";
    return "number pad " + k;
  }
  return joined;
}

Matched Match(const std::vector<std::string>& leds) {
  std::map<std::string, int64_t, std::less<>> position;
  int keys = 0;
  for (size_t i = 0; i < leds.size(); ++i) {
    // Other LEDs are skipped but still take up a number, because i counts through the whole list.
    if (!clean(leds[i]).starts_with(kKeyPrefix)) continue;
    ++keys;
    // Different spellings of one key meet here: "Key: Return" and "Key: Enter" share the entry
    // "enter", though both count in keys.
    position.emplace(Normalise(leds[i]), static_cast<int64_t>(i));  // the lowest position stays
  }
  Cells grid(kRows, std::vector<int64_t>(kCols, -1));
  // A set, because a wide key fills several cells: "space" covers seven but counts as one LED.
  std::set<int64_t> placed;
  for (int c = 0; c < kCols; ++c) {
    for (int r = 0; r < kRows; ++r) {
      std::string_view cell = kReference[c][r];
      // For "iso #|enter" the cell takes the "iso #" LED if there is one, else the "enter" LED.
      while (!cell.empty()) {
        size_t bar = cell.find('|');
        std::string_view alt = cell.substr(0, bar);
        if (auto it = position.find(alt); !alt.empty() && it != position.end()) {
          // The reference is indexed by column first, the grid by row first.
          grid[r][c] = it->second;
          placed.insert(it->second);
          break;
        }
        // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
        // never end.
        if (bar == std::string_view::npos) break;
        cell.remove_prefix(bar + 1);
      }
    }
  }
  Matched m;
  m.Count = static_cast<int>(placed.size());
  // Doubling avoids the rounding of keys / 2: of 49 key names 25 must be placed, as 24 * 2 = 48
  // falls short. A failed match still reports Count.
  if (m.Count < kMinMatched || m.Count * 2 < keys) return m;
  m.Cells = Trim(grid);
  m.OK = true;
  return m;
}

// Picks the columns to keep across all rows, then copies those and drops rows left without an LED.
// {{-1, 4}, {-1, -1}} becomes {{4}}; a grid without LEDs becomes empty. Cells beyond the first
// row's width are dropped.
Cells Trim(const Cells& cells) {
  if (cells.empty()) return {};
  const size_t width = cells[0].size();
  auto at = [](const std::vector<int64_t>& row, size_t c) { return c < row.size() ? row[c] : int64_t{-1}; };
  std::vector<size_t> keep;
  for (size_t c = 0; c < width; ++c) {
    for (const auto& row : cells) {
      if (at(row, c) >= 0) {
        keep.push_back(c);
        // One LED is enough; going on would list the column twice.
        break;
      }
    }
  }
  Cells out;
  for (const auto& row : cells) {
    std::vector<int64_t> kept;
    bool any = false;
    for (size_t c : keep) {
      kept.push_back(at(row, c));
      any = any || kept.back() >= 0;
    }
    if (any) out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace glintry::keynames
