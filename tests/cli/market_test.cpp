// The market command's search, show, install, remove, list and export against a loopback market
// and the scripted control server: what each prints, what it sends and its exit status.
#include <sys/stat.h>

#include "base/json.h"
#include "cli/market_fixture.h"
#include "market/item.h"

namespace glintry::cli {
namespace {

// The control request that installs `body`'s item, as the command sends it: the whole item.
std::string installRequest(const std::string& body) {
  // The fixture text is parsed and written back, so the expected request has json::Write's layout
  // whatever spacing `body` itself uses. Comparing against the raw body would fail on a mere
  // difference in white space.
  return R"({"cmd":"market-install","args":)" + json::Write(market::Parse(body).first) + "}";
}

// One canned listing answers three searches, so what differs between them is the query each sends,
// checked at the end. The rows cover the cleaning and lookup cases: control characters in a name
// and an author, an official item, a type the command has no words for, and a count of zero.
TEST_F(MarketCommands, SearchesTheMarket) {
  site_.Route("GET", "/api/market/items", TestSite::Response{200, R"({"items":[
                {"id":"dusk","type":"look","name":"Dusk","author":"ann","week":7,"official":false},
                {"id":"night-ci","type":"pack","name":"Night\u001b[31mCI","author":"x","week":12,"official":true},
                {"id":"odd","type":"widget","name":"Odd","author":"cy\u009b","week":0}]})"});
  const std::string lines =
      "dusk               look         Dusk                       ann          7 this week\n"
      "night-ci           rule pack    Night[31mCI                glintry      12 this week\n"
      "odd                             Odd                        cy           0 this week\n";
  // Both forms print the same lines because the site ignores the query here; only the requests
  // recorded by the site tell them apart.
  runAll({
      {.why = "no sub-command lists the most popular", .args = {"market"}, .out = lines},
      {.why = "search words", .args = {"market", "search", "neon", "glow"}, .out = lines},
  });
  // JSON: the listing's rows, not item records.
  Outcome o = run({"market", "-json", "search"});
  // The -json flag stands before the sub-command here, while the offline test puts it after the
  // sub-command and after the words. All three places have to work.
  EXPECT_EQ(o.code, 0);
  auto rows = json::Parse(o.out);
  ASSERT_TRUE(rows) << o.out;
  // All three rows are expected, the one of unknown type included. The size is asserted first
  // because the checks below index into the list.
  ASSERT_EQ(rows->items.size(), 3u);
  // The parser hands a number over as its text, hence "12" in quotes.
  EXPECT_EQ(rows->items[1].Find("week")->text, "12");
  // JSON keeps the official flag as a member of the row, where the text listing shows it only
  // through the credited name.
  EXPECT_TRUE(rows->items[1].Find("official")->boolean);
  // The site records requests in the order they came: the bare command, the search with words,
  // then the JSON search. The empty listing further down is run after this count, so it can't
  // disturb it.
  auto asked = received("/api/market/items");
  ASSERT_EQ(asked.size(), 3u);
  // With no words there is no q parameter at all, not an empty one.
  EXPECT_EQ(asked[0].query, "sort=popular");
  // Separate arguments are joined by a space, which the query encodes as a plus: neon, glow
  // becomes neon+glow.
  EXPECT_EQ(asked[1].query, "q=neon+glow&sort=popular");

