// Three-way merge of settings trees.
#include "app/merge.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glintry::app {

namespace {

using Type = json::Value::Type;

const json::Value kAbsent{};

// An object's members by key, the last of a repeated key standing for all; sorted for lookup.
class Members {
 public:
  explicit Members(const json::Value& object) {
    entries_.reserve(object.members.size());
    for (const auto& [key, value] : object.members) entries_.emplace_back(key, &value);
    // A stable sort keeps repeated keys in their written order, so the last one can be kept.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last = std::unique(entries_.rbegin(), entries_.rend(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    entries_.erase(entries_.begin(), last.base());
  }

  // The member named `key`, or the absent value.
  const json::Value& operator[](std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    return it != entries_.end() && it->first == key ? *it->second : kAbsent;
  }
  bool Has(std::string_view key) const { return &(*this)[key] != &kAbsent; }
  const std::vector<std::pair<std::string_view, const json::Value*>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string_view, const json::Value*>> entries_;
};

bool equal(const json::Value& a, const json::Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::kNull:
      return true;
    case Type::kBool:
      return a.boolean == b.boolean;
    case Type::kNumber:
    case Type::kString:
      return a.text == b.text;
    case Type::kArray:
      return std::equal(a.items.begin(), a.items.end(), b.items.begin(), b.items.end(), equal);
    case Type::kObject: {
      Members ma(a), mb(b);
      return std::equal(
          ma.Entries().begin(), ma.Entries().end(), mb.Entries().begin(), mb.Entries().end(),
          [](const auto& x, const auto& y) { return x.first == y.first && equal(*x.second, *y.second); });
    }
  }
  return false;
}

bool isObject(const json::Value& v) { return v.type == Type::kObject; }

// An absent value counts as an empty object, so a table left out when empty still merges key by key.
bool objectOrAbsent(const json::Value& v) { return v.IsNull() || isObject(v); }

// A list of records: every element an object whose "id" is text. An absent value counts as one.
bool records(const json::Value& v) {
  if (v.IsNull()) return true;
  if (v.type != Type::kArray) return false;
  return std::all_of(v.items.begin(), v.items.end(), [](const json::Value& e) {
    return isObject(e) && Members(e)["id"].type == Type::kString;
  });
}

json::Value mergeObjects(const json::Value& base, const json::Value& mine, const json::Value& theirs) {
  Members b(base), m(mine), t(theirs);
  json::Value out;
  out.type = Type::kObject;
  // A member that merges to nothing is left out rather than kept as null: in a table such as a
  // rule's keys, null would read back as an entry with an empty value.
  auto add = [&](std::string_view key, json::Value value) {
    if (!value.IsNull()) out.members.emplace_back(std::string(key), std::move(value));
  };
  // A key the window dropped merges against an absent value like any other, so what the other
  // side added inside it (a rule, a key map) is kept.
  for (const auto& [key, value] : t.Entries()) add(key, merge3(b[key], m[key], *value));
  for (const auto& [key, value] : m.Entries()) {
    if (!t.Has(key)) add(key, merge3(b[key], *value, kAbsent));
  }
  for (const auto& [key, value] : b.Entries()) {
    if (!t.Has(key) && !m.Has(key)) add(key, merge3(*value, kAbsent, kAbsent));
  }
  return out;
}

// One list of records indexed by id, in the order of each id's first record.
struct Indexed {
  std::vector<std::string_view> order;
  std::vector<std::pair<std::string_view, const json::Value*>> byID;  // sorted, last record wins

  explicit Indexed(const json::Value& list) {
    for (const auto& record : list.items) {
      const json::Value& id = Members(record)["id"];
      byID.emplace_back(id.text, &record);
    }
    std::vector<std::pair<std::string_view, const json::Value*>> first = byID;
    std::stable_sort(byID.begin(), byID.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last = std::unique(byID.rbegin(), byID.rend(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    byID.erase(byID.begin(), last.base());
    for (const auto& [id, record] : first) {
      if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    }
  }

  const json::Value* Find(std::string_view id) const {
    auto it = std::lower_bound(byID.begin(), byID.end(), id,
                               [](const auto& e, std::string_view k) { return e.first < k; });
    return it != byID.end() && it->first == id ? it->second : nullptr;
  }
};

}  // namespace

Result<json::Value> tree(const settings::Settings& s) { return json::Parse(json::Write(s)); }

json::Value merge3(const json::Value& base, const json::Value& mine, const json::Value& theirs) {
  if (equal(mine, base)) return theirs;
  if (equal(theirs, base)) return mine;
  if (objectOrAbsent(base) && objectOrAbsent(mine) && objectOrAbsent(theirs) &&
      (isObject(base) || isObject(mine) || isObject(theirs))) {
    return mergeObjects(base, mine, theirs);
  }
  if (records(base) && records(mine) && records(theirs)) return mergeIDs(base, mine, theirs);
  return mine;
}

json::Value mergeIDs(const json::Value& base, const json::Value& mine, const json::Value& theirs) {
  Indexed b(base), m(mine), t(theirs);
  json::Value out;
  out.type = Type::kArray;
  for (std::string_view id : t.order) {
    if (m.Find(id) != nullptr) continue;
    const json::Value* theirsRecord = t.Find(id);
    const json::Value* baseRecord = b.Find(id);
    // Deleted by the window and not changed since: gone. Added or changed since: kept.
    if (baseRecord != nullptr && equal(*theirsRecord, *baseRecord)) continue;
    out.items.push_back(*theirsRecord);
  }
  for (std::string_view id : m.order) {
    const json::Value* mineRecord = m.Find(id);
    const json::Value* baseRecord = b.Find(id);
    const json::Value* theirsRecord = t.Find(id);
    if (baseRecord == nullptr) {
      out.items.push_back(*mineRecord);
    } else if (theirsRecord != nullptr) {
      out.items.push_back(merge3(*baseRecord, *mineRecord, *theirsRecord));
    } else if (!equal(*mineRecord, *baseRecord)) {
      out.items.push_back(*mineRecord);  // deleted since, but changed by the window: the change wins
    }
  }
  return out;
}

Result<settings::Settings> merge(const settings::Settings& base, const settings::Settings& mine,
                                 const settings::Settings& theirs) {
  json::Value b = TRY(tree(base));
  json::Value m = TRY(tree(mine));
  json::Value t = TRY(tree(theirs));
  json::Value merged = merge3(b, m, t);
  // Into an empty record, not the defaults: a key missing from the merged tree leaves its field empty.
  settings::Settings out;
  TRY_VOID(json::ReadValue(merged, out));
  return out;
}

}  // namespace glintry::app
