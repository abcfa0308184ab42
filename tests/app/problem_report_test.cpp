// Problem reports through the service to the loopback site, and the e-mail offered instead.
#include "support.h"

#include "app/dispatch.h"
#include "site/site.h"
#include "support/test_site.h"

namespace glintry::app::testing {
namespace {

using glintry::testing::TestSite;

// Runs the service against a loopback site that takes the place of the market. Tests route an
// answer on site_, start the service, and then read what came back and what the site received.
class SupportTest : public ServiceTest {
 protected:
  SupportTest() : market_(std::string(site::kMarketEnv), site_.Base()) {}

  // The request bodies the site received.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const auto& r : site_.Requests()) out.push_back(r.body);
    return out;
  }

  const std::string name_{site::kName};
  TestSite site_;
  // Must stay below site_: members are initialised in the order they are declared, and this one is
  // built from site_.Base().
  Env market_;
};

TEST_F(SupportTest, SendsTheReportAndGivesBackTheReference) {
  site_.Route("POST", "/api/support", TestSite::Response{200, R"({"ref":"GP-4821"})"});
  App& a = start();
  auto ref = a.SendReport({.Area = "audio",
                           .Message = "  no <sound> & \"bars\"\n",
                           .ReplyTo = "\tme@example.org ",
                           .Report = "## glintry Pro\n"});
  ASSERT_TRUE(ref) << ref.error().Message();
  EXPECT_EQ(*ref, "GP-4821");
  auto seen = site_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/support");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body,
            R"({"area":"audio","message":"no \u003csound\u003e \u0026 \"bars\"","replyTo":"me@example.org",)"
            R"("report":"## glintry Pro\n","version":"1.2.3"})");
}

TEST_F(SupportTest, ChecksComeBeforeAnythingIsSent) {
  // A route that would succeed: a report that slipped past the checks would come back with GP-1
  // and fail the ASSERT_FALSE below.
  site_.Route("POST", "/api/support", TestSite::Response{200, R"({"ref":"GP-1"})"});
  struct Case {
    ProblemReport r;
    std::string error;
  };
  // The last case is wrong in both fields and expects the message's error, which fixes the order:
  // message first, then address. An address of blanks alone counts as a bad one.
  const Case cases[] = {
      {{.Area = "audio", .Message = " \n\t", .ReplyTo = "me@example.org"}, "say what went wrong"},
      {{.Area = "crash", .Message = "", .ReplyTo = "me@example.org"},
       "say what went wrong"},  // no crash known
      {{.Area = "audio", .Message = "no sound", .ReplyTo = "me at example.org"},
       "an email address to reply to, please"},
      {{.Area = "audio", .Message = "no sound", .ReplyTo = "  "}, "an email address to reply to, please"},
      {{.Area = "audio", .Message = "", .ReplyTo = "nobody"}, "say what went wrong"},
  };
  App& a = start();
  for (const auto& c : cases) {
    auto ref = a.SendReport(c.r);
    ASSERT_FALSE(ref) << c.error;
    EXPECT_EQ(ref.error().Message(), c.error);
  }
  // Looked at once for all cases, since the site keeps every request it has seen.
  EXPECT_TRUE(site_.Requests().empty());
}

TEST_F(SupportTest, ACrashReportWithoutWordsTakesTheCrashsErrorLine) {
  site_.Route("POST", "/api/support", TestSite::Response{200, R"({"ref":"GP-7"})"});
  const fs::path dir = logFile().parent_path();
  // A marker still there at start-up stands for a run that didn't end cleanly. Both files must be
  // in place before start() for the crash to be known.
  writeFile(dir / "running", "1.2.2");
  // Only the middle line is wanted as the message: neither the goroutine line before it nor the
  // stack after it may show up in the request.
  writeFile(dir / "crash.out", "goroutine 1\npanic: the keyboard went away\nstack\n");
  App& a = start();

  // The crash is known by now, yet its line stands in for missing words only when the area is
  // crash; any other area still needs a message.
  auto other = a.SendReport({.Area = "keyboard", .Message = "  ", .ReplyTo = "me@example.org"});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "say what went wrong");

  auto ref = a.SendReport({.Area = "crash", .Message = " ", .ReplyTo = "me@example.org"});
  ASSERT_TRUE(ref) << ref.error().Message();
  // One request, not two: the refused keyboard report never left, so bodies()[0] belongs to the
  // crash report.
  ASSERT_EQ(site_.Requests().size(), 1u);
  EXPECT_EQ(
      bodies()[0],
      R"({"area":"crash","message":"panic: the keyboard went away","replyTo":"me@example.org","report":"",)"
      R"("version":"1.2.3"})");

  // Words of the user's own win over the crash.
  ASSERT_TRUE(a.SendReport({.Area = "crash", .Message = "it froze", .ReplyTo = "me@example.org"}));
  EXPECT_NE(bodies()[1].find(R"("message":"it froze")"), std::string::npos);
}

