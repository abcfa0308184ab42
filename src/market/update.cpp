// Matching a pack's new rules with the rules its earlier version installed.
#include "market/update.h"

#include <algorithm>
#include <optional>

#include "base/format.h"

namespace glintry::market {

namespace {

// One rule id of the install record, as the settings now hold it.
struct Old {
  std::string id;
  std::optional<settings::Rule> rule;  // none when the user deleted it
  std::optional<market::Made> stored;  // as installed, when the record has it
  std::string key;
  bool edited = false;
  bool used = false;
};

std::vector<Old> olds(const settings::Settings& s, const Installed& rec) {
  std::vector<Old> out;
  for (const auto& id : rec.Rules) {
    Old o{id, std::nullopt, std::nullopt, {}, false, false};
    auto cur =
        std::find_if(s.Alerts.begin(), s.Alerts.end(), [&](const settings::Rule& r) { return r.ID == id; });
    if (cur != s.Alerts.end()) o.rule = *cur;
    if (auto m = rec.Made.find(id); m != rec.Made.end()) o.stored = m->second;
    const std::optional<market::Made> now = o.rule ? std::optional(made(*o.rule)) : std::nullopt;
    if (o.stored) {
      o.key = o.stored->Key;
    } else if (now) {
      o.key = now->Key;
    }
    o.edited = o.rule && (!o.stored || now->Print != o.stored->Print);
    out.push_back(std::move(o));
  }
  // Prints without a tracked rule are rules the user deleted at an earlier update: they stay
  // deleted, after every tracked rule had its chance to match.
  for (const auto& [id, m] : rec.Made) {
    if (std::find(rec.Rules.begin(), rec.Rules.end(), id) != rec.Rules.end()) continue;
    out.push_back(Old{id, std::nullopt, m, m.Key, false, false});
  }
  return out;
}

}  // namespace

Result<Updating> Update(const settings::Settings& s, const Installed& rec, const Item& it,
                        const keysel::Grid& g, const NewID& newID, const Clock& clock) {
  Changes changes{rec.Version, it.Version, {}, {}, {}, {}};
  if (rec.Type != "pack" || it.Type != "pack" || rec.ID != it.ID) {
    return Fail(Errorf("only a pack updates in place"));
  }
  auto fresh = TRY(packRules(it, g, newID));
  auto old = olds(s, rec);

  Installed next = recordOf(it, clock);
  std::vector<settings::Rule> working = s.Alerts;
  std::vector<settings::Rule> added;

  for (auto& nr : fresh) {
    const market::Made m = made(nr);
    auto o = std::find_if(old.begin(), old.end(),
                          [&](const Old& o) { return !o.used && !o.key.empty() && o.key == m.Key; });
    if (o == old.end()) {
      changes.Added.push_back(nr.Name);
      next.Rules.push_back(nr.ID);
      next.Made[nr.ID] = m;
      added.push_back(std::move(nr));
      continue;
    }
    o->used = true;
    if (!o->rule) {
      // The user deleted it: it stays deleted, also at the next update, which its print tells.
      if (o->stored) next.Made[o->id] = *o->stored;
      continue;
    }
    if (o->edited) {
      changes.Kept.push_back(o->rule->Name);
      next.Rules.push_back(o->id);
      // Still counts as edited at the next update.
      if (o->stored) next.Made[o->id] = *o->stored;
      continue;
    }
    nr.ID = o->id;
    if (m.Print != made(*o->rule).Print) {
      auto at = std::find_if(working.begin(), working.end(),
                             [&](const settings::Rule& r) { return r.ID == o->id; });
      if (at != working.end()) *at = nr;
      changes.Updated.push_back(nr.Name);
    }
    next.Rules.push_back(o->id);
    next.Made[o->id] = m;
  }

  for (const auto& o : old) {
    if (o.used || !o.rule) continue;
    if (o.edited) {
      changes.Kept.push_back(o.rule->Name);  // stays, but no longer belongs to the pack
      continue;
    }
    std::erase_if(working, [&](const settings::Rule& r) { return r.ID == o.id; });
    changes.Removed.push_back(o.rule->Name);
  }

  settings::Settings out = s;
  added.insert(added.end(), working.begin(), working.end());
  out.Alerts = std::move(added);
  TRY_VOID(out.Check());
  return Updating{std::move(out), std::move(next), std::move(changes)};
}

}  // namespace glintry::market
