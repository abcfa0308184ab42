// The import of pasted settings, its small readers, and the restore of a whole file.
#include "settings/import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/json.h"
#include "settings/detail.h"

namespace glintry::settings {
namespace {

// "<ok>" matches no expected message, so a call that succeeds by surprise fails the comparison
// with a clear text instead of reading an error that isn't there.
std::string message(const Result<Imported>& r) { return r ? std::string("<ok>") : r.error().Message(); }

// This computer's settings: an own audio source, keyboard, map, reserved LEDs and key maps.
Settings here() {
  Settings s = Default();
  s.Equaliser.Device = "Mic";
  s.Equaliser.Keyboard = "zsa";
  s.Equaliser.OpenRGB = "1.2.3.4:6742";
  s.Equaliser.Model = "voyager";
  s.Equaliser.Reserve = std::vector<int64_t>{7};
  s.MatchKeyboard = true;
  s.Welcomed = true;
  return s;
}

struct Case {
  const char* what;
  std::string text;
  std::string error;  // "" when it succeeds
  std::vector<std::string> notes;
  // A null function marks a text that must be refused. If error is empty too, only the refusal is
  // checked here, not its message.
  std::function<void(Settings&)> want;  // applied to here()
};

const char* kKeymappNote =
    "Left out the keys left alone: Keymapp numbers keys differently, so pick them again on the preview.";

std::vector<Case> cases() {
  return {
      {"empty", "", "", {}, [](Settings&) {}},
      {"comments and blanks", "# a\n\n   # b\r\n", "", {}, [](Settings&) {}},
      {"colours",
       "colours = #FF0000, #00FF00",
       "",
       {},
       [](Settings& s) {
         // Pasted colours are stored in lower case. These differ from the present ones, so
         // MatchKeyboard goes off. In the next case #00FF00 becomes #00ff00, which is already set,
         // and MatchKeyboard stays on.
         s.Equaliser.Colours = {"#ff0000", "#00ff00"};
         s.MatchKeyboard = false;
       }},
      {"the same colours keep matching", "colours=#00FF00", "", {}, [](Settings&) {}},
      {"colours with an empty piece",
       "colours = #ff0000,,#00ff00",
       R"(colour "": want #rrggbb)",
       {},
       nullptr},
      {"peak hold",
       "peak-hold = 600ms",
       "",
       {},
       [](Settings& s) { s.Equaliser.PeakHold = std::chrono::milliseconds(600); }},
      {"peak hold without unit",
       "peak-hold = 600",
       R"(line 1: peak-hold: missing unit in duration "600")",
       {},
       nullptr},
      {"idle truncated",
       "idle = 1.9ms",
       "",
       {},
       [](Settings& s) { s.Equaliser.Idle = std::chrono::milliseconds(1); }},
      {"dashes and quotes", "--gain = '2.5'", "", {}, [](Settings& s) { s.Equaliser.Gain = 2.5; }},
      {"double quotes",
       "model = \"Moonlander\"",
       "",
       {},
       [](Settings& s) { s.Equaliser.Model = "moonlander"; }},
      {"lone quote stays", "openrgb = \"", "", {}, [](Settings& s) { s.Equaliser.OpenRGB = "\""; }},
      {"symmetry auto", "symmetry = auto", "", {}, [](Settings& s) { s.Equaliser.Symmetry = ""; }},
      {"symmetry as written",
       "symmetry = Centre",
       R"(symmetry "Centre": want off, centre or edges)",
       {},
       nullptr},
      {"keymapp reserve",
       "backend = keymapp\nreserve = 1,2",
       "",
       {kKeymappNote},
       [](Settings& s) { s.Equaliser.Keyboard = "zsa"; }},
      {"reserve alone", "reserve = 1,2", "", {kKeymappNote}, [](Settings&) {}},
      {"openrgb reserve, any order",
       "reserve = 1, 2\nbackend = openrgb",
       "",
       {},
       [](Settings& s) {
         // The reserve list is judged by the backend in force after the last line: here it comes
         // first and is still kept. With keymapp, or with no backend line and zsa as the present
         // keyboard, it is left out with a note. The piece " 2" is read as 2, while an unreadable
         // piece is quoted with its blank.
         s.Equaliser.Keyboard = "openrgb";
         s.Equaliser.Reserve = std::vector<int64_t>{1, 2};
       }},
      {"empty reserve piece",
       "backend = openrgb\nreserve = 1,,2",
       R"(reserve: "" isn't an LED number)",
       {},
       nullptr},
      {"reserve piece untrimmed",
       "backend = openrgb\nreserve = 1, x ",
       R"(reserve: " x" isn't an LED number)",
       {},
       nullptr},
      {"empty reserve does nothing",
       "reserve = \nbackend = openrgb",
       "",
       {},
       [](Settings& s) { s.Equaliser.Keyboard = "openrgb"; }},
      {"bad backend", "backend = usb", R"(line 1: backend: want keymapp or openrgb, got "usb")", {}, nullptr},
      {"notes in order, reserve last",
       "reserve = 3\nmap = x.txt\nsource = pulse\ndevice = 0\nstdin = 1\nconfig = a\nrefresh = 2\n--shiny = "
       "yes",
       "",
       {"Left out the map file: use a built-in map, or Find keys in Keys.",
        "Left out the audio source: the app hears your computer's output itself.",
        "Left out the OpenRGB device: the app uses the first keyboard OpenRGB has.",
        R"(Left out "shiny", which glintry Pro doesn't know.)", kKeymappNote},
       [](Settings&) {}},
      {"no equals on line 3",
       "# one\n# two\n  fps 60  ",
       R"(line 3: want name = value, got "fps 60")",
       {},
       nullptr},
      {"empty name", "= 5", R"(line 1: want name = value, got "= 5")", {}, nullptr},
      {"later line wins", "fps = 40\nfps = 50", "", {}, [](Settings& s) { s.Equaliser.FPS = 50; }},
      {"every number",
       "low-hz=30\nhigh-hz=15000\npeak-fall=2.5\nsmooth=10\nheight=3\nbrightness=50\npeaks=F\n"
       "peak-colour=#ABCDEF\nopenrgb=Host:1",
       "",
       {},
       [](Settings& s) {
         // Hex colours are put in lower case, as the model name is, but an OpenRGB address keeps
         // its capitals.
         auto& e = s.Equaliser;
         e.Low = 30;
         e.High = 15000;
         e.PeakFall = 2.5;
         e.Smoothing = 10;
         e.Height = 3;
         e.Brightness = 50;
         e.Peaks = false;
         e.PeakColour = "#abcdef";
         e.OpenRGB = "Host:1";
       }},
      {"bad whole number", "fps = 6O", R"(line 1: fps: parsing "6O": invalid syntax)", {}, nullptr},
      {"bad boolean", "peaks = yes", R"(line 1: peaks: parsing "yes": invalid syntax)", {}, nullptr},
      {"out of range for the check", "gain = 9", "Gain: 9 is outside 0.5 to 4", {}, nullptr},
      {"fps out of range", "fps = 500", "Frame rate: 500 is outside 10 to 60", {}, nullptr},
      {"nan gain", "gain = nan", "Gain: NaN is outside 0.5 to 4", {}, nullptr},
      {"infinite gain", "gain = -Inf", "Gain: -Inf is outside 0.5 to 4", {}, nullptr},
      {"infinite low", "low-hz = infinity", "Lowest frequency: +Inf is outside 20 to 500", {}, nullptr},
      {"real too large", "gain = 1e400", R"(line 1: gain: parsing "1e400": value out of range)", {}, nullptr},
      {"byte-order mark", "\xEF\xBB\xBF  fps = 40", "", {}, [](Settings& s) { s.Equaliser.FPS = 40; }},
      {"line too long",
       "fps = 40\n# " + std::string(65534, 'x'),
       "line 2 is longer than 65535 bytes",
       {},
       nullptr},
      {"longest line",
       "fps = 40\n# " + std::string(65533, 'x'),
       "",
       {},
       [](Settings& s) { s.Equaliser.FPS = 40; }},

      {"link",
       "https://example.com/eq?gain=2&fps=60&gain=3",
       "",
       {},
       [](Settings& s) {
         s.Equaliser.Gain = 3;
         s.Equaliser.FPS = 60;
       }},
      {"link names in order",
       "http://x/?zz=1&colours=%23ff0000+,%2300ff00&yy",
       "",
       {R"(Left out "zz", which glintry Pro doesn't know.)",
        R"(Left out "yy", which glintry Pro doesn't know.)"},
       [](Settings& s) {
         s.Equaliser.Colours = {"#ff0000", "#00ff00"};
         s.MatchKeyboard = false;
       }},
      {"link line numbers",
       "https://x/?fps=60&peaks=maybe",
       R"(line 2: peaks: parsing "maybe": invalid syntax)",
       {},
       nullptr},
      {"link without query", "https://example.com/eq", "that link has no settings in it", {}, nullptr},
      {"link with empty query",
       "https://example.com/eq?#fps=60",
       "that link has no settings in it",
       {},
       nullptr},
      {"link with a bad escape only",
       "https://example.com/?fps=%zz",
       "that link has no settings in it",
       {},
       nullptr},
      {"link with semicolons only",
       "https://example.com/?fps=60;gain=2",
       "that link has no settings in it",
       {},
       nullptr},
      {"link with a bad port",
       "https://example.com:port/?fps=60",
       "that link has no settings in it",
       {},
       nullptr},
      {"link with a bad path escape",
       "https://example.com/%g?fps=60",
       "that link has no settings in it",
       {},
       nullptr},
      {"link with a blank in the host",
       "https://exa mple.com/?fps=60",
       "that link has no settings in it",
       {},
       nullptr},
      {"upper-case scheme is lines",
       "HTTPS://x/?fps=60",
       "",
       {R"(Left out "HTTPS://x/?fps", which glintry Pro doesn't know.)"},
       [](Settings&) {}},

      {"json export",
       R"({"version": 1, "equaliser": {"gain": 2, "device": "Other", "keyboard": "openrgb",
        "openrgb": "h:1", "model": "moonlander", "reserve": [1], "fps": 40}, "theme": "dark"})",
       "",
       {},
       [](Settings& s) {
         // Only the equaliser block is taken, and even there device, keyboard, openrgb, model and
         // reserve stay this computer's, without a note. The theme outside the block is ignored as
         // well.
         s.Equaliser.Gain = 2;
         s.Equaliser.FPS = 40;
       }},
      {"json export without version",
       R"({"Equaliser": {"colours": ["#010101"]}})",
       "",
       {},
       [](Settings& s) {
         // A missing version is accepted, and the key "Equaliser" matches without regard to case.
         // New colours switch MatchKeyboard off here too.
         s.Equaliser.Colours = {"#010101"};
         s.MatchKeyboard = false;
       }},
      {"json export newer",
       R"({"version": 2, "equaliser": {}})",
       "written by a newer glintry Pro (format 2)",
       {},
       nullptr},
      {"json without equaliser", R"({"version": 1})", "no equaliser settings in this file", {}, nullptr},
      {"json version not whole", R"({"version": "1", "equaliser": {}})", "", {}, nullptr},
      {"json broken", R"({"version": 1,)", "", {}, nullptr},
      {"json wrong kind in block", R"({"equaliser": {"fps": "60"}})", "", {}, nullptr},
      {"json out of range",
       R"({"equaliser": {"fps": 500}})",
       "Frame rate: 500 is outside 10 to 60",
       {},
       nullptr},
  };
}

