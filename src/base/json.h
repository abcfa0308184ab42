// JSON for every record of the system, driven by one field table per record.
//
// A record lists its fields once, found by argument-dependent lookup:
//
//   struct Animation { std::string ID; std::string Name; ... };
//   constexpr auto JsonFields(std::type_identity<Animation>) {
//     return std::tuple{json::F("id", &Animation::ID), json::F("from", &Animation::From, json::kOmitEmpty)};
//   }
//
// Reading fills a record that already holds defaults: keys match without regard to case (an exact
// match wins), unknown keys are ignored, null leaves a text, number, boolean or record unchanged and
// empties a list or table (an optional becomes empty), a value of the wrong kind anywhere fails the
// whole read, fractions are refused in whole-number fields. A list or table read replaces the old one
// whole; its elements start from T{}, so records keep zero values in their member initialisers and
// take their defaults from a function.
//
// Writing puts fields in table order, table keys in ascending text order, reals in their shortest
// exact form, escapes <, > and &, and optionally indents by two spaces. std::optional<std::vector<T>>
// (and of a map) is a list that can be missing: written as null when missing, [] when set empty.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace glintry::json {

struct Member;

// A parsed JSON value: object keys keep their order, numbers keep the text they were written as.
struct Value {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::string text;  // a string's content, or a number as written
  std::vector<Value> items;
  std::vector<Member> members;

  bool IsNull() const { return type == Type::kNull; }
  // The member named exactly `key`, or nullptr.
  const Value* Find(std::string_view key) const;
};

// One key and value of an object (a plain struct: a pair over the still-incomplete Value does not
// compile everywhere).
struct Member {
  std::string key;
  Value value;
};

// The deepest nesting of arrays and objects a reader accepts.
inline constexpr int kMaxDepth = 1000;

// What Parse does with text it can read only by changing it, invalid UTF-8 and unpaired surrogate
// escapes: reads it as U+FFFD, or refuses the document (a file that is to be written back without
// changing what its owner wrote).
enum class Unreadable { kReplace, kRefuse };
// Reads one JSON value with nothing but white space after it. Numbers are only checked for their
// form, so one out of range fails only the field that reads it.
Result<Value> Parse(std::string_view text, Unreadable unreadable = Unreadable::kReplace);
// Reads the JSON value at the start of `text` as Parse does and sets `end` just past it; what
// follows is left to the caller.
Result<Value> ParsePrefix(std::string_view text, size_t& end, Unreadable unreadable = Unreadable::kReplace);
// Parse that also gives, for a top-level object, the text each member's value was written as, byte
// for byte and in member order (one a member of the value); for anything else the list is empty.
// What must go back exactly as a peer wrote it, such as a request's id, is taken from there.
Result<Value> Parse(std::string_view text, std::vector<std::string_view>& memberTexts);
// Reads a JSON array as Parse does, one element at a time: `each` gets every element in order, and
// its tree is dropped before the next is read, so a long table never stands in memory whole. The
// first error, the reader's or `each`'s, ends the reading. False, with nothing handed on, when the
// text is a valid document other than an array.
Result<bool> ParseItems(std::string_view text, const std::function<Status(const Value&)>& each);

// JSON copied as it is; when written it is re-spaced to fit the surrounding output.
struct Raw {
  std::string text;
  friend bool operator==(const Raw&, const Raw&) = default;
};

// Streams JSON text. Containers that stay empty are written "{}" and "[]".
class Writer {
 public:
  explicit Writer(bool indent = false) : indent_(indent) {}
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view s);
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Float(double v);
  void Bool(bool v);
  void Null();
  void WriteValue(const Value& v);
  // A JSON text; written as null when it is not valid JSON.
  void RawJSON(std::string_view text);
  std::string Take() { return std::move(out_); }

 private:
  void beforeValue();
  void open(char c);
  void close(char c);
  bool indent_;
  std::string out_;
  std::vector<int> counts_;  // values written so far in each open container
  bool afterKey_ = false;
};

// A JSON string literal as the writer writes one; with `escapeHTML` false, '<', '>' and '&' stay as
// they are.
std::string Quote(std::string_view s, bool escapeHTML = true);

// The JSON text of a real: shortest exact form, exponent below 1e-6 and
// from 1e21 ("1e+21", "1e-7").
std::string FormatFloat(double v);

enum FieldFlags : unsigned { kOmitEmpty = 1 };

