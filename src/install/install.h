// The command-line program's link on the user's PATH: a symbolic link named glintry-pro in
// /usr/local/bin, else ~/.local/bin. A link in /usr/bin is a packaged install, only looked at.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace glintry::install {

// The link's state as the window gets it.
struct Status {
  bool Installed = false;
  bool Packaged = false;
  std::string Dir{};  // the link's folder when installed, else where Install would put it
  bool OnPath = false;
  std::string Problem{};  // why the state can't be worked out

  friend bool operator==(const Status&, const Status&) = default;
};

constexpr auto JsonFields(std::type_identity<Status>) {
  using S = Status;
  return std::tuple{json::F("installed", &S::Installed), json::F("packaged", &S::Packaged, json::kOmitEmpty),
                    json::F("dir", &S::Dir, json::kOmitEmpty), json::F("onPath", &S::OnPath),
                    json::F("problem", &S::Problem, json::kOmitEmpty)};
}

// The folders the link may lie in; tests put them under a temporary prefix.
struct Folders {
  std::string package = "/usr/bin";       // only looked at
  std::string system = "/usr/local/bin";  // tried first
};

// The link's names: installing links each, removing clears each, the state looks at the first.
inline const std::vector<std::string_view> Names{"glintry-pro"};

// Where the link is, or where it would go. `cli` is the command-line program's path.
Status Check(const std::string& home, const std::string& cli, const Folders& folders = {});
// Makes the link unless one to `cli` is there already; never replaces what isn't glintry Pro's.
Result<Status> Install(const std::string& home, const std::string& cli, const Folders& folders = {});
// Deletes the links to `cli` in the system and user folders; the packaged one and anything else stay.
glintry::Status Remove(const std::string& home, const std::string& cli, const Folders& folders = {});

// Whether the folder is one of the PATH's folders (paths cleaned, letter case ignored).
bool onPath(std::string_view folder);

}  // namespace glintry::install
