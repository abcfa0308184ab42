// Decoding QMK definitions and laying their keys out as a grid of LED numbers.
#include "qmk/qmk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/json.h"
#include "base/unicode.h"

namespace glintry::qmk {
namespace {

using nlohmann::json;

// Keys closer than this many key units together belong to one half of a board.
constexpr double kHalfGap = 2;
// A key this far below the latest row top starts a new row (row-staggered boards).
constexpr double kRowStep = 0.6;
// Slack when a key's y is compared with a row top.
constexpr double kRowSlack = 0.01;
// Widest grid that a row-staggered layout may need; a definition asking for more is refused
// rather than allowed to allocate without bound.
constexpr int64_t kMaxColumns = 1024;
// Largest grid a definition may make (real boards have a few hundred cells); a bigger one is
// refused before it is allocated.
constexpr size_t kMaxCells = size_t{1} << 20;

Error tooLarge(const std::string& board, size_t rows, size_t cols) {
  return Errorf("%s needs a grid of %d × %d cells, more than a keyboard has", board, rows, cols);
}

// Rounds to the nearest quarter of a key unit, halves away from zero.
double quarter(double v) { return std::round(v * 4) / 4; }

// The member `key` of an object: an exact match first, else one that differs only in case.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  if (auto it = obj.find(key); it != obj.end()) return &*it;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (text::EqualFold(it.key(), key)) return &it.value();
  }
  return nullptr;
}

std::string kindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::object:
      return "object";
    case json::value_t::array:
      return "array";
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::null:
      return "null";
    default:
      return "number";
  }
}

Error kindError(const std::string& at, std::string_view want, const json& got) {
  return Errorf("cannot read %s %s: want %s", kindOf(got), at, want);
}

// Present and not null.
bool given(const json* v) { return v != nullptr && !v->is_null(); }

Result<double> number(const json* v, const std::string& at) {
  if (!given(v)) return 0.0;
  if (!v->is_number()) return Fail(kindError(at, "a number", *v));
  return v->get<double>();
}

Result<int64_t> whole(const json& v, const std::string& at) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  return Fail(kindError(at, "a whole number", v));
}

// A [row, column] pair; false when it is missing or holds fewer than two numbers.
Result<std::pair<bool, std::pair<int64_t, int64_t>>> matrix(const json* v, const std::string& at) {
  std::pair<bool, std::pair<int64_t, int64_t>> none{false, {-1, -1}};
  if (!given(v)) return none;
  if (!v->is_array()) return Fail(kindError(at, "a list", *v));
  std::vector<int64_t> numbers;
  for (size_t i = 0; i < v->size(); ++i) {
    numbers.push_back(TRY(whole((*v)[i], Sprintf("%s[%d]", at, i))));
  }
  if (numbers.size() < 2) return none;
  return std::pair{true, std::pair{numbers[0], numbers[1]}};
}

Result<Key> decodeKey(const json& v, const std::string& at) {
  Key k;
  if (v.is_null()) return k;
  if (!v.is_object()) return Fail(kindError(at, "an object", v));
  auto [has, rc] = TRY(matrix(member(v, "matrix"), at + ".matrix"));
  if (has) std::tie(k.Row, k.Col) = rc;
  k.X = TRY(number(member(v, "x"), at + ".x"));
  k.Y = TRY(number(member(v, "y"), at + ".y"));
  k.W = TRY(number(member(v, "w"), at + ".w"));
  k.H = TRY(number(member(v, "h"), at + ".h"));
  return k;
}

