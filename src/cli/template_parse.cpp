// Reading a template: the lexer of actions and the parser into a tree of nodes.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/unicode.h"
#include "cli/template_node.h"

namespace glintry::cli {
namespace {

using K = Template::Node::Kind;
using NodeP = std::shared_ptr<Template::Node>;

enum class T {
  kText,
  kLeft,
  kRight,
  kField,
  kVariable,
  kIdent,
  kDot,
  kString,
  kNumber,
  kChar,
  kPipe,
  kOpen,
  kClose,
  kDeclare,
  kAssign,
  kComma,
  kSpace,
  kEOF
};

struct Item {
  T type;
  size_t pos;
  std::string text;  // the item as written; for text, the text after trimming
  int line = 1;
};

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The end of a run of letters, digits and underscores (any script's) from `p`.
size_t alnumEnd(std::string_view s, size_t p) {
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
    while (pos <= src_.size()) {
      size_t open = src_.find(kLeftDelim, pos);
      if (open == std::string_view::npos) {
        if (pos < src_.size()) emit(T::kText, pos, std::string(src_.substr(pos)));
        break;
      }
      std::string_view text = src_.substr(pos, open - pos);
      size_t after = open + kLeftDelim.size();
      bool trimLeft = after + 1 < src_.size() + 1 && src_.substr(after).size() >= 2 && src_[after] == '-' &&
                      isSpace(src_[after + 1]);
      if (trimLeft) {
        while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
        after += 2;
      }
      if (!text.empty()) emit(T::kText, pos, std::string(text));
      pos = TRY(action(open, after));
    }
    emit(T::kEOF, src_.size(), "");
    return std::move(items_);
  }

 private:
  int lineAt(size_t pos) const {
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
      size_t len = rightDelim(end + 2, trim);
      if (len == 0) return Fail(fail(open, "comment ends before closing delimiter"));
      return afterRight(end + 2 + len, trim);
    }
    emit(T::kLeft, open, "{{");
    int parens = 0;
    for (;;) {
      if (p >= src_.size()) return Fail(fail(open, "unclosed action"));
      bool trim = false;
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
          if (rightDelim(p, t) > 0 && t) break;
          ++p;
        }
        if (p == start) ++p;  // a lone space before "-}}" is the marker's own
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
          if (src_[p] == '\\') ++p;
          ++p;
        }
        if (p >= src_.size()) return Fail(fail(start, "unterminated quoted string"));
        emit(T::kString, start, std::string(src_.substr(start, ++p - start)));
      } else if (c == '`') {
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
        p = alnumEnd(src_, p + 1);
        emit(T::kVariable, start, std::string(src_.substr(start, p - start)));
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
                 ((c == '+' || c == '-') && p + 1 < src_.size() &&
                  (std::isdigit(static_cast<unsigned char>(src_[p + 1])) || src_[p + 1] == '.'))) {
        p = number(p);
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
    if (src_[p] == '+' || src_[p] == '-') ++p;
    std::string_view digits = "0123456789_";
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
    bool hex = digits.size() > 12;
    if (p < src_.size() && (hex ? (src_[p] == 'p' || src_[p] == 'P') : (src_[p] == 'e' || src_[p] == 'E'))) {
      ++p;
      if (p < src_.size() && (src_[p] == '+' || src_[p] == '-')) ++p;
      while (p < src_.size() && std::isdigit(static_cast<unsigned char>(src_[p]))) ++p;
    }
    return p;
  }

  std::string_view name_;
  std::string_view src_;
  std::vector<Item> items_;
};

