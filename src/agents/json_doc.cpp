// Reading and writing the JSON settings files of the agent tools without disturbing them: members
// keep their order and numbers the text they were written with.
#include <string>
#include <unordered_map>

#include "agents/editors.h"
#include "base/unicode.h"

namespace glintry::agents {

const Error errUnreadable = Error::Sentinel("isn't JSON glintry can read");

namespace {

using Type = json::Value::Type;

// A recursive reader over strict JSON; any fault makes the whole read fail.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  void space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return atEnd() ? '\0' : s_[pos_]; }

  bool value(json::Value& out, int depth) {
    switch (peek()) {
      case '{':
        return depth < json::kMaxDepth && object(out, depth + 1);
      case '[':
        return depth < json::kMaxDepth && array(out, depth + 1);
      case '"':
        out.type = Type::kString;
        return string(out.text);
      case 't':
        out.type = Type::kBool;
        out.boolean = true;
        return literal("true");
      case 'f':
        out.type = Type::kBool;
        return literal("false");
      case 'n':
        out.type = Type::kNull;
        return literal("null");
      default:
        out.type = Type::kNumber;
        return number(out.text);
    }
  }

 private:
  bool object(json::Value& out, int depth) {
    out.type = Type::kObject;
    ++pos_;
    space();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    // Where each name first appeared, so that a later duplicate replaces the value in that place.
    std::unordered_map<std::string, size_t> at;
    for (;;) {
      space();
      std::string key;
      if (peek() != '"' || !string(key)) return false;
      space();
      if (peek() != ':') return false;
      ++pos_;
      space();
      json::Value v;
      if (!value(v, depth)) return false;
      if (auto it = at.find(key); it != at.end()) {
        out.members[it->second].value = std::move(v);
      } else {
        at.emplace(key, out.members.size());
        out.members.emplace_back(std::move(key), std::move(v));
      }
      space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != '}') return false;
      ++pos_;
      return true;
    }
  }

  bool array(json::Value& out, int depth) {
    out.type = Type::kArray;
    ++pos_;
    space();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      space();
      json::Value v;
      if (!value(v, depth)) return false;
      out.items.push_back(std::move(v));
      space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ']') return false;
      ++pos_;
      return true;
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool digits() {
    size_t from = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > from;
  }

  bool number(std::string& out) {
    size_t from = pos_;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (peek() < '1' || peek() > '9' || !digits()) {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return false;
    }
    out.assign(s_.substr(from, pos_ - from));
    return true;
  }

  bool hex4(char32_t& r) {
    if (s_.size() - pos_ < 4) return false;
    r = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      r <<= 4;
      if (c >= '0' && c <= '9') {
        r |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        r |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        r |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // A \u escape. A surrogate must come in a pair: a lone one would be written back as U+FFFD,
  // changing the user's text, so it is refused instead.
  bool unicodeEscape(std::string& out) {
    char32_t r = 0;
    if (!hex4(r)) return false;
    if (r >= 0xDC00 && r <= 0xDFFF) return false;
    if (r >= 0xD800 && r <= 0xDBFF) {
      char32_t low = 0;
      if (s_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
    }
    text::AppendRune(out, r);
    return true;
  }

  bool string(std::string& out) {
    ++pos_;
    for (;;) {
      if (atEnd()) return false;
      unsigned char c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (atEnd()) return false;
      switch (s_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!unicodeEscape(out)) return false;
          break;
        default:
          return false;
      }
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
};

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
  // Invalid UTF-8 would come back as U+FFFD, changing the user's text; such a file is refused.
  if (!text::ValidUTF8(content)) return Fail(errUnreadable);
  Reader r(content);
  r.space();
  if (!r.value(root, 0) || root.type != Type::kObject) return Fail(errUnreadable);
  r.space();
  if (!r.atEnd() && r.peek() != '}' && r.peek() != ']') return Fail(errUnreadable);
  return root;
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