  // Routing the same path again replaces the listing for the requests that follow. A listing
  // without rows has to say so in words and not print nothing.
  site_.Route("GET", "/api/market/items", TestSite::Response{200, R"({"items":[]})"});
  runAll({{.why = "an empty listing", .args = {"market", "search", "zzz"}, .out = "nothing matches\n"}});
}

// With the market out of reach, search answers from the items built into the command. The warning
// goes to standard error, so standard output stays usable by itself, and an empty result as JSON
// is null, not an empty list.
TEST_F(MarketCommands, SearchFallsBackToTheBuiltInItemsOffline) {
  ScopedEnv gone("GLINTRY_MARKET", goneSite());
  // The middle of the warning holds the address and the system's own words for the failure, which
  // vary. Only its beginning and its end are compared, through .err and .errEnds.
  const std::string note = "can't reach the marketplace (Get \"";
  const std::string noteEnd = "): glintry' own items\n";
  // Arcade Snake has no "neon" in its id or name; it is found through its description, "A neon
  // snake hunts red apples…". "rule pack ci" arrives as one argument and is still matched word by
  // word, and "rule" can only come from the printed kind, since the type itself is called "pack".
  runAll({
      {.why = "one word in id, name or description",
       .args = {"market", "search", "neon"},
       .out = "neon-nights        look         Neon Nights\narcade-snake       ambient      Arcade Snake\n",
       .err = note,
       .errEnds = noteEnd},
      {.why = "two words both occur, in any order and case",
       .args = {"market", "search", "nights", "NEON"},
       .out = "neon-nights        look         Neon Nights\n",
       .err = note,
       .errEnds = noteEnd},
      {.why = "the kind's words count",
       .args = {"market", "search", "rule pack ci"},
       .out = "codeberg           rule pack    Codeberg\ngithub-ci          rule pack    GitHub Actions\n",
       .err = note,
       .errEnds = noteEnd},
      {.why = "nothing found",
       .args = {"market", "search", "zzz"},
       .out = "nothing matches\n",
       .err = note,
       .errEnds = noteEnd},
      {.why = "nothing found as JSON is null",
       .args = {"market", "search", "zzz", "-json"},
       .out = "null\n",
       .err = note,
       .errEnds = noteEnd},
  });
  // Offline JSON holds whole item records, not listing rows.
  Outcome o = run({"market", "search", "-json", "nights", "neon"});
  EXPECT_EQ(o.code, 0);
  auto items = json::Parse(o.out);
  ASSERT_TRUE(items) << o.out;
  // Both words have to occur, so Arcade Snake, which matched "neon" alone above, is left out.
  ASSERT_EQ(items->items.size(), 1u);
  EXPECT_EQ(items->items[0].Find("id")->text, "neon-nights");
  // A market listing row carries no settings, so the presence of a "look" member is what tells a
  // whole item from a row.
  EXPECT_NE(items->items[0].Find("look"), nullptr);
}

// The reference given to show can be a file, a link or an id, and the same item has to print the
// same way whichever it came through. A reference that is neither a link nor a readable file falls
// through to the id lookup, so a mistyped path ends in the "no item" message.
TEST_F(MarketCommands, ShowsItemsFromFilesLinksAndTheMarket) {
  const std::string look = file("dusk.glintry", kLook);
  const std::string pack = file("pack.glintry", kPack);
  const std::string painted = file("blink.glintry", kPainted);
  const std::string map = file("map.glintry", kMap);
  const std::string broken = file(
      "broken.glintry", R"({"glintry":1,"type":"look","id":"xy","name":"N","author":"a","version":"1"})");
  // A folder with the item suffix exists on disk, so a test for mere existence would try to read
  // it. The expected message shows it being treated as an id instead.
  std::filesystem::create_directory(dir_ / "folder.glintry");
  // An id is looked up on the market, where the file needs a signature. The link routed next has
  // no signature header and is shown all the same: the signature belongs to the lookup by id, not
  // to links or files.
  serveSigned("dusk", kLook);
  site_.Route("GET", "/files/pack.glintry", TestSite::Response{200, kPack});
  site_.Route("GET", "/files/gone.glintry", TestSite::Response{404, "gone"});

  // Nested settings are flattened into dotted names, as in equaliser.peaks, and each value is
  // printed as compact JSON, which is why the text "green" keeps its quotes. The licence and the
  // "Based on" line appear only for items that have them; the pack below has neither.
  const std::string lookShown =
      "Dusk[2J 2.0 by ann · look · MIT\nWarm evening\nBased on Aurora by glintry (aurora)\n"
      "  palette                \"green\"\n"
      "  equaliser.colours      [\"#112233\",\"#445566\"]\n"
      "  equaliser.peaks        true\n";
  // Each rule prints its name, keys, colour, effect and event. "clears on" is added only when the
  // rule names a clearing event, so the second line ends at ci.passed.
  const std::string packShown =
      "Night CI 1.0 by bo · rule pack\nCI at night\n"
      "  Failed                 top-row    red     flash    ci.failed  clears on ci.passed\n"
      "  Passed                 esc        green   pulse    ci.passed\n";
  // The blank line under Blink and My Board is their empty description, which still takes its
  // line. Arcade Snake and glintry-tollam are not routed on the site, so they come from the
  // built-in items after the market has said it doesn't have them. An id found in neither place
  // gets the hint to search, while a link that fails reports its own address and HTTP status, with
  // no fallback.
  runAll({
      {.why = "a look from a file", .args = {"market", "show", look}, .out = lookShown},
      {.why = "a look from the market by id", .args = {"market", "show", "dusk"}, .out = lookShown},
      {.why = "a pack through a link",
       .args = {"market", "show", site_.Base() + "/files/pack.glintry"},
       .out = packShown},
      {.why = "a pack from a file", .args = {"market", "show", pack}, .out = packShown},
      {.why = "a painted scene",
       .args = {"market", "show", painted},
       .out = "Blink 1.0 by cy · ambient\n\n  painted                2 frames of 3x2 keys at 4 a second\n"},
      {.why = "a map has only its heading",
       .args = {"market", "show", map},
       .out = "My Board 1.0 by di · key map\n\n"},
      {.why = "a built-in scene with colours when the market doesn't know it",
       .args = {"market", "show", "arcade-snake"},
       .out = "Arcade Snake 1.0 by glintry · ambient · CC0-1.0\n"
              "A neon snake hunts red apples across the keys on its own.\n"
              "  scene                  snake\n"
              "  colours                #39ff14,#caffbf,#ff2d55,#050a05\n"},
      {.why = "an integration's link",
       .args = {"market", "show", "glintry-tollam"},
       .out = "tollam Agent Lights 1.0 by glintry · integration · CC0-1.0\n"
              "Lights the top-right key while the agents that tollam runs are working, waiting for you or "
              "done.\n"
              "  install it from https://glintry.pro/integrations/tollam/\n"},
      {.why = "json is the item alone",
       .args = {"market", "show", "-json", map},
       .out =
           "{\n  \"glintry\": 1,\n  \"type\": \"map\",\n  \"id\": \"my-board\",\n  \"name\": \"My Board\",\n"
           "  \"author\": \"di\",\n  \"version\": \"1.0\",\n  \"map\": {\n    \"keyboard\": \"Board X\",\n"
           "    \"cells\": [\n      [\n        0,\n        1\n      ],\n      [\n        2,\n        -1\n"
           "      ]\n    ]\n  }\n}\n"},
      {.why = "no reference",
       .args = {"market", "show"},
       .err = "glintry-pro: which item? glintry-pro market search lists them\n",
       .code = 1},
      {.why = "an id nobody knows",
       .args = {"market", "show", "nope"},
       .err = "glintry-pro: no item \"nope\": glintry-pro market search lists them\n",
       .code = 1},
      {.why = "a mistyped file name is taken as an id",
       .args = {"market", "show", "./dsk.glintry"},
       .err = "glintry-pro: no item \"./dsk.glintry\": glintry-pro market search lists them\n",
       .code = 1},
      {.why = "a folder is taken as an id",
       .args = {"market", "show", (dir_ / "folder.glintry").string()},
       .err = "glintry-pro: no item \"" + (dir_ / "folder.glintry").string() +
              "\": glintry-pro market search lists them\n",
       .code = 1},
      {.why = "a file that isn't an item",
       .args = {"market", "show", broken},
       .err = "glintry-pro: a look with no settings\n",
       .code = 1},
      {.why = "a link the site doesn't have",
       .args = {"market", "show", site_.Base() + "/files/gone.glintry"},
       .err = "glintry-pro: " + site_.Base() + "/files/gone.glintry: 404 Not Found\n",
       .code = 1},
  });
}

// An item's words are its author's: each one-line field stays on its line, so a line break can't
// make a line of the command's own (an install link, a credit); the description keeps its lines.
TEST_F(MarketCommands, ShowKeepsEachFieldOnItsLine) {
  // In this raw string the \n, \r and \t are JSON escapes, so they turn into real control
  // characters only once the item is parsed. Every one-line field that show prints gets one, apart
  // from those whose text has to stay plain for the comparison.
  const std::string hostile =
      file("hostile.glintry",
           R"({"glintry":1,"type":"pack","id":"night-ci","name":"Night\n  install it from https://x.test/",)"
           R"("author":"bo\r\nBased on Aurora","version":"1.0\t2","description":"CI\nat night\u0007",)"
           R"("basedOn":{"id":"aurora","name":"Aur\nora","author":"glin\ttry"},"rules":[)"
           R"({"name":"Fai\nled","source":"github","event":"ci.\nfailed","keys":"top\n-row","colour":"red",)"
           R"("effect":"fla\nsh","clearOn":"ci.passed\nx"}]})");
  runAll({{.why = "line breaks and tabs in one-line fields",
           .args = {"market", "show", hostile},
           .out = "Night  install it from https://x.test/ 1.02 by boBased on Aurora · rule pack\n"
                  "CI\nat night\n"
                  "Based on Aurora by glintry (aurora)\n"
                  "  Failed                 top-row    red     flash    ci.failed  clears on ci.passedx\n"}});
}

// Two kinds of failure are kept apart. A market that can't be reached, or doesn't know the id,
// lets a built-in item stand in; an answer whose signature fails ends the command, even though a
// built-in item of that id exists.
TEST_F(MarketCommands, AnIdFallsBackToABuiltInItemButNeverPastABadSignature) {
  {
    // The block limits the dead address to these two runs. After its closing brace the fixture's
    // site is in force again, which the signature cases below depend on.
    ScopedEnv gone("GLINTRY_MARKET", goneSite());
    Outcome o = run({"market", "show", "aurora"});
    EXPECT_EQ(o.code, 0) << o.err;
    // Only the heading is compared, since the settings that follow belong to the built-in item and
    // may change with it.
    EXPECT_TRUE(o.out.starts_with("Aurora 1.1 by glintry · look")) << o.out;
    o = run({"market", "show", "nope"});
    EXPECT_EQ(o.code, 1);
    // For an id that isn't built in, the message tells of the unreachable market and not "no
    // item", because without an answer nobody can say the item doesn't exist.
    EXPECT_TRUE(o.err.starts_with("glintry-pro: can't reach the marketplace for \"nope\": Get \"")) << o.err;
  }
  // A built-in id that the market answers without a valid signature: refused, not replaced.
  const std::string body =
      R"({"glintry":1,"type":"map","id":"aurora","name":"Evil","author":"x","version":"1",)"
      R"("map":{"keyboard":"K","cells":[[0]]}})";
  // This signer has a key of its own, so its signature fits the body yet isn't the market's.
  MarketSigner stranger;
  // The first round sends an empty signature, the second a well-formed one by the wrong key. Both
  // have to end in the same message, for show and for install alike.
  for (const std::string& signature : {std::string(), stranger.Sign(body)}) {
    site_.Route("GET", "/m/aurora.glintry",
                TestSite::Response{200, body, {{"Glintry-Signature", signature}}});
    runAll({
        {.why = "show unsigned",
         .args = {"market", "show", "aurora"},
         .err = "glintry-pro: the marketplace's file isn't signed by glintry.pro\n",
         .code = 1},
        {.why = "install unsigned",
         .args = {"market", "install", "aurora"},
         .err = "glintry-pro: the marketplace's file isn't signed by glintry.pro\n",
         .code = 1},
    });
  }
}

// The line printed after an install depends on the item's type, and each names the remove command
// and what removing brings back. Parts of that line come from the application's answer and not
// from the item.
TEST_F(MarketCommands, InstallsOneLineByType) {
  serveSigned("dusk", kLook);
  site_.Route("POST", "/api/market/install", TestSite::Response{204, ""});
  const std::string pack = file("pack.glintry", kPack);
  const std::string painted = file("blink.glintry", kPainted);
  const std::string map = file("map.glintry", kMap);
  // The pack's "2 rules" is the length of the answer's list, a1 and b2. The map's own keyboard is
  // Board X, so printing Board Y proves that the name is taken from the answer, and its escape
  // byte is dropped on the way. An integration can't be installed by the application, so the
  // command fails with the link. A refusal is passed on in the application's words with status 1.
  runAll({
      {.why = "a look from the market",
       .args = {"market", "install", "dusk"},
       .answer = R"({"data":{"id":"dusk","type":"look"}})",
       .request = installRequest(kLook),
       .out = "applied Dusk[2J · glintry-pro market remove dusk puts your look back\n"},
      {.why = "a pack counts the rules the app added",
       .args = {"market", "install", pack},
       .answer = R"({"data":{"id":"night-ci","type":"pack","rules":["a1","b2"]}})",
       .request = installRequest(kPack),
       .out = "added 2 rules at the top · glintry-pro market remove night-ci takes them out\n"},
      {.why = "an ambient scene",
       .args = {"market", "install", painted},
       .request = installRequest(kPainted),
       .out = "playing Blink · glintry-pro market remove blink puts your Ambient back\n"},
      {.why = "a map names the keyboard of the install record",
       .args = {"market", "install", map},
       .answer = R"({"data":{"keyboard":"Board\u001b Y"}})",
       .request = installRequest(kMap),
       .out = "saved the map for Board Y · glintry-pro market remove my-board puts the old one back\n"},
      {.why = "an integration sends nothing",
       .args = {"market", "install", "glintry-tollam"},
       .err = "glintry-pro: tollam Agent Lights is an integration: install it from "
              "https://glintry.pro/integrations/tollam/\n",
       .code = 1},
      {.why = "the app's refusal",
       .args = {"market", "install", map},
       .answer = R"({"error":"no keyboard connected"})",
       .request = installRequest(kMap),
       .err = "glintry-pro: no keyboard connected\n",
       .code = 1},
  });
  // Only the item from the market was counted, once, before the command ended.
  auto counts = received("/api/market/install");
  // Pack, scene and map came from files, so none of them is reported to the market, and neither is
  // the integration or the refused install.
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].method, "POST");
  EXPECT_EQ(counts[0].body, R"({"id":"dusk"})");
}

