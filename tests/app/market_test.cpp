// The service's market operations against the loopback site: the listing and its offline
// fallback, signed items, install, update and removal with both files checked byte for byte, the
// item file, links, and the install count.
#include <sys/stat.h>

#include "app/dispatch.h"
#include "app/support.h"
#include "market/item.h"
#include "settings/file.h"
#include "support/market_signer.h"
#include "support/test_site.h"

namespace glintry::app {
namespace {

using namespace testing;
using glintry::testing::MarketSigner;
using glintry::testing::TestSite;

// The same text serves as the body that gets signed and served, and as the expected content of
// ItemText and of saved files. Indentation and the final newline are therefore part of what is
// checked.
std::string fileText(const market::Item& it) { return json::Write(it, true) + "\n"; }

// An unknown id marks the test as failed but does not stop it, because EXPECT is used in a
// function that returns a value. Tests change the returned copy to make newer or broken items.
market::Item builtIn(std::string_view id) {
  auto [it, ok] = market::Default(id);
  EXPECT_TRUE(ok) << id;
  return it;
}

// Order is kept, so one string comparison checks both which rows came and their sequence, as in
// "github-ci,deploys,aurora". Each row must have an id, since the lookup is dereferenced directly;
// no rows give an empty string.
std::string ids(const json::Value& rows) {
  std::string out;
  for (const auto& r : rows.items) out += (out.empty() ? "" : ",") + r.Find("id")->text;
  return out;
}

class MarketTest : public ServiceTest {
 protected:
  // Declaration order matters for these four members: the site must be up before its address goes
  // into the environment, and the signer must exist before its key does. Being members, they are
  // set up before the test body starts the app.
  TestSite site_;
  Env market_{"GLINTRY_MARKET", std::optional<std::string>(site_.Base())};
  MarketSigner signer_;
  Env key_{"GLINTRY_MARKET_KEY", std::optional<std::string>(signer_.Key())};

  // Has to run before call() or value(), which go through the dispatcher bound here.
  App& startMarket() {
    App& a = startShown();
    methods_ = Bind(a);
    return a;
  }
  // The method's answer as JSON text, "none", or "error: " and the message.
  std::string call(std::string_view name, std::string_view args) {
    auto got = methods_.Call(name, args);
    if (!got) return "error: " + got.error().Message();
    return got->value_or("none");
  }
  // "none" and "error: ..." are not JSON, so an unexpected refusal fails at the parse. The empty
  // value returned then lets the test carry on to its next check.
  json::Value value(std::string_view name, std::string_view args) {
    auto v = json::Parse(call(name, args));
    EXPECT_TRUE(v) << name;
    return v ? *v : json::Value{};
  }
  fs::path marketFile() const { return folder() / "market.json"; }
  // The settings file as the service writes it for `s`.
  std::string settingsText(const settings::Settings& s) {
    // Saving through the real writer to a second file gives the exact bytes to expect, without a
    // copy of the format in the tests.
    const fs::path p = home_ / "expected.json";
    EXPECT_TRUE(settings::Save(p.string(), s));
    return ReadFile(p);
  }
  // The signature is taken over the very bytes served. Writing the item a second time with other
  // spacing would give a body that it does not match.
  void serveSigned(const market::Item& it) {
    const std::string body = fileText(it);
    site_.Route("GET", "/m/" + it.ID + ".glintry",
                TestSite::Response{200, body, {{"Glintry-Signature", signer_.Sign(body)}}});
  }
  // A site address where nothing listens any more.
  static std::string goneSite() {
    // The site is destroyed on return, after its address has been copied out, which leaves a
    // well-formed address with no listener.
    TestSite gone;
    return gone.Base();
  }

  Dispatcher methods_;
};

TEST_F(MarketTest, ListingFallsBackToTheBuiltInItems) {
  startMarket();
  site_.Route("GET", "/api/market/items",
              TestSite::Response{200, R"({"items":[{"id":"far","type":"look","name":"Far","author":"a",
                 "description":"d","version":"2","official":false,"week":1,"total":2}]})"});
  // The arguments are type, sort and search text. The request checked below carries the same three
  // as type, sort and q.
  json::Value online = value("MarketList", R"(["look","popular","far"])");
  EXPECT_FALSE(online.Find("offline")->boolean);
  EXPECT_EQ(ids(*online.Find("items")), "far");
  EXPECT_EQ(site_.Requests().back().target, "/api/market/items?q=far&sort=popular&type=look");

