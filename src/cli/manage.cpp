// The management commands: rules, settings, theme, watch, services, webhook, devices and map.
#include <time.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <limits>
#include <optional>

#include "base/clock.h"
#include "base/format.h"
#include "base/posix.h"
#include "base/unicode.h"
#include "cli/call.h"
#include "cli/commands.h"
#include "cli/signals.h"
#include "cli/template.h"
#include "control/answers.h"
#include "control/args.h"
#include "control/client.h"
#include "control/manage_args.h"
#include "control/watch.h"
#include "engine/records.h"
#include "keysel/keysel.h"
#include "settings/settings.h"

namespace glintry::cli {
namespace {

// The most of standard input that an import reads.
constexpr size_t kStdinLimit = 1 << 20;

// The rules command's arguments with a file's rules passed on as the JSON they were read as.
using CLIRules = control::RulesArgsOf<json::Raw>;

// The first positional argument is the action and the rest, joined with spaces, is the name, so a
// name of several words needs no quotes: "rules on Night shift" looks for "Night shift".
Status cmdRules(Console& c, const std::vector<std::string>& args) {
  // Adding goes first because Flags would refuse an option that this set doesn't define, such as
  // -keys. RuleAdd gets the arguments with "add" still in front.
  if (!args.empty() && args[0] == "add") return RuleAdd(c, args);
  // The pointers are filled in by the setup callback and lead into values that the set owns, so
  // they may be read only after Flags has succeeded and while set is alive.
  bool *asJSON, *replace;
  auto set = TRY(Flags(c, "rules", args, [&](FlagSet& f) {
    asJSON = &f.Bool("json", false, "print JSON");
    replace = &f.Bool("replace", false, "with import: replace the rules rather than add to them");
  }));
  const std::string action = set->Arg(0);
  std::vector<std::string> words;
  // The size test keeps begin() + 1 within the list when no argument was given.
  if (set->Args().size() > 1) words.assign(set->Args().begin() + 1, set->Args().end());
  const std::string name = Join(words, " ");

  if (action == "on" || action == "off" || action == "try") {
    if (name.empty()) return Fail(Errorf("rules %s: which rule? glintry-pro rules lists them", action));
    return Call("rules", json::Write(CLIRules{.Action = action, .Name = name}));
  }
  if (action.empty() || action == "list") {
    // The answer is printed without being read into settings::Rule first, so the output isn't
    // limited to the members of that type.
    if (*asJSON) {
      std::string data;
      TRY_VOID(CallRaw("rules", std::nullopt, &data));
      PrintRawJSON(c, data);
      return {};
    }
    std::vector<settings::Rule> rules;
    TRY_VOID(Call("rules", std::nullopt, &rules));
    if (rules.empty()) {
      c.out << "no rules yet\n";
      return {};
    }
    for (const auto& r : rules) {
      // "on " has a trailing space to be as wide as "off", and a rule without a name is listed
      // under its event.
      c.out << Sprintf("%s  %-24s %s %s · %s · %d keys\n", r.On ? "on " : "off",
                       Safe(r.Name.empty() ? r.Event : r.Name), Safe(r.Source), Safe(r.Event), Safe(r.Effect),
                       r.Keys.size());
    }
    return {};
  }
  if (action == "names") {
    std::vector<settings::Rule> rules;
    TRY_VOID(Call("rules", std::nullopt, &rules));
    for (const auto& r : rules) {
      // A name is one line of this list, so a line break inside one would split it in two.
      std::string shown = Safe(r.Name);
      std::erase(shown, '\n');
      // A rule without a name, or with nothing left of it after the cleaning, gets no line, so the
      // list holds no blank ones.
      if (!shown.empty()) c.out << shown << "\n";
    }
    return {};
  }
  if (action == "export") {
    std::string data;
    TRY_VOID(CallRaw("rules", json::Write(CLIRules{.Action = "export"}), &data));
    PrintRawJSON(c, data);
    return {};
  }
  if (action == "import") {
    // With no file named, or with "-", ReadArg takes the rules from standard input.
    std::string text = TRY(ReadArg(name));
    // The text is read here before anything is sent, so a file that isn't a JSON list fails under
    // its own name and leaves the rules alone.
    std::vector<json::Value> list;
    if (auto st = json::Read(text, list); !st)
      return Fail(Errorf("%s isn't a list of rules: %w", name, st.error()));
    control::RuleCount answer;
    // The list is written out again and passed as raw JSON, so it travels as a list inside the
    // arguments and not as a quoted string.
    TRY_VOID(Call(
        "rules",
        json::Write(CLIRules{.Action = "import", .Rules = json::Raw{json::Write(list)}, .Replace = *replace}),
        &answer));
    c.out << Sprintf("%d rules now\n", answer.Rules);
    return {};
  }
  if (action == "remove") {
    if (name.empty()) return Fail(Error("rules remove: which rule? glintry-pro rules lists them"));
    return Call("rule-remove", json::Write(control::NameArgs{name}));
  }
  return Fail(Error("rules: want list, on, off, try, export or import"));
}

Status cmdSettings(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "settings", args));
  const std::string action = set->Arg(0);
  const std::string key = set->Arg(1);
  if (action.empty() || action == "get" || action == "export") {
    std::string data;
    // An export drops any key that was typed, so it sends the same request as a get without a key.
    TRY_VOID(CallRaw(
        "settings", json::Write(control::SettingsArgs{.Action = "get", .Key = action == "export" ? "" : key}),
        &data));
    PrintRawJSON(c, data);
    return {};
  }
  if (action == "set") {
    // The count includes the word set itself, so a value with spaces must arrive as one quoted
    // argument.
    if (set->Args().size() != 3) {
      return Fail(Error("settings set: want a key and a value, e.g. settings set equaliser.gain 1.5"));
    }
    // For example, 1.5 and true parse as JSON and go out as a number and a boolean, while dark
    // doesn't parse and goes out as the string "dark". To store the text 1.5, the argument itself
    // must contain the double quotes.
    const std::string typed = set->Arg(2);
    // Typed JSON goes as it stands; anything else is meant as a text.
    std::string value = json::Parse(typed) ? typed : json::Quote(typed);
    return Call("settings",
                json::Write(control::SettingsArgs{.Action = "set", .Key = key, .Value = json::Raw{value}}));
  }
  if (action == "import") {
    // For an import, the second argument is a file name and not a key; without it the text comes
    // from standard input.
    std::string text = TRY(ReadArg(key));
    std::vector<std::string> notes;
    TRY_VOID(Call("settings", json::Write(control::SettingsArgs{.Action = "import", .Text = text}), &notes));
    // The notes go to err, which keeps them out of redirected results.
    for (const auto& n : notes) c.err << Safe(n) << "\n";
    return {};
  }
  return Fail(Error("settings: want get, set, export or import"));
}

