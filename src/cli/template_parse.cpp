// Reading a template: the parser of its items into a tree of nodes.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/unicode.h"
#include "cli/template_node.h"

namespace glintry::cli {
namespace {

using K = Template::Node::Kind;
using NodeP = std::shared_ptr<Template::Node>;

using tmpl::Item;
using T = tmpl::Tok;

// Builds the node tree from the lexer's items by recursive descent, and Template::Parse ties the
// reading steps together. Run and itemList gather nodes, action tells controls from plain
// pipelines, and pipeline, command, operand and term go down to single items. They all move the
// one index at_ and leave it just after what they have read. vars_ holds the variable names in
// scope, so that an undeclared one is refused before the template is run. Function names are
// checked here as well, against the added functions and the built-in ones.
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
      // An end or else that belongs to a control is taken by itemList, so one that arrives here
      // has no control to close.
      if (n->kind == K::kEnd || n->kind == K::kElse) {
        return Fail(failAt(n->line, Sprintf("unexpected %s", n->kind == K::kEnd ? "{{end}}" : "{{else}}")));
      }
      list->children.push_back(n);
    }
    return list;
  }

 private:
  const Item& peek() { return peekNonSpace(false); }
  // With skip false this shows the current item even if it is a space; with true it moves at_ past
  // the spaces for good. The references stay valid because items_ does not change while parsing.
  const Item& peekNonSpace(bool skip) {
    if (skip) {
      while (items_[at_].type == T::kSpace) ++at_;
    }
    return items_[at_];
  }
  // Stays on the last item instead of running off the end, so reading on keeps giving kEOF. This
  // needs at least one item, which Lex provides.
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
    // The lexer puts nothing but text, actions and kEOF at this level, and callers have ruled out
    // kEOF, so the item is a left delimiter.
    return action(it);
  }

  // One list until {{end}} or {{else}}, which it returns too.
  Result<std::pair<NodeP, NodeP>> itemList() {
    auto list = make(K::kList, peek());
    for (;;) {
      // The end of the items comes here before the {{end}} that an open control still needs.
      if (peek().type == T::kEOF) return Fail(fail(peek(), "unexpected EOF"));
      NodeP n = TRY(textOrAction());
      if (n->kind == K::kEnd || n->kind == K::kElse) return std::pair{list, n};
      list->children.push_back(n);
    }
  }

  Result<NodeP> action(const Item& left) {
    const Item& it = peekNonSpace(true);
    // These words are looked at only at the start of an action, before function names are.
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
        // The if is left unread and n->text stays empty, which is how control tells this form from
        // a plain else.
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
    // As in TemplateRun::walk, the names declared in the pipeline and in the branches go out of
    // scope together at the end of the control.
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
        // The inner control reads the single {{end}}, so nothing is left to read for this one.
        // "{{if .a}}x{{else if .b}}y{{end}}" becomes an if whose elseList holds one more if.
        inner->children.push_back(TRY(control(K::kIf, ifWord)));
        n->elseList = inner;
      } else {
        auto [elseList, end] = TRY(itemList());
        // A control may have one plain else; a second one ends the list with kElse and is refused
        // here.
        if (end->kind != K::kEnd) return Fail(failAt(end->line, "expected end; found {{else}}"));
        n->elseList = elseList;
      }
    }
    vars_.resize(mark);
    return n;
  }

  // Reads commands joined by "|" up to and including `end`, which is kRight for an action or
  // control and kClose inside parentheses. `context` is used in messages and lets range take two
  // variables.
  Result<NodeP> pipeline(std::string_view context, T end) {
    auto pipe = make(K::kPipe, peekNonSpace(true));
    // Declarations: $x := or $x = ; range also takes $i, $e :=.
    size_t save = at_;
    // A leading variable may start a declaration or be an ordinary operand, as in "$x | print". It
    // is read ahead, and at_ goes back to `save` if no := or = follows.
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
            // An assignment needs a variable that exists already, whereas := adds a new name even
            // if an outer scope has the same one.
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
        // A "|" must have a command after it, so ".a | }}" fails here instead of ending the
        // pipeline quietly.
        if (peekNonSpace(true).type == end) return Fail(fail(peek(), "missing command"));
      }
    }
  }

  // Reads operands parted by white space. The end item, "|" or ")" finishes the command and is
  // left for pipeline to read.
  Result<NodeP> command(T end) {
    auto cmd = make(K::kCommand, peekNonSpace(true));
    for (;;) {
      peekNonSpace(true);
      NodeP op = TRY(operand());
      if (op) cmd->children.push_back(op);
      const Item& it = peek();
      if (it.type == T::kSpace) {
        // nextNonSpace goes one past the item after the spaces, so at_ steps back onto it. Looking
        // at it here keeps a trailing blank from being read as one more operand.
        nextNonSpace();
        --at_;
        const Item& after = items_[at_];
        if (after.type == end || after.type == T::kPipe || after.type == T::kClose) break;
        continue;
      }
      if (it.type == end || it.type == T::kPipe || it.type == T::kClose) break;
      if (!op) return Fail(fail(it, Sprintf("unexpected %s in operand", it.text)));
      // An operand was read and something other than a space or an end follows it directly, as in
      // "print(1)".
      return Fail(fail(it, Sprintf("missing space?")));
    }
    if (cmd->children.empty()) return Fail(fail(peek(), "empty command"));
    return cmd;
  }

  bool declared(const std::string& v) const {
    // TemplateRun pushes "$" before it walks the tree, so it needs no entry in vars_.
    if (v == "$") return true;
    for (const auto& d : vars_) {
      if (d == v) return true;
    }
    return false;
  }

  std::vector<std::string> split(std::string_view fields) {
    std::vector<std::string> out;
    // Starts behind the leading point. For ".a" no further point is found, so the rest is taken
    // and the result is {"a"}.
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
    // An empty pointer means that no operand starts here and nothing was read; command decides
    // whether that is an error.
    if (!t) return t;
    if (peek().type == T::kField) {
      const Item& first = peek();
      std::vector<std::string> fields;
      while (peek().type == T::kField) {
        auto more = split(next().text);
        fields.insert(fields.end(), more.begin(), more.end());
      }
      if (t->kind == K::kField || t->kind == K::kVariable) {
        // The lexer gives one item per name, so ".a.b" comes as a term with {"a"} to which "b" is
        // added, and "$x.a" becomes {"$x", "a"}.
        t->idents.insert(t->idents.end(), fields.begin(), fields.end());
        // Messages about the joined node now point at the first added field, not at the term's
        // start.
        t->pos = first.pos;
        t->line = first.line;
      } else {
        if (t->kind == K::kBool || t->kind == K::kString || t->kind == K::kNumber || t->kind == K::kNil ||
            t->kind == K::kDot) {
          return Fail(fail(first, Sprintf("unexpected . after term %q", t->String())));
        }
        // What remains is a parenthesized pipeline or a function name, whose value is known only
        // when the template runs. The chain keeps it as its operand and applies the fields to the
        // result.
        auto chain = make(K::kChain, first);
        chain->pipe = t;
        chain->idents = fields;
        t = chain;
      }
    }
    return t;
  }

  // Reads one term. An item that can't start one is left unread, and the result is an empty
  // pointer.
  Result<NodeP> term() {
    const Item& it = peek();
    switch (it.type) {
      case T::kIdent: {
        next();
        // true, false and nil are taken before the functions, so an added function with one of
        // these names can't be reached.
        if (it.text == "true" || it.text == "false") {
          auto n = make(K::kBool, it);
          n->boolean = it.text == "true";
          return n;
        }
        if (it.text == "nil") return make(K::kNil, it);
        // TemplateRun::call does no such check and depends on this one: it takes a name it does
        // not handle for a comparison.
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
        // The text as written is kept for messages, apart from the value in n->text.
        n->orig = it.text;
        auto s = tmpl::Unquote(it.text);
        if (!s) return Fail(fail(it, s.error().Message()));
        n->text = *s;
        return n;
      }
      case T::kChar: {
        next();
        auto n = make(K::kNumber, it);
        n->orig = it.text;
        // Put into double quotes so that Unquote can read the escapes of a character too; 'a' is
        // passed on as "a".
        std::string inner =
            "\"" +
            (it.text.substr(1, it.text.size() - 2) == "\"" ? std::string("\\\"")
                                                           : it.text.substr(1, it.text.size() - 2)) +
            "\"";
        auto s = tmpl::Unquote(inner);
        // The literal must hold exactly one code point after unquoting, so both '' and 'ab' are
        // refused.
        if (!s || text::RuneCount(*s) != 1)
          return Fail(fail(it, Sprintf("malformed character constant: %s", it.text)));
        size_t size = 0;
        // 'a' gives the integer 97. isFloat stays false, so unlike the literal 97 it is not taken
        // for a kFloat parameter.
        n->isInt = true;
        n->integer = static_cast<int64_t>(text::DecodeRune(*s, 0, size));
        return n;
      }
      case T::kNumber: {
        next();
        auto n = make(K::kNumber, it);
        n->orig = it.text;
        switch (number(*n)) {
          case Reading::kNumber:
            return n;
          case Reading::kOverflow:
            return Fail(fail(it, Sprintf("integer overflow: %q", it.text)));
          case Reading::kIllegal:
            return Fail(fail(it, Sprintf("illegal number syntax: %q", it.text)));
        }
        return n;
      }
      default:
        return NodeP{};
    }
  }

  enum class Reading { kNumber, kIllegal, kOverflow };

  // Fills a number node the way Go reads a numeric constant: a whole number in 64 bits, else a
  // finite real, which is also whole when it is integral and inside 64 bits. A real written like a
  // whole number (no point, no exponent) is one too large for 64 bits.
  static Reading number(Template::Node& n) {
    std::string t;
    for (char c : n.orig) {
      // Underscores are dropped wherever they stand: "1_000" is read as 1000.
      if (c != '_') t += c;
    }
    bool neg = t.starts_with('-');
    std::string_view body = t;
    if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);
    int base = 10;
    // from_chars knows no prefixes, so they are removed and turned into a base. A leading zero
    // means octal, "017" being 15, unless a point or exponent makes it a decimal real such as
    // "01.5".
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
    // The whole body must be digits of the base. A bare "0x" leaves an empty body and does not
    // pass.
    if (ec == std::errc() && end == body.data() + body.size() && !body.empty()) {
      // The negative side reaches one further, so the limit is 2^63 - 1 without a minus sign and
      // 2^63 with one.
      if (u > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) {
        return neg ? Reading::kOverflow : Reading::kIllegal;
      }
      n.isInt = true;
      // Negating in unsigned arithmetic lets -2^63 through, where negating an int64_t would
      // overflow.
      n.integer = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
      // Both flags are set, so the literal can serve as an integer and as a kFloat argument.
      n.isFloat = true;
      n.real = neg ? -static_cast<double>(u) : static_cast<double>(u);
      return Reading::kNumber;
    }
    // A hex literal has to be a whole number; a fraction or a p exponent is refused even though
    // the lexer accepts the form.
    if (base == 16) return Reading::kIllegal;
    char* stop = nullptr;
    double f = std::strtod(t.c_str(), &stop);
    // strtod must use up the text, and a value too large for a double, such as "1e999", comes back
    // infinite and is refused.
    if (stop != t.c_str() + t.size() || std::isinf(f)) return Reading::kIllegal;
    // "99999999999999999999" gets here: it does not fit in 64 bits, but strtod reads it without
    // trouble.
    if (t.find_first_of(".eEpP") == std::string::npos) return Reading::kOverflow;
    n.isFloat = true;
    n.real = f;
    // Only a value inside int64's range converts; 2^63 itself does not.
    constexpr double kInt64Limit = 0x1p63;
    // "1e3" gets integer 1000 as well, while 1.5 stays real only. The lower limit is included
    // because -2^63 is exact as a double and fits.
    if (f >= -kInt64Limit && f < kInt64Limit && std::trunc(f) == f) {
      n.isInt = true;
      n.integer = static_cast<int64_t>(f);
    }
    return Reading::kNumber;
  }

  std::string_view name_;
  std::vector<Item> items_;
  size_t at_ = 0;
  const std::map<std::string, TemplateFunc, std::less<>>& funcs_;
  // Names in scope, innermost last, cut back by control. Unlike the runner's vars_, it holds no
  // values.
  std::vector<std::string> vars_;
};

}  // namespace

Result<Template> Template::Parse(std::string_view name, std::string_view text,
                                 std::map<std::string, TemplateFunc, std::less<>> funcs) {
  Template t;
  // The name, source and functions go into t first, because the lexer and parser work on views and
  // references to them. The source is also needed after parsing, when a run works out the column
  // for a message.
  t.name_ = std::string(name);
  t.source_ = std::make_shared<const std::string>(text);
  t.funcs_ = std::make_shared<const std::map<std::string, TemplateFunc, std::less<>>>(std::move(funcs));
  auto items = TRY(tmpl::Lex(t.name_, *t.source_));
  // The parser is a temporary and is gone after this line; the tree it returns owns its strings.
  t.root_ = TRY(Parser(t.name_, std::move(items), *t.funcs_).Run());
  return t;
}

}  // namespace glintry::cli