  std::vector<std::string> looks, matching;
  for (const auto& it : market::Defaults()) {
    // The expected ids are derived from the built-in list itself, so adding a look or an item that
    // mentions the ocean does not break the test.
    if (it.Type == "look") looks.push_back(it.ID);
    std::string text = it.ID + " " + it.Name + " " + it.Description;
    // The item text is lowercased because the search below is sent as "OCEAN" and has to match
    // regardless of case. Taking unsigned char keeps tolower defined for bytes above 127.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text.find("ocean") != std::string::npos) matching.push_back(it.ID);
  }
  auto joined = [](const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
  };
  // With nothing matching, the search case would expect an empty string and pass on an empty
  // listing.
  ASSERT_FALSE(matching.empty());
  struct Case {
    std::string why;
    std::function<void()> site;
    std::string args, want;
  } cases[] = {
      {"unreachable", [] {}, R"(["look","latest",""])", joined(looks)},
      {"server error",
       [&] {
         site_.Route("GET", "/api/market/items", TestSite::Response{500, "{}"});
       },
       R"(["","popular","OCEAN"])", joined(matching)},
      {"not JSON",
       [&] {
         site_.Route("GET", "/api/market/items", TestSite::Response{200, "<html>"});
       },
       R"(["pack","popular","no such words anywhere"])", ""},
  };
  for (auto& c : cases) {
    c.site();
    // Lives for one round of the loop. The first case points the app at a dead address; the other
    // two keep the live site, whose route c.site() has just replaced.
    Env moved("GLINTRY_MARKET", c.why == "unreachable" ? goneSite() : site_.Base());
    json::Value v = value("MarketList", c.args);
    EXPECT_TRUE(v.Find("offline")->boolean) << c.why;
    // The search without matches depends on this: ids() gives an empty string for anything without
    // rows, so the type is what tells an empty list from null.
    ASSERT_EQ(v.Find("items")->type, json::Value::Type::kArray) << c.why << ": never null";
    EXPECT_EQ(ids(*v.Find("items")), c.want) << c.why;
    for (const auto& row : v.Find("items")->items) {
      // Rows made from built-in items are marked official, count no installs this week and leave
      // the creation date out altogether.
      EXPECT_TRUE(row.Find("official")->boolean);
      EXPECT_EQ(row.Find("week")->text, "0");
      EXPECT_EQ(row.Find("created"), nullptr);
    }
  }
}

TEST_F(MarketTest, OneItemFromTheMarketOrBuiltInButNeverUnsigned) {
  startMarket();
  market::Item aurora = builtIn("aurora");
  market::Item remote = aurora;
  // The version is the one difference from the built-in item, so it shows which of the two was
  // answered.
  remote.Version = "9.0";
  serveSigned(remote);
  json::Value got = value("MarketItem", R"(["aurora"])");
  EXPECT_TRUE(got.Find("fromMarket")->boolean);
  EXPECT_EQ(got.Find("item")->Find("version")->text, "9.0");

  // The market doesn't know it: the built-in item; nor anything: no item.
  site_.Route("GET", "/m/aurora.glintry", TestSite::Response{404, ""});
  got = value("MarketItem", R"(["aurora"])");
  EXPECT_FALSE(got.Find("fromMarket")->boolean);
  EXPECT_EQ(got.Find("item")->Find("version")->text, aurora.Version);
  EXPECT_EQ(call("MarketItem", R"(["nope"])"), "error: no item \"nope\"");

  // An unsigned file is refused even where a built-in item has its id.
  site_.Route("GET", "/m/aurora.glintry", TestSite::Response{200, fileText(remote)});
  // The body is the one accepted earlier, now without its signature header. A missing signature is
  // an error and does not lead to the built-in item, unlike a 404 or an unreachable site.
  EXPECT_EQ(call("MarketItem", R"(["aurora"])"), "error: the marketplace's file isn't signed by glintry.pro");

  Env gone("GLINTRY_MARKET", goneSite());
  got = value("MarketItem", R"(["aurora"])");
  EXPECT_FALSE(got.Find("fromMarket")->boolean);
  // With the site out of reach nobody can say that the item doesn't exist, so the answer is the
  // connection error and not "no item".
  EXPECT_TRUE(call("MarketItem", R"(["nope"])").starts_with("error: can't reach the marketplace: "));
}

