// Errors as values: a message written as the system prints it, an optional wrapped cause,
// and an identity for sentinel errors that callers compare against.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace glintry {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A new error that prints `message` and wraps `cause` (what Is and Unwrap see).
  static Error Wrap(std::string message, Error cause) {
    Error e(std::move(message));
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // An error with an identity of its own: copies of it, and errors wrapping a copy, are Is() it.
  static Error Sentinel(std::string message) {
    Error e(std::move(message));
    e.id_ = std::make_shared<const char>(0);
    return e;
  }

  // An error that carries a number, such as a child process's exit status.
  static Error WithCode(std::string message, int code) {
    Error e = Sentinel(std::move(message));
    e.code_ = code;
    return e;
  }

  const std::string& Message() const { return message_; }
  // The number of the first error in the chain that carries one.
  std::optional<int> Code() const {
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (e->code_) return e->code_;
    }
    return std::nullopt;
  }
  const Error* Unwrap() const { return cause_.get(); }

  // Whether this error or any error it wraps is the sentinel `target`.
  bool Is(const Error& target) const {
    if (!target.id_) return false;
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (e->id_ == target.id_) return true;
    }
    return false;
  }

  // Errors compare by message, the way a reader of the log would.
  friend bool operator==(const Error& a, const Error& b) { return a.message_ == b.message_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const char> id_;
  std::optional<int> code_;
};

// A value or the error that stopped it. Marked [[nodiscard]] so a dropped failure is a
// compile-time warning (an error under -Werror): every caller either handles it or says so.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result(const Base& e) : Base(e) {}  // NOLINT: the standard library's own results convert
  Result(Base&& e) : Base(std::move(e)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A stream that ended where a whole record could begin ("EOF"), and one that ended inside a
// record ("unexpected EOF"). Compare with Is, never by the text.
inline const Error& ErrEOF() {
  static const Error e = Error::Sentinel("EOF");
  return e;
}
inline const Error& ErrUnexpectedEOF() {
  static const Error e = Error::Sentinel("unexpected EOF");
  return e;
}

}  // namespace glintry

// Propagates the error of an expected; yields its value otherwise (GNU statement expression).
#define TRY(expr)                                                             \
  ({                                                                          \
    auto&& try_result_ = (expr);                                              \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })

// For expected<void, Error>: propagates the error, yields nothing.
#define TRY_VOID(expr)                                                        \
  do {                                                                        \
    auto&& try_result_ = (expr);                                              \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
  } while (0)