// Go's unquoting of a double-quoted or raw string literal, or a character literal's code point.
Result<std::string> unquote(std::string_view q) {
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
    auto hex = [&](size_t n) -> Result<uint32_t> {
      if (i + n >= q.size()) return Fail(Error("invalid syntax"));
      uint32_t v = 0;
      auto [end, ec] = std::from_chars(q.data() + i + 1, q.data() + i + 1 + n, v, 16);
      if (ec != std::errc() || end != q.data() + i + 1 + n) return Fail(Error("invalid syntax"));
      i += n;
      return v;
    };
    switch (c) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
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

class Parser {
 public:
  Parser(std::string_view name, std::vector<Item> items,
         const std::map<std::string, TemplateFunc, std::less<>>& funcs)
      : name_(name), items_(std::move(items)), funcs_(funcs) {}

  Result<NodeP> Run() {
    auto list = std::make_shared<Template::Node>(K::kList, 0);
    for (;;) {
      const Item& it = peek();
      if (it.type == T::kEOF) break;
      NodeP n = TRY(textOrAction());
      if (n->kind == K::kEnd || n->kind == K::kElse) {
        return Fail(failAt(n->line, Sprintf("unexpected %s", n->kind == K::kEnd ? "{{end}}" : "{{else}}")));
      }
      list->children.push_back(n);
    }
    return list;
  }

 private:
  const Item& peek() { return peekNonSpace(false); }
  const Item& peekNonSpace(bool skip) {
    if (skip) {
      while (items_[at_].type == T::kSpace) ++at_;
    }
    return items_[at_];
  }
  const Item& next() { return items_[at_ < items_.size() - 1 ? at_++ : at_]; }
  const Item& nextNonSpace() {
    while (items_[at_].type == T::kSpace) ++at_;
    return next();
  }
  Error failAt(int line, std::string_view message) const {
    return Error(Sprintf("template: %s:%d: %s", name_, line, message));
  }
  Error fail(const Item& it, std::string_view message) const { return failAt(it.line, message); }

  NodeP make(K kind, const Item& it) {
    auto n = std::make_shared<Template::Node>(kind, it.pos);
    n->line = it.line;
    return n;
  }

  Result<NodeP> textOrAction() {
    const Item& it = next();
    if (it.type == T::kText) {
      auto n = make(K::kText, it);
      n->text = it.text;
      return n;
    }
    return action(it);
  }

  // One list until {{end}} or {{else}}, which it returns too.
  Result<std::pair<NodeP, NodeP>> itemList() {
    auto list = make(K::kList, peek());
    for (;;) {
      if (peek().type == T::kEOF) return Fail(fail(peek(), "unexpected EOF"));
      NodeP n = TRY(textOrAction());
      if (n->kind == K::kEnd || n->kind == K::kElse) return std::pair{list, n};
      list->children.push_back(n);
    }
  }

  Result<NodeP> action(const Item& left) {
    const Item& it = peekNonSpace(true);
    if (it.type == T::kIdent) {
      if (it.text == "if" || it.text == "range" || it.text == "with") {
        next();
        return control(it.text == "if" ? K::kIf : it.text == "range" ? K::kRange : K::kWith, it);
      }
      if (it.text == "end") {
        next();
        auto n = make(K::kEnd, it);
        if (nextNonSpace().type != T::kRight) return Fail(fail(it, "unexpected " + peek().text + " in end"));
        return n;
      }
      if (it.text == "else") {
        next();
        auto n = make(K::kElse, it);
        const Item& after = peekNonSpace(true);
        if (after.type == T::kIdent && after.text == "if") return n;  // "else if": the if is read next
        if (nextNonSpace().type != T::kRight) return Fail(fail(it, "unexpected " + peek().text + " in else"));
        n->text = "plain";
        return n;
      }
    }
    auto n = make(K::kAction, left);
    n->pipe = TRY(pipeline("command", T::kRight));
    return n;
  }

  Result<NodeP> control(K kind, const Item& word) {
    size_t mark = vars_.size();
    auto n = make(kind, word);
    n->pipe = TRY(pipeline(kind == K::kIf ? "if" : kind == K::kRange ? "range" : "with", T::kRight));
    auto [list, ended] = TRY(itemList());
    n->list = list;
    if (ended->kind == K::kElse) {
      if (ended->text != "plain") {
        // "else if": an if of its own that shares this one's end.
        auto inner = make(K::kList, peek());
        const Item& ifWord = nextNonSpace();
        inner->children.push_back(TRY(control(K::kIf, ifWord)));
        n->elseList = inner;
      } else {
        auto [elseList, end] = TRY(itemList());
        if (end->kind != K::kEnd) return Fail(failAt(end->line, "expected end; found {{else}}"));
        n->elseList = elseList;
      }
    }
    vars_.resize(mark);
    return n;
  }

  Result<NodeP> pipeline(std::string_view context, T end) {
    auto pipe = make(K::kPipe, peekNonSpace(true));
    // Declarations: $x := or $x = ; range also takes $i, $e :=.
    size_t save = at_;
    if (peek().type == T::kVariable) {
      std::vector<std::string> names{next().text};
      bool ok = true;
      if (context == "range" && peekNonSpace(true).type == T::kComma) {
        next();
        if (peekNonSpace(true).type != T::kVariable)
          return Fail(fail(peek(), "range can only initialize variables"));
        names.push_back(next().text);
      }
      const Item& op = peekNonSpace(true);
      if (op.type == T::kDeclare || op.type == T::kAssign) {
        next();
        pipe->assign = op.type == T::kAssign;
        if (pipe->assign && names.size() > 1)
          return Fail(fail(op, "too many declarations in " + std::string(context)));
        for (auto& v : names) {
          if (pipe->assign) {
            if (!declared(v)) return Fail(fail(op, Sprintf("undefined variable %q", v)));
          } else {
            vars_.push_back(v);
          }
        }
        pipe->decl = names;
      } else {
        ok = false;
      }
      if (!ok) at_ = save;
    }
    for (;;) {
      const Item& it = peekNonSpace(true);
      if (it.type == end) {
        next();
        if (pipe->children.empty()) return Fail(fail(it, Sprintf("missing value for %s", context)));
        return pipe;
      }
      if (it.type == T::kEOF) return Fail(fail(it, "unclosed action"));
      NodeP cmd = TRY(command(end));
      pipe->children.push_back(cmd);
      if (peekNonSpace(true).type == T::kPipe) {
        next();
        if (peekNonSpace(true).type == end) return Fail(fail(peek(), "missing command"));
      }
    }
  }

  Result<NodeP> command(T end) {
    auto cmd = make(K::kCommand, peekNonSpace(true));
    for (;;) {
      peekNonSpace(true);
      NodeP op = TRY(operand());
      if (op) cmd->children.push_back(op);
      const Item& it = peek();
      if (it.type == T::kSpace) {
        nextNonSpace();
        --at_;
        const Item& after = items_[at_];
        if (after.type == end || after.type == T::kPipe || after.type == T::kClose) break;
        continue;
      }
      if (it.type == end || it.type == T::kPipe || it.type == T::kClose) break;
      if (!op) return Fail(fail(it, Sprintf("unexpected %s in operand", it.text)));
      return Fail(fail(it, Sprintf("missing space?")));
    }
    if (cmd->children.empty()) return Fail(fail(peek(), "empty command"));
    return cmd;
  }

  bool declared(const std::string& v) const {
    if (v == "$") return true;
    for (const auto& d : vars_) {
      if (d == v) return true;
    }
    return false;
  }

  std::vector<std::string> split(std::string_view fields) {
    std::vector<std::string> out;
    size_t start = 1;
    while (start <= fields.size()) {
      size_t dot = fields.find('.', start);
      out.emplace_back(fields.substr(start, dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    return out;
  }

  // A term and the fields chained after it; none at a delimiter.
  Result<NodeP> operand() {
    NodeP t = TRY(term());
    if (!t) return t;
    if (peek().type == T::kField) {
      const Item& first = peek();
      std::vector<std::string> fields;
      while (peek().type == T::kField) {
        auto more = split(next().text);
        fields.insert(fields.end(), more.begin(), more.end());
      }
      if (t->kind == K::kField || t->kind == K::kVariable) {
        t->idents.insert(t->idents.end(), fields.begin(), fields.end());
        t->pos = first.pos;
        t->line = first.line;
      } else {
        if (t->kind == K::kBool || t->kind == K::kString || t->kind == K::kNumber || t->kind == K::kNil ||
            t->kind == K::kDot) {
          return Fail(fail(first, Sprintf("unexpected . after term %q", t->String())));
        }
        auto chain = make(K::kChain, first);
        chain->pipe = t;
        chain->idents = fields;
        t = chain;
      }
    }
    return t;
  }

  Result<NodeP> term() {
    const Item& it = peek();
    switch (it.type) {
      case T::kIdent: {
        next();
        if (it.text == "true" || it.text == "false") {
          auto n = make(K::kBool, it);
          n->boolean = it.text == "true";
          return n;
        }
        if (it.text == "nil") return make(K::kNil, it);
        if (!funcs_.contains(it.text) && !Template::Node::Builtin(it.text)) {
          return Fail(fail(it, Sprintf("function %q not defined", it.text)));
        }
        auto n = make(K::kIdentifier, it);
        n->text = it.text;
        return n;
      }
      case T::kDot:
        next();
        return make(K::kDot, it);
      case T::kVariable: {
        next();
        if (!declared(it.text)) return Fail(fail(it, Sprintf("undefined variable %q", it.text)));
        auto n = make(K::kVariable, it);
        n->idents = {it.text};
        return n;
      }
      case T::kField: {
        next();
        auto n = make(K::kField, it);
        n->idents = split(it.text);
        return n;
      }
      case T::kOpen: {
        next();
        auto p = TRY(pipeline("parenthesized pipeline", T::kClose));
        p->text = "paren";
        return p;
      }
      case T::kString: {
        next();
        auto n = make(K::kString, it);
        n->orig = it.text;
        auto s = unquote(it.text);
        if (!s) return Fail(fail(it, s.error().Message()));
        n->text = *s;
        return n;
      }
      case T::kChar: {
        next();
        auto n = make(K::kNumber, it);
        n->orig = it.text;
        std::string inner =
            "\"" +
            (it.text.substr(1, it.text.size() - 2) == "\"" ? std::string("\\\"")
                                                           : it.text.substr(1, it.text.size() - 2)) +
            "\"";
        auto s = unquote(inner);
        if (!s || text::RuneCount(*s) != 1)
          return Fail(fail(it, Sprintf("malformed character constant: %s", it.text)));
        size_t size = 0;
        n->isInt = true;
        n->integer = static_cast<int64_t>(text::DecodeRune(*s, 0, size));
        return n;
      }
      case T::kNumber: {
        next();
        auto n = make(K::kNumber, it);
        n->orig = it.text;
        if (!number(*n)) return Fail(fail(it, Sprintf("illegal number syntax: %q", it.text)));
        return n;
      }
      default:
        return NodeP{};
    }
  }

  // Fills a number node the way Go reads a numeric constant.
  static bool number(Template::Node& n) {
    std::string t;
    for (char c : n.orig) {
      if (c != '_') t += c;
    }
    bool neg = t.starts_with('-');
    std::string_view body = t;
    if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
    int base = 10;
    if (body.size() > 1 && body[0] == '0') {
      char b = static_cast<char>(std::tolower(body[1]));
      if (b == 'x')
        base = 16, body.remove_prefix(2);
      else if (b == 'o')
        base = 8, body.remove_prefix(2);
      else if (b == 'b')
        base = 2, body.remove_prefix(2);
      else if (std::isdigit(static_cast<unsigned char>(b)) &&
               body.find_first_of(".eE") == std::string_view::npos)
        base = 8, body.remove_prefix(1);
    }
    uint64_t u = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), u, base);
    if (ec == std::errc() && end == body.data() + body.size() && !body.empty()) {
      if (u <= static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) {
        n.isInt = true;
        n.integer = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
      }
      n.isFloat = true;
      n.real = neg ? -static_cast<double>(u) : static_cast<double>(u);
      return n.isInt;
    }
    if (base == 16) return false;
    char* stop = nullptr;
    double f = std::strtod(t.c_str(), &stop);
    if (stop != t.c_str() + t.size()) return false;
    n.isFloat = true;
    n.real = f;
    if (static_cast<double>(static_cast<int64_t>(f)) == f) {
      n.isInt = true;
      n.integer = static_cast<int64_t>(f);
    }
    return true;
  }

  std::string_view name_;
  std::vector<Item> items_;
  size_t at_ = 0;
  const std::map<std::string, TemplateFunc, std::less<>>& funcs_;
  std::vector<std::string> vars_;
};

}  // namespace

Result<Template> Template::Parse(std::string_view name, std::string_view text,
                                 std::map<std::string, TemplateFunc, std::less<>> funcs) {
  Template t;
  t.name_ = std::string(name);
  t.source_ = std::make_shared<const std::string>(text);
  t.funcs_ = std::make_shared<const std::map<std::string, TemplateFunc, std::less<>>>(std::move(funcs));
  auto items = TRY(Lexer(t.name_, *t.source_).Run());
  t.root_ = TRY(Parser(t.name_, std::move(items), *t.funcs_).Run());
  return t;
}

}  // namespace glintry::cli