Result<Keyboard> decode(const json& def) {
  Keyboard kb;
  if (def.is_null()) return kb;
  if (!def.is_object()) return Fail(kindError("definition", "an object", def));
  if (const json* name = member(def, "keyboard_name"); given(name)) {
    if (!name->is_string()) return Fail(kindError("keyboard_name", "text", *name));
    kb.Name = name->get<std::string>();
  }
  if (const json* layouts = member(def, "layouts"); given(layouts)) {
    if (!layouts->is_object()) return Fail(kindError("layouts", "an object", *layouts));
    for (auto it = layouts->begin(); it != layouts->end(); ++it) {
      const std::string at = "layouts." + it.key();
      Layout layout;
      if (!it->is_null() && !it->is_object()) return Fail(kindError(at, "an object", *it));
      if (const json* keys = member(*it, "layout"); given(keys)) {
        if (!keys->is_array()) return Fail(kindError(at + ".layout", "a list", *keys));
        for (size_t i = 0; i < keys->size(); ++i) {
          layout.Keys.push_back(TRY(decodeKey((*keys)[i], Sprintf("%s.layout[%d]", at, i))));
        }
      }
      kb.Layouts[it.key()] = std::move(layout);
    }
  }
  if (const json* rgb = member(def, "rgb_matrix"); given(rgb)) {
    if (!rgb->is_object()) return Fail(kindError("rgb_matrix", "an object", *rgb));
    if (const json* leds = member(*rgb, "layout"); given(leds)) {
      if (!leds->is_array()) return Fail(kindError("rgb_matrix.layout", "a list", *leds));
      for (size_t i = 0; i < leds->size(); ++i) {
        const json& e = (*leds)[i];
        const std::string at = Sprintf("rgb_matrix.layout[%d]", i);
        LED led;
        if (!e.is_null()) {
          if (!e.is_object()) return Fail(kindError(at, "an object", e));
          auto [has, rc] = TRY(matrix(member(e, "matrix"), at + ".matrix"));
          led.HasMatrix = has;
          if (has) std::tie(led.Row, led.Col) = rc;
        }
        kb.LEDs.push_back(led);
      }
    }
  }
  if (const json* split = member(def, "split"); given(split)) {
    if (!split->is_object()) return Fail(kindError("split", "an object", *split));
    if (const json* on = member(*split, "enabled"); given(on)) {
      if (!on->is_boolean()) return Fail(kindError("split.enabled", "true or false", *on));
      kb.Split = on->get<bool>();
    }
  }
  return kb;
}

using Columns = std::vector<std::vector<int>>;  // key indices top to bottom; -1 for an empty slot

// Groups keys into columns by x, each column ordered by y (equal y keeps layout order).
Columns columns(const std::vector<Key>& keys, const std::vector<int>& half) {
  std::map<double, std::vector<int>> groups;
  for (int k : half) groups[quarter(keys[k].X)].push_back(k);
  Columns out;
  for (auto& [x, group] : groups) {
    std::stable_sort(group.begin(), group.end(), [&](int a, int b) { return keys[a].Y < keys[b].Y; });
    out.push_back(std::move(group));
  }
  return out;
}

bool rowStaggered(const std::vector<Key>& keys) {
  std::set<double> xs, ys;
  for (const Key& k : keys) {
    xs.insert(quarter(k.X));
    ys.insert(quarter(k.Y));
  }
  return xs.size() > 2 * ys.size();
}

// Lays a row-staggered board out by rows: each key goes to the column under its centre, or the
// first free one to the right of it.
Result<Columns> byRows(const std::string& board, const std::vector<Key>& keys) {
  std::vector<double> ys;
  for (const Key& k : keys) ys.push_back(k.Y);
  std::sort(ys.begin(), ys.end());
  std::vector<double> tops;
  for (double y : ys) {
    if (tops.empty() || y >= tops.back() + kRowStep) tops.push_back(y);
  }
  std::vector<int> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a].X < keys[b].X; });

  Columns cols;
  for (int k : order) {
    const Key& key = keys[k];
    size_t row = 0;
    for (size_t r = 0; r < tops.size(); ++r) {
      if (tops[r] - kRowSlack <= key.Y) row = r;
    }
    double w = key.W == 0 ? 1 : key.W;
    double centre = std::floor(key.X + w / 2);
    if (!(centre < double(kMaxColumns))) {
      return Fail(Errorf("%s has a key too wide or too far out (x %g, w %g)", board, key.X, key.W));
    }
    // A key left of the board's edge takes the first column.
    int64_t col = centre < 0 ? 0 : static_cast<int64_t>(centre);
    for (;; ++col) {
      if (col >= kMaxColumns) return Fail(Errorf("%s has more than %d columns", board, kMaxColumns));
      if (static_cast<size_t>(col + 1) * tops.size() > kMaxCells) {
        return Fail(tooLarge(board, tops.size(), static_cast<size_t>(col + 1)));
      }
      while (static_cast<int64_t>(cols.size()) <= col) cols.emplace_back(tops.size(), -1);
      if (cols[col][row] < 0) break;
    }
    cols[col][row] = k;
  }
  return cols;
}

