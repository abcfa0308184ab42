// Reading and checking item files, flattening looks and ambient items, and the built-in items.
#include "market/item.h"

#include <re2/re2.h>

#include <algorithm>

#include "ambient/catalogue.h"
#include "base/format.h"
#include "base/unicode.h"
#include "market/data.h"
#include "rgb/colour.h"

namespace glintry::market {

namespace {

// Compared with size(), so it counts bytes of UTF-8: 30 two-byte letters fill a name. The
// description's limit works the same way.
constexpr size_t kMaxName = 60;
constexpr size_t kMaxDescription = 500;
constexpr size_t kMaxRules = 20;
constexpr size_t kMaxAmbientColours = 8;
// Percentages. Zero lies outside both ranges and means "not given": checkAmbient lets it pass and
// ambientPaths leaves that setting alone.
constexpr int64_t kMinBrightness = 5, kMaxBrightness = 100;
constexpr int64_t kMinSpeed = 25, kMaxSpeed = 400;

const RE2& idPattern() {
  // One letter or digit, then 1 to 47 more characters that may also be dashes, so 2 to 48 in all.
  // The pattern is compiled once, on first use.
  static const RE2 re("^[a-z0-9][a-z0-9-]{1,47}$");
  return re;
}

bool blank(std::string_view s) { return text::TrimSpace(s).empty(); }

bool goodName(std::string_view s) { return !blank(s) && s.size() <= kMaxName; }

// One text form for a JSON value, used both to compare looks and to write setting paths.
std::string compact(const json::Value& v) {
  json::Writer w;
  w.WriteValue(v);
  return w.Take();
}

Status checkLook(const Item& it) {
  if (!it.Look || it.Look->empty()) return Fail(Errorf("a look with no settings"));
  // The paths come back sorted, which puts repeats next to each other; the second loop depends on
  // that.
  const auto paths = lookPaths(it);
  for (const auto& p : paths) {
    // Only the paths in LookKeys are allowed, so a look can't reach other settings through
    // install.
    if (std::find(LookKeys.begin(), LookKeys.end(), p) == LookKeys.end()) {
      return Fail(Errorf("a look can't set %s", p));
    }
  }
  // A repeated path would let the check pass one value while install writes another.
  for (size_t i = 1; i < paths.size(); ++i) {
    if (paths[i] == paths[i - 1]) return Fail(Errorf("a look sets %s twice", paths[i]));
  }
  return {};
}

// Checks only that the fields are there. Whether keys and colour can be resolved needs a grid and
// is settled by packRules at install.
Status checkPack(const Item& it) {
  if (it.Rules.empty() || it.Rules.size() > kMaxRules) return Fail(Errorf("a pack of 1 to 20 rules"));
  for (const auto& r : it.Rules) {
    if (blank(r.Event) || blank(r.Keys) || r.Colour.empty()) {
      return Fail(Errorf("rule %q: needs an event, keys and a colour", r.Name));
    }
  }
  return {};
}

Status checkAmbient(const Item& it) {
  if (it.Ambient && it.Ambient->Animation) {
    // A painted scene is judged by its animation alone, so a scene name or colours beside it would
    // be contradictory and are refused.
    if (!it.Ambient->Scene.empty() || !it.Ambient->Colours.empty()) {
      return Fail(Errorf("a painted scene has its own colours and no built-in scene"));
    }
    return it.Ambient->Animation->Check();
  }
  // Past this test the item is sure to have an ambient part that names a known scene, so it can be
  // dereferenced below.
  if (!it.Ambient || !ambient::Known(it.Ambient->Scene)) {
    std::string ids;
    for (const auto& info : ambient::All()) {
      if (!ids.empty()) ids += ", ";
      ids += info.ID;
    }
    return Fail(Errorf("an ambient item names one of the scenes, or carries a painted one: %s", ids));
  }
  const auto& a = *it.Ambient;
  if (a.Colours.size() > kMaxAmbientColours) return Fail(Errorf("an ambient item has at most 8 colours"));
  if (a.Brightness != 0 && (a.Brightness < kMinBrightness || a.Brightness > kMaxBrightness)) {
    return Fail(Errorf("ambient brightness %d%%: want 5 to 100", a.Brightness));
  }
  if (a.Speed != 0 && (a.Speed < kMinSpeed || a.Speed > kMaxSpeed)) {
    return Fail(Errorf("ambient speed %d%%: want 25 to 400", a.Speed));
  }
  for (const auto& c : a.Colours) {
    if (!rgb::Parse(c)) return Fail(Errorf("ambient colour %q: want #rrggbb", c));
  }
  return {};
}

// The members in the order they are written: by key, repeats in file order.
std::vector<const json::Member*> sortedMembers(const Look& l) {
  // The pointers refer to the look's own members and hold only while that look lives and isn't
  // changed.
  std::vector<const json::Member*> out;
  for (const auto& m : l.Members) out.push_back(&m);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
  return out;
}

}  // namespace

// Two looks are equal when they write the same: the order of their members plays no part.
bool operator==(const Look& a, const Look& b) {
  if (a.Members.size() != b.Members.size()) return false;
  const auto sa = sortedMembers(a), sb = sortedMembers(b);
  for (size_t i = 0; i < sa.size(); ++i) {
    // Both lists are sorted by key, so comparing place by place is enough. Values are compared by
    // their compact text.
    if (sa[i]->key != sb[i]->key || compact(sa[i]->value) != compact(sb[i]->value)) return false;
  }
  return true;
}

void JsonWrite(json::Writer& w, const Look& l) {
  w.BeginObject();
  for (const auto* m : sortedMembers(l)) {
    w.Key(m->key);
    w.WriteValue(m->value);
  }
  w.EndObject();
}

Status JsonRead(const json::Value& in, Look& out, const json::Path& at) {
  // Null counts as absent and leaves `out` as it was.
  if (in.IsNull()) return {};
  if (in.type != json::Value::Type::kObject) return Fail(json::detail::kindError(at, "an object", in));
  // The members are taken as they stand, unknown keys and repeats included; checkLook rejects
  // those later.
  out.Members = in.members;
  return {};
}

bool ValidID(std::string_view id) { return RE2::FullMatch(id, idPattern()); }

std::pair<Item, std::optional<Error>> Parse(std::string_view data) {
  // Tested before parsing, so an oversized text costs no parse tree.
  if (data.size() > MaxSize) return {Item{}, Errorf("a .glintry file is at most 256 KB")};
  Item it;
  if (auto st = json::Read(data, it); !st) return {Item{}, Errorf("not a .glintry file: %w", st.error())};
  // An empty "look" object is treated as no look, as build does when it exports one.
  if (it.Look && it.Look->empty()) it.Look.reset();
  auto checked = it.Check();
  // The item comes back with the error here, so a caller can still name it. Text that can't be
  // read gives an empty item instead.
  if (!checked) return {std::move(it), checked.error()};
  return {std::move(it), std::nullopt};
}

Status Item::Check() const {
  // A negative format number is no more an item file than 0 is.
  if (Format < 1) return Fail(Errorf("not a .glintry file: no \"glintry\" format number"));
  // Comes before the type test, so a newer file with a type unknown here is reported as newer, not
  // as having a wrong type.
  if (Format > market::Format) return Fail(Errorf("made for a newer glintry Pro (format %d)", Format));
  if (std::find(Types.begin(), Types.end(), Type) == Types.end()) {
    return Fail(Errorf("type %q: want look, pack, map, ambient or integration", Type));
  }
  if (!ValidID(ID)) return Fail(Errorf("id %q: lowercase letters, digits and dashes, 2 to 48", ID));
  if (!goodName(Name)) return Fail(Errorf("a name of 1 to 60 characters"));
  if (blank(Author)) return Fail(Errorf("an author"));
  if (Description.size() > kMaxDescription) return Fail(Errorf("a description of at most 500 characters"));
  // Credit is optional, but once given it must meet the same rules for id, name and author as the
  // item itself.
  if (BasedOn && (!ValidID(BasedOn->ID) || !goodName(BasedOn->Name) || blank(BasedOn->Author))) {
    return Fail(Errorf("basedOn: the original's id, name and author"));
  }
  if (Type == "map") {
    if (!Map || Map->Keyboard.empty() || Map->Cells.empty()) {
      return Fail(Errorf("a map with its keyboard and cells"));
    }
    return {};
  }
  if (Type == "look") return checkLook(*this);
  if (Type == "pack") return checkPack(*this);
  if (Type == "ambient") return checkAmbient(*this);
  // Types has already been checked and the other four kinds have returned, so only an integration
  // is left.
  if (!URL.starts_with("https://")) return Fail(Errorf("an integration with an https link"));
  return {};
}

std::vector<std::string> lookPaths(const Item& it) {
  std::vector<std::string> out;
  if (!it.Look) return out;
  for (const auto& m : it.Look->Members) {
    // Objects are opened one level: {"equaliser": {"colours": []}} gives "equaliser.colours". The
    // palette is listed whole even when it is an object.
    if (m.key == "palette" || m.value.type != json::Value::Type::kObject) {
      out.push_back(m.key);
      continue;
    }
    for (const auto& inner : m.value.members) out.push_back(m.key + "." + inner.key);
  }
  // checkLook finds repeated paths by comparing neighbours, so the result must be sorted.
  std::sort(out.begin(), out.end());
  return out;
}

PathValues Item::Paths() const {
  PathValues out;
  if (!Look) return out;
  for (const auto& m : Look->Members) {
    // Anything but an object, lists included, is written as one value under its own key.
    if (m.value.type != json::Value::Type::kObject) {
      out[m.key] = json::Raw{compact(m.value)};
      continue;
    }
    for (const auto& inner : m.value.members) out[m.key + "." + inner.key] = json::Raw{compact(inner.value)};
  }
  return out;
}

PathValues ambientPaths(const Item& it) {
  PathValues out;
  const market::Ambient a = it.Ambient.value_or(market::Ambient{});
  out["plays"] = json::Raw{json::Quote("ambient")};
  // For a painted scene the item's id makes the scene name, which is why installPaths stores the
  // animation under the same id.
  out["ambient.scene"] = json::Raw{json::Quote(a.Animation ? "market:" + it.ID : a.Scene)};
  out["ambient.item"] = json::Raw{json::Quote(it.ID)};
  // Written even when empty, so colours left from an earlier scene don't carry over. Brightness
  // and speed below are written only when the item gives them, and otherwise the user's own stay.
  out["ambient.colours"] = json::Raw{json::Write(a.Colours)};
  if (a.Brightness != 0) out["ambient.brightness"] = json::Raw{std::to_string(a.Brightness)};
  if (a.Speed != 0) out["ambient.speed"] = json::Raw{std::to_string(a.Speed)};
  return out;
}

std::vector<Item> Defaults() {
  const FileTree& files = detail::Files();
  std::vector<Item> out;
  for (const auto& name : files.Glob("*.glintry")) {
    auto data = files.Read(name);
    // A built-in file that can't be read or fails its check is left out, and the rest are still
    // offered.
    if (!data) continue;
    auto [it, err] = Parse(*data);
    if (err) continue;
    out.push_back(std::move(it));
  }
  const auto rank = [](const Item& it) {
    // The position in Types, so the kinds appear in the order of that list.
    return std::find(Types.begin(), Types.end(), it.Type) - Types.begin();
  };
  std::stable_sort(out.begin(), out.end(), [&](const Item& a, const Item& b) {
    // By kind first, then by name in byte order, which puts capitals before small letters. The
    // views avoid copying each name for every comparison.
    return std::pair(rank(a), std::string_view(a.Name)) < std::pair(rank(b), std::string_view(b.Name));
  });
  return out;
}

std::pair<Item, bool> Default(std::string_view id) {
  // Each call reads and parses the built-in files anew, so the item found can be moved out without
  // harming a shared list.
  for (auto& it : Defaults()) {
    if (it.ID == id) return {std::move(it), true};
  }
  return {Item{}, false};
}

}  // namespace glintry::market
