// Publishing from the command line against a loopback market: the token file and variable, login
// and logout, what the requests carry, the site's refusals, and where the token is never sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/json.h"
#include "cli/market_fixture.h"
#include "market/item.h"
#include "market/publish.h"

namespace glintry::cli {
namespace {

namespace fs = std::filesystem;

// The "\n  " in the middle puts a line break and an indent between two members, so a file sent as
// it stands differs from its compact form. The version is 2.0 while the site's answer says 2.1, so
// a printed 2.1 can only have come from the answer.
const std::string kPlainLook =
    R"({"glintry":1,"type":"look","id":"dusk","name":"Dusk","author":"ann","version":"2.0",)"
    "\n  "
    R"("look":{"palette":"green"}})";

// Standard input read from a file while this lives.
class StdinFrom {
 public:
  // The initializer runs before the body, so saved_ holds the real standard input before dup2
  // replaces descriptor 0.
  explicit StdinFrom(const std::string& path) : saved_(::dup(STDIN_FILENO)) {
    // dup2 gives descriptor 0 its own reference to the file and without the close-on-exec flag, so
    // fd can be closed straight away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // dup2 closes the file on descriptor 0 as it puts the old input back; the spare copy is then no
  // longer needed.
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved_ a second time, by when that number may belong
  // to another descriptor.
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

// What the site answers, and what the command then prints.
struct Refusal {
  TestSite::Response answer;
  // ShowsTheSitesRefusals compares this with the whole error output, ARefusedTokenIsNotStored only
  // with its beginning.
  std::string err;
};

// lstat looks at the path itself, so a link reports its own mode and not its target's. The mask
// drops the file type bits and keeps the permissions. A path that can't be read gives 0, which
// fails the comparisons with 0600 and 0644.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class MarketPublish : public MarketCommands {
 protected:
  // The handle ends in an escape character that the expected "signed in as @ann" lacks, so each
  // successful login also checks that it is dropped. Tests that need another answer set the same
  // route again after this.
  void SetUp() override {
    MarketCommands::SetUp();
    site_.Route("GET", "/api/me", TestSite::Response{200, R"({"user":{"handle":"ann\u001b"}})"});
    // The url is relative, and the command is expected to print it joined to the site's base. The
    // key is "ID" in capitals, while the -json output spells it "id".
    site_.Route("POST", "/api/market/items",
                TestSite::Response{201, R"({"ID":"dusk","version":"2.1","url":"/m/dusk"})"});
  }
  // The content is written exactly as given, so a test can choose the white space after the token.
  // The folder is made first because login, which would otherwise create it, may not have run.
  void saveToken(const std::string& content) {
    fs::create_directories(fs::path(tokenPath()).parent_path());
    testing::WriteFile(tokenPath(), content);
  }
};

TEST_F(MarketPublish, PublishesAFileWithTheToken) {
  // The spaces and the blank line must not reach the header, which is expected to be exactly
  // "Bearer tok-1".
  saveToken("tok-1  \n\n");
  const std::string look = file("dusk.glintry", kPlainLook);
  // Fields a case leaves out are checked too: no control request, nothing on standard error and
  // exit code 0.
  runAll({
      {.why = "a file",
       .args = {"market", "publish", look},
       .out = "Dusk 2.1 is live at " + site_.Base() + "/m/dusk\n"},
      {.why = "json",
       .args = {"market", "publish", "-json", look},
       .out = "{\n  \"id\": \"dusk\",\n  \"version\": \"2.1\",\n  \"url\": \"" + site_.Base() +
              "/m/dusk\"\n}\n"},
  });
  {
    // The block keeps the replacement alive for the whole run and puts standard input back before
    // the checks below.
    StdinFrom in(look);
    runAll({{.why = "standard input",
             .args = {"market", "publish", "-"},
             .out = "Dusk 2.1 is live at " + site_.Base() + "/m/dusk\n"}});
  }
  auto sent = received("/api/market/items");
  // One upload each for the plain run, the -json run and standard input.
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    // Compact: the file's own line break and indent are gone.
    EXPECT_EQ(r.body, json::Write(market::Parse(kPlainLook).first));
    EXPECT_EQ(r.body.find('\n'), std::string::npos);
  }
}

TEST_F(MarketPublish, RefusesWhatIsNoItemFileOrHasNoToken) {
  // With a signed dusk on the site, a publish that looked ids up would find one; the check on
  // /m/dusk.glintry below shows that it never asks.
  serveSigned("dusk", kPlainLook);
  const std::string look = file("dusk.glintry", kPlainLook);
  runAll({
      {.why = "an id, even one the market has",
       .args = {"market", "publish", "dusk"},
       .err = "glintry-pro: market publish: \"dusk\" isn't a .glintry file; glintry-pro market export makes "
              "one\n",
       .code = 1},
      {.why = "no token",
       .args = {"market", "publish", look},
       .err = "glintry-pro: not signed in to the marketplace: glintry-pro market login\n",
       .code = 1},
  });
  EXPECT_TRUE(received("/m/dusk.glintry").empty());
  EXPECT_TRUE(received("/api/market/items").empty());
}

TEST_F(MarketPublish, ShowsTheSitesRefusals) {
  saveToken("tok\n");
  const std::string look = file("dusk.glintry", kPlainLook);
  // Where a redirect would have taken the token.
  site_.Route("", "/elsewhere", TestSite::Response{200, R"({"id":"x"})"});
  // The message is the body's error text, whose key may also be spelled "Error", with control
  // characters removed. If the body isn't JSON or its error is empty, the status line stands in
  // for it. Only a 401 with a message of its own gets the advice to log in again: the plain-text
  // 401 doesn't.
  const Refusal refusals[] = {
      {{401, R"({"Error":"token revoked"})"},
       "glintry-pro: token revoked: the token isn't valid any more, so glintry-pro market login again\n"},
      {{401, "Unauthorized\n", {{"Content-Type", "text/plain"}}},
       "glintry-pro: the marketplace answered 401 Unauthorized\n"},
      {{422, R"({"error":"that id is someone else's"})"}, "glintry-pro: that id is someone else's\n"},
      {{400, R"({"error":"bad\u001b]0;title\u0007 name\u009b"})"}, "glintry-pro: bad]0;title name\n"},
      {{500, R"({"error":""})"}, "glintry-pro: the marketplace answered 500 Internal Server Error\n"},
      {{302, "", {{"Location", "/elsewhere"}}}, "glintry-pro: the marketplace answered 302 Found\n"},
      {{307, "", {{"Location", site_.Base() + "/elsewhere"}}},
       "glintry-pro: the marketplace answered 307 Temporary Redirect\n"},
  };
  for (const auto& r : refusals) {
    site_.Route("POST", "/api/market/items", r.answer);
    runAll({{.why = r.err, .args = {"market", "publish", look}, .err = r.err, .code = 1}});
  }
  // The 302 names its target by path and the 307 by full address. A 307 asks for the same POST to
  // be repeated, body included, so following it would show up here.
  EXPECT_TRUE(received("/elsewhere").empty()) << "a redirect was followed with the token";
}

TEST_F(MarketPublish, LogsInAndOut) {
  const std::string signedIn = "signed in as @ann · glintry-pro market publish file.glintry\n";
  const std::string signedOut =
      "signed out of the marketplace on this computer; delete the token on glintry.pro too if you're done "
      "with it\n";
  runAll({
      {.why = "logout with no token file", .args = {"market", "logout"}, .out = signedOut},
      {.why = "login with the token as its argument", .args = {"market", "login", "tok-2"}, .out = signedIn},
  });
  EXPECT_EQ(testing::ReadFile(tokenPath()), "tok-2\n");
  EXPECT_EQ(modeOf(tokenPath()), 0600u);
  EXPECT_EQ(modeOf(fs::path(tokenPath()).parent_path()), 0755u & ~static_cast<unsigned>(::umask(::umask(0))));
  auto asked = received("/api/me");
  // One request in all: the login checks its token with the site, and the logout before it doesn't
  // ask /api/me.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].Header("Authorization"), "Bearer tok-2");
  EXPECT_EQ(asked[0].Header("Accept"), "application/json");

  runAll({{.why = "logout", .args = {"market", "logout"}, .out = signedOut}});
  // symlink_status doesn't follow links, so even a dangling link left at the path would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tokenPath())));
}

TEST_F(MarketPublish, ARefusedTokenIsNotStored) {
  // An earlier token is in place so that each failed login can be seen to leave it alone.
  saveToken("old\n");
  // The second answer has "users" where "user" is looked for, so a 200 alone doesn't make a token
  // valid. In the third, "user" is text and not an object, and only the start of the message is
  // fixed.
  const Refusal refusals[] = {
      {{401, R"({"error":"unknown token"})"},
       "glintry-pro: unknown token: the token isn't valid any more, so glintry-pro market login again\n"},
      {{200, R"({"users":{}})"},
       "glintry-pro: that token isn't valid: make a new one on glintry.pro/market/publish/\n"},
      {{200, R"({"user":"ann"})"}, "glintry-pro: "},
  };
  for (const auto& r : refusals) {
    site_.Route("GET", "/api/me", r.answer);
    Outcome o = run({"market", "login", "new"});
    EXPECT_EQ(o.code, 1) << r.err;
    EXPECT_TRUE(o.err.starts_with(r.err)) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(testing::ReadFile(tokenPath()), "old\n");
  }
  // A handle that is there but empty is still an answer.
  site_.Route("GET", "/api/me", TestSite::Response{200, R"({"user":{}})"});
  EXPECT_EQ(run({"market", "login", "new"}).out,
            "signed in as @ · glintry-pro market publish file.glintry\n");
}

TEST_F(MarketPublish, TheTokenFileIsPrivateWhateverWasThere) {
  // With no mask, a mode of 0600 has to come from the program and not from the environment. The
  // mask belongs to the whole process, so it is put back below; the checks in between are EXPECTs
  // because a failing ASSERT would return before that.
  const mode_t old = ::umask(0);
  // A world-readable file from before, and a link that would lead the write elsewhere.
  saveToken("old\n");
  ::chmod(tokenPath().c_str(), 0666);
  EXPECT_EQ(run({"market", "login", "new"}).code, 0);
  // Opening an existing file leaves its mode as it was, so writing into the old 0666 file wouldn't
  // be enough to pass.
  EXPECT_EQ(modeOf(tokenPath()), 0600u);
  EXPECT_EQ(testing::ReadFile(tokenPath()), "new\n");

  const std::string target = (dir_ / "target").string();
  testing::WriteFile(target, "keep");
  ::chmod(target.c_str(), 0644);
  // create_symlink fails if the path exists, so the file from the first login has to go first.
  fs::remove(tokenPath());
  fs::create_symlink(target, tokenPath());
  EXPECT_EQ(run({"market", "login", "newer"}).code, 0);
  ::umask(old);
  // The link itself must be replaced by a regular file. Had the write followed it, the target
  // would hold "newer" instead of "keep".
  EXPECT_FALSE(fs::is_symlink(tokenPath()));
  EXPECT_EQ(modeOf(tokenPath()), 0600u);
  EXPECT_EQ(testing::ReadFile(tokenPath()), "newer\n");
  EXPECT_EQ(testing::ReadFile(target), "keep");
  EXPECT_EQ(modeOf(target), 0644u);
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(tokenPath()).parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(MarketPublish, TheVariableComesFirst) {
  const std::string look = file("dusk.glintry", kPlainLook);
  {
    ScopedEnv env("GLINTRY_MARKET_TOKEN", "from-env");
    // No file is no error; logging out leaves the variable's token in use.
    EXPECT_EQ(run({"market", "publish", look}).code, 0);
    // The file's token differs from the variable's, so the headers collected at the end tell which
    // one was used.
    saveToken("from-file\n");
    EXPECT_EQ(run({"market", "logout"}).code, 0);
    EXPECT_EQ(run({"market", "publish", look}).code, 0);
  }
  {
    ScopedEnv env("GLINTRY_MARKET_TOKEN", "");
    saveToken("");
    // An empty file is an empty token for the site to refuse, not "not signed in".
    site_.Route("POST", "/api/market/items", TestSite::Response{401, R"({"error":"no token"})"});
    Outcome o = run({"market", "publish", look});
    EXPECT_EQ(o.err,
              "glintry-pro: no token: the token isn't valid any more, so glintry-pro market login again\n");
  }
  std::vector<std::string> tokens;
  for (const auto& r : received("/api/market/items")) tokens.push_back(r.Header("Authorization"));
  // The second publish still carries from-env although from-file was saved and logged out just
  // before it.
  EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer from-env", "Bearer from-env", "Bearer"}));
}

TEST_F(MarketPublish, TheTokenCrossesNoNetworkInClearText) {
  saveToken("s3cr3t\n");
  const std::string look = file("dusk.glintry", kPlainLook);
  // A listener of our own on a name that resolves elsewhere would be needed to see a request;
  // what matters is that none is made, so the address need not exist.
  for (std::string base :
       {"http://example.invalid", "http://10.0.0.1:8080", "http://127.0.0.1.example.invalid"}) {
    ScopedEnv moved("GLINTRY_MARKET", base);
    // These are the two commands that send a token: publish takes it from the file, login from its
    // argument.
    for (const auto& args : std::vector<std::vector<std::string>>{{"market", "publish", look},
                                                                  {"market", "login", "s3cr3t-too"}}) {
      Outcome o = run(args);
      EXPECT_EQ(o.code, 1) << base;
      EXPECT_TRUE(o.err.starts_with("glintry-pro: won't send the market token to " + base +
                                    ": a bearer token in clear text"))
          << o.err;
      // The text searched for begins both tokens, "s3cr3t" and "s3cr3t-too", so one search covers
      // both commands.
      EXPECT_EQ(o.err.find("s3cr3t"), std::string::npos);
    }
  }
  EXPECT_EQ(testing::ReadFile(tokenPath()), "s3cr3t\n");
  {
    // A token that would add a header line of its own is not sent at all.
    ScopedEnv forged("GLINTRY_MARKET_TOKEN", "t\r\nX-Forged: 1");
    // The address is the loopback site again, where a token may go, so this refusal comes from the
    // token's own characters.
    Outcome o = run({"market", "publish", look});
    EXPECT_EQ(o.err,
              "glintry-pro: the market token holds a control character: glintry-pro market login again\n");
    EXPECT_TRUE(site_.Requests().empty());
  }

  struct Address {
    std::string url;
    bool allowed;
  } addresses[] = {
      {"https://glintry.pro/api/me", true},
      {"HTTPS://example.com", true},
      {"http://127.0.0.1:8080/api/me", true},
      {"http://127.9.8.7/api/me", true},
      {"http://localhost/x", true},
      {"HTTP://LocalHost:80", true},
      {"http://[::1]:8080/x", true},
      {"http://user@127.0.0.1/x", true},
      {"http://example.com/api/me", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://127.1/", false},
      {"http://127.0.0.1@example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://example.com\\@127.0.0.1/", false},
      {"http://[::2]/", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1:80", false},
  };
  for (const auto& a : addresses) EXPECT_EQ(market::CheckTokenAddress(a.url).has_value(), a.allowed) << a.url;
}

}  // namespace
}  // namespace glintry::cli
