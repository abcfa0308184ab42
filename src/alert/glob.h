// Path-style wildcard patterns, as alert rules use them for branch names.
#pragma once

#include <string_view>

#include "base/error.h"

namespace glintry::alert {

// The error of a malformed pattern: an unclosed or empty class, a class item that starts with "-"
// or "]", an invalid UTF-8 byte inside a class, or a trailing backslash.
const Error& ErrBadPattern();

// Whether `pattern` matches the whole of `name`. "*" matches any run of characters other than "/",
// "?" any one character other than "/", "[...]" one character of the class (ranges with "-", a
// leading "^" negates; a class may match "/"), and "\" makes the next character literal. Text is
// read as UTF-8, an invalid byte counting as one character. A malformed pattern fails with
// ErrBadPattern whatever the name.
Result<bool> Glob(std::string_view pattern, std::string_view name);

}  // namespace glintry::alert
