// Reading and writing the JSON settings files of the agent tools without disturbing them: members
// keep their order and numbers the text they were written with (base's reader keeps both).
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/editors.h"
#include "base/unicode.h"

namespace glintry::agents {

const Error errUnreadable = Error::Sentinel("isn't JSON glintry can read");

namespace {

using Type = json::Value::Type;

// A name given twice keeps the later value in the place where it first appeared, as the tools'
// own readers take the later one; the file is written back with each name once.
void foldNames(json::Value& v) {
  for (auto& item : v.items) foldNames(item);
  if (v.type != Type::kObject) return;
  std::unordered_map<std::string, size_t> at;
  std::vector<json::Member> kept;
  kept.reserve(v.members.size());
  for (auto& m : v.members) {
    foldNames(m.value);
    if (auto it = at.find(m.key); it != at.end()) {
      kept[it->second].value = std::move(m.value);
    } else {
      at.emplace(m.key, kept.size());
      kept.push_back(std::move(m));
    }
  }
  v.members = std::move(kept);
}

void write(std::string& out, const json::Value& v, size_t indent) {
  switch (v.type) {
    case Type::kNull:
      out += "null";
      return;
    case Type::kBool:
      out += v.boolean ? "true" : "false";
      return;
    case Type::kNumber:
      out += v.text;
      return;
    case Type::kString:
      out += json::Quote(v.text, /*escapeHTML=*/false);
      return;
    case Type::kArray:
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (size_t i = 0; i < v.items.size(); ++i) {
        out.append(indent + 2, ' ');
        write(out, v.items[i], indent + 2);
        if (i + 1 < v.items.size()) out += ',';
        out += '\n';
      }
      out.append(indent, ' ');
      out += ']';
      return;
    case Type::kObject:
      if (v.members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (size_t i = 0; i < v.members.size(); ++i) {
        out.append(indent + 2, ' ');
        out += json::Quote(v.members[i].key, /*escapeHTML=*/false);
        out += ": ";
        write(out, v.members[i].value, indent + 2);
        if (i + 1 < v.members.size()) out += ',';
        out += '\n';
      }
      out.append(indent, ' ');
      out += '}';
      return;
  }
}

}  // namespace

Result<json::Value> parse(std::string_view content) {
  json::Value root;
  root.type = Type::kObject;
  if (text::TrimSpace(content).empty()) return root;
  // Text that could be read only by changing it (to U+FFFD) would change the user's file when it is
  // written back; such a file is refused, whatever follows the object too.
  if (!text::ValidUTF8(content)) return Fail(errUnreadable);
  size_t end = 0;
  auto read = json::ParsePrefix(content, end, json::Unreadable::kRefuse);
  if (!read || read->type != Type::kObject) return Fail(errUnreadable);
  // A stray closing bracket after the object, left by a hand edit, ends the read; anything else
  // after it makes the file one glintry can't read.
  size_t next = content.find_first_not_of(" \t\n\r", end);
  if (next != std::string_view::npos && content[next] != '}' && content[next] != ']')
    return Fail(errUnreadable);
  foldNames(*read);
  return std::move(*read);
}

std::string format(const json::Value& v) {
  std::string out;
  write(out, v, 0);
  out += '\n';
  return out;
}

json::Value* get(json::Value& object, std::string_view key) {
  for (auto& [k, v] : object.members) {
    if (k == key) return &v;
  }
  return nullptr;
}

void put(json::Value& object, std::string_view key, json::Value v) {
  if (json::Value* old = get(object, key)) {
    *old = std::move(v);
    return;
  }
  object.members.emplace_back(std::string(key), std::move(v));
}

void del(json::Value& object, std::string_view key) {
  std::erase_if(object.members, [&](const auto& m) { return m.key == key; });
}

}  // namespace glintry::agents
