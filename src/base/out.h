// Text output without iostreams: a buffer in front of a file descriptor, or a text that collects
// what is written (for tests, and for texts put together before they are printed).
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace glintry {

namespace detail {
template <class T, class... Kinds>
concept OneOf = (std::same_as<std::remove_cv_t<T>, Kinds> || ...);
// The integers written in decimal; bool and the character types are left out on purpose.
template <class T>
concept DecimalInteger = std::integral<T> &&
    !OneOf<T, bool, char, signed char, unsigned char, wchar_t, char8_t, char16_t, char32_t>;
}  // namespace detail

// Safe to use from several threads. Lock order: an output's lock, then the lock of the output it
// is tied to; ties go one way only.
class Out {
 public:
  // When buffered text reaches the descriptor, besides Flush and a full buffer.
  enum class Buffering {
    kFull,  // only then
    kLine,  // also after a piece that holds a line break, as the C library does for a terminal
    kNone,  // at once, piece by piece
  };

  // Collects what is written; str() reads it.
  Out() = default;
  // Writes to `fd`, which stays open; `name` names it in errors ("write standard output: ...").
  Out(int fd, std::string name, Buffering buffering);
  // Writes out what is left, ignoring a failure.
  ~Out();
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  // `first` is flushed before anything is written here, so that what went there first also
  // reaches the reader first (the results on standard output before an error on standard error).
  void Tie(Out* first);

  Out& operator<<(std::string_view text);
  Out& operator<<(const char* text) { return *this << std::string_view(text); }
  Out& operator<<(const std::string& text) { return *this << std::string_view(text); }
  Out& operator<<(char c) { return *this << std::string_view(&c, 1); }
  template <detail::DecimalInteger T>
  Out& operator<<(T n) {
    char digits[48];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return *this << std::string_view(digits, static_cast<size_t>(end - digits));
  }
  // A truth value has no one spelling; say it with words.
  Out& operator<<(bool) = delete;
  // Manipulators: Flush and Endl.
  Out& operator<<(Out& (*manipulator)(Out&)) { return manipulator(*this); }

  // Whether every write so far went through. Buffered text that was not written out yet has not
  // failed: Flush tells for sure.
  explicit operator bool() const;

  // Writes out what is buffered. Fails with the first write failure, after which everything
  // written is dropped, as nobody reads it any more.
  Status Flush();

  // What a collecting output holds.
  const std::string& str() const { return text_; }
  // Empties a collecting output.
  void Clear();

 private:
  void flushLocked();
  void writeLocked(std::string_view text);

  int fd_ = -1;
  std::string name_;
  Buffering buffering_ = Buffering::kFull;
  Out* tie_ = nullptr;
  mutable std::mutex mu_;
  std::string text_;  // the buffer, or all that was collected
  std::optional<Error> failed_;
};

// Writes out what `out` buffers: `out << text << Flush`.
Out& Flush(Out& out);
// A line break, then Flush: for lines a reader waits for as they come.
Out& Endl(Out& out);

}  // namespace glintry
