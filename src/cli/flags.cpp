// Command-line flags.
#include "cli/flags.h"

#include "base/strconv.h"

namespace glintry::cli {

// Declares flags by name and kind, then reads an argument list against them. Each declaring method
// puts its value on the heap, keeps a type-erased pointer to it in flags_ and returns a reference,
// so callers declare first, then call Parse, then read through the references. Parse looks each
// name up, has set convert the text, and sends failures through fail, which prints the message and
// the usage before handing the error back. What follows the flags ends up in args_.
const Error ErrHelp = Error::Sentinel("flag: help requested");

// Whether an argument reads as a decimal floating-point number ("-5", "-0.5", "1e3", "Inf").
bool IsNumber(std::string_view s) {
  // Only one sign is dropped, so "--5" still begins with a minus, yields no digits and isn't a
  // number.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::string lower;
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, "." and a lone "-"
  // don't.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
    // An exponent needs a digit of its own, so "1e" and "1e+" are not numbers.
    if (expDigits == 0) return false;
  }
  // Anything left over, as the x in "5x", makes the argument no number.
  return i == s.size();
}

bool& FlagSet::Bool(std::string name, bool value, std::string usage) {
  auto v = std::make_shared<bool>(value);
  bool& ref = *v;
  // The entry shares ownership of the value, so the returned reference is good for as long as the
  // set keeps this entry.
  flags_[name] = Flag{name, std::move(usage), value ? "true" : "false", Kind::kBool, v};
  return ref;
}

std::string& FlagSet::String(std::string name, std::string value, std::string usage) {
  auto v = std::make_shared<std::string>(value);
  std::string& ref = *v;
  // The flag's value is a copy, so defaultText still holds the declared default after Parse has
  // overwritten the flag.
  flags_[name] = Flag{name, std::move(usage), value, Kind::kString, v};
  return ref;
}

int64_t& FlagSet::Int(std::string name, int64_t value, std::string usage) {
  auto v = std::make_shared<int64_t>(value);
  int64_t& ref = *v;
  flags_[name] = Flag{name, std::move(usage), std::to_string(value), Kind::kInt, v};
  return ref;
}

Duration& FlagSet::DurationFlag(std::string name, Duration value, std::string usage) {
  auto v = std::make_shared<Duration>(value);
  Duration& ref = *v;
  flags_[name] = Flag{name, std::move(usage), DurationString(value), Kind::kDuration, v};
  return ref;
}

bool FlagSet::IsBool(std::string_view name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second.kind == Kind::kBool;
}

// The kind picks the cast, so it must match the type that the declaring method allocated. The
// value is written only once the text has been converted; a failure leaves the old one in place.
Status FlagSet::set(Flag& f, std::string_view text) {
  switch (f.kind) {
    case Kind::kBool: {
      auto b = ParseBool(text);
      if (!b) return Fail(Error("parse error"));
      *static_cast<bool*>(f.value.get()) = *b;
      break;
    }
    case Kind::kString:
      *static_cast<std::string*>(f.value.get()) = std::string(text);
      break;
    case Kind::kInt: {
      auto n = ParseInt(text, 0);
      if (!n) {
        // The two cases are told apart by the ending of ParseInt's message, so a change of that
        // wording would turn range errors into parse errors.
        return Fail(
            Error(n.error().Message().ends_with("out of range") ? "value out of range" : "parse error"));
      }
      *static_cast<int64_t*>(f.value.get()) = *n;
      break;
    }
    case Kind::kDuration: {
      auto d = ParseDuration(text);
      if (!d) return Fail(Error("parse error"));
      *static_cast<Duration*>(f.value.get()) = *d;
      break;
    }
  }
  return {};
}

Error FlagSet::fail(Error e) {
  Output() << e.Message() << "\n";
  usage();
  return e;
}

void FlagSet::usage() const {
  // A custom usage replaces the heading and the flag list alike; a callback that wants the list
  // must call PrintDefaults itself, as the one in Flags does.
  if (usage_) {
    usage_();
    return;
  }
  if (name_.empty()) {
    Output() << "Usage:\n";
  } else {
    Output() << "Usage of " << name_ << ":\n";
  }
  PrintDefaults();
}

Status FlagSet::Parse(const std::vector<std::string>& arguments) {
  size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& s = arguments[i];
    // A negative number is the first positional argument, as Hoist has left it.
    if (s.size() < 2 || s[0] != '-' || IsNumber(s)) break;
    size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) {
        ++i;  // a leading "--" ends the flags and is dropped
        break;
      }
    }
    std::string name = s.substr(minuses);
    // At most two minuses are stripped, so "---x" is refused here, as are "-=x" and "--=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail(fail(Errorf("bad flag syntax: %s", s)));
    bool hasValue = false;
    std::string value;
    // The first '=' splits the argument: "-name=a=b" gives the value "a=b". "-name=" gives an
    // empty value that still counts as given, so the next argument isn't taken for it.
    if (auto eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      if (name == "help" || name == "h") {
        usage();
        return Fail(ErrHelp);
      }
      return Fail(fail(Errorf("flag provided but not defined: -%s", name)));
    }
    Flag& f = it->second;
    if (f.kind == Kind::kBool) {
      // A boolean leaves the next argument alone: "-json false" sets it to true and stops at
      // "false", while "-json=false" turns it off.
      if (!hasValue) value = "true";
      if (!set(f, value))
        return Fail(fail(Errorf("invalid boolean value %q for -%s: parse error", value, name)));
      continue;
    }
    if (!hasValue && i + 1 < arguments.size()) {
      // The next argument is the value whatever it looks like, even with a leading minus.
      value = arguments[++i];
      hasValue = true;
    }
    if (!hasValue) return Fail(fail(Errorf("flag needs an argument: -%s", name)));
    if (auto st = set(f, value); !st) {
      return Fail(fail(Errorf("invalid value %q for flag -%s: %s", value, name, st.error().Message())));
    }
  }
  // Here i is at the first positional argument, or at the end if there is none. A failed Parse
  // returns earlier and leaves args_ as it was.
  args_.assign(arguments.begin() + static_cast<long>(i), arguments.end());
  return {};
}

void FlagSet::PrintDefaults() const {
  for (const auto& [name, f] : flags_) {
    std::string line = "  -" + name;
    switch (f.kind) {
      case Kind::kBool:
        break;
      case Kind::kString:
        line += " string";
        break;
      case Kind::kInt:
        line += " int";
        break;
      case Kind::kDuration:
        line += " duration";
        break;
    }
    // A one-letter flag without a kind keeps its text on the same line.
    if (line.size() <= 4) {
      line += "\t";
    } else {
      line += "\n    \t";
    }
    for (char c : f.usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    // A default equal to the kind's zero is not shown. The test compares texts, so it depends on
    // how the declaring methods write defaultText.
    bool zero = (f.kind == Kind::kBool && f.defaultText == "false") ||
                (f.kind == Kind::kString && f.defaultText.empty()) ||
                (f.kind == Kind::kInt && f.defaultText == "0") ||
                (f.kind == Kind::kDuration && f.defaultText == "0s");
    if (!zero) {
      line += f.kind == Kind::kString ? Sprintf(" (default %q)", f.defaultText)
                                      : " (default " + f.defaultText + ")";
    }
    Output() << line << "\n";
  }
}

}  // namespace glintry::cli