TEST_F(MarketTest, InstallUpdateAndRemoveLeaveBothFilesAsTheyWere) {
  // Saved before the app starts, so the bytes kept in `before` are in the writer's own format and
  // the last removal can be compared with them exactly.
  ASSERT_TRUE(settings::Save(settingsFile().string(), settings::Default()));
  const std::string before = ReadFile(settingsFile());
  App& a = startMarket();

  market::Item pack = builtIn("github-ci");
  market::Item look = builtIn("aurora");
  auto install = [&](const market::Item& it) {
    auto rec = a.MarketInstall(app::MarketItem{it, false});
    EXPECT_TRUE(rec) << it.ID << ": " << rec.error().Message();
    return rec ? *rec : market::Installed{};
  };
  // Checks both files after a step: the records in the given order as indented JSON, and the
  // settings file against what the app holds in memory. Agreement shows that memory and disk moved
  // together.
  auto files = [&](const std::vector<market::Installed>& want) {
    EXPECT_EQ(ReadFile(marketFile()), json::Write(want, true));
    EXPECT_EQ(ReadFile(settingsFile()), settingsText(a.Settings()));
    EXPECT_EQ(modeOf(marketFile()), 0644u);
  };

  market::Installed p1 = install(pack);
  ASSERT_EQ(p1.Rules.size(), pack.Rules.size());
  market::Installed l1 = install(look);
  files({p1, l1});
  EXPECT_EQ(a.Settings().Alerts.size(), pack.Rules.size());
  // Set keeps each value as JSON text, so the palette is still quoted there and has to be decoded
  // before it can equal the plain setting.
  EXPECT_EQ(a.Settings().Palette, json::Parse(l1.Set.at("palette").text)->text);

  // A newer pack updates in place: its record keeps its place and untouched rules their ids.
  market::Item pack2 = pack;
  pack2.Version = "9.9";
  // Changing the last rule and no other lets the loop below demand that the earlier ones are
  // identical, ids included.
  pack2.Rules.back().Colour = "#123456";
  market::Installed p2 = install(pack2);
  EXPECT_EQ(p2.Version, "9.9");
  ASSERT_EQ(p2.Rules.size(), p1.Rules.size());
  // Writing i + 1 < size stops before the changed rule and stays correct at size 0, where size - 1
  // would wrap round.
  for (size_t i = 0; i + 1 < p1.Rules.size(); ++i) EXPECT_EQ(p2.Rules[i], p1.Rules[i]);
  EXPECT_EQ(a.Settings().Alerts.size(), pack.Rules.size()) << "no second copy of the rules";
  files({p2, l1});

  // A look installed again is removed, installed anew and moves to the end.
  market::Installed m1 = install(builtIn("deploys"));
  market::Installed l2 = install(look);
  files({p2, m1, l2});
  EXPECT_EQ(ids(value("MarketInstalled", "[]")), "github-ci,deploys,aurora");

  // The removals run in another order than the installs, so restoring the settings must not depend
  // on undoing the latest install first.
  EXPECT_EQ(call("MarketRemove", R"(["aurora"])"), "none");
  EXPECT_EQ(call("MarketRemove", R"(["deploys"])"), "none");
  EXPECT_EQ(call("MarketRemove", R"(["github-ci"])"), "none");
  EXPECT_EQ(ReadFile(marketFile()), "[]");
  EXPECT_EQ(ReadFile(settingsFile()), before);
  EXPECT_EQ(call("MarketRemove", R"(["aurora"])"),
            "error: aurora isn't installed: glintry-pro market list shows what is");
}

