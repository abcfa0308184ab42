// Template values: Go's printing of them and the built-in functions that look at them.
#include <cstdlib>

#include "base/format.h"
#include "cli/template_node.h"

namespace glintry::cli {

using VK = TValue::Kind;

// Builds, prints, tests, compares and indexes the tagged values that a template works on. FromJSON
// turns a parsed document into a tree of TValues whose lists and maps sit behind shared pointers,
// so a copied value shares its elements. The kind says which payload field counts, and the
// functions here switch on it before they read one. kInvalid and kNil both count as missing in
// tests, comparisons and printing, while typeName and unbox tell them apart. equal, less and index
// report a bad argument through their Result, and the other functions cannot fail.
TValue TValue::Text(std::string s) {
  TValue v;
  v.kind = VK::kString;
  v.text = std::move(s);
  return v;
}

namespace tmpl {

// Sets the tag alone. A caller that asks for kList or kMap must also set the pointer, as FromJSON
// does, because the readers dereference it without a check.
TValue kindOf(VK kind) {
  TValue v;
  v.kind = kind;
  return v;
}

TValue boolean(bool b) {
  TValue v;
  v.kind = VK::kBool;
  v.boolean = b;
  return v;
}

TValue integer(int64_t i) {
  TValue v;
  v.kind = VK::kInt;
  v.integer = i;
  return v;
}

TValue real(double f) {
  TValue v;
  v.kind = VK::kFloat;
  v.real = f;
  return v;
}

// Changes a flag and leaves kind and payload alone. List elements, map entries and index's answer
// for an absent key carry it.
TValue boxed(TValue v) {
  v.boxed = true;
  return v;
}

TValue unbox(TValue v) {
  // A nil holds nothing to take out, so the result is a default TValue and not a kNil with its
  // flag cleared.
  if (v.kind == VK::kNil) return TValue{};
  v.boxed = false;
  return v;
}

std::string typeName(const TValue& v) {
  switch (v.kind) {
    case VK::kInvalid:
      return "<nil>";
    case VK::kNil:
      return "interface {}";
    case VK::kBool:
      return "bool";
    case VK::kInt:
      return "int";
    case VK::kFloat:
      return "float64";
    case VK::kString:
      return "string";
    case VK::kList:
      return "[]interface {}";
    case VK::kMap:
      return "map[string]interface {}";
  }
  return "";
}

bool truth(const TValue& v) {
  switch (v.kind) {
    case VK::kInvalid:
    case VK::kNil:
      return false;
    case VK::kBool:
      return v.boolean;
    case VK::kInt:
      return v.integer != 0;
    case VK::kFloat:
      // NaN differs from 0 and so counts as true; negative zero counts as false.
      return v.real != 0;
    case VK::kString:
      return !v.text.empty();
    case VK::kList:
      return !v.list->empty();
    case VK::kMap:
      return !v.map->empty();
  }
  return false;
}

FmtArg fmtArg(const TValue& v) {
  switch (v.kind) {
    case VK::kInvalid:
    case VK::kNil:
      return FmtArg(nullptr);
    case VK::kBool:
      return FmtArg(v.boolean);
    case VK::kInt:
      return FmtArg(v.integer);
    case VK::kFloat:
      return FmtArg(v.real);
    case VK::kString:
      return FmtArg(v.text);
    case VK::kList: {
      std::vector<FmtArg> items;
      for (const auto& e : *v.list) items.push_back(fmtArg(e));
      return FmtArg(items);
    }
    case VK::kMap:
      // A map is handed over as finished text, unlike a list, whose elements are converted one by
      // one.
      return FmtArg(GoString(v));
  }
  return FmtArg(nullptr);
}

std::string sprint(std::span<const TValue> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // A blank goes only between two neighbours that are both not strings: 1, 2, "a", 3 gives "1
    // 2a3".
    if (i > 0 && args[i].kind != VK::kString && args[i - 1].kind != VK::kString) out += ' ';
    out += GoString(args[i]);
  }
  return out;
}

// The classes that comparisons work on. kBad takes in lists, maps and both missing kinds, so equal
// has to sort those out itself.
enum class Basic { kBad, kBool, kInt, kFloat, kString };

Basic basic(const TValue& v) {
  switch (v.kind) {
    case VK::kBool:
      return Basic::kBool;
    case VK::kInt:
      return Basic::kInt;
    case VK::kFloat:
      return Basic::kFloat;
    case VK::kString:
      return Basic::kString;
    default:
      return Basic::kBad;
  }
}

bool isZero(const TValue& v) { return v.kind == VK::kInvalid || v.kind == VK::kNil; }

// A value as Go's %s prints it inside a message: texts as they are, other plain values marked.
std::string goS(const TValue& v) {
  switch (v.kind) {
    case VK::kString:
      return v.text;
    case VK::kInvalid:
    case VK::kNil:
      return "<nil>";
    case VK::kList: {
      std::string out = "[";
      for (size_t i = 0; i < v.list->size(); ++i) out += (i > 0 ? " " : "") + goS((*v.list)[i]);
      return out + "]";
    }
    case VK::kMap: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : *v.map) {
        out += (first ? "" : " ") + k + ":" + goS(e);
        first = false;
      }
      return out + "]";
    }
    default:
      // The doubled percent sign prints one: the integer 3 becomes "%!s(int=3)". Inside a list the
      // mark goes on the element, as in "[a %!s(bool=true)]".
      return Sprintf("%%!s(%s=%s)", typeName(v), GoString(v));
  }
}

