// Building an item from the settings, and key positions that survive a change of keyboard.
#include "market/export.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/format.h"
#include "base/unicode.h"
#include "market/install.h"

namespace glintry::market {

namespace {

// Matches the longest id ValidID accepts, so a cut slug meets the upper length limit. The lower
// limit of two isn't ensured here: the name "A" gives "a", which Item::Check refuses.
constexpr size_t kMaxSlug = 48;

// Works on single bytes: those of a multi-byte UTF-8 character fall outside both ranges and so
// count as separators.
bool slugByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string trimDashes(std::string s) {
  size_t from = s.find_first_not_of('-');
  if (from == std::string::npos) return {};
  size_t to = s.find_last_not_of('-');
  return s.substr(from, to - from + 1);
}

// A cell's LED, -1 for a cell without a key or one past the end of the LED list.
int64_t cell(const keysel::Grid& g, int r, int c) {
  // Cells lie row by row: with 10 columns, row 2 and column 3 give index 23. Only the end of the
  // list is checked here, so callers must pass a row and column that aren't negative.
  const size_t i = static_cast<size_t>(r) * static_cast<size_t>(g.Cols) + static_cast<size_t>(c);
  return i < g.LEDs.size() ? g.LEDs[i] : -1;
}

// Fills in the part of `it` that belongs to its type; the head fields are already set by Export.
// An error here means there is no item at all, unlike a failed Check afterwards, which still hands
// the item back.
Result<Item> build(const settings::Settings& s, const Share& req, const keysel::Grid& g, Item it,
                   std::vector<std::string>& notes) {
  if (req.Type == "look") {
    it.Look = TRY(lookOf(s));
    if (it.Look->empty()) it.Look.reset();
    return it;
  }
  if (req.Type == "pack") {
    std::vector<const settings::Rule*> rules;
    for (const auto& r : s.Alerts) {
      // An empty request takes every rule. The result follows the order of the settings, not of
      // the request, and a requested id that no rule has is passed over.
      if (req.Rules.empty() || std::find(req.Rules.begin(), req.Rules.end(), r.ID) != req.Rules.end()) {
        rules.push_back(&r);
      }
    }
    if (rules.empty()) return Fail(Errorf("no rules to share"));
    for (const auto* r : rules) {
      auto [rule, ruleNotes] = ruleOf(*r, g);
      notes.insert(notes.end(), ruleNotes.begin(), ruleNotes.end());
      // A rule with no key on the grid is dropped, but its note stays to explain why. If every
      // rule goes this way, the pack is empty and Item::Check refuses it.
      if (!rule.Keys.empty()) it.Rules.push_back(std::move(rule));
    }
    return it;
  }
  if (req.Type == "map") {
    auto m = s.Maps.find(req.Keyboard);
    if (m == s.Maps.end()) return Fail(Errorf("no saved map for %q: make one with Find keys", req.Keyboard));
    it.Map = Map{req.Keyboard, m->second};
    return it;
  }
  if (req.Type == "ambient") {
    if (!s.Ambient.MarketID().empty()) {
      return Fail(Errorf("this scene is from the marketplace: make a copy to change it, then share that"));
    }
    Ambient a{s.Ambient.Scene, std::nullopt, s.Ambient.Colours, s.Ambient.Brightness, s.Ambient.Speed};
    // Only a painted scene of the user's own replaces the plain description above; any other scene
    // is shared by its name with its colours.
    if (auto [painted, found] = s.Ambient.Animation(); found && !s.Ambient.MineID().empty()) {
      // The animation takes the item's id, because ambientPaths later names the scene "market:"
      // plus that id.
      painted.ID = it.ID;
      painted.From.clear();
      // Scene and colours stay empty on purpose: checkAmbient refuses a painted item that has
      // either.
      a = Ambient{{}, std::move(painted), {}, s.Ambient.Brightness, s.Ambient.Speed};
    }
    it.Ambient = std::move(a);
    it.BasedOn = req.BasedOn;
    return it;
  }
  return Fail(Errorf("share a look, a pack, a map or an ambient scene, not %q", req.Type));
}

}  // namespace

// Each run of other bytes becomes one dash, and dashes at the ends go: "Café Nuit" gives
// "caf-nuit", since the two bytes of "é" and the space form a single run.
std::string Slug(std::string_view name) {
  const std::string lower = text::ToLower(name);
  std::string out;
  bool run = false;
  for (char c : lower) {
    if (slugByte(c)) {
      out += c;
      run = false;
    } else if (!run) {
      out += '-';
      run = true;
    }
  }
  out = trimDashes(std::move(out));
  // The cut can leave a dash at the end, which ValidID would allow but a slug shouldn't show, so
  // the dashes are dropped once more after it.
  if (out.size() > kMaxSlug) out.resize(kMaxSlug);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string loginName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // The entry's strings live in `buf`, so the name has to be copied into the result before
  // returning. A zero return with a null `found` means the user has no entry; that, an error or an
  // empty name leads to "me".
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return "me";
}

// Sorts the LEDs into those on the grid and those off it, then writes the lit ones as whole rows
// where possible and as runs of cells elsewhere. Positions in the text count from 1, indexes in
// the code from 0.
std::pair<std::string, int> Positions(const keysel::Grid& g, const std::vector<int64_t>& leds) {
  const int rows = std::max(g.Rows, 0);
  const int cols = std::max(g.Cols, 0);
  std::set<int64_t> onGrid;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (int64_t led = cell(g, r, c); led >= 0) onGrid.insert(led);
    }
  }
  std::set<int64_t> lit;
  int off = 0;
  for (int64_t led : leds) {
    if (onGrid.contains(led)) {
      // A set, so an LED given twice is written once. The count of LEDs off the grid has no such
      // filter and takes every entry.
      lit.insert(led);
    } else {
      ++off;
    }
  }
  // Has to come before the comparison below: on a grid without keys both sets are empty, and the
  // result would be "all".
  if (lit.empty()) return {"", off};
  // Comparing sizes is enough, because `lit` only ever receives members of `onGrid`.
  if (lit.size() == onGrid.size()) return {"all", off};

  // A row is full when it has a key and all its keys are lit. A row without keys isn't full, so it
  // splits a range: full rows 1 and 3 around an empty row 2 give "row:1,row:3".
  const auto full = [&](int r) {
    bool any = false;
    for (int c = 0; c < cols; ++c) {
      int64_t led = cell(g, r, c);
      if (led < 0) continue;
      if (!lit.contains(led)) return false;
      any = true;
    }
    return any;
  };
  std::vector<std::string> parts;
  for (int r = 0; r < rows;) {
    if (full(r)) {
      int last = r;
      while (last + 1 < rows && full(last + 1)) ++last;
      parts.push_back(last == r ? Sprintf("row:%d", r + 1) : Sprintf("row:%d-%d", r + 1, last + 1));
      r = last + 1;
      continue;
    }
    for (int c = 0; c < cols;) {
      int64_t led = cell(g, r, c);
      if (led < 0 || !lit.contains(led)) {
        ++c;
        continue;
      }
      int last = c;
      for (int d = c + 1; d < cols; ++d) {
        int64_t next = cell(g, r, d);
        // Cells without a key don't end a run, but `last` moves only onto lit keys, so a range
        // never ends in a gap. With LEDs 30, -1, 31, 32 in row 4 and only 30 and 31 lit, the
        // result is "r4c1-r4c3".
        if (next < 0) continue;
        if (!lit.contains(next)) break;
        last = d;
      }
      parts.push_back(last == c ? Sprintf("r%dc%d", r + 1, c + 1)
                                : Sprintf("r%dc%d-r%dc%d", r + 1, c + 1, r + 1, last + 1));
      c = last + 1;
    }
    ++r;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return {out, off};
}

