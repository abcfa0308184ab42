// More everyday commands: adding a rule, services, events, system load, resets, colours, debug,
// and the commands that only send their own name.
#include <time.h>

#include <cmath>
#include <optional>

#include "alert/alert.h"
#include "base/clock.h"
#include "base/format.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "control/answers.h"
#include "control/args.h"
#include "control/manage_args.h"
#include "diag/log.h"
#include "keysel/keysel.h"
#include "settings/settings.h"
#include "system/sample.h"

namespace glintry::cli {
namespace {

// The kind goes out as typed and isn't checked here; if the call fails, the command ends before it
// prints anything.
Status cmdConnect(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "connect", args));
  control::ServiceStatus s;
  TRY_VOID(Call("connect", json::Write(control::KindArgs{set->Arg(0)}), &s));
  c.out << Sprintf("address: %s\n", Safe(s.URL));
  // The kind is read from the answer, not from the typed word. A webhook shows its address alone;
  // the other kinds also get a secret and the hint to paste both.
  if (s.Kind != "webhook") {
    c.out << Sprintf("secret:  %s\n", s.Secret);
    c.out << "paste both into the webhook settings; the Connections page shows when the first delivery "
             "arrives\n";
  }
  return {};
}

// Prints nothing on success: the call's status is the command's result.
Status cmdDisconnect(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "disconnect", args));
  return Call("disconnect", json::Write(control::KindArgs{set->Arg(0)}));
}

// What events -json prints of an alert-history entry, under these capitalised keys.
struct EventEntry {
  std::string Source, Name, Repo, Branch, At;
  int64_t Number = 0;
  std::optional<std::vector<std::string>> Rules;
  // Filled by position, so the order must follow the members' declarations. The first five are all
  // strings, so swapping two of them would still compile and would put values under the wrong
  // keys.
  static EventEntry Of(const alert::Received& r) {
    return {r.Source, r.Name, r.Repo, r.Branch, r.At, r.Number, r.Rules};
  }
};
constexpr auto JsonFields(std::type_identity<EventEntry>) {
  using E = EventEntry;
  return std::tuple{json::F("Source", &E::Source), json::F("Name", &E::Name), json::F("Repo", &E::Repo),
                    json::F("Branch", &E::Branch), json::F("At", &E::At),     json::F("Number", &E::Number),
                    json::F("Rules", &E::Rules)};
}