Status cmdTheme(Console& c, const std::vector<std::string>& args) {
  std::string* scheme;
  auto set = TRY(Flags(c, "theme", args,
                       [&](FlagSet& f) { scheme = &f.String("scheme", "", "system, light or dark"); }));
  // Either part is enough to ask for a change; the one not given is sent as an empty text. What is
  // printed is the theme in the answer, not the one typed.
  if (!set->Args().empty() || !scheme->empty()) {
    control::Theme t;
    TRY_VOID(Call("theme", json::Write(control::Theme{set->Arg(0), *scheme}), &t));
    c.out << Sprintf("%s · %s\n", t.Palette, t.Scheme);
    return {};
  }
  std::string palette;
  // With nothing to change, only the palette setting is read and printed, without the scheme.
  TRY_VOID(Call("settings", json::Write(control::SettingsArgs{.Action = "get", .Key = "palette"}), &palette));
  c.out << palette << "\n";
  return {};
}

// Streams a control command from the first socket that answers.
Status stream(std::stop_token stop, std::string_view cmd, const std::optional<std::string>& args,
              const std::function<Status(std::string_view)>& each) {
  auto paths = TRY(control::SocketPaths());
  // This is the result if there are no paths to try.
  Status last = Fail(control::ErrNotRunning);
  for (const auto& path : paths) {
    last = control::Stream(stop, path, cmd, args, each);
    // Only ErrNotRunning leads on to the next socket. Success or another error came from an
    // application that was there, and trying further would hide it.
    if (last || !last.error().Is(control::ErrNotRunning)) return last;
  }
  return last;
}

