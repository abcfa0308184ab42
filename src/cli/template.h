// The text templates of `watch -format`: fields, variables, pipes, if/else, range, with, trim
// markers, comments and literals, the functions print, printf, println, len, index, eq, ne, lt,
// le, gt, ge, and, or, not and the caller's own, with Go's printing of plain JSON values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::cli {

// A value inside a template: what decoded JSON holds, plus the whole numbers that literals and len
// give. `boxed` marks a value read out of a list or object and not yet passed through a pipeline,
// which type names in messages call "interface {}".
struct TValue {
  enum class Kind { kInvalid, kNil, kBool, kInt, kFloat, kString, kList, kMap };
  Kind kind = Kind::kInvalid;
  bool boolean = false;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  std::shared_ptr<const std::vector<TValue>> list;
  std::shared_ptr<const std::map<std::string, TValue>> map;
  bool boxed = false;

  static TValue Text(std::string s);
};

// A JSON value as a template sees it: numbers as reals, objects as maps; `clean` is applied to
// every text and key (for texts from elsewhere).
TValue FromJSON(const json::Value& v, const std::function<std::string(std::string_view)>& clean = {});

// A value as Go's %v prints it: "[1 a true <nil>]", "map[a:1 b:2]", "1e+06".
std::string GoString(const TValue& v);

// A function the caller adds: the kind of each argument (kFloat takes a number literal or a real,
// kInvalid takes anything) and the call itself.
struct TemplateFunc {
  std::vector<TValue::Kind> params;
  std::function<Result<TValue>(std::span<const TValue>)> call;
};

class Template {
 public:
  struct Node;

  // Parses `text`; errors read "template: NAME:LINE: ..." as Go's do.
  static Result<Template> Parse(std::string_view name, std::string_view text,
                                std::map<std::string, TemplateFunc, std::less<>> funcs = {});
  // Runs the template with `dot` as its data.
  Result<std::string> Execute(const TValue& dot) const;

 private:
  std::string name_;
  std::shared_ptr<const std::string> source_;
  std::shared_ptr<const Node> root_;
  std::shared_ptr<const std::map<std::string, TemplateFunc, std::less<>>> funcs_;
  friend class TemplateRun;
};

}  // namespace glintry::cli
