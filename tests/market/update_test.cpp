// Updating an installed pack in place against the user's edits, deletions and own rules.
#include "market/update.h"

#include <gtest/gtest.h>

#include "support.h"

namespace glintry::market {
namespace {

using settings::Settings;
using Names = std::vector<std::string>;

// The keys are the same for every rule made here, so two rules can differ only in name, event and
// colour.
Rule rule(std::string name, std::string event, std::string colour = "red") {
  return Rule{.Name = std::move(name), .Event = std::move(event), .Keys = "esc", .Colour = std::move(colour)};
}

// The id is fixed to "agents", so each item made here is a version of the pack that SetUp
// installs. A test that needs another pack must change the ID itself.
Item version(std::string v, std::vector<Rule> rules) {
  Item it{
      .Format = 1, .Type = "pack", .ID = "agents", .Name = "Agents", .Author = "a", .Version = std::move(v)};
  it.Rules = std::move(rules);
  return it;
}

// The order matters: the tests use record_.Rules[0], [1] and [2] as the ids given to Working,
// Waiting and Done.
const std::vector<Rule> kFirst{rule("Working", "agent.working", "amber"),
                               rule("Waiting", "agent.waiting", "blue"), rule("Done", "agent.done", "green")};

class Update : public ::testing::Test {
 protected:
  // Starts each test with one rule of the user's and the pack at 1.0. Install puts the pack's
  // rules in front, so the alerts are Working, Waiting, Done, My own.
  void SetUp() override {
    Settings s = settings::Default();
    settings::Rule own;
    own.ID = "own";
    own.Name = "My own";
    own.On = true;
    own.Source = "cli";
    own.Event = "x";
    own.Keys = {{1, "#ffffff"}};
    own.Effect = "flash";
    s.Alerts = {own};
    auto done = Install(s, version("1.0", kFirst), grid_, ids_, clock_);
    ASSERT_TRUE(done) << done.error().Message();
    settings_ = done->settings;
    record_ = done->record;
    // Moves the time on, so that an update's record gets a different At than the install did.
    clock_.Advance(std::chrono::hours(1));
  }

  Updating update(const Item& it) { return update(settings_, record_, it); }
  Updating update(const Settings& s, const Installed& rec, const Item& it) {
    // The qualification is needed: inside the fixture, plain Update names the class itself and not
    // the function.
    auto out = market::Update(s, rec, it, grid_, ids_, clock_);
    EXPECT_TRUE(out) << out.error().Message();
    // A failed update has already been reported by the EXPECT above. The empty result lets the
    // test go on without reading a value that isn't there.
    return out ? *out : Updating{};
  }
  // Returns a reference into s, so that a test can edit the rule in place. The first match wins.
  // On a miss the test fails and the caller gets a shared dummy, whose edits never reach s.
  settings::Rule& byName(Settings& s, std::string_view name) {
    for (auto& r : s.Alerts) {
      if (r.Name == name) return r;
    }
    ADD_FAILURE() << "no rule " << name;
    static settings::Rule none;
    return none;
  }
  static Names names(const Settings& s) {
    Names out;
    for (const auto& r : s.Alerts) out.push_back(r.Name);
    return out;
  }
  // Flattens the four lists into one: + added, ~ updated, = kept, - removed. The groups come in
  // that order whatever the order of the rules, so expectations must list all additions first.
  static Names changed(const Changes& c) {
    Names out;
    for (const auto& n : c.Added) out.push_back("+" + n);
    for (const auto& n : c.Updated) out.push_back("~" + n);
    for (const auto& n : c.Kept) out.push_back("=" + n);
    for (const auto& n : c.Removed) out.push_back("-" + n);
    return out;
  }

