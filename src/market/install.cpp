// Installing and removing items, and the key and print that tell an installed rule from an edited one.
#include "market/install.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "base/format.h"

namespace glintry::market {

namespace {

// Bytes of the SHA-256 digest that a rule's print keeps.
constexpr size_t kPrintBytes = 8;

// Takes its own copy of the settings, so a failure on the way leaves the caller's untouched. The
// record gets both what was written and what was there before, which is what Remove needs to undo
// it.
Result<Installation> installPaths(settings::Settings s, const Item& it, Installed rec) {
  PathValues set = it.Type == "look" ? it.Paths() : ambientPaths(it);
  if (it.Type == "ambient" && it.Ambient && it.Ambient->Animation) {
    ambient::Animation copy = *it.Ambient->Animation;
    // The stored animation must carry the item's id: ambientPaths points the scene at "market:"
    // plus that id, and Remove finds the animation by it.
    copy.ID = it.ID;
    copy.From.clear();
    auto& market = s.Ambient.Market;
    // Installing the same item again replaces its animation instead of adding a second one.
    std::erase_if(market, [&](const ambient::Animation& a) { return a.ID == it.ID; });
    market.push_back(std::move(copy));
  }
  // Colours of its own switch the bars off the theme's colours.
  if (set.contains("equaliser.colours") && !set.contains("matchKeyboard"))
    set["matchKeyboard"] = json::Raw{"false"};
  // Runs after the animation has been added to `s`, since the new settings are built from `s` and
  // their scene may name it.
  auto [out, was] = TRY(setPaths(s, set));
  // What the settings now hold, which is what removal compares with: a value the settings read
  // otherwise than it was written (a null, say) would never count as unchanged.
  std::vector<std::string> paths;
  for (const auto& [p, v] : set) paths.push_back(p);
  rec.Set = TRY(getPaths(out, paths));
  rec.Was = std::move(was);
  return Installation{std::move(out), std::move(rec)};
}

}  // namespace

Installed recordOf(const Item& it, const Clock& clock) {
  Installed rec;
  rec.ID = it.ID;
  rec.Name = it.Name;
  rec.Type = it.Type;
  rec.Version = it.Version;
  rec.Author = it.Author;
  rec.At = RFC3339(clock.WallNow());
  return rec;
}

Made made(const settings::Rule& r) {
  settings::Rule bare = r;
  // Each install gives new ids, so with the id left in, the same rule would have a different print
  // every time. The print covers the JSON text of everything else, so a change in how rules are
  // written also changes the prints.
  bare.ID.clear();
  const std::string text = json::Write(bare);
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string print;
  for (size_t i = 0; i < kPrintBytes; ++i) {
    // High half of the byte first: 0x3f gives "3f". Eight bytes make a print of 16 characters.
    print += kHex[digest[i] >> 4];
    print += kHex[digest[i] & 0xf];
  }
  // Empty fields still leave their spaces: source "cli" and event "done" without repo or branch
  // give "cli done" followed by two spaces.
  return {r.Source + " " + r.Event + " " + r.Repo + " " + r.Branch, print};
}

// All or nothing: the first rule whose keys, colour or final check fails ends the call, and no
// partial list comes back.
Result<std::vector<settings::Rule>> packRules(const Item& it, const keysel::Grid& g, const NewID& newID) {
  std::vector<settings::Rule> out;
  for (const auto& r : it.Rules) {
    auto leds = keysel::Keys(g, r.Keys);
    if (!leds) return Fail(Errorf("rule %q: %w", r.Name, leds.error()));
    auto colour = keysel::Colour(r.Colour);
    if (!colour) return Fail(Errorf("rule %q: %w", r.Name, colour.error()));
    settings::Rule rule;
    rule.ID = newID();
    rule.Name = r.Name;
    rule.On = true;
    // A pack may leave out source and effect; the defaults are filled in before rule.Check sees
    // the rule.
    rule.Source = r.Source.empty() ? "cli" : r.Source;
    rule.Event = r.Event;
    rule.Repo = r.Repo;
    rule.Branch = r.Branch;
    for (int64_t led : *leds) rule.Keys[led] = *colour;
    rule.Effect = r.Effect.empty() ? "hold" : r.Effect;
    rule.ClearOn = r.ClearOn;
    rule.Seconds = r.Seconds;
    rule.Until = r.Until;
    TRY_VOID(rule.Check());
    out.push_back(std::move(rule));
  }
  return out;
}

Result<Installation> Install(const settings::Settings& s, const Item& it, const keysel::Grid& g,
                             const NewID& newID, const Clock& clock) {
  Installed rec = recordOf(it, clock);
  if (it.Type == "look" || it.Type == "ambient") return installPaths(s, it, std::move(rec));

  settings::Settings out = s;
  if (it.Type == "pack") {
    auto rules = TRY(packRules(it, g, newID));
    // Ids and prints are recorded from the finished rules, before the list is moved into the
    // settings.
    for (const auto& r : rules) {
      rec.Rules.push_back(r.ID);
      rec.Made[r.ID] = made(r);
    }
    // The pack's rules go in front of the user's existing ones, in the pack's order.
    rules.insert(rules.end(), out.Alerts.begin(), out.Alerts.end());
    out.Alerts = std::move(rules);
  } else if (it.Type == "map" && it.Map) {
    rec.Keyboard = it.Map->Keyboard;
    // Read before the new map overwrites it. When there was none, Before stays empty, which tells
    // Remove to erase the map instead of restoring one.
    if (auto old = out.Maps.find(it.Map->Keyboard); old != out.Maps.end()) rec.Before = old->second;
    out.Maps[it.Map->Keyboard] = it.Map->Cells;
  } else {
    // For an item that passed Check only an integration gets here, as a map item without its map
    // is refused there.
    return Fail(Errorf("%s is an integration: install it from %s", it.Name, it.URL));
  }
  TRY_VOID(out.Check());
  return Installation{std::move(out), std::move(rec)};
}

Result<settings::Settings> Remove(const settings::Settings& s, const Installed& rec) {
  settings::Settings out = s;
  if (rec.Type == "look" || rec.Type == "ambient") {
    std::vector<std::string> paths;
    for (const auto& [p, v] : rec.Set) paths.push_back(p);
    const PathValues now = TRY(getPaths(s, paths));
    PathValues back;
    for (const auto& [path, value] : rec.Set) {
      auto was = rec.Was.find(path);
      if (was == rec.Was.end()) continue;
      // A value goes back only if it is still what the install wrote. If the install changed 80 to
      // 60, a setting still at 60 returns to 80, while one the user has since moved to 70 stays.
      if (jsonEqual(now.at(path).text, value.text)) back[path] = was->second;
    }
    // Starts again from `s` and replaces `out`, so the animation has to be erased after this line,
    // not before.
    out = TRY(setPaths(s, back)).first;
    if (rec.Type == "ambient") {
      std::erase_if(out.Ambient.Market, [&](const ambient::Animation& a) { return a.ID == rec.ID; });
      // The scene can still name this item after the values are put back. Its animation is gone by
      // now, so the default scene takes its place.
      if (out.Ambient.MarketID() == rec.ID) {
        out.Ambient.Scene = settings::Default().Ambient.Scene;
        out.Ambient.Item.clear();
      }
      TRY_VOID(out.Check());
    }
    return out;
  }
  if (rec.Type == "pack") {
    // Matched by id, so rules the user has already deleted are simply not found.
    std::erase_if(out.Alerts, [&](const settings::Rule& r) {
      return std::find(rec.Rules.begin(), rec.Rules.end(), r.ID) != rec.Rules.end();
    });
  } else if (rec.Type == "map") {
    if (rec.Before) {
      out.Maps[rec.Keyboard] = *rec.Before;
    } else {
      out.Maps.erase(rec.Keyboard);
    }
  }
  return out;
}

}  // namespace glintry::market
