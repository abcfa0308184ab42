// Key maps: the text format, maps built from numbers, and the built-in maps of a file tree.
#include "layout/map.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

#include "base/format.h"
#include "base/unicode.h"

namespace glintry::layout {
namespace {

using Cells = std::vector<std::vector<int64_t>>;

// Lines longer than this stop the parse: a map row is a few dozen numbers, so such a line means
// the file is not a map at all.
constexpr size_t kMaxLine = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kMapSuffix = ".txt";
constexpr int64_t kNoKey = -1;

// A cell's LED number: decimal digits with an optional "+", 0 up to the largest int64.
std::optional<int64_t> ledNumber(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  // from_chars alone would take a "-"; after the "+" only digits may follow.
  if (field.front() < '0' || field.front() > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

}  // namespace

int Map::Rows() const { return static_cast<int>(cells_->size()); }

int Map::Columns() const { return cells_->empty() ? 0 : static_cast<int>(cells_->front().size()); }

std::vector<int64_t> Map::LEDs() const {
  std::vector<int64_t> leds;
  for (const auto& row : *cells_) {
    for (int64_t cell : row) {
      if (cell >= 0) leds.push_back(cell);
    }
  }
  return leds;
}

std::pair<int64_t, bool> Map::Duplicate() const {
  // A set, not an array indexed by LED: the numbers may be as large as int64 allows.
  std::unordered_set<int64_t> seen;
  for (int64_t led : LEDs()) {
    if (!seen.insert(led).second) return {led, true};
  }
  return {0, false};
}

Result<Map> Parse(std::string_view name, std::string_view text) {
  Cells rows;
  size_t width = 0;
  int64_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    ++lineNo;
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > kMaxLine) return Fail(Errorf("%s:%d: line longer than 64 KiB", name, lineNo));
    if (lineNo == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);

    std::vector<int64_t> row;
    for (std::string_view field : text::Fields(line)) {
      if (field == "|") continue;
      if (field == "-") {
        row.push_back(kNoKey);
        continue;
      }
      auto led = ledNumber(field);
      if (!led) return Fail(Errorf("%s:%d: %q is not an LED index or -", name, lineNo, field));
      row.push_back(*led);
    }
    if (row.empty()) continue;
    width = std::max(width, row.size());
    rows.push_back(std::move(row));
  }
  if (rows.empty()) return Fail(Errorf("%s: no rows", name));
  for (auto& row : rows) row.resize(width, kNoKey);

  Map m;
  m.Name = std::string(name);
  m.cells_ = std::make_shared<const Cells>(std::move(rows));
  return m;
}

Result<Map> FromCells(std::string_view name, const std::vector<std::vector<int64_t>>& cells) {
  std::string text;
  for (const auto& row : cells) {
    for (int64_t v : row) {
      text += ' ';
      if (v < 0) {
        text += '-';
      } else {
        text += std::to_string(v);
      }
    }
    text += '\n';
  }
  return Parse(name, text);
}

std::vector<std::string> Builtin(const FileTree& fsys) {
  std::vector<std::string> names = fsys.Glob("*.txt");
  for (auto& n : names) n.resize(n.size() - kMapSuffix.size());
  // Cutting the ending can change the order ("a.b.txt" against "a.txt"), so sort again.
  std::sort(names.begin(), names.end());
  return names;
}

Result<Map> Load(const FileTree& fsys, std::string_view model) {
  auto text = fsys.Read(std::string(model) + std::string(kMapSuffix));
  if (!text) return Fail(Errorf("no map for %q (have %v; or pass -map FILE)", model, Builtin(fsys)));
  return Parse(model, *text);
}

std::pair<std::string, bool> Detect(const FileTree& fsys, std::string_view keyboard) {
  std::string squeezed;
  for (char c : keyboard) {
    if (c != ' ') squeezed += c;
  }
  const std::string wanted = text::ToLower(squeezed);
  for (const auto& name : Builtin(fsys)) {
    if (wanted.find(text::ToLower(name)) != std::string::npos) return {name, true};
  }
  return {"", false};
}

}  // namespace glintry::layout
