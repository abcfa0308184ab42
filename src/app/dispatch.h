// The window's calls: one table from a public method's name to a function that decodes the JSON
// argument array with the records' field tables, calls the service and encodes its answer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"

namespace glintry::app {

class App;

class Dispatcher {
 public:
  // The answer's JSON text, or none for a method without a result.
  using Answer = std::optional<std::string>;
  using Method = std::function<Result<Answer>(const json::Value& args)>;

  void Add(std::string name, Method m);
  // Calls the method with its arguments as a JSON array in declaration order. A failure carries
  // only the message the page shows.
  Result<Answer> Call(std::string_view name, std::string_view args) const;
  // The registered names in ascending order.
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, Method, std::less<>> methods_;
};

// The table of the service's public methods.
Dispatcher Bind(App& app);

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class R>
Result<Dispatcher::Answer> answerOf(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!r) return Fail(Error(r.error().Message()));
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Dispatcher::Answer{};
    } else {
      return Dispatcher::Answer{json::Write(*r)};
    }
  } else {
    return Dispatcher::Answer{json::Write(r)};
  }
}

// Decodes args[I] into the I-th argument of the call.
template <class Tuple, size_t... I>
Status decodeArgs(const json::Value& args, Tuple& out, std::index_sequence<I...>) {
  Status st;
  ((st ? (void)(st = json::ReadValue(args.items[I], std::get<I>(out))) : void()), ...);
  return st;
}

// A table entry for a member function of the service.
template <class C, class R, class... A>
Dispatcher::Method method(C& self, std::string name, R (C::*fn)(A...)) {
  return [&self, name = std::move(name), fn](const json::Value& args) -> Result<Dispatcher::Answer> {
    if (args.type != json::Value::Type::kArray) return Fail(Errorf("%s: want a list of arguments", name));
    if (args.items.size() != sizeof...(A)) {
      return Fail(Errorf("%s takes %d arguments, not %d", name, sizeof...(A), args.items.size()));
    }
    std::tuple<std::decay_t<A>...> values{};
    if (auto st = decodeArgs(args, values, std::index_sequence_for<A...>{}); !st) {
      return Fail(Errorf("%s: %v", name, st.error()));
    }
    if constexpr (std::is_void_v<R>) {
      std::apply([&](auto&... a) { (self.*fn)(a...); }, values);
      return Dispatcher::Answer{};
    } else {
      return answerOf(std::apply([&](auto&... a) { return (self.*fn)(a...); }, values));
    }
  };
}

}  // namespace detail

}  // namespace glintry::app
