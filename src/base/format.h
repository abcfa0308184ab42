// Messages formatted with the verbs the system's texts are written in:
//   %s %d %q %v %g %f %e %x %X %c %t %w %%, with flags (- + # 0 blank), width and precision.
// %q quotes a text with backslash escapes (a Rune in single quotes); %v prints a value in its
// plain form: lists as "[a b c]", durations as "1m5s", a missing error as "<nil>".
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace glintry {

// One Unicode code point, printed by %q in single quotes and by %c as the character.
struct Rune {
  char32_t value;
};

// A length of time, printed by %v as hours, minutes and seconds ("1h2m0.5s", "1.5ms", "0s").
using Duration = std::chrono::nanoseconds;

namespace detail {
template <class T>
concept HasString = requires(const T& t) {
  { t.String() } -> std::convertible_to<std::string>;
};
template <class T>
concept Listable = std::ranges::input_range<T> && !std::convertible_to<T, std::string_view>;
}  // namespace detail

// One value handed to Sprintf. Built implicitly from the supported kinds.
class FmtArg {
 public:
  enum class Kind { kNil, kString, kInt, kUint, kFloat, kBool, kRune, kDuration, kError, kList };

  FmtArg(std::nullptr_t) : kind_(Kind::kNil) {}
  FmtArg(std::string_view s) : kind_(Kind::kString), text_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::kString), text_(s) {}
  FmtArg(const char* s) : kind_(Kind::kString), text_(s) {}
  FmtArg(bool b) : kind_(Kind::kBool), int_(b) {}
  FmtArg(Rune r) : kind_(Kind::kRune), int_(r.value) {}
  FmtArg(char c) : kind_(Kind::kString), text_(1, c) {}
  template <std::signed_integral T>
  FmtArg(T v) : kind_(Kind::kInt), int_(v) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char32_t>) FmtArg(T v) : kind_(Kind::kUint), uint_(v) {}
  template <std::floating_point T>
  FmtArg(T v) : kind_(Kind::kFloat), float_(static_cast<double>(v)) {}
  template <class Rep, class Period>
  FmtArg(std::chrono::duration<Rep, Period> d)
      : kind_(Kind::kDuration), int_(std::chrono::duration_cast<Duration>(d).count()) {}
  FmtArg(const Error& e) : kind_(Kind::kError), text_(e.Message()), error_(e) {}
  // A pointer to an error prints "<nil>" when null (the value of a function that returned no error).
  FmtArg(const Error* e) : kind_(e ? Kind::kError : Kind::kNil) {
    if (e) {
      text_ = e->Message();
      error_ = *e;
    }
  }
  template <class T>
  FmtArg(const std::optional<T>& v) : FmtArg(v ? FmtArg(*v) : FmtArg(nullptr)) {}
  // A value with a String() method prints through it.
  template <detail::HasString T>
  requires(!std::convertible_to<T, std::string_view>) FmtArg(const T& v)
      : kind_(Kind::kString), text_(v.String()) {}
  template <detail::Listable T>
  requires(!detail::HasString<T>) FmtArg(const T& list) : kind_(Kind::kList) {
    for (const auto& e : list) list_.emplace_back(e);
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t int_value() const { return int_; }
  uint64_t uint_value() const { return uint_; }
  double float_value() const { return float_; }
  const std::vector<FmtArg>& list() const { return list_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  Kind kind_;
  std::string text_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double float_ = 0;
  std::vector<FmtArg> list_;
  std::optional<Error> error_;
};

// Formats `format` with `args`. Never fails: a verb that doesn't fit its value, a missing or
// surplus value, prints a marker such as "%!d(string=x)" or "%!v(MISSING)".
std::string Vsprintf(std::string_view format, std::span<const FmtArg> args);

template <class... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return Vsprintf(format, {});
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return Vsprintf(format, list);
  }
}

// An error whose message is Sprintf(format, args...); the value printed by the first %w, when it
// is an Error, becomes the wrapped cause.
Error Verrorf(std::string_view format, std::span<const FmtArg> args);

template <class... Args>
Error Errorf(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return Verrorf(format, {});
  } else {
    const FmtArg list[] = {FmtArg(args)...};
    return Verrorf(format, list);
  }
}

// The text of a duration as %v prints it ("1m5s").
std::string DurationString(Duration d);
// A text in double quotes with backslash escapes, as %q prints it.
std::string Quote(std::string_view s);
// A code point in single quotes, as %q prints a Rune.
std::string QuoteRune(char32_t r);
// A real in its shortest form as %v and %g print it ("1e+06", "0.1", "12000").
std::string FormatFloatG(double v);

}  // namespace glintry
