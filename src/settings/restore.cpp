// The restore of a whole settings file, keeping what belongs to this computer.
#include "base/format.h"
#include "base/json.h"
#include "base/unicode.h"
#include "settings/detail.h"
#include "settings/import.h"

namespace glintry::settings {

namespace {

// Recognises a whole settings file in pasted text and builds settings from it, with this
// computer's own parts put back from `current`. IsFile and Restore trim the text the same way, so
// both judge the same bytes; detail::parse then refuses newer formats and repairs the rest before
// the merge.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
  // Blanks come off first, or a mark behind them would stay and spoil the parse.
  text = text::TrimSpace(text);
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

}  // namespace

bool IsFile(std::string_view text) {
  auto value = json::Parse(trimmed(text));
  if (!value || value->type != json::Value::Type::kObject) return false;
  return value->Find("version") != nullptr && value->Find("equaliser") != nullptr &&
         value->Find("type") == nullptr;
}

Result<Imported> Restore(std::string_view text, const Settings& current) {
  if (!IsFile(text)) return Fail(Errorf("not a glintry Pro settings file"));
  auto parsed = detail::parse(trimmed(text));
  if (!parsed) return Fail(Errorf("not a glintry Pro settings file: %w", parsed.error()));
  Settings s = std::move(parsed->settings);

  // This computer's own audio source, keyboard link, key map, reserved LEDs and welcome.
  s.Equaliser.Device = current.Equaliser.Device;
  s.Equaliser.Keyboard = current.Equaliser.Keyboard;
  s.Equaliser.OpenRGB = current.Equaliser.OpenRGB;
  s.Equaliser.Model = current.Equaliser.Model;
  s.Equaliser.Reserve = current.Equaliser.Reserve;
  s.Welcomed = current.Welcomed;
  if (!current.Maps.empty()) {
    auto maps = current.Maps;
    // The file wins where both have a map of the same name; maps found only in `current` stay.
    for (const auto& [name, cells] : s.Maps) maps.insert_or_assign(name, cells);
    s.Maps = std::move(maps);
  }
  // Checked after the merge, because the parts taken from `current` have not been through the
  // repair.
  TRY_VOID(s.Check());

  std::vector<std::string> notes{"kept this computer's audio source and keyboard"};
  for (const auto& part : parsed->repaired) notes.push_back("repaired " + part);
  return Imported{std::move(s), std::move(notes)};
}

}  // namespace glintry::settings