template <class C, class M>
struct Field {
  std::string_view name;
  M C::*member;
  unsigned flags = 0;
};

template <class C, class M>
constexpr Field<C, M> F(std::string_view name, M C::*member, unsigned flags = 0) {
  return {name, member, flags};
}

template <class T>
concept Record = requires {
  JsonFields(std::type_identity<T>{});
};

// Where a reading error happened, e.g. "equaliser.fps" or "rules[2].keys".
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  int64_t index = -1;
  std::string String() const;
};

namespace detail {

Error kindError(const Path& at, std::string_view want, const Value& got);
Error rangeError(const Path& at, const Value& got);
Result<int64_t> parseInt(const Path& at, const Value& v);
Result<uint64_t> parseUint(const Path& at, const Value& v);
Result<double> parseFloat(const Path& at, const Value& v);
Result<int64_t> parseIntKey(const Path& at, std::string_view key);
// The index of the field matching `key`: exact first, then case-insensitively; -1 when none.
int matchField(std::string_view key, const std::string_view* names, size_t count);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
concept Custom = requires(Writer& w, const T& v, const Value& in, T& out, const Path& at) {
  {JsonWrite(w, v)};
  { JsonRead(in, out, at) } -> std::same_as<Status>;
};

}  // namespace detail

template <class T>
void Encode(Writer& w, const T& v);
template <class T>
Status Decode(const Value& in, T& out, const Path& at);

// Whether omitempty drops this value.
template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (detail::IsDuration<T>::value) {
    return v.count() == 0;
  } else if constexpr (std::same_as<T, std::string>) {
    return v.empty();
  } else if constexpr (std::same_as<T, Raw>) {
    return v.text.empty();
  } else if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value) {
    return v.empty();
  } else if constexpr (detail::IsOptional<T>::value) {
    using Inner = typename T::value_type;
    if constexpr (detail::IsVector<Inner>::value || detail::IsMap<Inner>::value) {
      return !v || v->empty();
    } else {
      return !v.has_value();
    }
  } else {
    return false;  // records are never left out
  }
}

template <class T>
void Encode(Writer& w, const T& v) {
  if constexpr (detail::Custom<T>) {
    JsonWrite(w, v);
  } else if constexpr (std::same_as<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::signed_integral<T>) {
    w.Int(v);
  } else if constexpr (detail::IsDuration<T>::value) {
    // A duration is written as a whole number of its own unit, which the key names ("idleMs").
    w.Int(v.count());
  } else if constexpr (std::unsigned_integral<T>) {
    w.Uint(v);
  } else if constexpr (std::floating_point<T>) {
    w.Float(static_cast<double>(v));
  } else if constexpr (std::same_as<T, std::string>) {
    w.String(v);
  } else if constexpr (std::same_as<T, Raw>) {
    w.RawJSON(v.text);
  } else if constexpr (std::same_as<T, Value>) {
    w.WriteValue(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v) {
      Encode(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (detail::IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : v) Encode(w, e);
    w.EndArray();
  } else if constexpr (detail::IsMap<T>::value) {
    using K = typename T::key_type;
    static_assert(std::same_as<K, std::string> || std::integral<K>, "table keys are texts or integers");
    std::vector<std::pair<std::string, const typename T::mapped_type*>> entries;
    entries.reserve(v.size());
    for (const auto& [k, e] : v) {
      if constexpr (std::same_as<K, std::string>) {
        entries.emplace_back(k, &e);
      } else {
        entries.emplace_back(std::to_string(k), &e);
      }
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    w.BeginObject();
    for (const auto& [k, e] : entries) {
      w.Key(k);
      Encode(w, *e);
    }
    w.EndObject();
  } else if constexpr (Record<T>) {
    w.BeginObject();
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                const auto& member = v.*(field.member);
                if ((field.flags & kOmitEmpty) && IsEmpty(member)) return;
                w.Key(field.name);
                Encode(w, member);
              }(),
              ...);
        },
        JsonFields(std::type_identity<T>{}));
    w.EndObject();
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type");
  }
}

