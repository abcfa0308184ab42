// JSON reading (over nlohmann's event parser) and writing in the system's file form.
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/format.h"
#include "base/unicode.h"

namespace glintry::json {

const Value* Value::Find(std::string_view key) const {
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {

using nlohmann::json;

// Builds a Value tree from parser events, keeping key order and the written form of numbers.
class Builder : public nlohmann::json_sax<json> {
 public:
  bool null() override { return add(Value{}); }
  bool boolean(bool b) override {
    Value v;
    v.type = Value::Type::kBool;
    v.boolean = b;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t n) override { return number(std::to_string(n)); }
  bool number_unsigned(number_unsigned_t n) override { return number(std::to_string(n)); }
  bool number_float(number_float_t, const string_t& s) override { return number(s); }
  bool string(string_t& s) override {
    Value v;
    v.type = Value::Type::kString;
    v.text = std::move(s);
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Type::kObject); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Value::Type::kArray); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    error_ = Error("json: " + std::string(what));
    return false;
  }

  Value root;
  std::optional<Error> error_;

 private:
  bool number(std::string text) {
    Value v;
    v.type = Value::Type::kNumber;
    v.text = std::move(text);
    return add(std::move(v));
  }
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* parent = stack_.back();
    if (parent->type == Value::Type::kArray) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    parent->members.emplace_back(std::move(key_), std::move(v));
    return &parent->members.back().second;
  }
  bool add(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value::Type type) {
    if (stack_.size() >= static_cast<size_t>(kMaxDepth)) {
      error_ = Errorf("json: nested more than %d levels deep", kMaxDepth);
      return false;
    }
    Value v;
    v.type = type;
    // A container only grows while it is the innermost one, so pointers on the stack stay valid.
    stack_.push_back(place(std::move(v)));
    return true;
  }

  std::vector<Value*> stack_;
  std::string key_;
};

std::string describe(const Value& v) {
  switch (v.type) {
    case Value::Type::kNull:
      return "null";
    case Value::Type::kBool:
      return v.boolean ? "true" : "false";
    case Value::Type::kNumber:
      return "number " + v.text;
    case Value::Type::kString:
      return "text";
    case Value::Type::kArray:
      return "a list";
    case Value::Type::kObject:
      return "an object";
  }
  return "?";
}

std::string where(const Path& at) {
  std::string path = at.String();
  return path.empty() ? std::string() : path + ": ";
}

bool isWhole(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

constexpr char kHex[] = "0123456789abcdef";

void appendEscaped(std::string& out, std::string_view s, bool escapeHTML = true) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '<':
        case '>':
        case '&':
          if (!escapeHTML) {
            out += static_cast<char>(c);
            break;
          }
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    size_t size = 0;
    char32_t r = text::DecodeRune(s, i, size);
    if (r == 0xFFFD && size == 1) {
      out += "\\ufffd";  // invalid UTF-8 is replaced, never passed on
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, size));
    }
    i += size;
  }
  out += '"';
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  Builder builder;
  bool ok = json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok || builder.error_) {
    return Fail(builder.error_ ? *builder.error_ : Error("json: malformed input"));
  }
  return std::move(builder.root);
}

std::string Path::String() const {
  std::vector<const Path*> chain;
  for (const Path* p = this; p != nullptr; p = p->parent) chain.push_back(p);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Path* p = *it;
    if (p->index >= 0) {
      out += '[';
      out += std::to_string(p->index);
      out += ']';
    } else if (!p->key.empty()) {
      if (!out.empty()) out += '.';
      out += p->key;
    }
  }
  return out;
}

namespace detail {

Error kindError(const Path& at, std::string_view want, const Value& got) {
  return Errorf("json: %swant %s, got %s", where(at), want, describe(got));
}

Error rangeError(const Path& at, const Value& got) {
  return Errorf("json: %s%s is out of range", where(at), got.text);
}

Result<int64_t> parseInt(const Path& at, const Value& v) {
  if (!isWhole(v.text)) return Fail(kindError(at, "a whole number", v));
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return Fail(rangeError(at, v));
  return n;
}

Result<uint64_t> parseUint(const Path& at, const Value& v) {
  if (!isWhole(v.text)) return Fail(kindError(at, "a whole number", v));
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return Fail(rangeError(at, v));
  return n;
}

Result<double> parseFloat(const Path& at, const Value& v) {
  double d = 0;
  auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return Fail(rangeError(at, v));
  return d;
}

Result<int64_t> parseIntKey(const Path& at, std::string_view key) {
  std::string_view digits = key;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return Fail(Errorf("json: %skey %q is not a whole number", where(at), key));
  }
  return n;
}

int matchField(std::string_view key, const std::string_view* names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < count; ++i) {
    if (text::EqualFold(names[i], key)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace detail

std::string Quote(std::string_view s, bool escapeHTML) {
  std::string out;
  appendEscaped(out, s, escapeHTML);
  return out;
}

std::string FormatFloat(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  double a = std::fabs(v);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, end);
  if (exponent) {
    // "1e-07" is written "1e-7".
    size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
  }
  return out;
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  if (indent_) {
    out_ += '\n';
    out_.append(2 * counts_.size(), ' ');
  }
}

void Writer::open(char c) {
  beforeValue();
  out_ += c;
  counts_.push_back(0);
}

void Writer::close(char c) {
  int count = counts_.back();
  counts_.pop_back();
  if (indent_ && count > 0) {
    out_ += '\n';
    out_.append(2 * counts_.size(), ' ');
  }
  out_ += c;
}

void Writer::BeginObject() { open('{'); }
void Writer::EndObject() { close('}'); }
void Writer::BeginArray() { open('['); }
void Writer::EndArray() { close(']'); }

void Writer::Key(std::string_view key) {
  beforeValue();
  appendEscaped(out_, key);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
}

void Writer::String(std::string_view s) {
  beforeValue();
  appendEscaped(out_, s);
}

void Writer::Int(int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::Uint(uint64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void Writer::Float(double v) {
  beforeValue();
  out_ += FormatFloat(v);
}

void Writer::Bool(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void Writer::Null() {
  beforeValue();
  out_ += "null";
}

void Writer::WriteValue(const Value& v) {
  switch (v.type) {
    case Value::Type::kNull:
      Null();
      break;
    case Value::Type::kBool:
      Bool(v.boolean);
      break;
    case Value::Type::kNumber:
      beforeValue();
      out_ += v.text;
      break;
    case Value::Type::kString:
      String(v.text);
      break;
    case Value::Type::kArray:
      BeginArray();
      for (const auto& e : v.items) WriteValue(e);
      EndArray();
      break;
    case Value::Type::kObject:
      BeginObject();
      for (const auto& [k, e] : v.members) {
        Key(k);
        WriteValue(e);
      }
      EndObject();
      break;
  }
}

void Writer::RawJSON(std::string_view text) {
  auto parsed = Parse(text);
  if (!parsed) {
    Null();
    return;
  }
  WriteValue(*parsed);
}

}  // namespace glintry::json
