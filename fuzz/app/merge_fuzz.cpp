// Fuzzes the three-way settings merge with three records made by small edit programs from the
// input: the merge never fails on well-formed settings, the merged record reads back unchanged,
// and an untouched side always yields the other side's record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/merge.h"
#include "base/json.h"

using namespace glintry;
using settings::Settings;

namespace {

// Separates the three edit programs (base, mine, theirs) in the input.
constexpr uint8_t kSplit = 0xff;

// Takes n from 0 up, since n % 8 and n % 16 become a key and an ID. Only sixteen IDs exist, while
// the name keeps the whole number: rule(1) and rule(17) are both "r1" but named "Rule 1" and "Rule
// 17". Programs thus often make rules that clash by ID and differ in content.
settings::Rule rule(int n) {
  settings::Rule r;
  r.ID = "r" + std::to_string(n % 16);
  r.Name = "Rule " + std::to_string(n);
  r.On = true;
  r.Source = "cli";
  r.Event = "build.failed";
  r.Keys = {{n % 8, "#ff0000"}};
  r.Effect = "flash";
  return r;
}

// Scenes clash by ID even sooner, with eight IDs. The single frame is two characters long,
// matching Rows 1 by Cols 2, so change these together.
ambient::Animation scene(int n) {
  ambient::Animation a;
  a.ID = "s" + std::to_string(n % 8);
  a.Name = "Scene " + std::to_string(n);
  a.Colours = {"#00ff00"};
  a.FPS = 4;
  a.Rows = 1;
  a.Cols = 2;
  a.Frames = {"1."};
  return a;
}

// Needs n >= 0, or the index into kHex would be negative. Digit i is n * (i + 3) mod 16, so
// colour(1) is "#345678" and colour(16) is "#000000".
std::string colour(int n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string c = "#";
  for (int i = 0; i < 6; ++i) c += kHex[(n * (i + 3)) % 16];
  return c;
}

// Runs an edit program of (operation, argument) byte pairs over `s`.
void edit(Settings& s, std::string_view program) {
  auto& rules = s.Alerts;
  auto& scenes = s.Ambient.Mine;
  // A last byte without a partner is ignored, and an empty program changes nothing.
  for (size_t i = 0; i + 1 < program.size(); i += 2) {
    int op = static_cast<uint8_t>(program[i]);
    int arg = static_cast<uint8_t>(program[i + 1]);
    // Looked up afresh for each pair, because inserting or erasing rules invalidates pointers into
    // the vector. It is null when no rules are left, so each case that uses it tests it first.
    settings::Rule* r = rules.empty() ? nullptr : &rules[arg % rules.size()];
    switch (op % 26) {
      case 0:
        s.Equaliser.Brightness = arg % 101;
        break;
      case 1:
        rules.insert(rules.begin(), rule(arg));
        break;
      case 2:
        rules.push_back(rule(arg));
        break;
      case 3:
        if (r) rules.erase(rules.begin() + (r - rules.data()));
        break;
      case 4:
        if (r) r->Name = "Renamed " + std::to_string(arg);
        break;
      case 5:
        if (r) r->Keys[arg % 8] = colour(arg);
        break;
      case 6:
        if (r && !r->Keys.empty()) r->Keys.erase(r->Keys.begin());
        break;
      case 7:
        if (r) r->Effect = settings::Effects[arg % settings::Effects.size()];
        break;
      case 8:
        // Quarters, like the eighths used for Gain, are exact in a double, so comparing records
        // with == involves no rounding here.
        if (r) r->Seconds = arg / 4.0;
        break;
      case 9:
        rules.clear();
        break;
      case 10:
        // Only the names m0 to m3 occur, and the starting base already has m0, so both sides can
        // replace or drop the same map.
        s.Maps["m" + std::to_string(arg % 4)] = {{arg % 7, -1}, {arg % 5, 3}};
        break;
      case 11:
        if (!s.Maps.empty()) s.Maps.erase(s.Maps.begin());
        break;
      case 12:
        s.Maps.clear();
        break;
      case 13:
        scenes.push_back(scene(arg));
        break;
      case 14:
        if (!scenes.empty()) scenes.erase(scenes.begin() + arg % scenes.size());
        break;
      case 15:
        if (!scenes.empty()) scenes[arg % scenes.size()].Name = "Renamed " + std::to_string(arg);
        break;
      case 16:
        // Sets zero to three copies of one colour; an argument divisible by 4 empties the list.
        s.Equaliser.Colours.assign(arg % 4, colour(arg));
        break;
      case 17:
        s.Hide.empty() ? s.Hide.push_back(arg % 2 ? "typing" : "focus") : s.Hide.pop_back();
        break;
      case 18:
        // Reaches three states: 3 leaves Reserve unset, 4 makes it present but empty, and 5 makes
        // it {5}. Unset and empty must stay distinct through the merge and the JSON.
        if (arg % 3 == 0)
          s.Equaliser.Reserve.reset();
        else
          s.Equaliser.Reserve = std::vector<int64_t>(arg % 3 - 1, arg);
        break;
      case 19:
        s.Plays = settings::Modes[arg % settings::Modes.size()];
        break;
      case 20:
        s.Equaliser.Gain = arg / 8.0;
        break;
      case 21:
        // An odd argument, or having no scenes, picks "rain". Otherwise the setting refers to a
        // scene by ID, which a later step or the other side may remove.
        s.Ambient.Scene = scenes.empty() || arg % 2 ? "rain" : "mine:" + scenes[arg % scenes.size()].ID;
        break;
      case 22:
        if (r) r->Repo = r->Repo.empty() ? "glintry/pro" : "";
        break;
      case 23:
        s.Developer = !s.Developer;
        break;
      case 24:
        if (r) r->Until = !r->Until;
        break;
      default:
        // Changes only the order of the rules: with three rules, argument 4 swaps the first two.
        if (rules.size() > 1) std::swap(rules.front(), rules[arg % rules.size()]);
    }
  }
}

bool uniqueIDs(const Settings& s) {
  std::set<std::string> ids;
  for (const auto& r : s.Alerts) {
    if (!ids.insert(r.ID).second) return false;
  }
  return true;
}

// Returns the merged record, and aborts on a refused merge so that the fuzzer reports the input.
Settings mustMerge(const Settings& base, const Settings& mine, const Settings& theirs) {
  auto merged = app::merge(base, mine, theirs);
  if (!merged) std::abort();
  return *merged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view programs[3];
  for (auto& p : programs) {
    // The search is over char, so kSplit is cast to match bytes of 0xff. No program can therefore
    // contain that byte, and arguments stop at 254.
    size_t at = input.find(static_cast<char>(kSplit));
    p = input.substr(0, at);
    // With no separator left the remaining programs are empty, so those sides stay equal to base.
    // Anything after a third separator is dropped.
    input = at == std::string_view::npos ? std::string_view{} : input.substr(at + 1);
  }
  Settings base = settings::Default();
  base.Alerts = {rule(1), rule(2)};
  base.Ambient.Mine = {scene(1)};
  base.Maps["m0"] = {{0, 1}};
  edit(base, programs[0]);
  // Both sides are copied after base has had its own edits, so each differs from base only by its
  // own program.
  Settings mine = base.Clone(), theirs = base.Clone();
  edit(mine, programs[1]);
  edit(theirs, programs[2]);

  Settings merged = mustMerge(base, mine, theirs);
  (void)merged.Check();  // may refuse (too many rules, a scene gone), never crash
  Settings again;
  if (!json::Read(json::Write(merged), again) || !(again == merged)) std::abort();
  // Required only when all three inputs have unique IDs, as a program can repeat one by itself. If
  // mine adds rule(5) and theirs adds rule(21), both are "r5", and the merged list must still not
  // repeat an ID.
  if (uniqueIDs(base) && uniqueIDs(mine) && uniqueIDs(theirs) && !uniqueIDs(merged)) std::abort();
  // Compares whole records, rule order included, and holds even where IDs repeat.
  if (!(mustMerge(base, base, theirs) == theirs) || !(mustMerge(base, mine, base) == mine)) std::abort();
  return 0;
}
