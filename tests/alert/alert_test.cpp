// Tests of rule matching and clearing.
#include "alert/alert.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace glintry::alert {
namespace {

// Checks when an event starts a rule and when it clears one, and how an event is written to and
// read from JSON. Both table tests begin with a rule and an event that agree on source and name,
// let a row change one or both, and compare the verdict of Matches or Clears with the row's. An
// untouched pair matches, so a refused row owes its result to its own change. The JSON test covers
// left-out fields and the case of keys.
settings::Rule rule() {
  settings::Rule r;
  r.ID = "r1";
  r.Name = "Build failed";
  r.On = true;
  r.Source = "github";
  r.Event = "build.failed";
  r.Effect = "flash";
  return r;
}

Event ev(std::string source, std::string name) {
  Event e;
  e.Source = std::move(source);
  e.Name = std::move(name);
  return e;
}

// Agrees with rule() on source and event name and leaves repo and branch empty, so it matches
// before a row changes anything.
Event event() { return ev("github", "build.failed"); }

TEST(Matches, Table) {
  struct Case {
    std::string what;
    // Plain function pointers, so the lambdas in the table may not capture anything.
    void (*rule)(settings::Rule&);
    void (*event)(Event&);
    bool want;
  };
  // A branch that is no valid glob falls back to comparing text: "[" accepts just "[", and "main\"
  // with its trailing backslash does not accept "main". Event names fold one character to one
  // character, so "É" equals "é" but "ß" never becomes "ss". A repo or branch set in the rule also
  // refuses an event that carries none.
  const Case cases[] = {
      {"plain", [](settings::Rule&) {}, [](Event&) {}, true},
      {"off", [](settings::Rule& r) { r.On = false; }, [](Event&) {}, false},
      {"source case counts", [](settings::Rule& r) { r.Source = "GitHub"; }, [](Event&) {}, false},
      {"other source", [](settings::Rule&) {}, [](Event& e) { e.Source = "cli"; }, false},
      {"event ignores case", [](settings::Rule&) {}, [](Event& e) { e.Name = "Build.Failed"; }, true},
      {"other event", [](settings::Rule&) {}, [](Event& e) { e.Name = "build.passed"; }, false},
      {"unicode folding", [](settings::Rule& r) { r.Event = "ÉTÉ"; }, [](Event& e) { e.Name = "été"; }, true},
      {"no full folding", [](settings::Rule& r) { r.Event = "STRASSE"; }, [](Event& e) { e.Name = "straße"; },
       false},
      {"repo ignores case", [](settings::Rule& r) { r.Repo = "owner/app"; },
       [](Event& e) { e.Repo = "Owner/App"; }, true},
      {"other repo", [](settings::Rule& r) { r.Repo = "owner/app"; }, [](Event& e) { e.Repo = "owner/lib"; },
       false},
      {"repo wanted, none given", [](settings::Rule& r) { r.Repo = "owner/app"; }, [](Event&) {}, false},
      {"no repo: any repo", [](settings::Rule&) {}, [](Event& e) { e.Repo = "x/y"; }, true},
      {"branch main", [](settings::Rule& r) { r.Branch = "main"; }, [](Event& e) { e.Branch = "main"; },
       true},
      {"branch main, other", [](settings::Rule& r) { r.Branch = "main"; }, [](Event& e) { e.Branch = "dev"; },
       false},
      {"branch case counts", [](settings::Rule& r) { r.Branch = "main"; },
       [](Event& e) { e.Branch = "Main"; }, false},
      {"branch main, none", [](settings::Rule& r) { r.Branch = "main"; }, [](Event&) {}, false},
      {"no branch: any branch", [](settings::Rule&) {}, [](Event& e) { e.Branch = "x"; }, true},
      {"glob", [](settings::Rule& r) { r.Branch = "release/*"; }, [](Event& e) { e.Branch = "release/1.2"; },
       true},
      {"glob stops at slash", [](settings::Rule& r) { r.Branch = "release/*"; },
       [](Event& e) { e.Branch = "release/1.2/fix"; }, false},
      {"glob question", [](settings::Rule& r) { r.Branch = "feature-?"; },
       [](Event& e) { e.Branch = "feature-a"; }, true},
      {"malformed: exact text", [](settings::Rule& r) { r.Branch = "["; }, [](Event& e) { e.Branch = "["; },
       true},
      {"malformed: nothing else", [](settings::Rule& r) { r.Branch = "["; }, [](Event& e) { e.Branch = "a"; },
       false},
      {"malformed trailing backslash", [](settings::Rule& r) { r.Branch = "main\\"; },
       [](Event& e) { e.Branch = "main"; }, false},
  };
  for (const auto& c : cases) {
    // A fresh pair for each row, since the row's functions change them in place.
    settings::Rule r = rule();
    Event e = event();
    c.rule(r);
    c.event(e);
    EXPECT_EQ(Matches(e, r), c.want) << c.what;
  }
}

// Clears looks for the event's name among the blank-separated words of ClearOn, ignoring case, and
// still wants source, repo and branch to pass. It looks neither at On nor at the rule's own Event.
TEST(Clears, Table) {
  struct Case {
    std::string what;
    void (*rule)(settings::Rule&);
    void (*event)(Event&);
    bool want;
  };
  // Two words in one string: "Closed" equals the second, while "close" and the whole "merged
  // closed" equal neither. It captures nothing, so it converts to the function pointer in Case.
  auto merged = [](settings::Rule& r) { r.ClearOn = "merged closed"; };
  const Case cases[] = {
      {"empty ClearOn clears nothing", [](settings::Rule&) {}, [](Event& e) { e.Name = "closed"; }, false},
      {"second word, other case", merged, [](Event& e) { e.Name = "Closed"; }, true},
      {"first word", merged, [](Event& e) { e.Name = "merged"; }, true},
      {"not a word", merged, [](Event& e) { e.Name = "merged closed"; }, false},
      {"part of a word", merged, [](Event& e) { e.Name = "close"; }, false},
      {"runs of white space", [](settings::Rule& r) { r.ClearOn = " \tmerged\n\u00a0 closed "; },
       [](Event& e) { e.Name = "closed"; }, true},
      {"off rules clear too",
       [](settings::Rule& r) {
         // Matches refuses a rule that is off; Clears accepts it here.
         r.On = false;
         r.ClearOn = "ok";
       },
       [](Event& e) { e.Name = "ok"; }, true},
      {"other source", merged,
       [](Event& e) {
         // The name is one of the clearing words, so only the source can make this row fail.
         e.Name = "closed";
         e.Source = "forgejo";
       },
       false},
      {"own event name alone does not clear", merged, [](Event&) {}, false},
      {"repo must pass",
       [](settings::Rule& r) {
         r.ClearOn = "closed";
         r.Repo = "o/a";
       },
       [](Event& e) {
         e.Name = "closed";
         e.Repo = "o/b";
       },
       false},
      {"branch must pass",
       [](settings::Rule& r) {
         // The glob works here as it does in Matches: the star covers "2" in "release/2", and
         // "main" in the next row fails.
         r.ClearOn = "closed";
         r.Branch = "release/*";
       },
       [](Event& e) {
         e.Name = "closed";
         e.Branch = "release/2";
       },
       true},
      {"branch fails",
       [](settings::Rule& r) {
         r.ClearOn = "closed";
         r.Branch = "release/*";
       },
       [](Event& e) {
         e.Name = "closed";
         e.Branch = "main";
       },
       false},
  };
  for (const auto& c : cases) {
    settings::Rule r = rule();
    Event e = event();
    c.rule(r);
    c.event(e);
    EXPECT_EQ(Clears(e, r), c.want) << c.what;
  }
}

// An empty repo or branch and a zero number leave no key in the output; once set they follow name
// in a fixed order.
TEST(Event, Json) {
  Event e = ev("cli", "agent.done");
  EXPECT_EQ(json::Write(e), R"({"source":"cli","name":"agent.done"})");
  e.Repo = "o/a";
  e.Branch = "main";
  e.Number = 7;
  EXPECT_EQ(json::Write(e),
            R"({"source":"cli","name":"agent.done","repo":"o/a","branch":"main","number":7})");
  Event back;
  // Keys are read whatever their case, and the absent repo and branch stay empty, which the
  // comparison of whole events confirms.
  ASSERT_TRUE(json::Read(R"({"SOURCE":"github","name":"x","number":12})", back).has_value());
  Event want = ev("github", "x");
  want.Number = 12;
  EXPECT_EQ(back, want);
}

}  // namespace
}  // namespace glintry::alert
