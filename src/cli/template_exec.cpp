// Running a template: the walk of its tree with variables in scope, and the function calls.
#include <cstdlib>

#include "base/format.h"
#include "cli/template_node.h"

namespace glintry::cli {

using VK = TValue::Kind;
using NK = Template::Node::Kind;
using namespace tmpl;

// Runs a parsed template and gives back the text it makes, or an error that names the place.
// Execute makes a TemplateRun for one pass; walk adds text and printed results to out_ and goes
// down into the branches of controls. Values come from pipeline, which hands one command's result
// to the next, while operand, fields and call work out the parts. Scopes are a stack, vars_, cut
// back to a saved size when a control ends. fail reads the place from at_, so at_ must point at
// the right node before it is called.
bool Template::Node::Builtin(std::string_view name) {
  static constexpr std::string_view names[] = {"and",     "or", "not", "len", "index", "print", "printf",
                                               "println", "eq", "ne",  "lt",  "le",    "gt",    "ge"};
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

std::string Template::Node::String() const {
  auto fields = [&](std::string head) {
    // A variable's idents[0] is its own name and is already in head, so its fields start at 1:
    // {"$x", "a", "b"} gives "$x.a.b".
    for (size_t i = kind == NK::kVariable ? 1 : 0; i < idents.size(); ++i) head += "." + idents[i];
    return head;
  };
  switch (kind) {
    case NK::kField:
      return fields("");
    case NK::kVariable:
      return fields(idents.empty() ? "" : idents[0]);
    case NK::kChain:
      return fields(pipe->kind == NK::kPipe ? pipe->String() : pipe->String());
    case NK::kDot:
      return ".";
    case NK::kNil:
      return "nil";
    case NK::kBool:
      return boolean ? "true" : "false";
    case NK::kNumber:
    case NK::kString:
      return orig;
    case NK::kIdentifier:
      return text;
    case NK::kCommand: {
      std::string out;
      for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0) out += " ";
        // A pipe among a command's parts was written in parentheses, which its own String() leaves
        // out, so they are put back here.
        out += children[i]->kind == NK::kPipe ? "(" + children[i]->String() + ")" : children[i]->String();
      }
      return out;
    }
    case NK::kPipe: {
      std::string out;
      if (!decl.empty()) {
        for (size_t i = 0; i < decl.size(); ++i) out += (i > 0 ? ", " : "") + decl[i];
        out += assign ? " = " : " := ";
      }
      for (size_t i = 0; i < children.size(); ++i) out += (i > 0 ? " | " : "") + children[i]->String();
      return out;
    }
    default:
      return "";
  }
}

// One run of a template: the variables in scope and the node being evaluated, for messages.
class TemplateRun {
 public:
  explicit TemplateRun(const Template& t) : t_(t) {}

  // Moves out_ into the result, so one object serves one run. If the walk fails, the text gathered
  // so far is dropped.
  Result<std::string> Run(const TValue& dot) {
    // The data itself is no value out of a list or object: a null is no value at all.
    const TValue root = unbox(dot);
    // The parser takes "$" as declared without looking it up, which holds because it is pushed
    // here, below the marks that controls cut back to.
    vars_.push_back({"$", root});
    TRY_VOID(walk(root, *t_.root_));
    return std::move(out_);
  }

 private:
  using Node = Template::Node;

  // The column counts bytes from 0 at the start of the line. In "ab\n{{.x}}" the field is at 5 and
  // the newline before it at 2, so the line starts at 3 and the column is 2.
  Error fail(std::string_view message) const {
    size_t pos = at_ ? at_->pos : 0;
    const std::string& src = *t_.source_;
    // Searching from pos - 1 leaves out a newline at pos itself. At pos 0 the subtraction would
    // wrap round, so that case is kept apart here and below.
    size_t lineStart = src.rfind('\n', pos == 0 ? 0 : pos - 1);
    lineStart = lineStart == std::string::npos || pos == 0 ? 0 : lineStart + 1;
    std::string context = at_ ? at_->String() : "";
    return Error(Sprintf("template: %s:%d:%d: executing %q at <%s>: %s", t_.name_, at_ ? at_->line : 1,
                         pos - lineStart, t_.name_, context, message));
  }

