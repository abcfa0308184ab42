// The request scanner's states: a byte at a time, the grammar of RFC 8259.
#include "control/scan.h"

namespace glintry::control {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds upper case onto lower: 'F' (0x46) becomes 'f' (0x66).
bool hexDigit(char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

}  // namespace

Scanner::Step Scanner::beginValue(char c) {
  started_ = true;
  switch (c) {
    case '{':
    case '[':
      // Checked before the push, so the stack never outgrows the limit. With a limit of 2, "[[1]]"
      // passes and the third bracket of "[[[" fails.
      if (static_cast<int>(stack_.size()) >= maxDepth_) {
        tooDeep_ = true;
        return Step::kError;
      }
      stack_.push_back(c);
      state_ = c == '{' ? State::kBeginKeyOrEmpty : State::kBeginValueOrEmpty;
      return Step::kMore;
    case '"':
      key_ = false;
      state_ = State::kString;
      return Step::kMore;
    case 't':
      literal_ = "true";
      break;
    case 'f':
      literal_ = "false";
      break;
    case 'n':
      literal_ = "null";
      break;
    case '-':
      state_ = State::kMinus;
      return Step::kMore;
    case '0':
      state_ = State::kZero;
      return Step::kMore;
    default:
      if (digit(c)) {
        state_ = State::kInt;
        return Step::kMore;
      }
      return Step::kError;
  }
  // The first letter chose the word, so matching resumes at index 1.
  literalAt_ = 1;
  state_ = State::kLiteral;
  return Step::kMore;
}

// A closing bracket is popped before this call, so an empty stack means the outermost value is
// complete.
Scanner::Step Scanner::valueEnded() {
  if (stack_.empty()) return Step::kEnd;
  state_ = State::kAfterValue;
  return Step::kMore;
}

// A number shows its end only by the byte after it, which must then be judged again as what
// follows a value. In "[12]" the ']' arrives in kInt, is fed again in kAfterValue and closes the
// array; at the top level "12 " gives kBefore for the space.
Scanner::Step Scanner::numberEnded(char c) {
  if (stack_.empty()) return Step::kBefore;
  state_ = State::kAfterValue;
  return Feed(c);
}

// Takes one byte and moves state_ on, with stack_ telling which container a finished value returns
// to. Any step but kMore is final: nothing here resets the scanner for a second value.
Scanner::Step Scanner::Feed(char c) {
  switch (state_) {
    case State::kBeginValue:
      if (space(c)) return Step::kMore;
      return beginValue(c);
    case State::kBeginValueOrEmpty:
      if (space(c)) return Step::kMore;
      // Only accepted straight after '['. A comma leads to kBeginValue instead, so "[1,]" fails at
      // the bracket.
      if (c == ']') {
        stack_.pop_back();
        return valueEnded();
      }
      return beginValue(c);
    case State::kBeginKeyOrEmpty:
      if (space(c)) return Step::kMore;
      if (c == '}') {
        stack_.pop_back();
        return valueEnded();
      }
      [[fallthrough]];
    case State::kBeginKey:
      if (space(c)) return Step::kMore;
      if (c != '"') return Step::kError;
      key_ = true;
      state_ = State::kString;
      return Step::kMore;
    case State::kString:
      if (c == '"') {
        // A key's closing quote must be followed by a colon, while a string value's may end the
        // whole scan.
        if (key_) {
          state_ = State::kAfterKey;
          return Step::kMore;
        }
        return valueEnded();
      }
      if (c == '\\') {
        state_ = State::kEscape;
        return Step::kMore;
      }
      // Bytes of any other value pass: invalid UTF-8 is the reader's to mend.
      return static_cast<unsigned char>(c) < 0x20 ? Step::kError : Step::kMore;
    case State::kEscape:
      if (c == 'u') {
        hex_ = 0;
        state_ = State::kUnicode;
        return Step::kMore;
      }
      if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) return Step::kError;
      state_ = State::kString;
      return Step::kMore;
    case State::kUnicode:
      if (!hexDigit(c)) return Step::kError;
      // Just the four digits are checked; whether surrogates pair up is not.
      if (++hex_ == 4) state_ = State::kString;
      return Step::kMore;
    case State::kAfterKey:
      if (space(c)) return Step::kMore;
      if (c != ':') return Step::kError;
      state_ = State::kBeginValue;
      return Step::kMore;
    case State::kAfterValue:
      if (space(c)) return Step::kMore;
      if (c == ',') {
        // The stack can't be empty here: this state is entered only while a container is open.
        state_ = stack_.back() == '{' ? State::kBeginKey : State::kBeginValue;
        return Step::kMore;
      }
      if ((c == '}' && stack_.back() == '{') || (c == ']' && stack_.back() == '[')) {
        stack_.pop_back();
        return valueEnded();
      }
      return Step::kError;
    case State::kMinus:
      if (!digit(c)) return Step::kError;
      state_ = c == '0' ? State::kZero : State::kInt;
      return Step::kMore;
    case State::kInt:
      if (digit(c)) return Step::kMore;
      // Zero shares all but the digit loop, so it takes no further digit: in "[01]" the '1' falls
      // to numberEnded and is refused as something following a value.
      [[fallthrough]];
    case State::kZero:
      if (c == '.') {
        state_ = State::kDot;
        return Step::kMore;
      }
      if (c == 'e' || c == 'E') {
        state_ = State::kExponentMark;
        return Step::kMore;
      }
      return numberEnded(c);
    case State::kDot:
      if (!digit(c)) return Step::kError;
      state_ = State::kFraction;
      return Step::kMore;
    case State::kFraction:
      if (digit(c)) return Step::kMore;
      if (c == 'e' || c == 'E') {
        state_ = State::kExponentMark;
        return Step::kMore;
      }
      return numberEnded(c);
    case State::kExponentMark:
      if (c == '+' || c == '-') {
        state_ = State::kExponentSign;
        return Step::kMore;
      }
      // The sign is optional, but a digit is not. kExponentSign takes no second sign, so "1e+-2"
      // fails.
      [[fallthrough]];
    case State::kExponentSign:
      if (!digit(c)) return Step::kError;
      state_ = State::kExponent;
      return Step::kMore;
    case State::kExponent:
      if (digit(c)) return Step::kMore;
      return numberEnded(c);
    case State::kLiteral:
      if (c != literal_[literalAt_]) return Step::kError;
      // The last letter completes the word without look-ahead: a bare "null" gives kEnd on its
      // second 'l'.
      if (++literalAt_ < literal_.size()) return Step::kMore;
      return valueEnded();
  }
  return Step::kError;
}

// Only a bare number can be complete without Feed having said so, and only in a state where it may
// stop: "12" and "1.5" pass; "-", "1." and "1e" don't, nor does "[12" with its array open.
bool Scanner::EndOfInput() const {
  if (!stack_.empty()) return false;
  switch (state_) {
    case State::kZero:
    case State::kInt:
    case State::kFraction:
    case State::kExponent:
      return true;
    default:
      return false;
  }
}

}  // namespace glintry::control