TEST(Import, Forms) {
  for (const auto& c : cases()) {
    auto got = Import(c.text, here());
    if (!c.want) {
      ASSERT_FALSE(got) << c.what;
      if (!c.error.empty()) {
        EXPECT_EQ(got.error().Message(), c.error) << c.what;
      }
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << message(got);
    // Starts from the settings passed in, so the comparison also finds fields that changed though
    // the text didn't name them.
    Settings want = here();
    c.want(want);
    EXPECT_EQ(got->settings, want) << c.what;
    EXPECT_EQ(got->notes, c.notes) << c.what;
  }
}

// Invalid UTF-8 in lines or a link is mended to U+FFFD at import, as the settings file will hold
// it: the settings in force and the file written from them agree.
TEST(Import, InvalidUTF8IsMendedAsTheFileHoldsIt) {
  // Each bad byte becomes a U+FFFD of its own: in the second text C3 A9 is a valid é and stays, FF
  // gives one, and the cut-off E2 82 gives two. In the link, %FF is first decoded to the byte and
  // then mended.
  struct MendCase {
    const char* what;
    std::string text;
    std::string openrgb;
  } mends[] = {
      {"a line", "openrgb=\xFF", "\uFFFD"},
      {"a line around valid text", "openrgb = h\xC3\xA9\xFFst:67\xE2\x82", "h\u00E9\uFFFDst:67\uFFFD\uFFFD"},
      {"a link", "https://example.com/?openrgb=%FFhost", "\uFFFDhost"},
  };
  for (const auto& c : mends) {
    auto got = Import(c.text, here());
    ASSERT_TRUE(got) << c.what << ": " << message(got);
    EXPECT_EQ(got->settings.Equaliser.OpenRGB, c.openrgb) << c.what;
    Settings back;
    ASSERT_TRUE(json::Read(json::Write(got->settings, /*indent=*/true), back)) << c.what;
    EXPECT_EQ(back, got->settings) << c.what;
  }
}

TEST(Import, ReaderMessagesInsideTheirWrappers) {
  // cases() leaves the messages of such texts open. Only the start is compared, because the rest
  // is the JSON reader's own text. A fault in the file as a whole and one inside the equaliser
  // block have different starts.
  auto version = Import(R"({"version": "1", "equaliser": {}})", here());
  ASSERT_FALSE(version);
  EXPECT_TRUE(version.error().Message().starts_with("not a glintry Pro settings file: ")) << message(version);
  auto broken = Import("{", here());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().Message().starts_with("not a glintry Pro settings file: ")) << message(broken);
  auto kind = Import(R"({"equaliser": {"fps": "60"}})", here());
  ASSERT_FALSE(kind);
  EXPECT_TRUE(kind.error().Message().starts_with("equaliser settings: ")) << message(kind);
}

