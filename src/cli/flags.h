// Command-line flags: -name, --name, -name=value or -name value; booleans take no separate value.
// Errors are returned, not fatal: the message and the usage go to the flag set's output first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/out.h"

namespace glintry::cli {

// Whether an argument reads as a decimal floating-point number ("-5", "-0.5", "1e3", "Inf"): such
// an argument is positional, never a flag.
bool IsNumber(std::string_view s);

// Returned by Parse for -h, -help and --help when the set defines no such flag.
extern const Error ErrHelp;

class FlagSet {
 public:
  FlagSet(std::string name, Out& output) : name_(std::move(name)), output_(&output) {}

  bool& Bool(std::string name, bool value, std::string usage);
  std::string& String(std::string name, std::string value, std::string usage);
  int64_t& Int(std::string name, int64_t value, std::string usage);
  Duration& DurationFlag(std::string name, Duration value, std::string usage);

  // Whether the set defines `name`, and whether that flag is a boolean.
  bool Defines(std::string_view name) const { return flags_.contains(name); }
  bool IsBool(std::string_view name) const;

  // Consumes flags up to the first positional argument or a leading "--"; Args() holds the rest.
  Status Parse(const std::vector<std::string>& arguments);
  const std::vector<std::string>& Args() const { return args_; }
  // The positional argument at `i`, or an empty text.
  std::string Arg(size_t i) const { return i < args_.size() ? args_[i] : std::string(); }

  // Writes one entry per flag in name order, as the usage texts list them.
  void PrintDefaults() const;
  // What Parse shows before a failure and for -h; PrintDefaults after a generic line by default.
  void SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }
  // Shows what -h shows; commands do so when their positional arguments are wrong.
  void ShowUsage() const { usage(); }
  Out& Output() const { return *output_; }
  const std::string& Name() const { return name_; }

 private:
  enum class Kind { kBool, kString, kInt, kDuration };
  struct Flag {
    std::string name, usage, defaultText;
    Kind kind;
    std::shared_ptr<void> value;
  };
  Status set(Flag& f, std::string_view text);
  Error fail(Error e);
  void usage() const;

  std::string name_;
  Out* output_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> args_;
  std::function<void()> usage_;
};

}  // namespace glintry::cli