Result<Look> lookOf(const settings::Settings& s) {
  const std::vector<std::string> keys(LookKeys.begin(), LookKeys.end());
  // The at() below counts on getPaths returning an entry for every key asked for, including
  // settings that don't exist.
  const PathValues values = TRY(getPaths(s, keys));
  Look look;
  std::map<std::string, std::vector<json::Member>> blocks;
  std::vector<std::string> order;
  for (const auto& key : keys) {
    const std::string& raw = values.at(key).text;
    // Settings that are missing or null are left out, so the look carries only those with a value.
    if (raw.empty() || raw == "null") continue;
    json::Value v = TRY(json::Parse(raw));
    // A dotted key is split at its first dot and its value gathered under the part before it:
    // "equaliser.colours" becomes the member "colours" of the object "equaliser". lookPaths and
    // Item::Paths join the two again.
    size_t dot = key.find('.');
    if (dot == std::string::npos) {
      look.Members.push_back({key, std::move(v)});
      continue;
    }
    std::string block = key.substr(0, dot);
    // The map would give the blocks in key order; this list keeps the order in which LookKeys
    // first names them.
    if (!blocks.contains(block)) order.push_back(block);
    blocks[block].push_back({key.substr(dot + 1), std::move(v)});
  }
  for (const auto& block : order) {
    auto members = std::move(blocks[block]);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    json::Value object;
    object.type = json::Value::Type::kObject;
    object.members = std::move(members);
    look.Members.push_back({block, std::move(object)});
  }
  return look;
}