// "15:04:05" in the local zone, or the text unchanged when it is no RFC 3339 time.
std::string clockTime(const std::string& at) {
  // The zone in the text counts: 14:04:05 UTC shows as 15:04:05 where local time is an hour ahead.
  auto t = ParseTime(at);
  if (!t) return at;
  time_t secs = std::chrono::system_clock::to_time_t(*t);
  struct tm local {};
  // Fills our own struct, where plain localtime would hand out a buffer shared by the whole
  // process.
  localtime_r(&secs, &local);
  return Sprintf("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

// Strips plain spaces only; tabs and line breaks stay. For " a b " the first other character is at
// 1 and the last at 3, so 3 characters are kept: "a b". Text that is empty or all spaces gives an
// empty string.
std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

Status cmdEvents(Console& c, const std::vector<std::string>& args) {
  // The lambda sets these pointers while Flags registers the flags, so they may be read only once
  // TRY has let the command go on.
  bool* asJSON;
  int64_t* count;
  auto set = TRY(Flags(c, "events", args, [&](FlagSet& f) {
    asJSON = &f.Bool("json", false, "print JSON");
    count = &f.Int("n", 10, "how many");
  }));
  // Must come before the casts to size_t below: -1 would turn into a huge number there and the
  // list would never be cut.
  if (*count < 0) return Fail(Errorf("events -n %d: want 0 or more", *count));
  // A missing list prints as null, as the app sent it.
  std::optional<std::vector<alert::Received>> list;
  TRY_VOID(Call("events", std::nullopt, &list));
  // The request carries no count, so the cut happens here. With -n 10, a list of 25 keeps its
  // first 10 entries and a list of 4 stays whole.
  if (list && list->size() > static_cast<size_t>(*count)) list->resize(static_cast<size_t>(*count));
  if (*asJSON) {
    std::optional<std::vector<EventEntry>> shown;
    if (list) {
      // Sets the list even when there are no entries, so an empty answer prints as an empty list
      // and only a missing one as null.
      shown.emplace();
      for (const auto& e : *list) shown->push_back(EventEntry::Of(e));
    }
    PrintJSON(c, shown);
    return {};
  }
  // For the table a missing list and an empty one mean the same, unlike for JSON above.
  const auto entries = list.value_or(std::vector<alert::Received>{});
  if (entries.empty()) {
    c.out << "no events yet\n";
    return {};
  }
  for (const auto& e : entries) {
    std::string rules = !e.Rules.empty() ? Safe(Join(e.Rules, ", ")) : "no rule";
    // Widths are minimums: a longer name pushes the later columns right and isn't cut. The trim
    // removes the joining space when the repository or the branch is empty, so a lone branch
    // starts at the column's edge.
    c.out << Sprintf("%s  %-8s %-28s %-24s %s\n", Safe(clockTime(e.At)), Safe(e.Source), Safe(e.Name),
                     Safe(trim(e.Repo + " " + e.Branch)), rules);
  }
  return {};
}

// What system -json prints of the system's sample, under these capitalised keys.
struct Sample {
  // Optional so that "no list" can be told from "an empty list" when printed.
  std::optional<std::vector<double>> Cores;
  double Memory = 0;
  double Temperature = 0;
};
constexpr auto JsonFields(std::type_identity<Sample>) {
  return std::tuple{json::F("Cores", &Sample::Cores), json::F("Memory", &Sample::Memory),
                    json::F("Temperature", &Sample::Temperature)};
}

// Fetches the raw answer and parses it here, because the decoded sample alone can't tell whether
// the cores were sent; the parsed value is kept beside it for that question.
Status cmdSystem(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set =
      TRY(Flags(c, "system", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  std::string data;
  TRY_VOID(CallRaw("system", std::nullopt, &data));
  system::Sample s;
  std::optional<json::Value> answer;
  // An empty answer isn't an error: the sample keeps its initial values and `answer` stays unset,
  // so JSON shows the cores as null.
  if (!data.empty()) {
    answer = TRY(json::Parse(data));
    TRY_VOID(json::ReadValue(*answer, s));
  }
  if (*asJSON) {
    // Cores that the answer leaves out or sends as null print as null, a list (even empty) as a list.
    Sample shown{std::nullopt, s.Memory, s.Temperature};
    // Looks up the key as the app spells it, in lower case, not the capitalised one printed.
    const json::Value* cores = answer ? answer->Find("cores") : nullptr;
    if (cores != nullptr && !cores->IsNull()) shown.Cores = s.Cores;
    PrintJSON(c, shown);
    return {};
  }
  size_t cores = s.Cores.size();
  double mean = 0;
  // Guards the division: without cores the mean stays 0. Loads of 0.2 and 0.4 give 0.3, printed as
  // 30% over 2 cores.
  if (cores > 0) {
    for (double load : s.Cores) mean += load;
    mean /= static_cast<double>(cores);
  }
  // Zero or below counts as no reading.
  std::string temperature = s.Temperature > 0 ? Sprintf("%.0f °C", s.Temperature) : "not reported";
  // Core loads and memory are fractions of 1, hence the factor of 100: a memory of 0.42 prints as
  // 42%.
  c.out << Sprintf("CPU %.0f%% over %d cores · memory %.0f%% · %s\n", mean * 100, cores, s.Memory * 100,
                   temperature);
  return {};
}

Status cmdReset(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "reset", args));
  // Exactly one part is required, so a bare reset changes nothing. The word itself isn't compared
  // with the list here; it is sent as typed.
  if (set->Args().size() != 1) {
    return Fail(Error("reset: which part? equaliser, system, focus, typing, appearance or all"));
  }
  return Call("reset", json::Write(control::PartArgs{set->Arg(0)}));
}

// Without colours it reads and prints the current list; with some it replaces the whole list.
// Either way -of picks the setting, through ColourKeys.
Status cmdColours(Console& c, const std::vector<std::string>& args) {
  std::string* of;
  auto set = TRY(Flags(c, "colours", args, [&](FlagSet& f) {
    of = &f.String("of", "bars", "bars (the music), cpu (System's) or typing");
  }));
  // Turns the word into a settings key, bars into equaliser.colours for example; an unknown word
  // ends the command before any call.
  auto key = ColourKeys().find(*of);
  if (key == ColourKeys().end()) return Fail(Errorf("colours -of %s: want bars, cpu or typing", *of));
  if (set->Args().empty()) {
    std::vector<std::string> colours;
    TRY_VOID(
        Call("settings", json::Write(control::SettingsArgs{.Action = "get", .Key = key->second}), &colours));
    c.out << Join(colours, ",") << "\n";
    return {};
  }
  // Stays unset when every piece is blank, as for a lone comma; what is sent then is a missing
  // list, not an empty one.
  std::optional<std::vector<std::string>> colours;
  for (const auto& arg : set->Args()) {
    size_t start = 0;
    // Splits one argument at its commas: "red, blue,,green" gives red, blue and green, since blank
    // pieces are skipped. Spaces between arguments separate colours too, because each argument
    // goes through this loop.
    for (;;) {
      size_t comma = arg.find(',', start);
      // For the last piece `comma` is npos, and the oversized count makes substr stop at the end
      // of the text.
      std::string piece = trim(std::string_view(arg).substr(start, comma - start));
      if (!piece.empty()) {
        if (!colours) colours.emplace();
        // A colour that can't be read returns at once, before the call below, so one bad name
        // leaves the stored list as it was.
        colours->push_back(TRY(keysel::Colour(piece)));
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return Call("settings",
              json::Write(control::SettingsArgs{
                  .Action = "set", .Key = key->second, .Value = json::Raw{json::Write(colours)}}));
}

// The word is passed on unchecked, and a bare debug sends an empty one. Stacks in the answer are
// printed as they came; without them the logging state and the log's path are shown.
Status cmdDebug(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "debug", args));
  diag::DebugAnswer d;
  TRY_VOID(Call("debug", json::Write(control::DoArgs{set->Arg(0)}), &d));
  if (!d.Stacks.empty()) {
    c.out << d.Stacks;
  } else {
    c.out << Sprintf("debug logging %s\nlog: %s\n", d.Debug ? "on" : "off", d.LogPath);
  }
  return {};
}

}  // namespace

// The name serves twice, for parsing the flags and as the request. Flags is called only for its
// errors; the set it returns isn't kept.
Status Simple(std::string_view name, Console& c, const std::vector<std::string>& args) {
  TRY(Flags(c, name, args));
  control::OnOff a;
  TRY_VOID(Call(name, std::nullopt, &a));
  c.out << (a.On ? "on" : "off") << "\n";
  return {};
}

Status SimpleNone(std::string_view name, Console& c, const std::vector<std::string>& args) {
  TRY(Flags(c, name, args));
  return Call(name);
}

namespace {

// The command table stores functions that take a console and arguments, so each of these wrappers
// just fixes the name.
Status cmdRetry(Console& c, const std::vector<std::string>& args) { return SimpleNone("retry", c, args); }
Status cmdOpen(Console& c, const std::vector<std::string>& args) { return SimpleNone("open", c, args); }
Status cmdQuit(Console& c, const std::vector<std::string>& args) { return SimpleNone("quit", c, args); }

}  // namespace

Status RuleAdd(Console& c, const std::vector<std::string>& args) {
  std::string *source, *keys, *colour, *effect, *clearOn, *repo, *branch;
  Duration* length;
  bool *until, *off;
  auto set = TRY(Flags(c, "rules", args, [&](FlagSet& f) {
    source = &f.String("source", "cli", "where the event comes from: " + Join(settings::Sources, ", "));
    keys = &f.String("keys", "", "keys to light, as for light: esc, top-row, row:2, r3c4, all");
    colour = &f.String("colour", "red", "a swatch's name or #rrggbb");
    effect = &f.String("effect", "hold", "one of " + Join(settings::Effects, ", "));
    clearOn = &f.String("clear-on", "", "events that stop it, space-separated");
    length = &f.DurationFlag(
        "for", Duration(0),
        "how long it plays, e.g. 30m; 0 for the effect's own length (hold, breathe and chase until cleared)");
    repo = &f.String("repo", "", "only events about this repository");
    branch = &f.String("branch", "", "only events about this branch");
    until = &f.Bool("until", false, "repeat an effect that plays once until it clears, as hold does");
    off = &f.Bool("off", false, "add it switched off");
  }));
  // The subcommand word is still in the arguments: Arg(0) is add, Arg(1) the name and Arg(2) the
  // event, which makes three the minimum.
  if (set->Args().size() < 3 || keys->empty()) {
    return Fail(
        Error("rules add: want a name and an event, and -keys, e.g. rules add \"CI failed\" ci.failed "
              "-source github "
              "-keys esc -colour red -clear-on ci.passed"));
  }
  settings::Rule rule;
  rule.Name = set->Arg(1);
  rule.On = !*off;
  rule.Source = *source;
  rule.Event = set->Arg(2);
  rule.Repo = *repo;
  rule.Branch = *branch;
  rule.Effect = *effect;
  rule.ClearOn = *clearOn;
  // A number of seconds: 30m becomes 1800, and the default stays 0.
  rule.Seconds = std::chrono::duration<double>(*length).count();
  rule.Until = *until;
  settings::Rule stored;
  // Keys and colour travel beside the rule as the typed text; no parsing of them happens here.
  TRY_VOID(Call("rule-add", json::Write(control::RuleAddArgs{rule, *keys, *colour}), &stored));
  // Reports the rule that came back, not the one sent: the key count exists only there.
  c.out << Sprintf("added %q at the top: %d keys on %s %s\n", stored.Name, stored.Keys.size(), stored.Source,
                   stored.Event);
  return {};
}

const std::map<std::string, std::string, std::less<>>& Kinds() {
  // Built on the first call and then shared, so it doesn't depend on the order in which files
  // initialise their globals.
  static const std::map<std::string, std::string, std::less<>> kinds{{"look", "look"},
                                                                     {"pack", "rule pack"},
                                                                     {"map", "key map"},
                                                                     {"ambient", "ambient"},
                                                                     {"integration", "integration"}};
  return kinds;
}

const std::map<std::string, std::string, std::less<>>& ColourKeys() {
  // cmdColours names these three words again in its flag help and its error, and the table below
  // in its usage text; change them together.
  static const std::map<std::string, std::string, std::less<>> keys{
      {"bars", "equaliser.colours"}, {"cpu", "system.colours"}, {"typing", "typing.colours"}};
  return keys;
}

namespace {

// Each row holds the name, the arguments, the help text and the function. A command defined above
// can't be reached through kMoreCommands without a row here.
constexpr Command kCommands[] = {
    {"connect", "github | forgejo | webhook", "connect a service through the relay, printing its address",
     cmdConnect},
    {"disconnect", "github | forgejo | webhook", "remove a service; its address stops working",
     cmdDisconnect},
    {"events", "[-n 10] [-json]", "the latest events, and the alert rules they played", cmdEvents},
    {"system", "[-json]", "CPU, memory and temperature now", cmdSystem},
    {"reset", "equaliser | system | focus | typing | appearance | all",
     "settings back to a fresh install's; all keeps rules and key maps", cmdReset},
    {"colours", "[colour,colour,...] [-of bars|cpu|typing]",
     "the bars' colours, bottom to top, by name or #rrggbb", cmdColours},
    {"retry", "", "start again after a failed step, such as an unplugged keyboard", cmdRetry},
    {"debug", "[on | off | stacks]",
     "switch debug logging and show where the log is; stacks prints what every task of the app is doing, "
     "for a "
     "hang",
     cmdDebug},
    {"open", "", "show the window", cmdOpen},
    {"quit", "", "quit glintry Pro", cmdQuit},
};

}  // namespace

// constinit has the span set at compile time, so start-up code in another file can't find it
// empty.
constinit const std::span<const Command> kMoreCommands = kCommands;

}  // namespace glintry::cli