// Compares the first argument with each later one and stops at the first match, so order matters:
// 1, 1, "x" is true before "x" is looked at, while 1, "x", 1 fails.
Result<bool> equal(std::span<const TValue> args) {
  if (args.size() < 2) return Fail(Error("missing argument for comparison"));
  const TValue& a = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const TValue& b = args[i];
    bool same = false;
    if (basic(a) != basic(b)) {
      // A missing value against a plain one is merely unequal. Integer 1 against real 1 is an
      // error, since no number is converted.
      if (!isZero(a) && !isZero(b)) return Fail(Error("incompatible types for comparison"));
    } else {
      switch (basic(a)) {
        case Basic::kBool:
          same = a.boolean == b.boolean;
          break;
        case Basic::kInt:
          same = a.integer == b.integer;
          break;
        case Basic::kFloat:
          same = a.real == b.real;
          break;
        case Basic::kString:
          same = a.text == b.text;
          break;
        case Basic::kBad:
          // Lists, objects and no value: only a missing value equals a missing one.
          if (isZero(a) || isZero(b)) {
            same = isZero(a) && isZero(b);
          } else if (a.kind != b.kind) {
            return Fail(Error(Sprintf("non-comparable types %s: %s, %s: %s", goS(a), typeName(a), typeName(b),
                                      GoString(b))));
          } else {
            // Two lists or two maps end here even when their contents agree; elements are never
            // compared.
            return Fail(Error(Sprintf("non-comparable type %s: %s", goS(b), typeName(b))));
          }
          break;
      }
    }
    if (same) return true;
  }
  return false;
}

// Missing values, lists, maps and booleans have no order. They are refused before the classes are
// compared, so the switch meets only numbers and strings.
Result<bool> less(const TValue& a, const TValue& b) {
  Basic ka = basic(a), kb = basic(b);
  if (ka == Basic::kBad || ka == Basic::kBool) return Fail(Error("invalid type for comparison"));
  if (kb == Basic::kBad || kb == Basic::kBool) return Fail(Error("invalid type for comparison"));
  if (ka != kb) return Fail(Error("incompatible types for comparison"));
  switch (ka) {
    case Basic::kInt:
      return a.integer < b.integer;
    case Basic::kFloat:
      return a.real < b.real;
    case Basic::kString:
      return a.text < b.text;
    default:
      return false;
  }
}