std::pair<Rule, std::vector<std::string>> ruleOf(const settings::Rule& r, const keysel::Grid& g) {
  std::vector<int64_t> leds;
  std::map<std::string, int> counts;
  for (const auto& [led, colour] : r.Keys) {
    leds.push_back(led);
    // Lower-cased first, so "#FF0000" and "#ff0000" count as one colour and don't cause a note
    // about mixed colours.
    ++counts[text::ToLower(colour)];
  }
  auto [positions, off] = Positions(g, leds);
  std::vector<std::string> notes;
  if (off > 0)
    notes.push_back(Sprintf("%s: %d keys aren't on this keyboard's map and were left out", r.Name, off));
  if (positions.empty()) notes.push_back(r.Name + ": no keys on this keyboard's map, so it was left out");

  // The most used colour; on a tie the first in byte order, which the ordered map visits first.
  std::string colour;
  int best = 0;
  for (const auto& [c, n] : counts) {
    if (n > best) {
      colour = c;
      best = n;
    }
  }
  if (counts.size() > 1) {
    notes.push_back(Sprintf("%s: a pack rule has one colour, so its keys are all %s", r.Name, colour));
  }
  // A colour that has a name is shared under it; one without keeps its written value. packRules
  // turns either back through keysel::Colour.
  for (const auto& [name, value] : keysel::Colours()) {
    if (value == colour) {
      colour = name;
      break;
    }
  }
  // The settings rule's id stays behind: packRules gives every rule a fresh one when the pack is
  // installed.
  Rule out;
  out.Name = r.Name;
  out.Source = r.Source;
  out.Event = r.Event;
  out.Keys = positions;
  out.Colour = colour;
  out.Effect = r.Effect;
  out.ClearOn = r.ClearOn;
  out.Seconds = r.Seconds;
  out.Until = r.Until;
  out.Repo = r.Repo;
  out.Branch = r.Branch;
  return {std::move(out), std::move(notes)};
}

std::pair<Shared, std::optional<Error>> Export(const settings::Settings& s, const Share& req,
                                               const keysel::Grid& g) {
  Item it;
  it.Format = Format;
  it.Type = req.Type;
  // A name without ASCII letters or digits gives an empty id here, which the Check below turns
  // into an error.
  it.ID = req.ID.empty() ? Slug(req.Name) : req.ID;
  it.Name = req.Name;
  it.Author = req.Author.empty() ? loginName() : req.Author;
  it.Version = req.Version.empty() ? "1.0" : req.Version;
  it.Licence = req.Licence;
  it.Description = req.Description;

  std::vector<std::string> notes;
  auto built = build(s, req, g, std::move(it), notes);
  if (!built) return {Shared{}, built.error()};
  // Runs before the item is moved into `out`. Its error is returned together with the item and
  // notes, so the caller can show what was built and what is wrong with it.
  auto checked = built->Check();
  Shared out{std::move(*built), std::move(notes)};
  if (!checked) return {std::move(out), checked.error()};
  return {std::move(out), std::nullopt};
}

}  // namespace glintry::market
