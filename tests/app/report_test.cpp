// The application's diagnostics report: every section from the running service, the log tail and
// the last crash, with no secret of the settings, the log or the crash left in it.
#include "base/json.h"
#include "diag/log.h"
#include "market/item.h"
#include "settings/file.h"
#include "support.h"

namespace glintry::app::testing {
namespace {

// Plants secrets in a rule, the log and the crash output, then checks that the report has lost
// them but kept the text around them.
TEST_F(ServiceTest, DiagnosticsReportsTheServiceAndKeepsNoSecret) {
  const std::string token = "glp_s3cretT0kenValue";
  const std::string github = "ghp_" + std::string(24, 'Z');
  settings::Settings s = settings::Default();
  settings::Rule r = doneRule();
  r.Name = github;
  r.Repo = "me@example.com";
  s.Alerts = {r};
  // Nothing is expected to listen on port 1, which gives the report its "not running" line for
  // OpenRGB.
  s.Equaliser.OpenRGB = "127.0.0.1:1";
  ASSERT_TRUE(settings::Save(settingsFile().string(), s));
  // The previous run crashed.
  const fs::path dir = logFile().parent_path();
  writeFile(dir / "running", "1.2.2");
  // The word Bearer and the token after it are replaced together: the report reads "panic: lost
  // <token>", not "lost Bearer <token>".
  writeFile(dir / "crash.out", "panic: lost Bearer " + token + "\nstack at " + home_.path().string() + "\n");
  diag::Logs().Write("10:00:00 glintry-pro: sent to ann.lee@example.org with " + token + "\n");

  App& a = startShown();
  // Puts "Focus (work)" on the list of modes that are on.
  a.StartFocus();
  diag::Diagnostics d = a.Diagnostics();
  const std::string& t = d.Text;
  for (const std::string& secret :
       {token, github, std::string("ann.lee@example.org"), std::string("me@example.com")})
    EXPECT_EQ(t.find(secret), std::string::npos) << secret;
  // A lower bound, because the same token turns up in several places, such as the log line and the
  // crash.
  EXPECT_GE(d.Removed, 3);

  // Each part stops short of values that differ between machines and runs, such as the system's
  // name or the time. The newlines inside the parts pin down which line follows which.
  for (const std::string& part : {
           std::string("## glintry Pro\nversion     1.2.3 (built in development, "),
           std::string("\n\n## System\nos          "),
           std::string("\ntray icons  no\n\n## Audio\nserver      "),
           std::string("\nsource      System output\nrate        48000 Hz · level now 0%\n"),
           std::string("## Keyboard\nboard       Moonlander Mark I, "),
           std::string("\nconnection  usb\n"),
           std::string("\nopenrgb     not running at 127.0.0.1:1\nothers      \n"),
           std::string("## Modes\non          plays music, Alerts (1 rules), Focus (work)\nservices    none\n"
                       "market      nothing installed\n"),
           std::string("## Startup checks\nkeyboard    done: Moonlander Mark I · USB\nmap         done"),
           std::string("\n## Log (last "),
           std::string("glintry-pro: sent to <email> with <token>\n"),
           std::string("\n## Last run's crash (1.2.2, "),
           std::string("panic: lost <token>\n\n### Crash report\npanic: lost <token>\nstack at "),
       }) {
    EXPECT_NE(t.find(part), std::string::npos) << part << "\n---\n" << t;
  }
  // What is installed belongs to a line under Modes and has no section of its own.
  EXPECT_EQ(t.find("## Market"), std::string::npos);
  // An ASSERT, as the lines below index into the list.
  ASSERT_EQ(d.Summary.size(), 4u);
  EXPECT_EQ(d.Summary[0], "glintry Pro 1.2.3");
  EXPECT_EQ(d.Summary[2], "Moonlander Mark I · usb");
  EXPECT_EQ(d.Summary[1].find(','), std::string::npos);
  const std::string text = json::Write(d);
  EXPECT_TRUE(text.starts_with(R"({"text":")")) << text.substr(0, 20);
  EXPECT_EQ(a.Version(), "1.2.3");
}

// The market line lists what is installed, and is left out when the record can't be read.
TEST_F(ServiceTest, DiagnosticsListsTheInstalledItemsWhenTheRecordReads) {
  App& a = startShown();
  auto [doorbell, ok] = market::Default("doorbell");
  ASSERT_TRUE(ok);
  ASSERT_TRUE(a.MarketInstall(app::MarketItem{doorbell, false}));
  std::string t = a.Diagnostics().Text;
  EXPECT_NE(t.find("\nmarket      doorbell " + doorbell.Version + "\n"), std::string::npos) << t;

  // Broken while the service is running: the next report must notice, so the record is read anew
  // for each one.
  writeFile(folder() / "market.json", "{broken");
  t = a.Diagnostics().Text;
  // An unreadable record must not pass for an empty one, so the line goes altogether instead of
  // saying "nothing installed". The services line that stood just above it shows that the rest of
  // the section survived.
  EXPECT_EQ(t.find("\nmarket "), std::string::npos) << t;
  EXPECT_NE(t.find("\nservices    none\n"), std::string::npos) << t;
}

}  // namespace
}  // namespace glintry::app::testing