TEST_F(MarketTest, SettingsThatCantBeSavedPutTheInstallRecordBack) {
  App& a = startMarket();
  // No market.json yet: it is left holding an empty list.
  fs::remove(settingsFile());
  // A folder in the place of the settings file makes the save fail while market.json beside it can
  // still be written.
  fs::create_directories(settingsFile());
  const settings::Settings kept = a.Settings();
  auto failed = a.MarketInstall(app::MarketItem{builtIn("doorbell"), false});
  ASSERT_FALSE(failed);
  EXPECT_EQ(ReadFile(marketFile()), "[]");
  EXPECT_EQ(a.Settings(), kept);

  // Clears the blocking folder so that one install succeeds; its record is the state that the
  // three failures below must return to. The folder is then put back.
  fs::remove(settingsFile());
  auto rec = a.MarketInstall(app::MarketItem{builtIn("doorbell"), false});
  ASSERT_TRUE(rec) << rec.error().Message();
  const std::string recorded = ReadFile(marketFile());
  fs::remove(settingsFile());
  fs::create_directories(settingsFile());
  struct Case {
    std::string what;
    std::function<bool()> change;  // whether it succeeded
  } cases[] = {
      {"install",
       [&] {
         return a.MarketInstall(app::MarketItem{builtIn("aurora"), false}).has_value();
       }},
      {"update",
       [&] {
         market::Item newer = builtIn("doorbell");
         newer.Version = "2.0";
         return a.MarketInstall(app::MarketItem{newer, false}).has_value();
       }},
      {"removal", [&] { return a.MarketRemove("doorbell").has_value(); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.change()) << c.what;
    // The three cases share one recorded state and run in sequence, so a change that was not put
    // back would also show in the cases after it.
    EXPECT_EQ(ReadFile(marketFile()), recorded) << c.what;
  }
}

TEST_F(MarketTest, RefusalsChangeNeitherFile) {
  App& a = startMarket();
  ASSERT_TRUE(a.MarketInstall(app::MarketItem{builtIn("doorbell"), false}));
  const std::string market = ReadFile(marketFile()), set = ReadFile(settingsFile());
  market::Item integration = builtIn("glintry-tollam");
  market::Item tooMany = builtIn("doorbell");
  // 21 is one more than the 20 rules a pack may hold.
  tooMany.Rules.assign(21, tooMany.Rules.front());
  struct Case {
    std::string method, args, error;
  } cases[] = {
      {"MarketInstall", "[" + json::Write(app::MarketItem{integration, false}) + "]",
       Sprintf("error: %s is an integration: install it from %s", integration.Name, integration.URL)},
      {"MarketInstall", "[" + json::Write(app::MarketItem{tooMany, false}) + "]",
       "error: a pack of 1 to 20 rules"},
      {"MarketInstall", R"([{"item":{}}])", "error: not a .glintry file: no \"glintry\" format number"},
      {"MarketUpdatePlan", "[" + json::Write(app::MarketItem{builtIn("deploys"), false}) + "]",
       "error: " + builtIn("deploys").Name + " isn't installed"},
      {"MarketRemove", R"(["nope"])", "error: nope isn't installed: glintry-pro market list shows what is"},
  };
  // Going through the dispatcher covers how arguments are decoded too: the item {} is refused for
  // lacking its format number before any install begins.
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.args), c.error) << c.method;
  EXPECT_EQ(ReadFile(marketFile()), market);
  EXPECT_EQ(ReadFile(settingsFile()), set);

  // The plan of an update shows what it would do and saves nothing.
  market::Item newer = builtIn("doorbell");
  newer.Version = "2.0";
  json::Value plan = value("MarketUpdatePlan", "[" + json::Write(app::MarketItem{newer, false}) + "]");
  EXPECT_EQ(plan.Find("to")->text, "2.0");
  // An update plan must give the page a list here, not null.
  EXPECT_EQ(plan.Find("kept")->type, json::Value::Type::kArray);
  EXPECT_EQ(ReadFile(marketFile()), market);
  EXPECT_EQ(ReadFile(settingsFile()), set);
}

TEST_F(MarketTest, OnlyAnInstallFromTheMarketIsCountedAndNeverWaitedFor) {
  App& a = startMarket();
  // The held answer keeps the count request open, so an install that waited for it would not come
  // back promptly.
  site_.Route("POST", "/api/market/install", TestSite::Response{.hold = true});
  ASSERT_TRUE(a.MarketInstall(app::MarketItem{builtIn("doorbell"), false}));
  // The flag is true here and false for the doorbell above, which is why exactly one request is
  // expected and it names aurora.
  ASSERT_TRUE(a.MarketInstall(app::MarketItem{builtIn("aurora"), true}));
  // The install has returned while the site still holds the count.
  ASSERT_TRUE(site_.WaitHeld(1));
  auto seen = site_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"id":"aurora"})");
  // The site never answers, so the number of held requests can fall to 0 only when the app drops
  // its side.
  EXPECT_TRUE(site_.WaitHeld(0)) << "the count gives up by its own deadline";
}

