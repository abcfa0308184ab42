// Fuzzes the flag reader with the argument lists a user's scripts pass (the input's NUL-separated
// pieces): a list is read or refused with a message, and what is read leaves the arguments after
// the flags, in order, as the positional ones.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/out.h"
#include "cli/flags.h"

using namespace glintry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  for (size_t at = 0; at < input.size();) {
    size_t end = std::min(input.find('\0', at), input.size());
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  Out usage;
  cli::FlagSet set("fuzz", usage);
  bool& quiet = set.Bool("quiet", false, "say less");
  std::string& name = set.String("name", "x", "a name");
  int64_t& count = set.Int("n", 3, "how many");
  Duration& wait = set.DurationFlag("wait", Duration{}, "how long");
  Status st = set.Parse(args);
  if (!st) {
    // The message and the usage were shown.
    if (st.error().Message().empty() || usage.str().empty()) std::abort();
    return 0;
  }
  (void)quiet;
  (void)count;
  (void)wait;
  // The positional arguments are the list's tail, after a "--" that ended the flags.
  const auto& rest = set.Args();
  if (rest.size() > args.size()) std::abort();
  if (!std::equal(rest.begin(), rest.end(), args.end() - static_cast<long>(rest.size()))) std::abort();
  size_t flags = args.size() - rest.size();
  if (!rest.empty() && (flags == 0 || args[flags - 1] != "--")) {
    // The first positional argument is no flag: it is a number, "-" or doesn't begin with '-'.
    const std::string& first = rest.front();
    if (first.size() > 1 && first[0] == '-' && first != "--" && !cli::IsNumber(first)) std::abort();
  }
  // A name given is one of the arguments, whole or after its '='.
  if (name != "x" && std::none_of(args.begin(), args.end(), [&](const std::string& a) {
        return a == name || (a.size() >= name.size() && a.ends_with(name));
      })) {
    std::abort();
  }
  return 0;
}
