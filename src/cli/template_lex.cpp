// Reading a template's text: its actions as items, and Go's unquoting of literals.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/unicode.h"
#include "cli/template_node.h"

namespace glintry::cli::tmpl {
namespace {

using T = Tok;

// Cuts a template's text into items and turns quoted literals into their contents. Lexer::Run goes
// back and forth between plain text, which it emits itself, and action, which emits the items
// between two delimiters and returns where the text goes on. Trim markers are settled here, so the
// parser sees text that is already shortened. White space inside an action stays as an item,
// because the parser needs it to part operands. Lex ends its items with kEOF, which the parser
// relies on to stop. Literals keep their quotes until the parser calls Unquote.
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The end of a run of letters, digits and underscores (any script's) from `p`.
size_t alnumEnd(std::string_view s, size_t p) {
  // Returns `p` itself when no such character stands there, which is how action tests for an
  // identifier.
  while (p < s.size()) {
    size_t size = 0;
    char32_t r = text::DecodeRune(s, p, size);
    if (r != '_' && !text::IsLetter(r) && !text::IsDigit(r)) break;
    p += size;
  }
  return p;
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";

class Lexer {
 public:
  Lexer(std::string_view name, std::string_view src) : name_(name), src_(src) {}

  Result<std::vector<Item>> Run() {
    size_t pos = 0;
    // An action may return src_.size(); that last round finds no delimiter and no text, and leaves
    // the loop.
    while (pos <= src_.size()) {
      size_t open = src_.find(kLeftDelim, pos);
      if (open == std::string_view::npos) {
        if (pos < src_.size()) emit(T::kText, pos, std::string(src_.substr(pos)));
        break;
      }
      std::string_view text = src_.substr(pos, open - pos);
      size_t after = open + kLeftDelim.size();
      // The dash trims only when white space follows it: "{{- 3}}" trims and holds 3, while
      // "{{-3}}" holds the number -3.
      bool trimLeft = after + 1 < src_.size() + 1 && src_.substr(after).size() >= 2 && src_[after] == '-' &&
                      isSpace(src_[after + 1]);
      if (trimLeft) {
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
        after += 2;
      }
      // Text that was empty or was trimmed away makes no item, so two actions can follow each
      // other directly.
      if (!text.empty()) emit(T::kText, pos, std::string(text));
      pos = TRY(action(open, after));
    }
    emit(T::kEOF, src_.size(), "");
    return std::move(items_);
  }

 private:
  int lineAt(size_t pos) const {
    // Lines count from 1, and a newline belongs to the line it ends. The scan begins at the start
    // of the source for each item.
    int line = 1;
    for (size_t i = 0; i < pos && i < src_.size(); ++i) line += src_[i] == '\n';
    return line;
  }
  void emit(T type, size_t pos, std::string text) {
    items_.push_back({type, pos, std::move(text), lineAt(pos)});
  }
  Error fail(size_t pos, std::string_view message) const {
    return Error(Sprintf("template: %s:%d: %s", name_, lineAt(pos), message));
  }

  // Whether a right delimiter, with or without its trim marker, starts at `p`; its length.
  size_t rightDelim(size_t p, bool& trim) const {
    // The trimming form is exactly four bytes: one white space, the dash and the delimiter. In ".x
    // -}}" it starts at the second blank, not at the first. A length of 0 means no delimiter.
    std::string_view rest = src_.substr(p);
    if (rest.size() >= 4 && isSpace(rest[0]) && rest[1] == '-' && rest.substr(2).starts_with(kRightDelim)) {
      trim = true;
      return 4;
    }
    trim = false;
    return rest.starts_with(kRightDelim) ? 2 : 0;
  }

  // Skips the white space after a right delimiter that trims.
  size_t afterRight(size_t p, bool trim) const {
    if (trim) {
      while (p < src_.size() && isSpace(src_[p])) ++p;
    }
    return p;
  }

  // Lexes one action from `p` (after the left delimiter); returns where the text goes on.
  Result<size_t> action(size_t open, size_t p) {
    if (src_.substr(p).starts_with("/*")) {
      size_t end = src_.find("*/", p + 2);
      if (end == std::string_view::npos) return Fail(fail(open, "unclosed comment"));
      bool trim = false;
      // Nothing may stand between the end of the comment and the right delimiter except a trim
      // marker's own blank and dash.
      size_t len = rightDelim(end + 2, trim);
      if (len == 0) return Fail(fail(open, "comment ends before closing delimiter"));
      return afterRight(end + 2 + len, trim);
    }
    emit(T::kLeft, open, "{{");
    int parens = 0;
    for (;;) {
      if (p >= src_.size()) return Fail(fail(open, "unclosed action"));
      bool trim = false;
      // Tested before anything else in each round, so the blank of " -}}" is not taken for a
      // separator. Strings are read whole further down, so a "}}" inside one is not seen here.
      if (size_t len = rightDelim(p, trim); len > 0) {
        if (parens > 0) return Fail(fail(p, "unclosed left paren"));
        emit(T::kRight, p, "}}");
        return afterRight(p + len, trim);
      }
      char c = src_[p];
      size_t start = p;
      if (isSpace(c)) {
        while (p < src_.size() && isSpace(src_[p])) {
          bool t = false;
          // Stops at the blank that opens a trim marker, so that the next round can see the marker
          // in full.
          if (rightDelim(p, t) > 0 && t) break;
          ++p;
        }
        if (p == start) ++p;  // a lone space before "-}}" is the marker's own
        // A run of white space becomes one item with one blank as its text. back() is valid
        // because kLeft was emitted above.
        if (items_.back().type != T::kSpace) emit(T::kSpace, start, " ");
        continue;
      }
      if (c == '|') {
        emit(T::kPipe, p++, "|");
      } else if (c == '(') {
        ++parens;
        emit(T::kOpen, p++, "(");
      } else if (c == ')') {
        if (--parens < 0) return Fail(fail(p, Sprintf("unexpected right paren %s", QuoteRune(')'))));
        emit(T::kClose, p++, ")");
      } else if (c == ',') {
        emit(T::kComma, p++, ",");
      } else if (c == ':') {
        if (p + 1 >= src_.size() || src_[p + 1] != '=') return Fail(fail(p, "expected :="));
        emit(T::kDeclare, p, ":=");
        p += 2;
      } else if (c == '=') {
        emit(T::kAssign, p++, "=");
      } else if (c == '"') {
        ++p;
        while (p < src_.size() && src_[p] != '"') {
          if (src_[p] == '\n') return Fail(fail(start, "unterminated quoted string"));
          // The character after a backslash is skipped, so \" does not end the string. A backslash
          // at the very end moves p past the source, which the check after the loop catches.
          if (src_[p] == '\\') ++p;
          ++p;
        }
        if (p >= src_.size()) return Fail(fail(start, "unterminated quoted string"));
        emit(T::kString, start, std::string(src_.substr(start, ++p - start)));
      } else if (c == '`') {
        // A raw string has no escapes and may run over several lines.
        size_t end = src_.find('`', p + 1);
        if (end == std::string_view::npos) return Fail(fail(start, "unterminated raw quoted string"));
        p = end + 1;
        emit(T::kString, start, std::string(src_.substr(start, p - start)));
      } else if (c == '\'') {
        ++p;
        while (p < src_.size() && src_[p] != '\'') {
          if (src_[p] == '\n') return Fail(fail(start, "unterminated character constant"));
          if (src_[p] == '\\') ++p;
          ++p;
        }
        if (p >= src_.size()) return Fail(fail(start, "unterminated character constant"));
        emit(T::kChar, start, std::string(src_.substr(start, ++p - start)));
      } else if (c == '.' &&
                 !(p + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[p + 1])))) {
        p = alnumEnd(src_, p + 1);
        emit(p - start == 1 ? T::kDot : T::kField, start, std::string(src_.substr(start, p - start)));
      } else if (c == '$') {
        // A "$" with no name after it is an item too; it stands for the data the run began with.
        p = alnumEnd(src_, p + 1);
        emit(T::kVariable, start, std::string(src_.substr(start, p - start)));
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                 ((c == '+' || c == '-') && p + 1 < src_.size() &&
                  (std::isdigit(static_cast<unsigned char>(src_[p + 1])) || src_[p + 1] == '.'))) {
        p = number(p);
        // A letter or digit straight after a number is an error, and the message includes it: "3x"
        // is reported whole.
        if (p < src_.size() && isAlnum(src_[p])) {
          ++p;
          return Fail(fail(start, Sprintf("bad number syntax: %q", src_.substr(start, p - start))));
        }
        emit(T::kNumber, start, std::string(src_.substr(start, p - start)));
      } else if (alnumEnd(src_, p) > p) {
        p = alnumEnd(src_, p);
        emit(T::kIdent, start, std::string(src_.substr(start, p - start)));
      } else {
        size_t size = 0;
        char32_t r = text::DecodeRune(src_, p, size);
        return Fail(fail(p, Sprintf("unrecognized character in action: %s",
                                    Sprintf("U+%04X %s", static_cast<uint32_t>(r), QuoteRune(r)))));
      }
    }
  }

  // The end of a number from `p`: sign, digits with underscores, base prefix, fraction, exponent.
  size_t number(size_t p) const {
    // Finds where the number ends and does not judge it; the parser's own number() works out the
    // value and refuses bad forms.
    if (src_[p] == '+' || src_[p] == '-') ++p;
    std::string_view digits = "0123456789_";
    // strchr also matches the terminating zero of its string, so a zero byte in the source has to
    // be ruled out separately.
    if (src_.substr(p).size() >= 2 && src_[p] == '0' && std::strchr("xXoObB", src_[p + 1]) &&
        src_[p + 1] != 0) {
      char base = static_cast<char>(std::tolower(src_[p + 1]));
      digits = base == 'x' ? "0123456789abcdefABCDEF_" : base == 'o' ? "01234567_" : "01_";
      p += 2;
    }
    auto run = [&](size_t q) {
      while (q < src_.size() && digits.find(src_[q]) != std::string_view::npos) ++q;
      return q;
    };
    p = run(p);
    if (p < src_.size() && src_[p] == '.') p = run(p + 1);
    // The decimal set has 11 characters and the hex set 23, so the size tells them apart. In hex,
    // e is a digit and the exponent letter is p.
    bool hex = digits.size() > 12;
    if (p < src_.size() && (hex ? (src_[p] == 'p' || src_[p] == 'P') : (src_[p] == 'e' || src_[p] == 'E'))) {
      ++p;
      if (p < src_.size() && (src_[p] == '+' || src_[p] == '-')) ++p;
      while (p < src_.size() && std::isdigit(static_cast<unsigned char>(src_[p]))) ++p;
    }
    return p;
  }

  // Both views must stay valid while Run works; the items copy their text and do not depend on
  // them afterwards.
  std::string_view name_;
  std::string_view src_;
  std::vector<Item> items_;
};

}  // namespace

Result<std::vector<Item>> Lex(std::string_view name, std::string_view text) {
  return Lexer(name, text).Run();
}

// Go's unquoting of a double-quoted or raw string literal, or a character literal's code point.
Result<std::string> Unquote(std::string_view q) {
  // Expects a literal with both its quotes, as the lexer emits it. They are cut off without being
  // checked, and an empty view must not be passed.
  if (q.front() == '`') return std::string(q.substr(1, q.size() - 2));
  std::string out;
  q = q.substr(1, q.size() - 2);
  for (size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= q.size()) return Fail(Error("invalid syntax"));
    c = q[i];
    // Reads exactly n hex digits after the escape letter and leaves i on the last one, so that the
    // loop's ++i goes past it. For \x41, i moves from the x to the 1 and the value is 65.
    auto hex = [&](size_t n) -> Result<uint32_t> {
      if (i + n >= q.size()) return Fail(Error("invalid syntax"));
      uint32_t v = 0;
      auto [end, ec] = std::from_chars(q.data() + i + 1, q.data() + i + 1 + n, v, 16);
      if (ec != std::errc() || end != q.data() + i + 1 + n) return Fail(Error("invalid syntax"));
      i += n;
      return v;
    };
    // Go's one-letter escapes and what they stand for.
    static constexpr std::string_view kEscapes = "abfnrtv\\\"'";
    // Matched to kEscapes by index, so both must keep the same order: n is at 3 in one and the
    // newline at 3 in the other.
    static constexpr std::string_view kMeanings = "\a\b\f\n\r\t\v\\\"'";
    if (size_t at = kEscapes.find(c); at != std::string_view::npos) {
      out += kMeanings[at];
      continue;
    }
    switch (c) {
      case 'x':
        out += static_cast<char>(TRY(hex(2)));
        break;
      case 'u':
        text::AppendRune(out, TRY(hex(4)));
        break;
      case 'U':
        text::AppendRune(out, TRY(hex(8)));
        break;
      default:
        if (c >= '0' && c <= '7' && i + 2 < q.size()) {
          out += static_cast<char>((c - '0') * 64 + (q[i + 1] - '0') * 8 + (q[i + 2] - '0'));
          i += 2;
          break;
        }
        return Fail(Error("invalid syntax"));
    }
  }
  return out;
}

}  // namespace glintry::cli::tmpl