TEST_F(MarketTest, ItemFilesAndLinks) {
  startMarket();
  const market::Item it = builtIn("aurora");
  const std::string arg = "[" + json::Write(it) + "]";
  EXPECT_EQ(value("ItemText", arg).text, fileText(it));

  struct Case {
    // A cancelled dialog still answers, with an empty path. "mine" gains the .glintry ending,
    // while "kept.glintry" must not gain a second one.
    std::optional<std::string> chosen;  // none: cancelled
    std::string written;
  } cases[] = {
      {std::nullopt, ""},
      {(home_ / "mine").string(), (home_ / "mine.glintry").string()},
      {(home_ / "kept.glintry").string(), (home_ / "kept.glintry").string()},
  };
  for (const auto& c : cases) {
    if (c.chosen) shell_->AnswerSave(*c.chosen);
    EXPECT_EQ(call("SaveItem", arg), json::Write(c.written));
    if (c.written.empty()) continue;
    EXPECT_EQ(ReadFile(c.written), fileText(it));
    EXPECT_EQ(modeOf(c.written), 0644u);
  }
  auto asked = shell_->SaveAsked();
  // The cancelled round counts as well, since its dialog was opened. The size is asserted before
  // the first entry is read.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].name, "aurora.glintry");
  EXPECT_EQ(asked[0].filter, "glintry items");
  EXPECT_EQ(asked[0].pattern, "*.glintry");
  market::Item bad = it;
  // The capitals and the space break the id rule, and the check has to come before the dialog, so
  // the count stays at 3.
  bad.ID = "Bad Id";
  EXPECT_EQ(call("SaveItem", "[" + json::Write(bad) + "]"),
            "error: id \"Bad Id\": lowercase letters, digits and dashes, 2 to 48");
  EXPECT_EQ(shell_->SaveAsked().size(), 3u) << "no dialog for an item that fails its check";

  struct Link {
    std::string method, args, answer;
  } links[] = {
      {"OpenLink", R"(["https://example.com/x"])", "none"},
      {"OpenLink", R"(["http://example.com/x"])", R"(error: "http://example.com/x" isn't an https link)"},
      {"OpenLink", R"(["file:///etc/passwd"])", R"(error: "file:///etc/passwd" isn't an https link)"},
      {"OpenLink", R"(["look here"])", R"(error: "look here" isn't an https link)"},
      {"OpenPublish", "[]", "none"},
      {"OpenIdeas", "[0]", "none"},
      {"OpenIdeas", "[7]", "none"},
  };
  for (const auto& l : links) EXPECT_EQ(call(l.method, l.args), l.answer) << l.args;
  // The refused links must leave no trace in this list. Idea number 0 opens the ideas page itself,
  // and 7 opens that idea.
  EXPECT_EQ(shell_->Opened(),
            (std::vector<std::string>{"https://example.com/x", site_.Base() + "/market/publish/",
                                      site_.Base() + "/ideas/", site_.Base() + "/ideas/7"}));
}

TEST_F(MarketTest, AnAmbientShareCreditsOnlyAnItemStillInstalled) {
  App& a = startMarket();
  ASSERT_TRUE(a.MarketInstall(app::MarketItem{builtIn("bonfire"), false}));
  // The caller claims a credit of its own. The share must replace it with the installed item, or
  // drop it when there is none.
  market::Share share{.Type = "ambient",
                      .BasedOn = market::Credit{"forged", "Forged", "x"},
                      .ID = "mine",
                      .Name = "Mine",
                      .Author = "me",
                      .Version = "1.0"};
  auto shared = a.ShareItem(share);
  ASSERT_TRUE(shared) << shared.error().Message();
  ASSERT_TRUE(shared->Item.BasedOn);
  EXPECT_EQ(shared->Item.BasedOn->ID, "bonfire");

  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Ambient.Item = "bonfire";
    return {};
  }));
  ASSERT_TRUE(a.MarketRemove("bonfire"));
  // Puts the name back into the settings after the removal, so they mention bonfire while no
  // install record does. The name alone must not earn a credit.
  ASSERT_TRUE(a.edit([](settings::Settings& s) -> Status {
    s.Ambient.Item = "bonfire";
    return {};
  }));
  shared = a.ShareItem(share);
  ASSERT_TRUE(shared) << shared.error().Message();
  EXPECT_FALSE(shared->Item.BasedOn) << "the caller's credit is never taken";
}

}  // namespace
}  // namespace glintry::app
