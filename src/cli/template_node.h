// The parsed form of a template, shared by its reader and its runner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "cli/template.h"

namespace glintry::cli {

namespace tmpl {

// One lexical item of a template.
enum class Tok {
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
  Tok type;
  size_t pos;
  std::string text;  // the item as written; for text, the text after trimming
  int line = 1;
};

// The items of a template's text; errors read "template: NAME:LINE: ...".
Result<std::vector<Item>> Lex(std::string_view name, std::string_view text);
// A double-quoted, raw or character literal's content, as Go reads it.
Result<std::string> Unquote(std::string_view literal);

// Values made and looked at by the runner and the built-in functions.
TValue kindOf(TValue::Kind kind);
TValue boolean(bool b);
TValue integer(int64_t i);
TValue real(double f);
// What a pipeline hands on: a value out of a list or object loses its box, and a nil one
// becomes no value at all.
TValue unbox(TValue v);
// Go's name of the value's type, as messages show it.
std::string typeName(const TValue& v);
// Whether if and with take the value as true.
bool truth(const TValue& v);
bool isZero(const TValue& v);
// The value as printf takes it.
FmtArg fmtArg(const TValue& v);
// fmt.Sprint: a blank between two operands when neither is a text.
std::string sprint(std::span<const TValue> args);
// eq of its arguments, and lt of two.
Result<bool> equal(std::span<const TValue> args);
Result<bool> less(const TValue& a, const TValue& b);
Result<TValue> index(std::span<const TValue> args);

}  // namespace tmpl

struct Template::Node {
  enum class Kind {
    kList,
    kText,
    kAction,
    kIf,
    kRange,
    kWith,
    kEnd,
    kElse,
    kPipe,
    kCommand,
    kField,
    kVariable,
    kChain,
    kDot,
    kNil,
    kBool,
    kNumber,
    kString,
    kIdentifier
  };
  Node(Kind k, size_t p) : kind(k), pos(p) {}

  Kind kind;
  size_t pos;                       // byte offset in the source
  int line = 1;                     // line of that offset
  std::string text;                 // text; a string's value; a function's name
  std::string orig;                 // a literal as written
  std::vector<std::string> idents;  // a field's names, or a variable and its fields
  bool boolean = false;
  bool isInt = false, isFloat = false;
  int64_t integer = 0;
  double real = 0;
  std::vector<std::string> decl;  // a pipeline's declared or assigned variables
  bool assign = false;
  std::vector<std::shared_ptr<Node>> children;  // a list's nodes, a pipeline's commands, a command's args
  std::shared_ptr<Node> pipe;                   // a control's or action's pipeline; a chain's operand
  std::shared_ptr<Node> list, elseList;

  // The node as written, for messages.
  std::string String() const;
  // Whether `name` is one of the functions every template knows.
  static bool Builtin(std::string_view name);
};

}  // namespace glintry::cli
