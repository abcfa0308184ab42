// Writing an object's JSON Schema from its described fields.
#include "control/schema.h"

#include <algorithm>

namespace glintry::control {

namespace {

// The description with its "{name}" replaced by the word list of that name; a description that
// names no list, or one the caller did not give, stands as written.
std::string describe(std::string_view about, std::span<const Fill> fills) {
  for (const auto& fill : fills) {
    const std::string slot = "{" + std::string(fill.name) + "}";
    const size_t at = about.find(slot);
    if (at == std::string_view::npos) continue;
    std::string words;
    for (auto w : fill.words) words.append(words.empty() ? "" : ", ").append(w);
    return std::string(about.substr(0, at)) + words + std::string(about.substr(at + slot.size()));
  }
  return std::string(about);
}

void texts(json::Writer& w, std::string_view key, const auto& values) {
  w.Key(key);
  w.BeginArray();
  for (auto v : values) w.String(v);
  w.EndArray();
}

}  // namespace

std::string Schema(std::vector<SchemaField> fields, std::span<const Fill> fills) {
  std::vector<std::string_view> required;
  for (const auto& f : fields) {
    if (f.doc.required) required.push_back(f.name);
  }
  std::ranges::stable_sort(fields, {}, &SchemaField::name);
  json::Writer w;
  w.BeginObject();
  w.Key("properties");
  w.BeginObject();
  for (const auto& f : fields) {
    w.Key(f.name);
    w.BeginObject();
    if (!f.doc.about.empty()) {
      w.Key("description");
      w.String(describe(f.doc.about, fills));
    }
    if (!f.doc.words.empty()) texts(w, "enum", f.doc.words);
    w.Key("type");
    w.String(f.type);
    w.EndObject();
  }
  w.EndObject();
  if (!required.empty()) texts(w, "required", required);
  w.Key("type");
  w.String("object");
  w.EndObject();
  return w.Take();
}

}  // namespace glintry::control
