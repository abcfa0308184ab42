// The built-in scene table and the lookups over it.
#include "ambient/catalogue.h"

#include <array>
#include <initializer_list>

namespace glintry::ambient {
namespace {

// Holds the built-in scenes in one static table and derives the public lookups from it. All, Roles
// and Palettes each walk the table on their first call, copy its text into owned strings and
// return a reference to the same object from then on. Scenes joins the three into a fresh copy,
// while IDs and Known read the list from All. A new scene is therefore added in the table alone,
// and the lookups follow.
struct RoleEntry {
  std::string_view role;
  std::string_view colour;
};

// The views and the role list refer to their data without owning it, which suits a table of
// literals with static lifetime. Copying an entry does not copy its roles.
struct Entry {
  std::string_view id;
  std::string_view name;
  bool clock;
  std::string_view about;
  std::initializer_list<RoleEntry> roles;
};

// The catalogue in the order the user sees it; roles are numbered from 0 in the scenes.
const std::array<Entry, 20>& table() {
  // The array size must follow the number of entries: one too many does not compile, but one too
  // few leaves a blank entry with an empty id at the end. Role order matters as well, because
  // scenes pick colours by index: the ring clock paints its face with colour 3, the fourth role
  // listed here.
  static const std::array<Entry, 20> entries{{
      {"rain",
       "Rain",
       false,
       "drops fall down the columns and splash along the bottom row",
       {{"Drops", "#4aa3ff"}, {"Trails", "#1d5c99"}, {"Splashes", "#7fe3d6"}, {"Sky", "#0a1a33"}}},
      {"zen",
       "Zen",
       false,
       "one slow colour breathing across the board, teal to violet",
       {{"First colour", "#2dd4bf"}, {"Second colour", "#8b5cf6"}}},
      {"autumn",
       "Autumn wind",
       false,
       "orange, red and gold leaves blown across in gusts",
       {{"Leaves", "#ff7a1a"},
        {"More leaves", "#d9381e"},
        {"Last leaves", "#f2b632"},
        {"Ground", "#3a1d08"}}},
      {"aurora",
       "Aurora",
       false,
       "green and violet curtains rippling sideways",
       {{"First curtain", "#22e39a"}, {"Second curtain", "#a855f7"}}},
      {"ocean",
       "Ocean",
       false,
       "waves rolling in, white at the crest",
       {{"Water", "#0b4f8a"}, {"Crests", "#e8f6ff"}}},
      {"fireflies",
       "Fireflies",
       false,
       "warm dots blinking on and off at random",
       {{"Glow", "#ffd166"}, {"Night", "#0e2a14"}}},
      {"snow",
       "Snowfall",
       false,
       "flakes drifting down and piling on the bottom row",
       {{"Flakes", "#f4f7ff"}, {"Sky", "#0d1a33"}}},
      {"embers",
       "Embers",
       false,
       "a fire flickering at the bottom, sparks rising",
       {{"Low flame", "#b3200e"}, {"High flame", "#ffae2e"}, {"Sparks", "#ffd27a"}}},
      {"breathing",
       "Box breathing",
       false,
       "rows fill for 4 seconds, hold, empty, hold",
       {{"Breath", "#5eead4"}}},
      {"lava",
       "Lava lamp",
       false,
       "warm blobs rising and sinking, melting into each other",
       {{"Blobs", "#ff3d7f"}, {"Warmer blobs", "#ff9e3d"}, {"Glass", "#2a0a2e"}}},
      {"starfield",
       "Starfield",
       false,
       "stars streaming past, near ones fast and bright",
       {{"Near stars", "#f4f6ff"}, {"Far stars", "#6b7cff"}, {"Space", "#05060f"}}},
      {"code",
       "Falling code",
       false,
       "streams of code falling down the columns",
       {{"Heads", "#d6ffe0"}, {"Trails", "#00ff66"}, {"Screen", "#001a08"}}},
      {"sunrise",
       "Sunrise",
       false,
       "night to dawn to day as the sun comes up, and round again",
       {{"Night", "#0a0a2a"}, {"Dawn", "#ff5e3a"}, {"Sun", "#ffd27a"}, {"Day", "#9fd8ff"}}},
      {"snake",
       "Snake",
       false,
       "a game of Snake playing itself",
       {{"Body", "#22e06b"}, {"Head", "#b3ffcc"}, {"Food", "#ff3b30"}, {"Ground", "#0a1a0f"}}},
      {"pong",
       "Pong",
       false,
       "two paddles keeping a ball in play over the net",
       {{"Paddles", "#f4f6f4"}, {"Ball", "#00e5ff"}, {"Net", "#3b3f4a"}}},
      {"blocks",
       "Falling blocks",
       false,
       "pieces stacking up and rows clearing",
       {{"Piece 1", "#00e5ff"},
        {"Piece 2", "#ffd60a"},
        {"Piece 3", "#a855f7"},
        {"Piece 4", "#22e06b"},
        {"Piece 5", "#ff3b30"},
        {"Piece 6", "#ff8a00"},
        {"Well", "#0a0a14"}}},
      {"rows-clock",
       "Rows clock",
       true,
       "the hour on the top row, five-minute steps on the second, seconds walking the third",
       {{"Hour", "#ffb000"}, {"Minutes", "#00e5ff"}, {"Seconds", "#f4f6f4"}}},
      {"ring-clock",
       "Ring clock",
       true,
       "the outer keys as a clock face: hour amber, minute cyan",
       {{"Hour", "#ffb000"}, {"Minute", "#00e5ff"}, {"Second", "#f4f6f4"}, {"Face", "#64748b"}}},
      {"spelled-clock",
       "Spelled clock",
       true,
       "the time spelled on the number row, a key at a time",
       {{"Hour", "#ffb000"}, {"Minutes", "#00e5ff"}}},
      {"binary-clock",
       "Binary clock",
       true,
       "hours, minutes and seconds as bits on three rows",
       {{"Hours", "#ffb000"}, {"Minutes", "#00e5ff"}, {"Seconds", "#f4f6f4"}}},
  }};
  return entries;
}

using Lists = std::map<std::string, std::vector<std::string>, std::less<>>;

}  // namespace

const std::vector<Info>& All() {
  // A local static is initialised once even when several threads make the first call, and is only
  // read afterwards, so callers need no lock and may keep the reference.
  static const std::vector<Info> all = [] {
    std::vector<Info> out;
    for (const Entry& e : table()) {
      // The last field, the colours, stays empty here; Scenes fills it in its own copy.
      out.push_back(Info{std::string(e.id), std::string(e.name), e.clock, std::string(e.about), {}});
    }
    return out;
  }();
  return all;
}

const Lists& Roles() {
  // The map sorts by id, so catalogue order has to come from All. Its transparent comparison lets
  // callers look up a string_view without building a string.
  static const Lists roles = [] {
    Lists out;
    for (const Entry& e : table()) {
      // Ids must be unique in the table: a repeated one would find the existing list here and
      // append its roles to it.
      auto& list = out[std::string(e.id)];
      for (const RoleEntry& r : e.roles) list.emplace_back(r.role);
    }
    return out;
  }();
  return roles;
}

const Lists& Palettes() {
  // Built by the same walk as Roles, so index j in a scene's palette belongs to index j in its
  // role list. Scenes depends on the two having equal lengths.
  static const Lists palettes = [] {
    Lists out;
    for (const Entry& e : table()) {
      auto& list = out[std::string(e.id)];
      for (const RoleEntry& r : e.roles) list.emplace_back(r.colour);
    }
    return out;
  }();
  return palettes;
}

std::vector<Info> Scenes() {
  // Works on a copy, so the shared list keeps its empty colours and a second call does not append
  // them twice.
  std::vector<Info> out = All();
  for (Info& info : out) {
    // The result of find is used without an end check. That holds because the ids come from All,
    // which is built from the same table as both maps.
    const auto& roles = Roles().find(info.ID)->second;
    const auto& colours = Palettes().find(info.ID)->second;
    for (size_t j = 0; j < colours.size(); ++j) {
      info.Colours.push_back(Swatch{roles[j], colours[j]});
    }
  }
  return out;
}

// The caller owns the returned strings and may reorder or change them without touching the
// catalogue.
std::vector<std::string> IDs() {
  std::vector<std::string> out;
  out.reserve(All().size());
  for (const Info& info : All()) out.push_back(info.ID);
  return out;
}

bool Known(std::string_view id) {
  // A linear scan with an exact comparison: "rain" is found, while "Rain", which is that scene's
  // display name, is not.
  for (const Info& info : All()) {
    if (info.ID == id) return true;
  }
  return false;
}

}  // namespace glintry::ambient