// "<name>: line L, column C: <reason>" for text that is not JSON; `byte` counts the bytes read up
// to and including the one that went wrong (one more than there are at the end of the text).
Error notJSON(std::string_view input, std::string_view name, size_t byte) {
  // At the end of the text the place is just past its last byte.
  const std::string_view before = input.substr(0, std::min(byte > 0 ? byte - 1 : 0, input.size()));
  const size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  const size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const size_t column = before.size() - lineStart + 1;
  auto ours = glintry::json::Parse(input);
  const std::string reason = ours ? std::string("json: not valid JSON") : ours.error().Message();
  return Errorf("%s: line %d, column %d: %s", name, line, column, reason);
}

}  // namespace

Result<Keyboard> Parse(std::string_view input, std::string_view name) {
  json doc = json::parse(input.begin(), input.end(), nullptr, false);
  if (doc.is_discarded()) {
    // Parse again with exceptions for where the text went wrong; what went wrong is said in our
    // own reader's words.
    size_t byte = input.size();
    try {
      doc = json::parse(input.begin(), input.end());
    } catch (const json::parse_error& e) {
      byte = e.byte;
    } catch (const json::exception&) {
    }
    return Fail(notJSON(input, name, byte));
  }
  const json* def = &doc;
  if (const json* wrapped = member(doc, "keyboards");
      wrapped && wrapped->is_object() && wrapped->size() == 1) {
    def = &*wrapped->begin();
  }
  auto kb = decode(*def);
  if (!kb) return Fail(Errorf("%s: %s", name, kb.error().Message()));
  if (kb->Layouts.empty()) {
    return Fail(Errorf("%s has no layouts (it may inherit them from a parent info.json)", name));
  }
  return kb;
}

Result<Grid> Keyboard::Map(const Options& options) const {
  auto placed = TRY(Place(options));
  return std::move(placed.Grid);
}