TEST_F(SupportTest, RefusalsNameTheSiteOrGiveItsError) {
  struct Case {
    TestSite::Response answer;
    std::string error;
  };
  // Success takes both status 200 and a non-empty ref, so 201 with a good ref still fails. For a
  // refusal, an error text in the body wins whatever the status; without one, as with HTML or a
  // ref of the wrong type, the message falls back to the site's name and the status.
  const Case cases[] = {
      {{200, "{}"}, name_ + " answered 200 OK"},
      {{200, R"({"ref":""})"}, name_ + " answered 200 OK"},
      {{200, R"({"error":"too many reports today"})"}, "too many reports today"},
      {{201, R"({"ref":"GP-2"})"}, name_ + " answered 201 Created"},
      {{503, R"({"error":"support is closed"})"}, "support is closed"},
      {{503, "<html>down</html>"}, name_ + " answered 503 Service Unavailable"},
      {{502, R"({"ref":5})"}, name_ + " answered 502 Bad Gateway"},
  };
  App& a = start();
  for (const auto& c : cases) {
    // Routing the same method and path again replaces the earlier answer, so one running service
    // goes through all the cases.
    site_.Route("POST", "/api/support", c.answer);
    auto ref = a.SendReport({.Area = "other", .Message = "m", .ReplyTo = "me@example.org"});
    ASSERT_FALSE(ref) << c.error;
    EXPECT_EQ(ref.error().Message(), c.error);
  }
  // Nothing routed: the site's own 404.
  site_.Route("POST", "/api/support", [](const TestSite::Request&) {
    return TestSite::Response{404, "404 page not found\n", {{"Content-Type", "text/plain"}}};
  });
  auto ref = a.SendReport({.Area = "other", .Message = "m", .ReplyTo = "me@example.org"});
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().Message(), name_ + " answered 404 Not Found");
}

TEST_F(SupportTest, NoAnswerNamesTheSite) {
  std::string closed;
  {
    // Gone at the end of the block, which leaves a well-formed address that nobody serves any
    // more.
    TestSite gone;
    closed = gone.Base();
  }
  // Takes over from the fixture's market_ for this test, and has to be set before the report is
  // sent.
  Env market(std::string(site::kMarketEnv), closed);
  App& a = start();
  auto ref = a.SendReport({.Area = "other", .Message = "m", .ReplyTo = "me@example.org"});
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error().Message(), name_ + " didn't answer");
}

TEST_F(SupportTest, ShutDownEndsAReportThatHangs) {
  // The site takes the request but holds back its answer, so only the shut-down can end the call.
  site_.Route("POST", "/api/support", TestSite::Response{.hold = true});
  App& a = start();
  // Filled by the sender thread and read only after join(), so it needs no lock. Empty means the
  // call never returned, which the check below tells apart from a returned error.
  std::optional<Result<std::string>> got;
  std::thread sender(
      [&] { got.emplace(a.SendReport({.Area = "other", .Message = "m", .ReplyTo = "me@x.org"})); });
  // Without this wait the shut-down could come before the report is on its way, and nothing
  // hanging would be tested.
  ASSERT_TRUE(site_.WaitRequests(1));
  EXPECT_TRUE(a.ServiceShutdown());
  sender.join();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error().Message(), name_ + " didn't answer");
}

TEST(MailTo, CutsLongBodiesAndEscapesBlanksAsPercent20) {
  // The escaped form of two newlines and a bracketed hint, which follows the body only when
  // something was cut off.
  const std::string note = "%0A%0A%28cut%20short%3A%20paste%20the%20rest%20from%20your%20clipboard%29";
  struct Case {
    std::string subject, body, want;
  };
  // A blank must become %20, since mail programs may show a plus sign as it is; a real plus
  // becomes %2B. The cut comes at 1500: a body of exactly that length passes whole, one more
  // brings the note. 1499 letters and é make 1500 characters but 1501 bytes in UTF-8, and are cut,
  // so the limit doesn't count characters.
  const Case cases[] = {
      {"a b+c", "x", "mailto:help@example.org?subject=a%20b%2Bc&body=x"},
      {"Problem: ü/é?&=#", "line 1\nline 2",
       "mailto:help@example.org?subject=Problem%3A%20%C3%BC%2F%C3%A9%3F%26%3D%23&body=line%201%0Aline%202"},
      {"", std::string(1500, 'a'), "mailto:help@example.org?subject=&body=" + std::string(1500, 'a')},
      {"", std::string(1501, 'a'), "mailto:help@example.org?subject=&body=" + std::string(1500, 'a') + note},
      // A character that would be split at the cut goes whole to the rest.
      {"", std::string(1499, 'a') + "é",
       "mailto:help@example.org?subject=&body=" + std::string(1499, 'a') + note},
      {"", std::string(1500, 'a') + "é",
       "mailto:help@example.org?subject=&body=" + std::string(1500, 'a') + note},
  };
  for (const auto& c : cases) EXPECT_EQ(MailTo("help@example.org", c.subject, c.body), c.want) << c.subject;
}

TEST_F(SupportTest, TheWindowReachesTheSupportCalls) {
  site_.Route("POST", "/api/support", TestSite::Response{200, R"({"ref":"GP-9"})"});
  App& a = start();
  // Calls go by name with a JSON array of arguments and answer in JSON, which is why the reference
  // below comes back in quotes.
  Dispatcher d = Bind(a);
  auto addr = d.Call("SupportAddress", "[]");
  ASSERT_TRUE(addr);
  EXPECT_EQ(*addr, json::Quote(site::kSupportEmail));
  auto ref =
      d.Call("SendReport", R"([{"area":"other","message":"m","replyTo":"me@example.org","report":""}])");
  ASSERT_TRUE(ref) << ref.error().Message();
  EXPECT_EQ(*ref, R"("GP-9")");
  ASSERT_TRUE(d.Call("OpenEmail", R"(["Hi there","body"])"));
  // The whole list is compared, so this also shows that the two calls before it opened nothing.
  EXPECT_EQ(shell_->Opened(), std::vector<std::string>{"mailto:" + std::string(site::kSupportEmail) +
                                                       "?subject=Hi%20there&body=body"});
}

}  // namespace
}  // namespace glintry::app::testing