TEST(Millis, Durations) {
  struct DurationCase {
    std::string text;
    int64_t want;
    std::string error;
  };
  // Results are cut towards zero: 1.9ms gives 1 and -1.9ms gives -1. The limits are those of
  // int64_t nanoseconds: 2562047h47m16.854775807s is 2^63 - 1 ns, one more is refused, and the
  // negative side reaches 2^63. 1.001s must give 1001, though 1.001 * 1000 in doubles is just
  // under that and would be cut to 1000. Pieces add up, so 1s.5s is 1500. A bare 0 needs no unit,
  // but 400 does. The blank in "1 s" counts as part of the unit.
  const DurationCase cases[] = {
      {"400ms", 400, ""},
      {"1.5s", 1500, ""},
      {"1m30s", 90000, ""},
      {"1.001s", 1001, ""},
      {"0.3s", 300, ""},
      {"1h", 3600000, ""},
      {"1.9ms", 1, ""},
      {"-1.9ms", -1, ""},
      {"999999ns", 0, ""},
      {"2500us", 2, ""},
      {"2500\u00b5s", 2, ""},
      {"2500\u03bcs", 2, ""},
      {".5s", 500, ""},
      {"5.s", 5000, ""},
      {"+2s", 2000, ""},
      {"0", 0, ""},
      {"-0", 0, ""},
      {"1s.5s", 1500, ""},
      {"0.0000000000000000000000000000000000000000001h", 0, ""},
      {"2562047h47m16.854775807s", 9223372036854, ""},
      {"2562047h47m16.854775808s", 0, R"(invalid duration "2562047h47m16.854775808s")"},
      {"-2562047h47m16.854775808s", -9223372036854, ""},
      {"400", 0, R"(missing unit in duration "400")"},
      {"0s", 0, ""},
      {"", 0, R"(invalid duration "")"},
      {"-", 0, R"(invalid duration "-")"},
      {".s", 0, R"(invalid duration ".s")"},
      {"1d", 0, R"(unknown unit "d" in duration "1d")"},
      {"s", 0, R"(invalid duration "s")"},
      {"1 s", 0, R"(unknown unit " s" in duration "1 s")"},
      {"99999999999999999999s", 0, R"(invalid duration "99999999999999999999s")"},
  };
  for (const auto& c : cases) {
    auto got = detail::millis(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

TEST(Readers, NumbersAndBooleans) {
  EXPECT_EQ(*detail::parseInt("+42"), 42);
  // The smallest int64_t has no positive counterpart, so reading the digits as an int64_t and then
  // changing the sign would overflow.
  EXPECT_EQ(*detail::parseInt("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(detail::parseInt("9223372036854775808").error().Message(),
            R"(parsing "9223372036854775808": value out of range)");
  for (auto bad : {"", "+", "1_000", "0x10", " 1", "1.0"}) EXPECT_FALSE(detail::parseInt(bad)) << bad;

  EXPECT_EQ(*detail::parseFloat("1e3"), 1000);
  EXPECT_EQ(*detail::parseFloat("+.5"), 0.5);
  EXPECT_EQ(*detail::parseFloat("5."), 5);
  // A number too small for a double becomes 0, while one too large, such as 1e400, is an error.
  EXPECT_EQ(*detail::parseFloat("1e-400"), 0);
  EXPECT_TRUE(std::isnan(*detail::parseFloat("NaN")));
  EXPECT_EQ(*detail::parseFloat("-INF"), -INFINITY);
  EXPECT_EQ(*detail::parseFloat("+Infinity"), INFINITY);
  // A sign may stand before infinity, but "+nan" is refused, and so is a word cut short, like
  // "infin".
  for (auto bad : {"", ".", "e5", "1e", "1e+", "+nan", "infin", "1_0", "0x1p3", "1,5"}) {
    EXPECT_FALSE(detail::parseFloat(bad)) << bad;
  }

  // Case isn't ignored: a word may be all lower case, all capitals or capitalised, so "tRUE" is
  // refused.
  for (auto yes : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_TRUE(*detail::parseBool(yes)) << yes;
  for (auto no : {"0", "f", "F", "false", "FALSE", "False"}) EXPECT_FALSE(*detail::parseBool(no)) << no;
  for (auto bad : {"yes", "tRUE", ""}) EXPECT_FALSE(detail::parseBool(bad)) << bad;
}

TEST(Readers, LinkQuery) {
  // The login, the bracketed host, the port and the path have to parse but leave nothing in the
  // result. Names are decoded too, so %41 becomes A. %2B is a real plus sign while a bare + is a
  // blank, which makes A's value "+ ". The two x values share one entry, and y without = has an
  // empty value.
  auto q = detail::linkQuery("https://user:pw@[::1]:8080/a%20b?x=1&y&x=2&%41=%2B+#frag");
  ASSERT_TRUE(q);
  detail::Query want{{"x", {"1", "2"}}, {"y", {""}}, {"A", {"+ "}}};
  EXPECT_EQ(*q, want);
  // These links have a readable query but are broken elsewhere: a control byte in the host, a bad
  // escape in the fragment, a blank in the user name, an unclosed bracket. One such fault refuses
  // the whole link.
  EXPECT_FALSE(detail::linkQuery("https://ex\x01ample.com/?x=1"));
  EXPECT_FALSE(detail::linkQuery("https://example.com/?x=1#%zz"));
  EXPECT_FALSE(detail::linkQuery("https://bad user@example.com/?x=1"));
  EXPECT_FALSE(detail::linkQuery("https://[::1/?x=1"));
}

TEST(IsFile, TellsWholeFilesFromOtherTexts) {
  struct FileCase {
    std::string text;
    bool want;
  };
  // A whole file is an object with "version" and "equaliser" at the top, spelled exactly so,
  // unlike the case-free keys of Import. A "type" key rules it out. Blanks or a byte-order mark
  // may come first, even the mark after blanks.
  const FileCase cases[] = {
      {R"({"version": 1, "equaliser": {}})", true},
      {"  \n"
       R"({"version": 1, "equaliser": {}})"
       "\n",
       true},
      {"\xEF\xBB\xBF"
       R"({"version": 1, "equaliser": {}})",
       true},
      {"  \xEF\xBB\xBF"
       R"({"version": 1, "equaliser": {}})",
       true},
      {R"({"version": 1, "equaliser": {}, "type": "scene"})", false},
      {R"({"Version": 1, "equaliser": {}})", false},
      {R"({"version": 1})", false},
      {R"([{"version": 1, "equaliser": {}}])", false},
      {"fps = 60", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFile(c.text), c.want) << c.text;
}

TEST(Restore, KeepsThisComputersParts) {
  Settings current = here();
  current.Maps["A"] = {{1}};
  current.Maps["B"] = {{2}};

  auto bare = Restore(R"({"version": 1, "equaliser": {}})", current);
  ASSERT_TRUE(bare) << message(bare);
  // The expected record starts from the defaults, not from current: what the file leaves out goes
  // back to its default, except the parts set below. Import works the other way and changes the
  // settings it is given.
  Settings want = Default();
  want.Equaliser.Device = "Mic";
  want.Equaliser.Keyboard = "zsa";
  want.Equaliser.OpenRGB = "1.2.3.4:6742";
  want.Equaliser.Model = "voyager";
  want.Equaliser.Reserve = std::vector<int64_t>{7};
  want.Welcomed = true;
  want.Maps = current.Maps;
  EXPECT_EQ(bare->settings, want);
  EXPECT_EQ(bare->notes, std::vector<std::string>{"kept this computer's audio source and keyboard"});

  // fps 500 and a work time of 0 fail their checks; Restore puts 30 and 25 in their place and
  // notes it, where Import refuses fps 500. The file's device and reserve give way to this
  // computer's, and "welcomed": false doesn't undo the current true.
  auto full = Restore(R"({"version": 1, "theme": "dark", "welcomed": false, "plays": "cpu",
    "equaliser": {"fps": 500, "gain": 3, "device": "Theirs", "model": "x", "reserve": [1, 2]},
    "focus": {"work": 0}, "maps": {"B": [[9]], "C": [[3]]}})",
                      current);
  ASSERT_TRUE(full) << message(full);
  EXPECT_EQ(full->settings.Theme, "dark");
  EXPECT_EQ(full->settings.Plays, "cpu");
  EXPECT_TRUE(full->settings.Welcomed);
  EXPECT_EQ(full->settings.Equaliser.FPS, 30);
  EXPECT_EQ(full->settings.Equaliser.Gain, 3);
  EXPECT_EQ(full->settings.Equaliser.Device, "Mic");
  EXPECT_EQ(full->settings.Equaliser.Reserve, std::vector<int64_t>{7});
  EXPECT_EQ(full->settings.Focus.Work, 25);
  // Maps are merged by name and each is taken whole: the file's B replaces the current one, A
  // stays and C is added.
  EXPECT_EQ(full->settings.Maps, (std::map<std::string, std::vector<std::vector<int64_t>>>{
                                     {"A", {{1}}}, {"B", {{9}}}, {"C", {{3}}}}));
  // The repair notes don't follow the file: equaliser stands before focus in the JSON, yet the
  // focus length is noted first.
  EXPECT_EQ(full->notes, (std::vector<std::string>{"kept this computer's audio source and keyboard",
                                                   "repaired focus length", "repaired Frame rate"}));

  Settings mapless = here();
  auto theirs = Restore(R"({"version": 1, "equaliser": {}, "maps": {"C": [[3]]}})", mapless);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->settings.Maps, (std::map<std::string, std::vector<std::vector<int64_t>>>{{"C", {{3}}}}));
}

TEST(Restore, Refusals) {
  // The first two texts don't have the form of a whole file, so the message ends without a reason.
  // The two after them do have it, and the reason follows the colon.
  EXPECT_EQ(message(Restore(R"({"version": 1, "equaliser": {}, "type": "scene"})", here())),
            "not a glintry Pro settings file");
  EXPECT_EQ(message(Restore("fps = 60", here())), "not a glintry Pro settings file");
  EXPECT_EQ(message(Restore(R"({"version": 2, "equaliser": {}})", here())),
            "not a glintry Pro settings file: written by a newer glintry Pro (format 2)");
  auto kind = Restore(R"({"version": 1, "equaliser": {"fps": "x"}})", here());
  ASSERT_FALSE(kind);
  EXPECT_TRUE(kind.error().Message().starts_with("not a glintry Pro settings file: ")) << message(kind);
  // What this computer keeps is checked too: a current keyboard link the checks refuse.
  Settings odd = here();
  // The bad value comes from this computer, not from the file, so the message doesn't blame the
  // file, and the restore is refused instead of repaired.
  odd.Equaliser.Keyboard = "usb";
  EXPECT_EQ(message(Restore(R"({"version": 1, "equaliser": {}})", odd)),
            R"(keyboard "usb": want zsa or openrgb)");
}

}  // namespace
}  // namespace glintry::settings
