// The everyday commands: alert, status, test, focus, play, bars, typing, light, clear and agents.
#include <charconv>
#include <cmath>
#include <cstdint>

#include "agents/agents.h"
#include "alert/alert.h"
#include "base/format.h"
#include "base/strconv.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "control/answers.h"
#include "control/args.h"
#include "engine/records.h"
#include "engine/typing.h"
#include "settings/settings.h"
#include "site/site.h"

namespace glintry::cli {

// Defined with run's process handling.
Status cmdRun(Console& console, const std::vector<std::string>& args);

namespace {

// The product web site's host name, which the update line points at.
constexpr std::string_view kSiteHost = site::kName;

// Sends one event and reports which rules it played. The messages go to the error stream, so
// standard output stays empty.
Status cmdAlert(Console& c, const std::vector<std::string>& args) {
  // These are set by the callback while the flags are declared, so they may be read only after
  // Flags has succeeded; TRY leaves the function otherwise.
  std::string *source, *repo, *branch;
  bool* quiet;
  auto set = TRY(Flags(c, "alert", args, [&](FlagSet& f) {
    source = &f.String("source", "",
                       "cli (the default), or github or forgejo when a tool reports their events itself, so "
                       "rules for that service play them");
    repo = &f.String("repo", "", "the repository the event is about, for rules that name one");
    branch = &f.String("branch", "", "the branch the event is about, for rules that name one");
    quiet = &f.Bool("q", false,
                    "print nothing and exit 0, even when the app isn't running, as agents' hooks need");
  }));
  // One word is an event, two are an event and its state; anything else is a usage error, even
  // with -q.
  if (set->Args().empty() || set->Args().size() > 2) {
    set->ShowUsage();
    return Fail(ErrHelp);
  }
  std::string name = alert::Name(set->Arg(0), set->Arg(1));
  control::AlertArgs a{.Name = name, .Repo = *repo, .Branch = *branch, .Source = *source};
  std::vector<std::string> played;
  // The result is kept instead of passed to TRY at once, because -q has to be looked at before a
  // failure may end the command.
  Status st = Call("alert", json::Write(a), &played);
  // With -q the outcome of the call is dropped, so an app that isn't running still gives exit 0.
  // Moving this below TRY_VOID would make agents' hooks fail.
  if (*quiet) return {};
  TRY_VOID(st);
  if (played.empty()) {
    c.err << Sprintf("%s: no rule matches\n", Safe(name));
  } else {
    c.err << Sprintf("%s: %s\n", Safe(name), Safe(Join(played, ", ")));
  }
  return {};
}

// The answer of status, its parts being the engine's records.
using StatusAnswer = control::StatusOf<engine::Step, engine::CountdownStatus, engine::FocusStatus>;

// Changes only the ASCII capitals; bytes of other UTF-8 characters pass unchanged, so a label
// can't be broken in the middle of a character.
std::string lower(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

// The text form prints a line only for what is present, after two fixed lines, so its length
// varies with the app's state; scripts are better served by -json.
Status cmdStatus(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set =
      TRY(Flags(c, "status", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  // The answer is passed on without being read into StatusAnswer, so fields that this program
  // doesn't know are still printed.
  if (*asJSON) {
    std::string data;
    TRY_VOID(CallRaw("status", std::nullopt, &data));
    PrintRawJSON(c, data);
    return {};
  }
  StatusAnswer s;
  TRY_VOID(Call("status", std::nullopt, &s));
  c.out << (s.On ? "on" : "off") << " · " << (s.Keyboard.empty() ? "no keyboard" : Safe(s.Keyboard)) << "\n";
  std::string plays = s.Plays;
  if (!s.Ambient.empty()) plays += " (" + Safe(s.Ambient) + ")";
  c.out << Sprintf("plays: %s · focus: %s\n", plays, FocusView::Of(s.Focus).String());
  // Length decides whether there is a timer, not Remaining, so one that has just reached zero is
  // still shown while its length is set.
  if (s.Countdown.Length > 0) c.out << Sprintf("timer: %s\n", CountdownStatus::Of(s.Countdown).String());
  if (!s.Audio.empty()) c.out << Sprintf("hearing: %s\n", Safe(s.Audio));
  if (!s.Update.empty())
    c.out << Sprintf("update: glintry Pro %s is out (%s/changelog)\n", s.Update, kSiteHost);
  if (!s.Playing.empty()) c.out << Sprintf("playing: %s\n", Safe(Join(s.Playing, ", ")));
  for (const auto& svc : s.Services) {
    // A service that is connected but has an empty Pinged is shown as waiting; any other state is
    // printed in its own words.
    std::string state =
        svc.State == "connected" && svc.Pinged.empty() ? "waiting for a first delivery" : svc.State.Text;
    c.out << Sprintf("service: %s %s\n", svc.Kind.Text, state);
  }
  for (const auto& step : s.Steps) {
    // Only steps that failed or carry a warning are printed, so a healthy start adds nothing to
    // the output.
    if (step.State == engine::Failed || step.State == engine::Warning) {
      c.out << Sprintf("%s: %s %s\n", lower(step.Label), engine::Text(step.State), Safe(step.Detail));
    }
  }
  return {};
}

// Only the exact word stop sends true; without it the request carries false, which plays the test.
Status cmdTest(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "test", args));
  return Call("test", json::Write(control::StopArgs{set->Arg(0) == "stop"}));
}

// The action goes to the app as typed. A length is read only after start: "focus start 1h30m"
// sends 90 minutes, while a second word after stop or status is ignored. A length that can't be
// read fails here, before anything is sent.
Status cmdFocus(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set = TRY(Flags(c, "focus", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  control::FocusArgs a{.Action = set->Arg(0)};
  if (set->Arg(0) == "start" && !set->Arg(1).empty()) a.Minutes = TRY(Minutes(set->Arg(1)));
  engine::FocusStatus focus;
  TRY_VOID(Call("focus", json::Write(a), &focus));
  if (*asJSON) {
    PrintJSON(c, FocusView::Of(focus));
  } else {
    c.out << FocusView::Of(focus).String() << "\n";
  }
  return {};
}

// The mode is not checked here, so an unknown word is the app's to answer; the same goes for bars.
Status cmdPlay(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "play", args));
  return Call("play", json::Write(control::ModeArgs{set->Arg(0)}));
}

Status cmdBars(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "bars", args));
  return Call("bars", json::Write(control::ShowArgs{set->Arg(0)}));
}

// What typing -json prints of the engine's record.
struct TypingView {
  // The order matters: cmdTyping fills this by position, and as all three are the same type, a
  // swap would compile and print wrong numbers.
  int64_t WPM = 0, Best = 0, Today = 0;
};
constexpr auto JsonFields(std::type_identity<TypingView>) {
  return std::tuple{json::F("wpm", &TypingView::WPM), json::F("best", &TypingView::Best),
                    json::F("today", &TypingView::Today)};
}

// Only on and off change the mode. Any other word, or none, asks for the statistics, and -json has
// an effect only on those.
Status cmdTyping(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set =
      TRY(Flags(c, "typing", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  if (set->Arg(0) == "on" || set->Arg(0) == "off")
    return Call("typing", json::Write(control::TypingArgs{set->Arg(0)}));
  engine::TypingStatus t;
  TRY_VOID(Call("typing", json::Write(control::TypingArgs{"stats"}), &t));
  if (*asJSON) {
    PrintJSON(c, TypingView{t.WPM, t.Best, t.Today});
  } else {
    c.out << Sprintf("%d wpm now · %d best today · %d keys today\n", t.WPM, t.Best, t.Today);
  }
  return {};
}

// Keeps fractions: a span of 1500 ms becomes 1.5.
double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// "light esc red -for 5s" sends esc, red, the default effect hold and 5 seconds. Without -for the
// length is sent as 0, which stands for the effect's own length.
Status cmdLight(Console& c, const std::vector<std::string>& args) {
  std::string* effect;
  Duration* length;
  auto set = TRY(Flags(c, "light", args, [&](FlagSet& f) {
    effect = &f.String("effect", "hold", "one of " + Join(settings::Effects, ", "));
    length = &f.DurationFlag(
        "for", Duration(0),
        "how long it plays, e.g. 5s; 0 for the effect's own length (hold, breathe and chase until cleared)");
  }));
  // Both the keys and the colour are needed, so a call with one word or three shows the usage and
  // sends nothing.
  if (set->Args().size() != 2) {
    set->ShowUsage();
    return Fail(ErrHelp);
  }
  return Call("light", json::Write(control::LightArgs{set->Arg(0), set->Arg(1), *effect, seconds(*length)}));
}

// The words are joined with blanks, so a rule name of several words works without quotes: "clear
// build failed" sends "build failed". Without words the joined text is empty.
Status cmdClear(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "clear", args));
  return Call("clear", json::Write(control::ClearArgs{Join(set->Args(), " ")}));
}

// What agents -json prints of an agent's hook, under these capitalised keys.
struct AgentView {
  // Of fills these by position, four strings and then two flags. Keep the order here and there the
  // same, since the compiler can't notice two swapped strings.
  std::string ID, Name, File, Manual;
  bool Found = false, SetUp = false;
  static AgentView Of(const agents::Status& a) { return {a.ID, a.Name, a.File, a.Manual, a.Found, a.SetUp}; }
};
constexpr auto JsonFields(std::type_identity<AgentView>) {
  using A = AgentView;
  // These keys are what scripts read from agents -json, so they stay fixed even if a member is
  // renamed.
  return std::tuple{json::F("ID", &A::ID),         json::F("Name", &A::Name),   json::F("File", &A::File),
                    json::F("Manual", &A::Manual), json::F("Found", &A::Found), json::F("SetUp", &A::SetUp)};
}

// List, setup and remove share one request and one answer: after a change the list that comes back
// is printed in the same way as for a plain listing.
Status cmdAgents(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set =
      TRY(Flags(c, "agents", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  std::string action = set->Arg(0), id = set->Arg(1);
  // Caught before the call, so a missing id gets a message that names the way to find one.
  if ((action == "setup" || action == "remove") && id.empty()) {
    return Fail(Errorf("agents %s: which agent? glintry-pro agents lists them", action));
  }
  // A missing list prints as null, as the app sent it.
  std::optional<std::vector<agents::Status>> list;
  TRY_VOID(Call("agents", json::Write(control::AgentArgs{action, id}), &list));
  if (*asJSON) {
    // Stays without a value when the app sent no list, which prints null; a list that is present
    // but empty prints as an empty array.
    std::optional<std::vector<AgentView>> shown;
    if (list) {
      shown.emplace();
      for (const auto& a : *list) shown->push_back(AgentView::Of(a));
    }
    PrintJSON(c, shown);
    return {};
  }
  // For the text form a missing list and an empty one are the same: nothing is printed.
  for (const auto& a : list.value_or(std::vector<agents::Status>{})) {
    // The first match wins. A hook that is set up hides any manual instructions, and an agent with
    // instructions shows them whether or not it was found on the computer.
    std::string state = a.SetUp             ? "set up"
                        : !a.Manual.empty() ? "set up by hand: " + a.Manual
                        : a.Found           ? "not set up"
                                            : "not on this computer";
    c.out << Sprintf("%-9s %-12s %s  (%s)\n", a.ID, a.Name, state, a.File);
  }
  return {};
}

// A table entry's handler is given no command name, so these three wrappers supply it to the
// shared Simple.
Status cmdOn(Console& c, const std::vector<std::string>& args) { return Simple("on", c, args); }
Status cmdOff(Console& c, const std::vector<std::string>& args) { return Simple("off", c, args); }
Status cmdToggle(Console& c, const std::vector<std::string>& args) { return Simple("toggle", c, args); }

}  // namespace

// from_chars takes no account of the locale, so the decimal sign is a point everywhere.
std::optional<double> ParseDecimal(std::string_view s) {
  // from_chars accepts a leading minus but not a plus, so one plus is removed first; the next line
  // turns down a second one, as in ++5.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.starts_with('+')) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must reach the end of the text: 25m stops at the m and gives nothing, which lets
  // Minutes try it as a span. 1e999 is out of range, and inf, which from_chars does accept, fails
  // the last test.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// An empty phase means no timer is running. Fractions are cut off, not rounded, and the seconds
// are padded: 65.9 gives 1:05. Minutes don't roll over into hours, so 3900 seconds print as 65:00.
std::string FocusView::String() const {
  if (Phase.empty()) return "idle";
  auto whole = static_cast<int64_t>(Remaining);
  return Sprintf("%s, %d:%02d left", Phase, whole / 60, whole % 60);
}

// The plain number is tried first, so 25 means minutes with no unit. A span is converted: 90s
// gives 1.5 and 1h30m gives 90. The check for a positive length covers spans only; a plain number
// is returned with its sign.
Result<double> Minutes(std::string_view text) {
  if (auto n = ParseDecimal(text)) return *n;
  if (auto d = ParseDuration(text); d && d->count() > 0) {
    return std::chrono::duration<double, std::ratio<60>>(*d).count();
  }
  return Fail(Errorf("%q isn't a length: try 25, 25m or 1h", text));
}

namespace {

// Each row holds the name, the form of its arguments, a description and the handler. The handler
// of run is declared outside the unnamed namespace above, because inside it the name would not
// link to the definition in another file.
constexpr Command kCommands[] = {
    {"alert", "[-q] [-source cli|github|forgejo] [-repo r] [-branch b] event [state]",
     "send an event to the alert rules", cmdAlert},
    {"run", "[-name build] [-q] -- command...",
     "run a command, sending name.running, then name.passed or name.failed", cmdRun},
    {"status", "[-json]", "the keyboard, modes, Focus and the rules playing", cmdStatus},
    {"on", "", "light the keyboard", cmdOn},
    {"off", "", "hand the keyboard back to its layout", cmdOff},
    {"toggle", "", "on if off, off if on", cmdToggle},
    {"test", "[stop]", "play the 30-second test, or stop it", cmdTest},
    {"focus", "[start [25m] | stop | status] [-json]", "the Focus timer", cmdFocus},
    {"play", "music | cpu | ambient | typing", "what the keyboard plays; Focus and Alerts play over it",
     cmdPlay},
    {"bars", "music | cpu", "what the bars show", cmdBars},
    {"typing", "on | off | stats [-json]", "Typing mode, and today's typing", cmdTyping},
    {"light", "keys colour [-effect hold] [-for 5s]",
     "light keys with no rule: all, top-row, row:2, r3c4, led:12, esc", cmdLight},
    {"clear", "[rule | lights]", "stop a rule playing, every light, or everything", cmdClear},
    {"agents", "[list | setup id | remove id] [-json]", "coding agents' hooks", cmdAgents},
};

}  // namespace

// A view of the table, not a copy; it stays valid because the array lives as long as the program.
constinit const std::span<const Command> kCoreCommands = kCommands;

}  // namespace glintry::cli