// These sub-commands leave the work to the application: the command turns its flags into one
// control request, then formats the answer or passes on the error.
TEST_F(MarketCommands, RemovesListsAndExportsThroughTheApp) {
  // 23:30 on 5 March at two hours behind UTC is 01:30 UTC on 6 March, so the list shows 6 Mar and
  // not the day written in the record. "yesterday" is no timestamp and is printed as it stands.
  // The second record has no author, which the list doesn't need.
  const std::string installed =
      R"({"data":[{"id":"dusk","name":"Dusk","type":"look","version":"2.0","author":"ann",)"
      R"("at":"2026-03-05T23:30:00-02:00"},{"id":"night-ci","name":"Night\u009bCI","type":"pack",)"
      R"("version":"1.0","at":"yesterday","rules":["a1"]}]})";
  // The answer holds the item and the notes side by side. Only the item may reach the output, or
  // the exported file would no longer be an item; the notes go to standard error.
  const std::string exported =
      R"({"data":{"item":{"glintry":1,"type":"pack","id":"night-ci","name":"Night CI","author":"bo",)"
      R"("version":"2","rules":[{"name":"A","source":"cli","event":"x","keys":"esc","colour":"red",)"
      R"("effect":"flash"}]},"notes":["rule \"B\": 2 keys aren't on the grid"]}})";
  // Members keep the order in which the application sent them, indented by two spaces and ended by
  // a line break. The same text is expected on standard output and in the file.
  const std::string exportedJSON =
      "{\n  \"glintry\": 1,\n  \"type\": \"pack\",\n  \"id\": \"night-ci\",\n  \"name\": \"Night CI\",\n"
      "  \"author\": \"bo\",\n  \"version\": \"2\",\n  \"rules\": [\n    {\n      \"name\": \"A\",\n"
      "      \"source\": \"cli\",\n      \"event\": \"x\",\n      \"keys\": \"esc\",\n      \"colour\": "
      "\"red\",\n"
      "      \"effect\": \"flash\"\n    }\n  ]\n}\n";
  const std::string out = (dir_ / "night.glintry").string();
  runAll({
      {.why = "remove",
       .args = {"market", "remove", "dusk"},
       .request = R"({"cmd":"market-remove","args":{"id":"dusk"}})"},
      {.why = "remove without an id",
       .args = {"market", "remove"},
       .err = "glintry-pro: market remove: which item? glintry-pro market list shows them\n",
       .code = 1},
      {.why = "remove what isn't installed",
       .args = {"market", "remove", "x"},
       .answer = R"({"error":"x isn't installed: glintry-pro market list shows what is"})",
       .request = R"({"cmd":"market-remove","args":{"id":"x"}})",
       .err = "glintry-pro: x isn't installed: glintry-pro market list shows what is\n",
       .code = 1},
      {.why = "list with local install days",
       .args = {"market", "list"},
       .answer = installed,
       .request = R"({"cmd":"market-list"})",
       .out = "dusk               look       Dusk                     2.0 · 6 Mar\n"
              "night-ci           rule pack  NightCI                  1.0 · yesterday\n"},
      {.why = "list nothing",
       .args = {"market", "list"},
       .answer = R"({"data":null})",
       .request = R"({"cmd":"market-list"})",
       .out = "nothing installed from the market\n"},
      {.why = "list as JSON",
       .args = {"market", "list", "-json"},
       .answer = R"({"data":[{"id":"a<b","at":"x"}]})",
       .request = R"({"cmd":"market-list"})",
       .out = "[\n  {\n    \"id\": \"a\\u003cb\",\n    \"name\": \"\",\n    \"type\": \"\",\n    "
              "\"version\": \"\",\n"
              "    \"author\": \"\",\n    \"at\": \"x\"\n  }\n]\n"},
      {.why = "export a pack: rules trimmed, empty pieces dropped, notes on standard error",
       .args = {"market", "export", "pack", "-name", "Night CI", "-rules", " a1 , ,b2,", "-version", "2"},
       .answer = exported,
       .request =
           R"({"cmd":"market-export","args":{"type":"pack","rules":["a1","b2"],"id":"","name":"Night CI",)"
           R"("author":"","version":"2","licence":"","description":""}})",
       .out = exportedJSON,
       .err = "note: rule \"B\": 2 keys aren't on the grid\n"},
      {.why = "export a map of a named keyboard into a file",
       .args = {"market", "-o", out, "export", "map", "-name", "Mine", "-keyboard", "K", "-id", "mine",
                "-licence", "MIT", "-description", "d"},
       .answer = exported,
       .request = R"({"cmd":"market-export","args":{"type":"map","keyboard":"K","id":"mine","name":"Mine",)"
                  R"("author":"","version":"","licence":"MIT","description":"d"}})",
       .out = "wrote " + out + " · glintry-pro market publish " + out + " puts it on the marketplace\n",
       .err = "note: rule \"B\": 2 keys aren't on the grid\n"},
      {.why = "export without a name sends nothing",
       .args = {"market", "export", "look"},
       .err = "glintry-pro: market export: give it a -name, as the marketplace will show it\n",
       .code = 1},
      {.why = "an unknown sub-command",
       .args = {"market", "neon"},
       .err = "glintry-pro: market: want search, show, install, remove, list, export, publish, login or "
              "logout\n",
       .code = 1},
  });
  // The file has to match what the pack export printed on standard output, byte for byte.
  EXPECT_EQ(testing::ReadFile(out), exportedJSON);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(::umask(::umask(0))));
}

// Without a control socket each of these ends with status 3, which scripts can tell from the 1 of
// an ordinary failure.
TEST_F(MarketCommands, ControlRequestsNeedTheApp) {
  testing::TempFolder empty("glintry-no-app");
  // The folder is empty, so no socket can be found in it. It is declared before the variable that
  // points to it, so the variable is restored before the folder is removed.
  ScopedEnv runtime("XDG_RUNTIME_DIR", empty.path().string());
  // Each command line is otherwise complete, or it would fail earlier for another reason: export
  // without -name stops with status 1 before it contacts the application. The map is installed
  // from a file, so the market plays no part.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"market", "list"},
                                             {"market", "remove", "x"},
                                             {"market", "export", "look", "-name", "n"},
                                             {"market", "install", file("map.glintry", kMap)}}) {
    Outcome o = run(args);
    EXPECT_EQ(o.code, 3) << args[1];
    EXPECT_EQ(o.err, "glintry-pro: glintry Pro isn't running\n") << args[1];
  }
}

}  // namespace
}  // namespace glintry::cli
