// Reading and writing settings by dotted path over the settings as the file writes them.
#include <algorithm>
#include <charconv>
#include <map>

#include "base/format.h"
#include "market/install.h"

namespace glintry::market {

namespace {

using Type = json::Value::Type;

// The parts are views into `path`, so its text must outlive them. There is always at least one
// part: "equaliser.colours" gives two, an empty path gives one empty part.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t dot = path.find('.');
    parts.push_back(path.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    path.remove_prefix(dot + 1);
  }
}

// Goes through the JSON text, so that paths use the names the file has. A member that the writer
// leaves out is absent from the tree.
Result<json::Value> tree(const settings::Settings& s) { return json::Parse(json::Write(s)); }

std::string compact(const json::Value& v) {
  json::Writer w;
  w.WriteValue(v);
  return w.Take();
}

// The pointer leads into `object.members` and goes stale once a member is added there. Of a
// repeated name the first is found.
json::Value* member(json::Value& object, std::string_view name) {
  for (auto& m : object.members) {
    if (m.key == name) return &m.value;
  }
  return nullptr;
}

// One canonical text per meaning: members sorted (the last of a repeated name wins, as a reader
// keeps it), numbers as doubles, no white space. False for a number that no double holds.
bool canonical(const json::Value& v, std::string& out) {
  switch (v.type) {
    case Type::kNull:
    case Type::kBool:
    case Type::kString:
      out += compact(v);
      return true;
    case Type::kNumber: {
      double d = 0;
      auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
      // The whole text must be consumed, and a value out of range such as 1e999 fails here instead
      // of being rounded to something comparable.
      if (ec != std::errc() || end != v.text.data() + v.text.size()) return false;
      out += json::FormatFloat(d);
      return true;
    }
    case Type::kArray:
      out += '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ',';
        if (!canonical(v.items[i], out)) return false;
      }
      out += ']';
      return true;
    case Type::kObject: {
      // Assigning by key lets a later repeat replace an earlier one: {"b":1,"a":2,"b":3} becomes
      // {"a":2,"b":3}. The keys are views into `v`, which outlives the map.
      std::map<std::string_view, const json::Value*> sorted;
      for (const auto& m : v.members) sorted[m.key] = &m.value;
      out += '{';
      bool first = true;
      for (const auto& [k, e] : sorted) {
        if (!first) out += ',';
        first = false;
        out += json::Quote(k);
        out += ':';
        if (!canonical(*e, out)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

Result<PathValues> getPaths(const settings::Settings& s, const std::vector<std::string>& paths) {
  const json::Value top = TRY(tree(s));
  // Stands in for a missing member and for a step into something that isn't an object, so every
  // requested path still gets an entry in the result.
  static const json::Value null;
  PathValues out;
  for (const auto& path : paths) {
    const json::Value* at = &top;
    for (auto part : split(path)) {
      if (at->type != Type::kObject) {
        at = &null;
        break;
      }
      const json::Value* next = at->Find(part);
      at = next != nullptr ? next : &null;
    }
    out[path] = json::Raw{compact(*at)};
  }
  return out;
}

Result<std::pair<settings::Settings, PathValues>> setPaths(const settings::Settings& s,
                                                           const PathValues& set) {
  if (set.empty()) return std::pair{s, PathValues{}};
  std::vector<std::string> paths;
  for (const auto& [p, v] : set) paths.push_back(p);
  // Read from the untouched `s` before any change, so the caller gets the earlier value of each
  // path it sets.
  PathValues was = TRY(getPaths(s, paths));

  json::Value top = TRY(tree(s));
  // The map's order puts a block before its members: "equaliser" is replaced first, then
  // "equaliser.colours" is set inside the new value.
  for (const auto& [path, raw] : set) {
    const auto parts = split(path);
    json::Value* at = &top;
    // Stops at the parent of the last part; a path of one part stays at the top. Missing parents
    // are an error and are not created.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      at = member(*at, parts[i]);
      if (at == nullptr || at->type != Type::kObject) return Fail(Errorf("no setting %s", path));
    }
    auto value = json::Parse(raw.text);
    if (!value) return Fail(Errorf("%s: %w", path, value.error()));
    if (json::Value* old = member(*at, parts.back()); old != nullptr) {
      *old = std::move(*value);
    } else {
      // Unlike a missing parent, a missing last name is added. `at` points to the parent itself,
      // so growing its member list doesn't invalidate it.
      at->members.push_back({std::string(parts.back()), std::move(*value)});
    }
  }
  // Read into a fresh record, so members the settings don't have are dropped.
  settings::Settings out;
  TRY_VOID(json::ReadValue(top, out));
  // Checked once with all the values in place, so values that depend on each other can change
  // together. On failure nothing is returned and `s` is as before.
  TRY_VOID(out.Check());
  return std::pair{std::move(out), std::move(was)};
}

// Compares by meaning: 1.0 equals 1e0 and the order of members doesn't matter, but [1,2] differs
// from [2,1]. Text that doesn't parse equals nothing, not even itself.
bool jsonEqual(std::string_view a, std::string_view b) {
  auto va = json::Parse(a);
  auto vb = json::Parse(b);
  if (!va || !vb) return false;
  std::string ca, cb;
  return canonical(*va, ca) && canonical(*vb, cb) && ca == cb;
}

}  // namespace glintry::market