  keysel::Grid grid_ = testing::moonlander();
  NewID ids_ = testing::counter();
  ManualClock clock_;
  Settings settings_;
  Installed record_;
};

TEST_F(Update, SameVersionChangesNothingButTheTime) {
  auto out = update(version("1.0", kFirst));
  EXPECT_EQ(out.settings, settings_);
  EXPECT_EQ(changed(out.changes), Names{});
  EXPECT_EQ(out.record.Rules, record_.Rules);
  EXPECT_EQ(out.record.Made, record_.Made);
  EXPECT_NE(out.record.At, record_.At);
  // Empty lists are written as [] and not left out, so a reader of the JSON finds all four keys.
  EXPECT_EQ(json::Write(out.changes),
            R"({"from":"1.0","to":"1.0","added":[],"updated":[],"kept":[],"removed":[]})");
}

TEST_F(Update, UntouchedRulesFollowTheNewVersionInPlace) {
  // New colour for one rule, a new name for another: same event, so the same rules.
  auto out = update(version(
      "1.1", {rule("Working", "agent.working", "orange"), rule("Waiting for you", "agent.waiting", "blue"),
              rule("Done", "agent.done", "green")}));
  EXPECT_EQ(changed(out.changes), (Names{"~Working", "~Waiting for you"}));
  EXPECT_EQ(names(out.settings), (Names{"Working", "Waiting for you", "Done", "My own"}));
  EXPECT_EQ(out.settings.Alerts[0].ID, settings_.Alerts[0].ID) << "the old id stays";
  EXPECT_EQ(out.settings.Alerts[0].Keys.begin()->second, "#ff7a00");
  EXPECT_EQ(out.record.Rules, record_.Rules);
  // The stored print is renewed along with the rule. If the old one stayed, the next update would
  // take the pack's own change for an edit by the user.
  EXPECT_EQ(out.record.Made.at(record_.Rules[0]), made(out.settings.Alerts[0]));
}

TEST_F(Update, TheUsersEditsAndDeletionsStay) {
  Settings s = settings_;
  byName(s, "Working").Keys.begin()->second = "#123456";  // recoloured
  // Switching a rule off is enough to count as an edit: Waiting is kept below and doesn't turn
  // cyan.
  byName(s, "Waiting").On = false;                        // only switched off
  std::erase_if(s.Alerts, [](const settings::Rule& r) { return r.Name == "Done"; });
  const Item next =
      version("1.1", {rule("Working", "agent.working", "orange"), rule("Waiting", "agent.waiting", "cyan"),
                      rule("Done", "agent.done", "white")});
  auto out = update(s, record_, next);
  EXPECT_EQ(changed(out.changes), (Names{"=Working", "=Waiting"}));
  EXPECT_EQ(out.settings.Alerts, s.Alerts) << "nothing of the user's changes, the deleted rule stays deleted";
  // Done's id leaves the list of rules although version 1.1 still contains that rule. It appears
  // in no list of changes either, since nothing happened to it.
  EXPECT_EQ(out.record.Rules, (Names{record_.Rules[0], record_.Rules[1]}));

  // At the next update the recoloured rule still counts as edited, and the deleted one stays away.
  auto again = update(out.settings, out.record, version("1.2", next.Rules));
  EXPECT_EQ(changed(again.changes), (Names{"=Working", "=Waiting"}));
  EXPECT_EQ(again.settings.Alerts, s.Alerts);
  EXPECT_EQ(again.record.Rules, out.record.Rules) << "a deleted rule is not tracked";
  // Once the new version drops it, there is nothing left to remember.
  auto dropped = update(again.settings, again.record, version("1.3", {next.Rules[0], next.Rules[1]}));
  // Rules[2] is the id that Done got at install. Version 1.3 has no such rule, so its print goes
  // too, and 1.4 then adds Done as a new rule.
  EXPECT_FALSE(dropped.record.Made.contains(record_.Rules[2]));
  auto back = update(dropped.settings, dropped.record, version("1.4", next.Rules));
  EXPECT_EQ(changed(back.changes), (Names{"+Done", "=Working", "=Waiting"}))
      << "a later version may bring it anew";
}

TEST_F(Update, DroppedRulesGoUnlessEdited) {
  Settings s = settings_;
  // A new name is an edit as well. The pack's version 2.0 drops both Waiting and Working, and only
  // the untouched Working is deleted.
  byName(s, "Waiting").Name = "Waiting (mine)";
  auto out = update(s, record_, version("2.0", {rule("Done", "agent.done", "green")}));
  EXPECT_EQ(changed(out.changes), (Names{"=Waiting (mine)", "-Working"}));
  EXPECT_EQ(names(out.settings), (Names{"Waiting (mine)", "Done", "My own"}));
  EXPECT_EQ(out.record.Rules, (Names{record_.Rules[2]})) << "the kept rule leaves the record";

  // Remove goes by the record. Done is still listed there and goes; the renamed rule left the
  // record in the update, so it now stays like one of the user's own.
  auto removed = Remove(out.settings, out.record);
  ASSERT_TRUE(removed);
  EXPECT_EQ(names(*removed), (Names{"Waiting (mine)", "My own"}));
}

TEST_F(Update, NewRulesComeFirstInTheirOrder) {
  auto next = kFirst;
  // The new version reads Working, Failed, Waiting, Done, Asleep, which puts one new rule in the
  // middle and one at the end. In the settings both still go in front of the installed ones.
  next.insert(next.begin() + 1, rule("Failed", "agent.failed"));
  next.push_back(rule("Asleep", "agent.asleep"));
  auto out = update(version("1.1", next));
  EXPECT_EQ(changed(out.changes), (Names{"+Failed", "+Asleep"}));
  EXPECT_EQ(names(out.settings), (Names{"Failed", "Asleep", "Working", "Waiting", "Done", "My own"}));
  // The record follows the new version's order.
  EXPECT_EQ(out.record.Rules, (Names{record_.Rules[0], out.settings.Alerts[0].ID, record_.Rules[1],
                                     record_.Rules[2], out.settings.Alerts[1].ID}));
  // Three prints from the install and two for the added rules.
  EXPECT_EQ(out.record.Made.size(), 5u);
}

TEST_F(Update, RulesWithOneKeyPairInOrder) {
  // Both rules share event and keys, so nothing but their order tells them apart. Below, First
  // pairs with First and Second with Second, where blue to green is an update; Third finds no
  // partner left and is added.
  const Item two = version("1.0", {rule("First", "same", "red"), rule("Second", "same", "blue")});
  auto done = Install(settings::Default(), two, grid_, ids_);
  ASSERT_TRUE(done);
  auto out = update(
      done->settings, done->record,
      version("1.1", {rule("First", "same", "red"), rule("Second", "same", "green"), rule("Third", "same")}));
  EXPECT_EQ(changed(out.changes), (Names{"+Third", "~Second"}));
}

TEST_F(Update, ARecordWithoutPrintsTreatsEveryRuleAsEdited) {
  Installed old = record_;
  // Without prints there is nothing to compare a rule with, so each one is taken as edited.
  // Working doesn't turn orange, and Waiting and Done stay although the new version lacks them.
  old.Made.clear();
  auto out = update(settings_, old,
                    version("1.1", {rule("Working", "agent.working", "orange"), rule("New", "agent.new")}));
  EXPECT_EQ(changed(out.changes), (Names{"+New", "=Working", "=Waiting", "=Done"}));
  EXPECT_EQ(names(out.settings), (Names{"New", "Working", "Waiting", "Done", "My own"}));
  // The index is 1 because the added rule now stands at 0.
  EXPECT_EQ(out.settings.Alerts[1], settings_.Alerts[0]);
}

TEST_F(Update, RefusalsChangeNothing) {
  // The map has the installed pack's id but the wrong type, and the other item is a pack with the
  // wrong id. Either mismatch alone is refused, with the same message.
  Item map{.Format = 1, .Type = "map", .ID = "agents", .Name = "Map", .Author = "a", .Version = "2"};
  map.Map = Map{"Board", {{0}}};
  Item other = version("2", kFirst);
  other.ID = "other-pack";
  for (const Item& it : {map, other}) {
    auto out = market::Update(settings_, record_, it, grid_, ids_);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().Message(), "only a pack updates in place");
  }
  // Here the type and id are right, but the rule's keys don't exist on the test's grid. One such
  // rule fails the whole update, so no partly updated settings come back.
  auto far = market::Update(
      settings_, record_,
      version("2", {Rule{.Name = "Far", .Event = "a", .Keys = "row:40", .Colour = "red"}}), grid_, ids_);
  ASSERT_FALSE(far);
  EXPECT_TRUE(far.error().Message().starts_with("rule \"Far\": \"row:40\" is off this"))
      << far.error().Message();
}

}  // namespace
}  // namespace glintry::market
