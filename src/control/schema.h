// The JSON Schema of a control command's arguments, written from the record's field table: a
// field a tool client may fill is listed with D() instead of json::F(), and carries beside its key
// the description the schema shows.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.h"

namespace glintry::control {

// What a schema says of one field besides its kind. `about` may hold one "{name}", filled when the
// schema is written from the caller's word lists: the names of keys and colours belong to the
// command line's packages, not to this one.
struct Doc {
  std::string_view about{};
  std::span<const std::string_view> words{};  // a closed set of values, written as "enum"
  bool required = false;
};

template <class C, class M>
struct Described : json::Field<C, M> {
  Doc doc;
};

// A field of the table that the schema shows; the JSON reader and writer take it as json::F.
template <class C, class M>
constexpr Described<C, M> D(std::string_view name, M C::*member, Doc doc, unsigned flags = 0) {
  return {{name, member, flags}, doc};
}

// One property of a schema: its key, JSON type and what it says.
struct SchemaField {
  std::string_view name;
  std::string_view type;
  Doc doc;
};

// A word list that fills the "{name}" of a description, joined with ", ".
struct Fill {
  std::string_view name;
  std::vector<std::string_view> words;
};

// An object schema: properties in key order, each with its description, values and type, then
// the required keys in the order given.
std::string Schema(std::vector<SchemaField> fields, std::span<const Fill> fills = {});

namespace detail {

template <class T>
constexpr std::string_view schemaType() {
  if constexpr (json::detail::IsOptional<T>::value) {
    return schemaType<typename T::value_type>();
  } else if constexpr (std::same_as<T, bool>) {
    return "boolean";
  } else if constexpr (std::integral<T>) {
    return "integer";
  } else if constexpr (std::floating_point<T>) {
    return "number";
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else {
    static_assert(sizeof(T) == 0, "no schema type for this field");
  }
}

template <class C, class M>
void collect(std::vector<SchemaField>& out, const Described<C, M>& f) {
  out.push_back({f.name, schemaType<M>(), f.doc});
}

// Fields listed with json::F stay out of the schema.
template <class C, class M>
void collect(std::vector<SchemaField>&, const json::Field<C, M>&) {}

}  // namespace detail

// The schema of a record's described fields.
template <json::Record T>
std::string SchemaOf(std::span<const Fill> fills = {}) {
  std::vector<SchemaField> fields;
  std::apply([&](const auto&... f) { (detail::collect(fields, f), ...); },
             JsonFields(std::type_identity<T>{}));
  return Schema(std::move(fields), fills);
}

}  // namespace glintry::control
