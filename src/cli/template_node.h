// The parsed form of a template, shared by its reader and its runner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/template.h"

namespace glintry::cli {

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
