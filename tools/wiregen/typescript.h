// TypeScript declarations of the records that cross the page bridge, read from their JSON field
// tables: what json::Encode writes for a type is what the declaration says the page receives.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::wiregen {

// A closed word set: an enum written as one of a few texts lists them through
// JsonWords(std::type_identity<E>), beside the JsonWrite that writes them.
template <class T>
concept Worded = requires {
  {JsonWords(std::type_identity<T>{})};
};

// The qualified C++ name of T as the compiler spells it, e.g. "glintry::engine::Step".
template <class T>
constexpr std::string_view CppName() {
  std::string_view p = __PRETTY_FUNCTION__;
  auto from = p.find("T = ") + 4;
  auto to = p.find_first_of(";]", from);
  return p.substr(from, to - from);
}

// Collects the declarations of every record and word set reached from the types asked for.
// Expressions name a record by a mark around its C++ name until Text() knows every record and
// can give each one a TypeScript name that no other takes.
class Types {
 public:
  // The TypeScript type of what json::Encode writes for T.
  template <class T>
  std::string Of() {
    using json::detail::IsDuration;
    using json::detail::IsMap;
    using json::detail::IsOptional;
    using json::detail::IsVector;
    if constexpr (Worded<T>) {
      return named<T>([] {
        std::string u;
        for (std::string_view w : JsonWords(std::type_identity<T>{})) {
          if (!u.empty()) u += " | ";
          u += json::Quote(w, false);
        }
        return "type %s = " + u + ";\n";
      });
    } else if constexpr (requires { typename T::JsonAs; }) {
      // A type with its own JSON form names a type written the same way.
      return Of<typename T::JsonAs>();
    } else if constexpr (json::detail::Custom<T>) {
      static_assert(sizeof(T) == 0, "a type with its own JSON form needs JsonWords or JsonAs");
      return {};
    } else if constexpr (std::same_as<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<T> || IsDuration<T>::value) {
      return "number";
    } else if constexpr (std::same_as<T, std::string>) {
      return "string";
    } else if constexpr (std::same_as<T, json::Raw> || std::same_as<T, json::Value>) {
      return "unknown";
    } else if constexpr (IsOptional<T>::value) {
      return Of<typename T::value_type>() + " | null";
    } else if constexpr (IsVector<T>::value) {
      return list(Of<typename T::value_type>());
    } else if constexpr (IsMap<T>::value) {
      return "Record<string, " + Of<typename T::mapped_type>() + ">";
    } else if constexpr (json::Record<T>) {
      return named<T>([this] {
        // An object type rather than an interface: like the JSON it stands for, it may be read as a
        // table of its keys (Record<string, unknown>).
        std::string body = "type %s = {\n";
        std::apply([&](const auto&... f) { (field(body, f), ...); }, JsonFields(std::type_identity<T>{}));
        return body + "};\n";
      });
    } else {
      static_assert(sizeof(T) == 0, "no JSON form for this type");
      return {};
    }
  }

  // The TypeScript name a C++ record or word set gets in the declarations.
  std::string NameOf(std::string_view cpp) const;
  // Replaces the marks in `text` by the names of their records.
  std::string Resolve(std::string_view text) const;
  // Every declaration, exported, ordered by name.
  std::string Declarations() const;

 private:
  // The declaration template of a record, "%s" standing for its name.
  template <class T, class Make>
  std::string named(Make make) {
    std::string cpp(CppName<T>());
    if (!decls_.contains(cpp)) {
      decls_[cpp] = {};  // first, so a record that holds itself ends
      decls_[cpp] = make();
    }
    return "\x01" + cpp + "\x02";
  }

  template <class F>
  void field(std::string& body, const F& f) {
    using M = std::remove_cvref_t<decltype(std::declval<typename memberOf<decltype(f.member)>::Class>().*
                                           (f.member))>;
    std::string type;
    bool omitted = (f.flags & json::kOmitEmpty) != 0;
    if constexpr (json::detail::IsOptional<M>::value) {
      // An omitted optional is left out rather than written as null.
      type = omitted ? Of<typename M::value_type>() : Of<M>();
    } else {
      type = Of<M>();
    }
    body += "  " + key(f.name) + (omitted ? "?: " : ": ") + type + ";\n";
  }

  template <class P>
  struct memberOf;
  template <class C, class M>
  struct memberOf<M C::*> {
    using Class = C;
  };

  static std::string key(std::string_view name);
  static std::string list(const std::string& element);

  std::map<std::string, std::string> decls_;  // by C++ name
};

}  // namespace glintry::wiregen
