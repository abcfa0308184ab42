// The import of pasted settings in its three forms: a JSON export, a link and configuration lines.
#include "settings/import.h"

#include <optional>

#include "base/format.h"
#include "base/json.h"
#include "base/unicode.h"
#include "settings/detail.h"

namespace glintry::settings {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A line must fit, with its line feed, in this many bytes.
constexpr size_t kMaxLine = 64 * 1024;

// The part of an export that the import reads besides the equaliser block.
struct exportHead {
  int64_t Version = 0;
};

constexpr auto JsonFields(std::type_identity<exportHead>) {
  return std::tuple{json::F("version", &exportHead::Version)};
}

Result<Imported> importJSON(std::string_view text, Settings s) {
  auto value = json::Parse(text);
  if (!value) return Fail(Errorf("not a glintry Pro settings file: %w", value.error()));
  exportHead head;
  if (auto st = json::ReadValue(*value, head); !st) {
    return Fail(Errorf("not a glintry Pro settings file: %w", st.error()));
  }
  if (head.Version > Version) return Fail(Errorf("written by a newer glintry Pro (format %d)", head.Version));

  // Keys match as the reader matches them: exact or without regard to case; the last one wins.
  static constexpr std::string_view kKeys[] = {"version", "equaliser"};
  const json::Value* block = nullptr;
  for (const auto& [key, member] : value->members) {
    if (json::detail::matchField(key, kKeys, std::size(kKeys)) == 1) block = &member;
  }
  if (block == nullptr) return Fail(Errorf("no equaliser settings in this file"));

  Equaliser e = s.Equaliser;
  if (auto st = json::ReadValue(*block, e); !st) return Fail(Errorf("equaliser settings: %w", st.error()));
  // The audio source, the keyboard link, the key map and the reserved LEDs belong to this computer.
  e.Device = s.Equaliser.Device;
  e.Keyboard = s.Equaliser.Keyboard;
  e.OpenRGB = s.Equaliser.OpenRGB;
  e.Model = s.Equaliser.Model;
  e.Reserve = s.Equaliser.Reserve;
  s.Equaliser = std::move(e);
  return Imported{std::move(s), {}};
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

Result<Imported> importLines(std::string_view text, Settings s) {
  std::vector<std::string> notes;
  Equaliser& e = s.Equaliser;
  std::string reserve;  // the last reserve value, applied after the last line
  std::string backend;  // the last accepted backend value
  int64_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (raw.size() >= kMaxLine)
      return Fail(Errorf("line %d is longer than %d bytes", number + 1, kMaxLine - 1));
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    ++number;

    // The settings file will hold U+FFFD for each invalid byte; the settings in force get the same
    // text, so what plays and what a restart reads agree.
    const std::string mended = text::ToValidUTF8(raw);
    std::string_view line = text::TrimSpace(mended);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return Fail(Errorf("line %d: want name = value, got %q", number, line));
    }
    std::string_view name = text::TrimSpace(line.substr(0, eq));
    name.remove_prefix(std::min(name.find_first_not_of('-'), name.size()));
    std::string_view value = text::TrimSpace(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    auto bad = [&](const Error& cause) { return Fail(Errorf("line %d: %s: %w", number, name, cause)); };

    if (name == "fps") {
      auto v = detail::parseInt(value);
      if (!v) return bad(v.error());
      e.FPS = *v;
    } else if (name == "gain" || name == "low-hz" || name == "high-hz" || name == "peak-fall") {
      auto v = detail::parseFloat(value);
      if (!v) return bad(v.error());
      (name == "gain" ? e.Gain : name == "low-hz" ? e.Low : name == "high-hz" ? e.High : e.PeakFall) = *v;
    } else if (name == "idle" || name == "peak-hold") {
      auto v = detail::millis(value);
      if (!v) return bad(v.error());
      (name == "idle" ? e.Idle : e.PeakHold) = std::chrono::milliseconds(*v);
    } else if (name == "smooth" || name == "height" || name == "brightness") {
      auto v = detail::parseInt(value);
      if (!v) return bad(v.error());
      (name == "smooth" ? e.Smoothing : name == "height" ? e.Height : e.Brightness) = *v;
    } else if (name == "model") {
      e.Model = text::ToLower(value);
    } else if (name == "peaks") {
      auto v = detail::parseBool(value);
      if (!v) return bad(v.error());
      e.Peaks = *v;
    } else if (name == "peak-colour") {
      e.PeakColour = text::ToLower(value);
    } else if (name == "colours") {
      std::vector<std::string> list;
      for (auto piece : split(value, ',')) list.push_back(text::ToLower(text::TrimSpace(piece)));
      e.Colours = std::move(list);
    } else if (name == "symmetry") {
      e.Symmetry = value == "auto" ? std::string() : std::string(value);
    } else if (name == "openrgb") {
      e.OpenRGB = std::string(value);
    } else if (name == "backend") {
      if (value == "keymapp") {
        e.Keyboard = "zsa";
      } else if (value == "openrgb") {
        e.Keyboard = "openrgb";
      } else {
        return bad(Errorf("want keymapp or openrgb, got %q", value));
      }
      backend = std::string(value);
    } else if (name == "reserve") {
      reserve = std::string(value);
    } else if (name == "map") {
      notes.emplace_back("Left out the map file: use a built-in map, or Find keys in Keys.");
    } else if (name == "source") {
      notes.emplace_back("Left out the audio source: the app hears your computer's output itself.");
    } else if (name == "device") {
      notes.emplace_back("Left out the OpenRGB device: the app uses the first keyboard OpenRGB has.");
    } else if (name == "stdin" || name == "config" || name == "refresh") {
      // Options of the command line that have no meaning here.
    } else {
      notes.push_back(Sprintf("Left out %q, which glintry Pro doesn't know.", name));
    }
  }

  if (!reserve.empty()) {
    if (backend == "openrgb") {
      std::vector<int64_t> leds;
      for (auto piece : split(reserve, ',')) {
        auto v = detail::parseInt(text::TrimSpace(piece));
        if (!v) return Fail(Errorf("reserve: %q isn't an LED number", piece));
        leds.push_back(*v);
      }
      e.Reserve = std::move(leds);
    } else {
      // Keymapp numbers the keys in an order of its own.
      notes.emplace_back(
          "Left out the keys left alone: Keymapp numbers keys differently, so pick them again on the "
          "preview.");
    }
  }
  return Imported{std::move(s), std::move(notes)};
}

Result<Imported> importLink(std::string_view text, Settings s) {
  auto query = detail::linkQuery(text);
  if (!query || query->empty()) return Fail(Errorf("that link has no settings in it"));
  std::string lines;
  for (const auto& [name, values] : *query) {
    lines += name;
    lines += " = ";
    lines += values.back();
    lines += '\n';
  }
  return importLines(lines, std::move(s));
}

}  // namespace

Result<Imported> Import(std::string_view text, const Settings& current) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  text = text::TrimSpace(text);
  const std::vector<std::string> before = current.Equaliser.Colours;
  Imported out;
  if (text.starts_with("{")) {
    out = TRY(importJSON(text, current));
  } else if (text.starts_with("http://") || text.starts_with("https://")) {
    out = TRY(importLink(text, current));
  } else {
    out = TRY(importLines(text, current));
  }
  TRY_VOID(out.settings.Check());
  // Imported bar colours show instead of the theme's.
  if (out.settings.Equaliser.Colours != before) out.settings.MatchKeyboard = false;
  return out;
}

}  // namespace glintry::settings