template <class T>
Status Decode(const Value& in, T& out, const Path& at) {
  using Type = Value::Type;
  if constexpr (detail::Custom<T>) {
    return JsonRead(in, out, at);
  } else if constexpr (std::same_as<T, Value>) {
    out = in;
    return {};
  } else if constexpr (std::same_as<T, Raw>) {
    Writer w;
    w.WriteValue(in);
    out.text = w.Take();
    return {};
  } else if constexpr (detail::IsOptional<T>::value) {
    if (in.IsNull()) {
      out.reset();
      return {};
    }
    if (!out) out.emplace();
    return Decode(in, *out, at);
  } else {
    if (in.IsNull()) {
      if constexpr (detail::IsVector<T>::value || detail::IsMap<T>::value) out.clear();
      return {};
    }
    if constexpr (std::same_as<T, bool>) {
      if (in.type != Type::kBool) return Fail(detail::kindError(at, "true or false", in));
      out = in.boolean;
    } else if constexpr (std::signed_integral<T>) {
      if (in.type != Type::kNumber) return Fail(detail::kindError(at, "a whole number", in));
      int64_t n = TRY(detail::parseInt(at, in));
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
        return Fail(detail::rangeError(at, in));
      }
      out = static_cast<T>(n);
    } else if constexpr (detail::IsDuration<T>::value) {
      typename T::rep n{};
      TRY(Decode(in, n, at));
      out = T(n);
    } else if constexpr (std::unsigned_integral<T>) {
      if (in.type != Type::kNumber) return Fail(detail::kindError(at, "a whole number", in));
      uint64_t n = TRY(detail::parseUint(at, in));
      if (n > std::numeric_limits<T>::max()) return Fail(detail::rangeError(at, in));
      out = static_cast<T>(n);
    } else if constexpr (std::floating_point<T>) {
      if (in.type != Type::kNumber) return Fail(detail::kindError(at, "a number", in));
      out = static_cast<T>(TRY(detail::parseFloat(at, in)));
    } else if constexpr (std::same_as<T, std::string>) {
      if (in.type != Type::kString) return Fail(detail::kindError(at, "text", in));
      out = in.text;
    } else if constexpr (detail::IsVector<T>::value) {
      if (in.type != Type::kArray) return Fail(detail::kindError(at, "a list", in));
      T fresh;
      fresh.reserve(in.items.size());
      for (size_t i = 0; i < in.items.size(); ++i) {
        Path here{&at, {}, static_cast<int64_t>(i)};
        typename T::value_type e{};
        TRY(Decode(in.items[i], e, here));
        fresh.push_back(std::move(e));
      }
      out = std::move(fresh);
    } else if constexpr (detail::IsMap<T>::value) {
      using K = typename T::key_type;
      if (in.type != Type::kObject) return Fail(detail::kindError(at, "an object", in));
      T fresh;
      for (const auto& [key, value] : in.members) {
        Path here{&at, key, -1};
        typename T::mapped_type e{};
        TRY(Decode(value, e, here));
        if constexpr (std::same_as<K, std::string>) {
          fresh.insert_or_assign(key, std::move(e));
        } else {
          int64_t k = TRY(detail::parseIntKey(here, key));
          if (!std::in_range<K>(k)) {
            return Fail(detail::rangeError(here, Value{Type::kString, false, key, {}, {}}));
          }
          fresh.insert_or_assign(static_cast<K>(k), std::move(e));
        }
      }
      out = std::move(fresh);
    } else if constexpr (Record<T>) {
      if (in.type != Type::kObject) return Fail(detail::kindError(at, "an object", in));
      static constexpr auto fields = JsonFields(std::type_identity<T>{});
      static constexpr auto names = std::apply(
          [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, fields);
      for (const auto& [key, value] : in.members) {
        int index = detail::matchField(key, names.data(), names.size());
        if (index < 0) continue;
        Path here{&at, names[index], -1};
        Status st;
        int i = 0;
        std::apply(
            [&](const auto&... f) {
              ((i++ == index ? (void)(st = Decode(value, out.*(f.member), here)) : void()), ...);
            },
            fields);
        if (!st) return st;
      }
    } else {
      static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
    return {};
  }
}

// The JSON text of a value; `indent` puts one key or element a line, two spaces a level.
template <class T>
std::string Write(const T& v, bool indent = false) {
  Writer w(indent);
  Encode(w, v);
  return w.Take();
}

// Reads `text` over what `out` holds. On failure `out` may be partly changed: read into a copy
// when the old value must survive.
template <class T>
Status Read(std::string_view text, T& out) {
  Value v = TRY(Parse(text));
  return Decode(v, out, Path{});
}

template <class T>
Status ReadValue(const Value& v, T& out) {
  return Decode(v, out, Path{});
}

}  // namespace glintry::json