// Takes one step per argument, each result being the item for the next: a map, "a", 0 looks up "a"
// and then takes its first element. With no indexes the first argument comes back as it is.
Result<TValue> index(std::span<const TValue> args) {
  if (args.empty()) return Fail(Error("wrong number of args for index: want at least 1 got 0"));
  TValue item = args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    const TValue& at = args[i];
    if (item.kind == VK::kList) {
      if (at.kind != VK::kInt) {
        return Fail(
            Error(Sprintf("cannot index slice/array with type %s", isZero(at) ? "nil" : typeName(at))));
      }
      if (at.integer < 0 || static_cast<size_t>(at.integer) >= item.list->size()) {
        return Fail(Errorf("index out of range: %d", at.integer));
      }
      // The element lies inside the list that item points to; args[0] keeps the whole tree alive
      // while item is overwritten.
      item = (*item.list)[static_cast<size_t>(at.integer)];
    } else if (item.kind == VK::kString) {
      if (at.kind != VK::kInt) {
        return Fail(
            Error(Sprintf("cannot index slice/array with type %s", isZero(at) ? "nil" : typeName(at))));
      }
      if (at.integer < 0 || static_cast<size_t>(at.integer) >= item.text.size()) {
        return Fail(Errorf("index out of range: %d", at.integer));
      }
      // Strings are indexed by byte, not by character: "é" in UTF-8 gives 195 at 0. The unsigned
      // cast keeps bytes above 127 from turning negative.
      item = integer(static_cast<unsigned char>(item.text[static_cast<size_t>(at.integer)]));
    } else if (item.kind == VK::kMap) {
      if (at.kind != VK::kString) {
        return Fail(Error(Sprintf("value has type %s; should be string", isZero(at) ? "nil" : typeName(at))));
      }
      auto found = item.map->find(at.text);
      // An absent key is no error and looks the same as a stored null. Indexing further into it
      // fails with the untyped nil message.
      item = found == item.map->end() ? boxed(kindOf(VK::kNil)) : found->second;
    } else if (isZero(item)) {
      return Fail(Error("index of untyped nil"));
    } else {
      return Fail(Error(Sprintf("can't index item of type %s", typeName(item))));
    }
  }
  return item;
}

}  // namespace tmpl

using namespace tmpl;

// An empty clean leaves text alone; otherwise it is applied to strings and object keys at every
// depth. Elements are boxed, the root is not.
TValue FromJSON(const json::Value& v, const std::function<std::string(std::string_view)>& clean) {
  auto text = [&](const std::string& s) { return clean ? clean(s) : s; };
  switch (v.type) {
    case json::Value::Type::kNull:
      return kindOf(VK::kNil);
    case json::Value::Type::kBool:
      return boolean(v.boolean);
    case json::Value::Type::kNumber:
      // Every number becomes a real, whole ones too, so integers beyond 2^53 may be rounded.
      return real(std::strtod(v.text.c_str(), nullptr));
    case json::Value::Type::kString:
      return TValue::Text(text(v.text));
    case json::Value::Type::kArray: {
      auto list = std::make_shared<std::vector<TValue>>();
      for (const auto& e : v.items) list->push_back(boxed(FromJSON(e, clean)));
      TValue out = kindOf(VK::kList);
      out.list = list;
      return out;
    }
    case json::Value::Type::kObject: {
      auto map = std::make_shared<std::map<std::string, TValue>>();
      // The last of several equal keys wins, including keys that become equal only after cleaning.
      // The map also sorts them, which fixes the order in which they print.
      for (const auto& m : v.members) map->insert_or_assign(text(m.key), boxed(FromJSON(m.value, clean)));
      TValue out = kindOf(VK::kMap);
      out.map = map;
      return out;
    }
  }
  return TValue{};
}

// Nested strings are not quoted, so a list of "a b" and a list of "a" and "b" both print as "[a
// b]".
std::string GoString(const TValue& v) {
  switch (v.kind) {
    case VK::kInvalid:
    case VK::kNil:
      return "<nil>";
    case VK::kBool:
      return v.boolean ? "true" : "false";
    case VK::kInt:
      return Sprintf("%d", v.integer);
    case VK::kFloat:
      return FormatFloatG(v.real);
    case VK::kString:
      return v.text;
    case VK::kList: {
      std::string out = "[";
      for (size_t i = 0; i < v.list->size(); ++i) out += (i > 0 ? " " : "") + GoString((*v.list)[i]);
      return out + "]";
    }
    case VK::kMap: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, e] : *v.map) {
        out += (first ? "" : " ") + k + ":" + GoString(e);
        first = false;
      }
      return out + "]";
    }
  }
  return "";
}

}  // namespace glintry::cli
