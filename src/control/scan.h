// Finds where one JSON value ends in a stream read a piece at a time, so the server reads exactly
// the request and no further, and refuses malformed or too deeply nested text as soon as it shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace glintry::control {

class Scanner {
 public:
  enum class Step {
    kMore,    // the byte belongs to the value, which goes on
    kEnd,     // the byte ended the value
    kBefore,  // the value ended before the byte, which is not part of it
    kError,   // the byte can't stand here, or nesting went past the limit
  };

  explicit Scanner(int maxDepth) : maxDepth_(maxDepth) {}

  Step Feed(char c);
  // The stream ended: whether the value is complete (a number standing alone needs no end mark).
  bool EndOfInput() const;
  // Whether only white space has been seen so far.
  bool Empty() const { return state_ == State::kBeginValue && stack_.empty() && !started_; }
  bool TooDeep() const { return tooDeep_; }

 private:
  enum class State {
    kBeginValue,
    kBeginValueOrEmpty,  // just after '['
    kBeginKeyOrEmpty,    // just after '{'
    kBeginKey,           // after ',' in an object
    kString,
    kEscape,
    kUnicode,
    kAfterKey,
    kAfterValue,
    kMinus,
    kZero,
    kInt,
    kDot,
    kFraction,
    kExponentMark,
    kExponentSign,
    kExponent,
    kLiteral,
  };

  Step beginValue(char c);
  // A value just ended: done at the top level, else what a container expects next.
  Step valueEnded();
  Step numberEnded(char c);

  int maxDepth_;
  State state_ = State::kBeginValue;
  std::vector<char> stack_;  // '{' or '[' for each open container
  bool key_ = false;         // the string being read is an object key
  int hex_ = 0;              // hexadecimal digits of a \u escape seen so far
  std::string_view literal_;
  size_t literalAt_ = 0;
  bool started_ = false;
  bool tooDeep_ = false;
};

}  // namespace glintry::control
