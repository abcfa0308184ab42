// Other running programs that drive the same keyboard's lights, so that the keys flicker between
// two pictures: the known ones and how they are found among the running processes.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace glintry::rivals {

// A rival program: its display name, and what it does to the keyboard and what the user can do.
struct App {
  std::string Name{};
  std::string Why{};

  friend bool operator==(const App&, const App&) = default;
};

constexpr auto JsonFields(std::type_identity<App>) {
  return std::tuple{json::F("name", &App::Name), json::F("why", &App::Why)};
}

// The names of the running programs' executables under a /proc root: for each process its command
// name, and the last element of its first command-line word, since the kernel cuts the command name
// at 15 bytes. A root that can't be read gives none.
std::vector<std::string> processes(const std::string& procRoot = "/proc");

// The rivals among the processes' names, each once, sorted by name. OpenRGB is not one when the
// keyboard is driven through it, since the server is then the application's own link.
std::vector<App> match(const std::vector<std::string>& processes, bool throughOpenRGB);

// The rival programs running now.
std::vector<App> Running(bool throughOpenRGB, const std::string& procRoot = "/proc");

}  // namespace glintry::rivals