Status cmdWatch(Console& c, const std::vector<std::string>& args) {
  std::string *only, *format;
  auto set = TRY(Flags(c, "watch", args, [&](FlagSet& f) {
    only = &f.String(
        "only", "",
        "events to watch, comma-separated: alerted, focus, typing, paused, step, services, settings, "
        "test");
    format = &f.String("format", "", "a template for each event's data, e.g. '{{mmss .remaining}}'");
  }));
  std::optional<Template> tmpl;
  // The template is parsed before the connection is made, so a mistake in it shows at once and not
  // at the first event.
  if (!format->empty()) tmpl = TRY(Template::Parse("format", *format, {{"mmss", MMSSFunc()}}));

  control::WatchArgs a;
  if (!only->empty()) {
    std::vector<std::string> pieces;
    // Splits at each comma and keeps the pieces as typed: "focus,typing" gives two, "focus,
    // typing" leaves a space before the second, and a trailing comma adds an empty one. Without
    // -only, a.Only isn't touched.
    size_t start = 0;
    for (;;) {
      size_t comma = only->find(',', start);
      // For the last piece comma is npos, and npos - start is still more than what is left, so
      // substr takes the rest.
      pieces.push_back(only->substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    a.Only = std::move(pieces);
  }

  // Turns Ctrl-C into a stop request. It is a local of this function so that it lasts for the
  // whole stream call that uses its token.
  SignalStop interrupt{SIGINT};
  return stream(interrupt.Source().get_token(), "watch", json::Write(a),
                [&](std::string_view data) -> Status {
                  // An empty message is passed over, since it would not read as JSON below.
                  if (data.empty()) return {};
                  if (!tmpl) {
                    c.out << json::Write(json::Raw{std::string(data)}) << Endl;
                    return {};
                  }
                  control::WatchEvent line;
                  TRY_VOID(json::Read(data, line));
                  json::Value value;
                  // An event without data leaves value at its default, and the template still runs
                  // and prints a line.
                  if (!line.Data.text.empty()) value = TRY(json::Parse(line.Data.text));
                  // Safe is handed to the conversion because the texts in an event end up on the
                  // terminal.
                  std::string text = TRY(tmpl->Execute(FromJSON(value, Safe)));
                  c.out << text << Endl;
                  return {};
                });
}

// "last delivery 5 Mar 09:07" in the local zone, or "no delivery yet".
std::string lastDelivery(const std::string& pinged) {
  static constexpr std::array<std::string_view, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An empty time and one that can't be read both end as "no delivery yet".
  auto t = pinged.empty() ? std::nullopt : ParseTime(pinged);
  if (!t) return "no delivery yet";
  time_t secs = std::chrono::system_clock::to_time_t(*t);
  struct tm local {};
  localtime_r(&secs, &local);
  // tm_mon counts from 0 and indexes the table directly, so 2 is Mar; tm_mday counts from 1 and is
  // printed as it is.
  return Sprintf("last delivery %d %s %02d:%02d", local.tm_mday, months[static_cast<size_t>(local.tm_mon)],
                 local.tm_hour, local.tm_min);
}

Status cmdServices(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set =
      TRY(Flags(c, "services", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  if (*asJSON) {
    std::string data;
    TRY_VOID(CallRaw("services", std::nullopt, &data));
    PrintRawJSON(c, data);
    return {};
  }
  std::vector<control::ServiceStatus> list;
  TRY_VOID(Call("services", std::nullopt, &list));
  if (list.empty()) {
    c.out << "no services connected\n";
    return {};
  }
  for (const auto& s : list) {
    c.out << Sprintf("%-8s %-10s %s · %s\n", Safe(s.Kind.Text), Safe(s.State.Text), lastDelivery(s.Pinged),
                     Safe(s.URL));
  }
  return {};
}

Status cmdWebhook(Console& c, const std::vector<std::string>& args) {
  bool* secret;
  auto set = TRY(Flags(c, "webhook", args, [&](FlagSet& f) {
    secret = &f.Bool("secret", false, "print the header with the secret too");
  }));
  const std::string action = set->Arg(0);
  if (action.empty() || action == "url") {
    control::ServiceStatus w;
    TRY_VOID(Call("webhook", std::nullopt, &w));
    std::string url = Safe(w.URL);
    // The event becomes the last part of the path: "webhook url build" prints the address followed
    // by /build.
    if (!set->Arg(1).empty()) url += "/" + set->Arg(1);
    c.out << url << "\n";
    // The header is shown unasked when the webhook requires the secret, because a sender couldn't
    // use the address without it.
    if (*secret || w.RequireSecret) c.out << Sprintf("Authorization: Bearer %s\n", Safe(w.Secret));
    return {};
  }
  if (action == "test") {
    TRY_VOID(Call("webhook", json::Write(control::WebhookArgs{"test"})));
    c.out << "sent: watch for a test event in glintry Pro\n";
    return {};
  }
  if (action == "secret") {
    const std::string word = set->Arg(1);
    // Other words are refused here, since the comparison below would take them all for off.
    if (word != "on" && word != "off") return Fail(Error("webhook secret: on or off"));
    return Call("webhook-secret", json::Write(control::OnOff{word == "on"}));
  }
  return Fail(Error("webhook: want url or test"));
}

// What cmdDevices prints about the keyboard. The numbers start at 0 so that a member the answer
// lacks has a defined value.
struct KeyboardView {
  std::string Name, Via, Speed;
  int64_t Protocol = 0;
  int64_t LEDs = 0;
};
// Ties each JSON name to its member; a member added to KeyboardView needs an entry here to be
// read.
constexpr auto JsonFields(std::type_identity<KeyboardView>) {
  using K = KeyboardView;
  return std::tuple{json::F("name", &K::Name), json::F("via", &K::Via), json::F("speed", &K::Speed),
                    json::F("protocol", &K::Protocol), json::F("leds", &K::LEDs)};
}

// Reads the member `key` of an object into `out`; a member that is missing or doesn't fit leaves
// `out` as it was.
template <class T>
void readPart(const json::Value& object, std::string_view key, T& out) {
  // The loop doesn't stop at a match, so if a key occurs twice, the later one that fits wins. Keys
  // are compared without regard to case.
  for (const auto& m : object.members) {
    if (!text::EqualFold(m.key, key)) continue;
    // Reading goes into a copy, so a value that fails halfway doesn't reach out. The copy starts
    // from out and so brings its defaults along.
    T fresh = out;
    if (json::ReadValue(m.value, fresh)) out = std::move(fresh);
  }
}

Status cmdDevices(Console& c, const std::vector<std::string>& args) {
  bool* asJSON;
  auto set =
      TRY(Flags(c, "devices", args, [&](FlagSet& f) { asJSON = &f.Bool("json", false, "print JSON"); }));
  std::string data;
  TRY_VOID(CallRaw("devices", std::nullopt, &data));
  if (*asJSON) {
    PrintRawJSON(c, data);
    return {};
  }
  // An empty answer counts as an empty object, and one that isn't JSON as a default value. Neither
  // has members, so the reads below change nothing and the output says that no keyboard is
  // connected.
  json::Value answer = json::Parse(data.empty() ? "{}" : data).value_or(json::Value{});
  // Stays empty if the member is missing or doesn't fit, which is how the output below tells that
  // there is no keyboard.
  std::optional<KeyboardView> keyboard;
  std::string map, audio;
  control::OpenRGBStatus openrgb;
  readPart(answer, "keyboard", keyboard);
  readPart(answer, "map", map);
  readPart(answer, "audio", audio);
  readPart(answer, "openrgb", openrgb);
  if (keyboard) {
    // A protocol of 0 or less leaves the whole phrase out, comma included.
    std::string protocol = keyboard->Protocol > 0 ? Sprintf(", Oryx protocol %d", keyboard->Protocol) : "";
    c.out << Sprintf("keyboard: %s over %s, %d LEDs%s\n", Safe(keyboard->Name), Safe(keyboard->Via),
                     keyboard->LEDs, protocol);
  } else {
    c.out << "keyboard: none connected\n";
  }
  if (!map.empty()) c.out << Sprintf("map: %s\n", Safe(map));
  if (!audio.empty()) c.out << Sprintf("audio: %s\n", Safe(audio));
  c.out << Sprintf("OpenRGB: %s at %s\n", openrgb.Running ? "running" : "not running", Safe(openrgb.Addr));
  return {};
}

Status cmdMap(Console& c, const std::vector<std::string>& args) {
  std::string* layout;
  bool *inner, *save;
  auto set = TRY(Flags(c, "map", args, [&](FlagSet& f) {
    layout = &f.String("layout", "", "with gen, the QMK layout (default: LAYOUT, else the first)");
    inner = &f.Bool("inner", false, "with gen, keep a split half's short inner column");
    save = &f.Bool("save", false, "with gen, keep the map for the connected keyboard");
  }));
  const std::string action = set->Arg(0);
  if (action == "gen") {
    // The count includes the word gen, so exactly one keyboard must follow it.
    if (set->Args().size() != 2) {
      return Fail(
          Error("map gen KEYBOARD: a keyboard.json, or a path in qmk_firmware/keyboards such as crkbd/rev1"));
    }
    return GenMap(c, set->Arg(1), *layout, *inner, *save);
  }
  if (action == "forget") return Call("map-forget");
  // With no action, or one not handled above, the command prints the map.
  engine::Layout l;
  TRY_VOID(Call("layout", std::nullopt, &l));
  c.out << Sprintf("# %s: each key's LED, rows top to bottom; - for no key\n", SafeLine(l.Name));
  // A negative count would become a huge number as a size_t, so it is made 0, and the loop below
  // then prints no rows.
  const size_t cols = l.Cols > 0 ? static_cast<size_t>(l.Cols) : 0;
  // The LEDs lie row after row in one list, and the last row may be short: with 3 columns and 7
  // entries, rows 0 and 1 are full and row 2 holds only entry 6.
  for (size_t row = 0; cols > 0 && row * cols < l.LEDs.size(); ++row) {
    std::string line;
    for (size_t col = 0; col < cols && row * cols + col < l.LEDs.size(); ++col) {
      int64_t led = l.LEDs[row * cols + col];
      if (col > 0) line += " ";
      // The dash is padded to two characters, the width of "%2d", so the columns line up for LEDs
      // below 100.
      line += led < 0 ? std::string(" -") : Sprintf("%2d", led);
    }
    c.out << line << "\n";
  }
  std::vector<std::string> thumbs, others;
  // The conditional yields one of the two vectors itself, not a copy, so push_back adds to the
  // right list.
  for (const auto& o : l.Off) (o.Thumb ? thumbs : others).push_back(Sprintf("%d", o.LED));
  if (!thumbs.empty()) {
    c.out << Sprintf("# thumbs, left out of the map but lit with all and thumbs: %s\n", Join(thumbs, " "));
  }
  if (!others.empty()) c.out << Sprintf("# also left out, but lit with all: %s\n", Join(others, " "));
  return {};
}

}  // namespace

std::string MMSS(double seconds) {
  // A number past the 64-bit range (or not a number) becomes the lowest whole number, as the
  // conversion does on x86-64, instead of an undefined cast.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The upper bound is excluded because the largest int64_t is 2^63 - 1, while -2^63 itself fits.
  // Fractions are cut off: 125.9 becomes 125 and prints as 2:05. Minutes don't roll over into
  // hours, so 3600 prints as 60:00.
  auto whole = seconds >= -kLimit && seconds < kLimit ? static_cast<int64_t>(seconds)
                                                      : std::numeric_limits<int64_t>::min();
  return Sprintf("%d:%02d", whole / 60, whole % 60);
}

TemplateFunc MMSSFunc() {
  // The function reads args[0].real without a check, so the parameter list must go on declaring
  // that one float.
  return {{TValue::Kind::kFloat},
          [](std::span<const TValue> args) -> Result<TValue> { return TValue::Text(MMSS(args[0].real)); }};
}

Result<std::string> ReadArg(std::string_view name) {
  // The limit below applies to standard input only; a named file is read without it.
  if (!name.empty() && name != "-") return posix::ReadFile(std::string(name));
  std::string text;
  std::array<char, 65536> buf{};
  while (text.size() < kStdinLimit) {
    // The last request shrinks to what is left of the limit, so the text never exceeds 1 << 20 =
    // 1048576 bytes, however short the earlier reads were.
    size_t want = std::min(buf.size(), kStdinLimit - text.size());
    size_t n = TRY(posix::Read(STDIN_FILENO, {buf.data(), want}, "standard input"));
    // A read of zero bytes is the end of the input.
    if (n == 0) break;
    text.append(buf.data(), n);
  }
  return text;
}

namespace {

// The rows appear in the usage in this order. Flags finds a row by the name its handler passes, to
// print the args and help for -h, so that name must stay equal to the one in the row.
constexpr Command kCommands[] = {
    {"rules",
     "[list | add name event -keys k | remove name | on name | off name | try name | export | import file]",
     "the alert rules", cmdRules},
    {"settings", "get [key] | set key value | export | import file",
     "read and change settings by key, e.g. equaliser.gain", cmdSettings},
    {"theme", "[palette] [-scheme system|light|dark]", "the app's and keyboard's palette", cmdTheme},
    {"watch", "[-only focus,typing,...] [-format template]", "stream what happens, a JSON line each",
     cmdWatch},
    {"services", "[-json]", "services connected through the relay", cmdServices},
    {"webhook", "url [event] [-secret] | test | secret on|off",
     "the any-webhook address, a test, or whether it needs the secret", cmdWebhook},
    {"devices", "[-json]", "the keyboard, map and audio", cmdDevices},
    {"map", "[forget | gen KEYBOARD [-save]]",
     "the keyboard's map: each key's LED, rows top first; forget drops one saved with Find keys; gen "
     "writes one "
     "from QMK's definition (a keyboard.json, or a path in qmk_firmware/keyboards such as crkbd/rev1), "
     "-save "
     "keeps it for the connected keyboard",
     cmdMap},
};

}  // namespace

// constinit makes the compiler refuse a span that would need code at startup, so the table can be
// read whatever order the files are initialised in.
constinit const std::span<const Command> kManageCommands = kCommands;

}  // namespace glintry::cli