  Status walk(const TValue& dot, const Node& n) {
    switch (n.kind) {
      case NK::kList:
        for (const auto& c : n.children) TRY_VOID(walk(dot, *c));
        return {};
      case NK::kText:
        out_ += n.text;
        return {};
      case NK::kAction: {
        TValue v = TRY(pipeline(dot, *n.pipe));
        // A pipeline that declares or assigns prints nothing. The variables it declares stay on
        // vars_ until the control around the action ends.
        if (n.pipe->decl.empty()) out_ += v.kind == VK::kInvalid ? "<no value>" : GoString(v);
        return {};
      }
      case NK::kIf:
      case NK::kWith: {
        // Taken before the pipeline runs, so that a variable declared in it is in scope for both
        // branches and is gone after the control.
        size_t mark = vars_.size();
        TValue v = TRY(pipeline(dot, *n.pipe));
        // The status is held, not returned at once, so that the stack is cut back first.
        Status st;
        if (truth(v)) {
          // with makes the tested value the new dot for its list. An if keeps the old dot, and so
          // does the else of either.
          st = walk(n.kind == NK::kWith ? v : dot, *n.list);
        } else if (n.elseList) {
          st = walk(dot, *n.elseList);
        }
        vars_.resize(mark);
        return st;
      }
      case NK::kRange:
        return range(dot, n);
      default:
        return {};
    }
  }

  // Walks the list once per element, with the element as dot. A value of kind kInvalid is no
  // error: it counts as empty and leads to the else list.
  Status range(const TValue& dot, const Node& n) {
    size_t mark = vars_.size();
    TValue v = TRY(pipeline(dot, *n.pipe));
    // Declared loop variables lie just below this size. For "$i, $e :=" with "$" alone beneath
    // them, body is 3, the key goes to slot 1 and the element to slot 2.
    size_t body = vars_.size();
    auto one = [&](const TValue& key, const TValue& elem) -> Status {
      if (!n.pipe->decl.empty())
        vars_[body - n.pipe->decl.size() + (n.pipe->decl.size() > 1 ? 1 : 0)].second = elem;
      if (n.pipe->decl.size() > 1) vars_[body - 2].second = key;
      Status st = walk(elem, *n.list);
      // Drops what the body declared, so that the next round finds the loop variables in the same
      // slots.
      vars_.resize(body);
      return st;
    };
    bool any = false;
    Status st;
    if (v.kind == VK::kList) {
      for (size_t i = 0; st && i < v.list->size(); ++i, any = true)
        st = one(integer(static_cast<int64_t>(i)), (*v.list)[i]);
    } else if (v.kind == VK::kMap) {
      for (auto it = v.map->begin(); st && it != v.map->end(); ++it, any = true)
        st = one(TValue::Text(it->first), it->second);
    } else if (v.kind != VK::kInvalid) {
      vars_.resize(mark);
      return Fail(fail(Sprintf("range can't iterate over %s", GoString(v))));
    }
    // The else list gets the outer dot. A failed round leaves st false, so the else does not run
    // after an error.
    if (st && !any && n.elseList) st = walk(dot, *n.elseList);
    vars_.resize(mark);
    return st;
  }