Result<Placement> Keyboard::Place(const Options& options) const {
  // The layout.
  std::string chosen;
  if (!options.Layout.empty()) {
    if (!Layouts.contains(options.Layout)) return Fail(Errorf("%s has no layout %q", Name, options.Layout));
    chosen = options.Layout;
  } else if (Layouts.contains("LAYOUT")) {
    chosen = "LAYOUT";
  } else {
    // Names come in byte order, so the first of equally large layouts stays.
    const Layout* most = nullptr;
    for (const auto& [name, layout] : Layouts) {
      if (most == nullptr || layout.Keys.size() > most->Keys.size()) {
        chosen = name;
        most = &layout;
      }
    }
    if (most == nullptr) {
      return Fail(Errorf("keyboard.json has no layouts (it may inherit them from a parent info.json)"));
    }
  }
  const std::vector<Key>& keys = Layouts.at(chosen).Keys;

  // The halves: split at the widest gap between neighbouring x values when it is wide enough.
  std::vector<std::vector<int>> halves;
  {
    std::vector<double> xs;
    for (const Key& k : keys) xs.push_back(k.X);
    std::sort(xs.begin(), xs.end());
    double widest = -1, cut = 0;
    for (size_t i = 1; i < xs.size(); ++i) {
      if (xs[i] - xs[i - 1] > widest) {
        widest = xs[i] - xs[i - 1];
        cut = xs[i];
      }
    }
    if (widest >= kHalfGap) {
      std::vector<int> left, right;
      for (size_t i = 0; i < keys.size(); ++i)
        (keys[i].X < cut ? left : right).push_back(static_cast<int>(i));
      halves = {left, right};
    } else {
      std::vector<int> all;
      for (size_t i = 0; i < keys.size(); ++i) all.push_back(static_cast<int>(i));
      halves = {all};
    }
  }
  if (halves.size() == 1 && Split) {
    // A split board whose halves sit close together in the layout: split by matrix rows.
    int64_t highest = -1;
    for (const Key& k : keys) highest = std::max(highest, k.Row);
    const int64_t half =
        highest == std::numeric_limits<int64_t>::max() ? (int64_t{1} << 62) : (highest + 1) / 2;
    std::vector<int> left, right;
    for (int k : halves[0]) (keys[k].Row < half ? left : right).push_back(k);
    if (!left.empty() && !right.empty()) halves = {left, right};
  }

  // The LED numbers by matrix position.
  std::map<std::pair<int64_t, int64_t>, int64_t> index;
  for (size_t i = 0; i < LEDs.size(); ++i) {
    if (LEDs[i].HasMatrix) index[{LEDs[i].Row, LEDs[i].Col}] = static_cast<int64_t>(i);
  }
  if (index.empty()) return Fail(Errorf("%s has no rgb_matrix layout", Name));

  // The columns.
  Columns cols;
  Grid grid;
  const bool split = halves.size() == 2;
  if (!split && rowStaggered(keys)) {
    cols = TRY(byRows(Name, keys));
  } else {
    for (size_t h = 0; h < halves.size(); ++h) {
      std::vector<int> rest = halves[h];
      if (split) {
        int64_t thumbs = std::numeric_limits<int64_t>::min();
        for (int k : rest) thumbs = std::max(thumbs, keys[k].Row);
        std::erase_if(rest, [&](int k) { return keys[k].Row == thumbs; });
      }
      Columns part = columns(keys, rest);
      if (split && !options.Inner && part.size() > 1) {
        if (h == 0 && part.back().size() < part[part.size() - 2].size()) part.pop_back();
        if (h == 1 && part.front().size() < part[1].size()) part.erase(part.begin());
      }
      if (split && h == 0) grid.Split = static_cast<int>(part.size());
      for (auto& c : part) cols.push_back(std::move(c));
    }
  }

  // The cells.
  Placement out;
  out.Layout = chosen;
  out.Keys = keys;
  out.Row.assign(keys.size(), -1);
  out.Col.assign(keys.size(), -1);
  out.LEDs.assign(keys.size(), -1);
  for (size_t k = 0; k < keys.size(); ++k) {
    if (keys[k].Row < 0) continue;
    if (auto it = index.find({keys[k].Row, keys[k].Col}); it != index.end()) out.LEDs[k] = it->second;
  }
  size_t rows = 0;
  for (const auto& c : cols) rows = std::max(rows, c.size());
  if (!cols.empty() && rows > kMaxCells / cols.size()) return Fail(tooLarge(Name, rows, cols.size()));
  grid.Cells.assign(rows, std::vector<int64_t>(cols.size(), -1));
  for (size_t c = 0; c < cols.size(); ++c) {
    for (size_t r = 0; r < cols[c].size(); ++r) {
      int k = cols[c][r];
      if (k < 0) continue;
      out.Row[k] = static_cast<int>(r);
      out.Col[k] = static_cast<int>(c);
      grid.Cells[r][c] = out.LEDs[k];
    }
  }
  out.Grid = std::move(grid);
  return out;
}

std::string Grid::Text(const std::vector<std::string>& header) const {
  std::string out;
  for (const auto& line : header) out += "# " + line + "\n";
  for (const auto& row : Cells) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (Split > 0 && c == static_cast<size_t>(Split)) line += line.empty() ? "|" : " |";
      if (!line.empty()) line += ' ';
      line += row[c] < 0 ? " -" : Sprintf("%2d", row[c]);
    }
    out += line + "\n";
  }
  return out;
}

Status Grid::Format(Out& w, const std::vector<std::string>& header) const {
  w << Text(header);
  if (!w) return Fail(Errorf("writing the map failed"));
  return {};
}

}  // namespace glintry::qmk