  // Runs the commands from left to right and returns the last value, also when it is stored in
  // variables, since if, with and range still need to test it.
  Result<TValue> pipeline(const TValue& dot, const Node& pipe) {
    at_ = &pipe;
    TValue v;
    bool have = false;
    for (const auto& cmd : pipe.children) {
      // Passing nullptr for the first command keeps "nothing piped in" apart from "a piped value
      // that is kInvalid", which still counts as an argument.
      v = unbox(TRY(command(dot, *cmd, have ? &v : nullptr)));
      have = true;
    }
    for (const auto& name : pipe.decl) {
      if (pipe.assign) {
        // Searches from the innermost scope outwards, so an assignment changes the variable that a
        // read of the same name would find.
        for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
          if (it->first == name) {
            it->second = v;
            break;
          }
        }
      } else {
        vars_.push_back({name, v});
      }
    }
    return v;
  }

  // Evaluates one command. `final` is the value piped in, or null for the first command of a
  // pipeline.
  Result<TValue> command(const TValue& dot, const Node& cmd, const TValue* final) {
    const Node& first = *cmd.children[0];
    at_ = &cmd;
    if (first.kind == NK::kIdentifier) return call(dot, cmd, first.text, final);
    // Only functions take arguments; an object's member is no method either.
    if (cmd.children.size() > 1 || final) {
      if (first.kind == NK::kField || first.kind == NK::kChain ||
          (first.kind == NK::kVariable && first.idents.size() > 1)) {
        const size_t from = first.kind == NK::kVariable ? 1 : 0;
        // Evaluates everything but the last name, to tell why it can't be called: for ".a.b 1" the
        // head is {"a"} and the message is about b.
        std::vector<std::string> head(first.idents.begin(), first.idents.end() - 1);
        TValue base = first.kind == NK::kChain ? TRY(operand(dot, *first.pipe)) : TValue{};
        if (first.kind == NK::kField) base = dot;
        if (first.kind == NK::kVariable) base = variable(first.idents[0]);
        at_ = &first;
        TValue receiver = TRY(fields(base, head, from));
        // A missing receiver gives no value instead of an error, and the arguments are not
        // evaluated.
        if (receiver.kind == VK::kInvalid) return receiver;
        if (receiver.kind == VK::kMap) {
          return Fail(fail(Sprintf("%s is not a method but has arguments", first.idents.back())));
        }
        // The receiver is neither kInvalid nor a map here, so this call is sure to fail; it is
        // made for the message fields gives.
        return fields(receiver, {first.idents.back()}, 0);
      }
      at_ = &first;
      return Fail(fail(Sprintf("can't give argument to non-function %s", first.String())));
    }
    switch (first.kind) {
      case NK::kNil:
        return Fail(fail("nil is not a command"));
      case NK::kNumber:
        return literal(first);
      default:
        return operand(dot, first);
    }
  }

  TValue literal(const Node& n) {
    // How the number was written decides its type, not its value: "1e3" is real though it is
    // whole. A hex literal is left out because e is a digit there, so "0xe" is the integer 14.
    bool real_ = n.isFloat && n.orig.find_first_of(".eEpP") != std::string::npos &&
                 !n.orig.starts_with("0x") && !n.orig.starts_with("0X") && !n.orig.starts_with("'");
    return real_ ? real(n.real) : integer(n.integer);
  }

  // Gives the value as it was found, without unboxing it, because fields words its error by the
  // boxed flag. pipeline takes the box off later.
  Result<TValue> operand(const TValue& dot, const Node& n) {
    switch (n.kind) {
      case NK::kDot:
        return dot;
      case NK::kBool:
        return boolean(n.boolean);
      case NK::kString:
        return TValue::Text(n.text);
      case NK::kNumber:
        return literal(n);
      case NK::kNil:
        return kindOf(VK::kNil);
      case NK::kPipe:
        return pipeline(dot, n);
      case NK::kField:
        at_ = &n;
        return fields(dot, n.idents, 0);
      case NK::kVariable:
        at_ = &n;
        return fields(variable(n.idents[0]), n.idents, 1);
      case NK::kChain: {
        TValue v = TRY(operand(dot, *n.pipe));
        // Set again because evaluating the chain's operand has moved at_ to a node inside it.
        at_ = &n;
        return fields(v, n.idents, 0);
      }
      case NK::kIdentifier:
        // A function name used as an argument is called with no arguments. The node is no
        // kCommand, so call collects none from it.
        return call(dot, n, n.text, nullptr);
      default:
        return TValue{};
    }
  }

  TValue variable(const std::string& name) const {
    // The newest entry comes first, so an inner declaration hides an outer one of the same name.
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    return TValue{};
  }

  // Follows the names from index `from`. A missing key gives kInvalid, and further names on it
  // give kInvalid too, so ".a.b" without an "a" is no error. A nil or a value that is no map fails
  // as soon as a name is asked of it.
  Result<TValue> fields(TValue v, const std::vector<std::string>& names, size_t from) {
    for (size_t i = from; i < names.size(); ++i) {
      if (v.kind == VK::kInvalid) return TValue{};
      if (v.kind == VK::kNil) return Fail(fail(Sprintf("nil pointer evaluating interface {}.%s", names[i])));
      if (v.kind != VK::kMap) {
        return Fail(fail(
            Sprintf("can't evaluate field %s in type %s", names[i], v.boxed ? "interface {}" : typeName(v))));
      }
      auto found = v.map->find(names[i]);
      v = found == v.map->end() ? TValue{} : found->second;
    }
    return v;
  }

  // An argument for a function: evaluated, and checked against a typed parameter.
  Result<TValue> arg(const TValue& dot, const Node& n, VK want) {
    at_ = &n;
    if (want == VK::kFloat && n.kind == NK::kNumber) {
      // A whole number such as 2 has isFloat set as well and passes as 2.0; a character literal
      // does not and is turned down.
      if (!n.isFloat) return Fail(fail(Sprintf("expected float; found %s", n.orig)));
      return real(n.real);
    }
    if (want == VK::kString && n.kind == NK::kString) return TValue::Text(n.text);
    TValue v = n.kind == NK::kNil ? kindOf(VK::kNil) : TRY(operand(dot, n));
    at_ = &n;
    return check(v, want);
  }

  // Nothing is converted: the kind must be the wanted one. A want of kInvalid accepts whatever
  // comes.
  Result<TValue> check(const TValue& v, VK want) {
    if (want == VK::kInvalid || v.kind == want) return v;
    if (v.kind == VK::kInvalid)
      return Fail(fail(Sprintf("invalid value; expected %s", typeName(kindOf(want)))));
    return Fail(
        fail(Sprintf("wrong type for value; expected %s; got %s", typeName(kindOf(want)), typeName(v))));
  }

  // Calls a function by name. The piped value becomes the last argument, so "x | f a" is f(a, x),
  // and it counts towards the number of arguments.
  Result<TValue> call(const TValue& dot, const Node& cmd, const std::string& name, const TValue* final) {
    std::vector<const Node*> argNodes;
    if (cmd.kind == NK::kCommand) {
      for (size_t i = 1; i < cmd.children.size(); ++i) argNodes.push_back(cmd.children[i].get());
    }
    size_t count = argNodes.size() + (final ? 1 : 0);
    auto evalAll = [&](VK firstWant) -> Result<std::vector<TValue>> {
      std::vector<TValue> args;
      for (size_t i = 0; i < argNodes.size(); ++i)
        args.push_back(TRY(arg(dot, *argNodes[i], i == 0 ? firstWant : VK::kInvalid)));
      // With no written arguments the piped value is the first one, so it has to meet firstWant.
      if (final) args.push_back(argNodes.empty() ? TRY(check(*final, firstWant)) : *final);
      return args;
    };
    auto failCall = [&](const Error& e) {
      // Evaluating the arguments moved at_, so it goes back to the call before the message is
      // built.
      at_ = &cmd;
      return Fail(fail(Sprintf("error calling %s: %s", name, e.Message())));
    };
    auto arity = [&](size_t want) -> Status {
      at_ = &cmd;
      if (count != want)
        return Fail(fail(Sprintf("wrong number of args for %s: want %d got %d", name, want, count)));
      return {};
    };
    // These two evaluate their written arguments one at a time and stop at the one that decides:
    // the first true one for or, the first false one for and. The result is that argument itself,
    // not a bool, or the last one if none decides.
    if (name == "and" || name == "or") {
      if (count < 1) return Fail(fail(Sprintf("wrong number of args for %s: want at least 1 got 0", name)));
      TValue v;
      for (size_t i = 0; i < count; ++i) {
        v = i < argNodes.size() ? TRY(arg(dot, *argNodes[i], VK::kInvalid)) : *final;
        if (truth(v) == (name == "or")) break;
      }
      return v;
    }
    // Looked up before the names below, so an added function called "len" takes the place of the
    // built-in one. "and" and "or" are handled earlier and can't be replaced.
    if (auto added = t_.funcs_->find(name); added != t_.funcs_->end()) {
      const auto& f = added->second;
      // Must come before the loop: it makes params[i] valid, and params.back() too, since a piped
      // value means at least one parameter.
      TRY_VOID(arity(f.params.size()));
      std::vector<TValue> args;
      for (size_t i = 0; i < argNodes.size(); ++i) args.push_back(TRY(arg(dot, *argNodes[i], f.params[i])));
      if (final) args.push_back(TRY(check(*final, f.params.back())));
      auto r = f.call(args);
      if (!r) return failCall(r.error());
      return *r;
    }
    if (name == "not") {
      TRY_VOID(arity(1));
      auto args = TRY(evalAll(VK::kInvalid));
      return boolean(!truth(args[0]));
    }
    if (name == "len") {
      TRY_VOID(arity(1));
      auto args = TRY(evalAll(VK::kInvalid));
      const TValue& v = args[0];
      // Counts bytes, not characters: a two-byte letter in UTF-8 adds 2.
      if (v.kind == VK::kString) return integer(static_cast<int64_t>(v.text.size()));
      if (v.kind == VK::kList) return integer(static_cast<int64_t>(v.list->size()));
      if (v.kind == VK::kMap) return integer(static_cast<int64_t>(v.map->size()));
      if (v.kind == VK::kInvalid) return failCall(Error("reflect: call of reflect.Value.Type on zero Value"));
      return failCall(isZero(v) ? Error("len of nil pointer") : Error("len of type " + typeName(v)));
    }
    if (name == "index") {
      auto args = TRY(evalAll(VK::kInvalid));
      auto r = index(args);
      if (!r) return failCall(r.error());
      return *r;
    }
    if (name == "print" || name == "println") {
      auto args = TRY(evalAll(VK::kInvalid));
      if (name == "print") return TValue::Text(sprint(args));
      std::string out;
      for (size_t i = 0; i < args.size(); ++i) out += (i > 0 ? " " : "") + GoString(args[i]);
      return TValue::Text(out + "\n");
    }
    if (name == "printf") {
      // Checked before evaluation, so that args[0] exists when it is used as the format.
      if (count < 1) return Fail(fail("wrong number of args for printf: want at least 1 got 0"));
      auto args = TRY(evalAll(VK::kString));
      std::vector<FmtArg> rest;
      for (size_t i = 1; i < args.size(); ++i) rest.push_back(fmtArg(args[i]));
      return TValue::Text(Vsprintf(args[0].text, rest));
    }
    // The comparisons.
    auto args = TRY(evalAll(VK::kInvalid));
    if (name == "eq" || name == "ne") {
      if (name == "ne") TRY_VOID(arity(2));
      auto r = equal(args);
      if (!r) return failCall(r.error());
      return boolean(name == "eq" ? *r : !*r);
    }
    TRY_VOID(arity(2));
    // The four orderings are built from less and equal. For 3 and 5, lt is true and eq false, so
    // le is true while gt and ge are false. An error from either one fails the call, even where
    // its result is not used.
    auto lt = less(args[0], args[1]);
    if (!lt) return failCall(lt.error());
    auto eq = equal(args);
    if (!eq) return failCall(eq.error());
    if (name == "lt") return boolean(*lt);
    if (name == "le") return boolean(*lt || *eq);
    if (name == "gt") return boolean(!*lt && !*eq);
    return boolean(!*lt);
  }

  // Held by reference: the template must outlive the run, as at_ points into its tree.
  const Template& t_;
  std::string out_;
  // Innermost scope at the back; a name may occur more than once.
  std::vector<std::pair<std::string, TValue>> vars_;
  const Node* at_ = nullptr;
};

Result<std::string> Template::Execute(const TValue& dot) const { return TemplateRun(*this).Run(dot); }

}  // namespace glintry::cli
