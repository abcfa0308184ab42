// The remote market client against the loopback site: what the site receives, and which answers
// are trusted.
#include "market/remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/http.h"
#include "support/env.h"
#include "support/market_signer.h"
#include "support/test_site.h"

namespace glintry::market {
namespace {

using glintry::testing::MarketSigner;
using glintry::testing::ScopedEnv;
using glintry::testing::TestSite;
using namespace std::chrono_literals;

// Every List and Fetch call here passes this wait. Count takes none, so its test at the end
// depends on a limit inside Count.
constexpr auto kWait = 15s;

// The final newline belongs to the bytes that get signed, so a signature over the JSON without it
// would not match what the site serves.
std::string fileText(const Item& it) { return json::Write(it, true) + "\n"; }

// A site that the market requests go to, and a fresh key that the client trusts.
class RemoteTest : public ::testing::Test {
 protected:
  // The order of these members matters. market_ takes its value from site_ and key_ from signer_,
  // so each source must be constructed first; destruction runs in reverse, so each ScopedEnv goes
  // before the object it was filled from.
  TestSite site_;
  ScopedEnv market_{"GLINTRY_MARKET", std::optional<std::string>(site_.Base())};
  MarketSigner signer_;
  ScopedEnv key_{"GLINTRY_MARKET_KEY", std::optional<std::string>(signer_.Key())};
  Item item_ = Defaults().front();
  std::string body_ = fileText(item_);

  // Answers any id under /m/, and a later call replaces the earlier answer, which the table loops
  // rely on. A signature of nullopt sends no header at all, while an empty string sends the header
  // with an empty value; the two are separate cases below.
  void serve(std::string body, std::optional<std::string> signature, int status = 200) {
    TestSite::Response r{status, std::move(body)};
    if (signature) r.headers.emplace_back("Glintry-Signature", *signature);
    site_.Route("GET", "/m/", r);
  }
};

TEST_F(RemoteTest, ListSendsItsQueryAndReadsTheRows) {
  site_.Route("GET", "/api/market/items",
              TestSite::Response{200, R"({"items":[{"id":"a","type":"look","name":"A","author":"x",
                 "description":"d","version":"1.0","official":true,"week":3,"total":9,
                 "created":"2026-01-02T03:04:05Z","newCreator":true,"extra":1}]})"});
  // The parameters come out in alphabetical order. An empty type or empty words are left out, but
  // an empty sort is still sent as "sort=". In the query a space becomes "+", and ü becomes its
  // two UTF-8 bytes, %C3%BC.
  struct Case {
    std::string type, sort, words, query;
  } cases[] = {
      {"", "popular", "", "sort=popular"},
      {"pack", "popular", "ci build", "q=ci+build&sort=popular&type=pack"},
      {"", "", "", "sort="},
      {"look", "latest", "a&b=c/ü", "q=a%26b%3Dc%2F%C3%BC&sort=latest&type=look"},
  };
  for (const auto& c : cases) {
    auto rows = List({}, kWait, c.type, c.sort, c.words);
    ASSERT_TRUE(rows) << rows.error().Message();
    EXPECT_EQ(site_.Requests().back().target, "/api/market/items?" + c.query) << c.words;
    ASSERT_EQ(rows->size(), 1u);
    // The empty string before the last true is a member the answer above has no value for, so it
    // keeps its default. The unknown "extra" key in the answer is ignored instead of failing the
    // read.
    Summary want{"a", "look", "A", "x", "d", "1.0", true, 3, 9, "2026-01-02T03:04:05Z", "", true};
    EXPECT_EQ((*rows)[0], want);
  }
  // An object without "items" counts as an empty list, not as an error.
  site_.Route("GET", "/api/market/items", TestSite::Response{200, "{}"});
  auto none = List({}, kWait, "", "popular", "");
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());
}

TEST_F(RemoteTest, ListRefusesOtherAnswers) {
  // {"items":[]} is 12 bytes long, so the last case is 12 + (kMaxListing - 12 + 1) = kMaxListing +
  // 1 bytes. Spaces after a JSON value are valid, which leaves the size as the one reason to
  // refuse it.
  struct Case {
    std::string name;
    TestSite::Response answer;
    std::string error;  // empty: any decoder error
  } cases[] = {
      {"server error", {500, "{}"}, "the marketplace answered 500 Internal Server Error"},
      {"not found", {404, "{}"}, "the marketplace answered 404 Not Found"},
      {"not JSON", {200, "<html>"}, ""},
      {"one byte over the cap", {200, R"({"items":[]})" + std::string(kMaxListing - 12 + 1, ' ')}, ""},
  };
  for (const auto& c : cases) {
    site_.Route("GET", "/api/market/items", c.answer);
    auto rows = List({}, kWait, "", "popular", "");
    ASSERT_FALSE(rows) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(rows.error().Message(), c.error) << c.name;
    }
  }
  // A listing exactly at the cap is read.
  site_.Route("GET", "/api/market/items",
              TestSite::Response{200, R"({"items":[]})" + std::string(kMaxListing - 12, ' ')});
  auto at = List({}, kWait, "", "popular", "");
  EXPECT_TRUE(at) << at.error().Message();
}

TEST_F(RemoteTest, FetchAsksForTheIdAsOnePathSegment) {
  // A slash in the id is sent as %2F, so the id stays one segment even when it begins with "../".
  // A space is %20 here, unlike the "+" of the query in List.
  struct Case {
    std::string id, target;
  } cases[] = {
      {"aurora", "/m/aurora.glintry"},
      {"a/b c", "/m/a%2Fb%20c.glintry"},
      {"../api/me", "/m/..%2Fapi%2Fme.glintry"},
      {"x?y#z;w", "/m/x%3Fy%23z%3Bw.glintry"},
  };
  for (const auto& c : cases) {
    auto got = Fetch({}, kWait, c.id);
    ASSERT_TRUE(got) << got.error().Message();
    // No route is set in this test, so the site answers 404. Fetch reports that as a success with
    // found unset, which is why the ASSERT before it holds.
    EXPECT_FALSE(got->found) << "unrouted: 404";
    EXPECT_EQ(site_.Requests().back().target, c.target);
  }
}

TEST_F(RemoteTest, FetchTrustsOnlyTheMarketsSignatureOverTheBytesRead) {
  const std::string sig = signer_.Sign(body_);
  const std::string otherBody = fileText(Defaults().back());
  // A second signer with a key of its own. GLINTRY_MARKET_KEY still names signer_'s key, so
  // signatures made by this one are well formed but must not verify.
  MarketSigner stranger;
  // One byte over the largest item: signed over exactly what is read, it reaches Parse.
  const std::string longBody = body_ + std::string(MaxSize + 1 - body_.size() + 10, ' ');
  // longBody is MaxSize + 11 bytes, and the client stops reading after kMaxItemRead of them. A
  // signature over this part therefore verifies and the size error follows, while a signature over
  // the whole body fails against the bytes that were read.
  const std::string readPart = longBody.substr(0, kMaxItemRead);
  // The largest item there may be: trusted and read.
  const std::string fullBody = body_ + std::string(MaxSize - body_.size(), ' ');
  // The raw signature is 64 bytes. Cutting one off or adding one gives valid base64 of the wrong
  // length, which tests the length check apart from the decoding.
  const std::string raw = signer_.RawSignature(body_);
  // The file is signed correctly but has no name, so its error shows that the item check still
  // runs after the signature has been accepted.
  Item invalid = item_;
  invalid.Name.clear();
  const std::string invalidBody = fileText(invalid);

  // A good signature is not enough by itself: "another item's signed file" verifies, but it holds
  // a different item than the id that was asked for, and it is refused with the same error as an
  // unsigned file.
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::string> signature;
    std::string error;  // "unsigned" for ErrUnsigned; empty for none
  } cases[] = {
      {"signed", body_, sig, ""},
      {"no signature", body_, std::nullopt, "unsigned"},
      {"empty signature", body_, "", "unsigned"},
      {"signature of another body", body_, signer_.Sign(otherBody), "unsigned"},
      {"signed by another key", body_, stranger.Sign(body_), "unsigned"},
      {"63-byte signature", body_, MarketSigner::Base64(raw.substr(0, 63)), "unsigned"},
      {"65-byte signature", body_, MarketSigner::Base64(raw + "x"), "unsigned"},
      {"without its = signs", body_, sig.substr(0, sig.find('=')), "unsigned"},
      {"not base64", body_, "!!" + sig.substr(2), "unsigned"},
      {"another item's signed file", otherBody, signer_.Sign(otherBody), "unsigned"},
      {"at the size limit", fullBody, signer_.Sign(fullBody), ""},
      {"one over, signed over what is read", longBody, signer_.Sign(readPart),
       "a .glintry file is at most 256 KB"},
      {"one over, signed over the whole", longBody, signer_.Sign(longBody), "unsigned"},
      {"signed but failing the check", invalidBody, signer_.Sign(invalidBody),
       "a name of 1 to 60 characters"},
  };
  for (const auto& c : cases) {
    serve(c.body, c.signature);
    auto got = Fetch({}, kWait, item_.ID);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_TRUE(got->found) << c.name;
      // The case at the size limit also ends here: the spaces that pad it to MaxSize don't change
      // the item that is read.
      EXPECT_EQ(got->item, item_) << c.name;
    } else if (c.error == "unsigned") {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().Is(ErrUnsigned())) << c.name << ": " << got.error().Message();
      EXPECT_EQ(got.error().Message(), "the marketplace's file isn't signed by glintry.pro");
    } else {
      ASSERT_FALSE(got) << c.name;
      // These files passed the signature check, so their errors must stay distinct from
      // ErrUnsigned for a caller that tells the two apart.
      EXPECT_FALSE(got.error().Is(ErrUnsigned())) << c.name;
      EXPECT_EQ(got.error().Message(), c.error) << c.name;
    }
  }
}

TEST_F(RemoteTest, FetchTellsMissingFromFailing) {
  // The answer has no signature, yet the result is "not found" and not ErrUnsigned, so the status
  // is judged before the signature.
  serve("nothing here", std::nullopt, 404);
  auto missing = Fetch({}, kWait, item_.ID);
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_FALSE(missing->found);

  serve("<html>", std::nullopt, 500);
  auto failed = Fetch({}, kWait, item_.ID);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "the marketplace answered 500 Internal Server Error");

  // A site that is gone: the transport's error, unchanged.
  std::string gone;
  {
    // Started only to obtain an address. It is destroyed at the end of the block, so nothing
    // listens there when the requests are made.
    TestSite closed;
    gone = closed.Base();
  }
  // Overrides the fixture's own GLINTRY_MARKET for the rest of this test.
  ScopedEnv nowhere("GLINTRY_MARKET", std::optional<std::string>(gone));
  auto unreachable = Fetch({}, kWait, item_.ID);
  ASSERT_FALSE(unreachable);
  EXPECT_FALSE(unreachable.error().Is(ErrUnsigned()));
  EXPECT_FALSE(List({}, kWait, "", "popular", ""));
}

TEST_F(RemoteTest, AMalformedKeyOverrideRefusesDownloadsOnly) {
  serve(body_, signer_.Sign(body_));
  // The last value begins with the right key, so a correct start followed by more characters must
  // be refused too.
  for (const std::string& bad :
       std::vector<std::string>{"c2hvcnQ=", "not base64 at all", signer_.Key() + "AAAA"}) {
    ScopedEnv key("GLINTRY_MARKET_KEY", std::optional<std::string>(bad));
    // Counted anew for each value, so that the comparison below proves that the key is checked
    // before any request goes out.
    const size_t before = site_.Requests().size();
    auto got = Fetch({}, kWait, item_.ID);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Message(), "GLINTRY_MARKET_KEY: want 32 bytes in standard base64");
    // The message names the variable, but the error still matches ErrUnsigned, so callers that
    // check for it need no extra case.
    EXPECT_TRUE(got.error().Is(ErrUnsigned()));
    EXPECT_EQ(site_.Requests().size(), before) << "nothing is asked with a key that can't be read";
  }
  site_.Route("GET", "/api/market/items", TestSite::Response{200, R"({"items":[]})"});
  ScopedEnv key("GLINTRY_MARKET_KEY", "c2hvcnQ=");
  // Listings carry no signature, so the malformed key doesn't stop them.
  EXPECT_TRUE(List({}, kWait, "", "popular", ""));
  // An empty override is no override: the build's key, which didn't sign this file.
  ScopedEnv empty("GLINTRY_MARKET_KEY", "");
  auto got = Fetch({}, kWait, item_.ID);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrUnsigned()));
}

TEST_F(RemoteTest, CountPostsTheIdAndGivesUpOnASiteThatNeverAnswers) {
  site_.Route("POST", "/api/market/install", TestSite::Response{204, ""});
  Count("aurora");
  auto seen = site_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/market/install");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].body, R"({"id":"aurora"})");

  // Held without an answer: Count returns by its own deadline and lets the connection go.
  site_.Route("POST", "/api/market/install", TestSite::Response{.hold = true});
  Count("aurora");
  // Zero held connections means that Count closed its own; without that, the site would still be
  // holding the request.
  EXPECT_TRUE(site_.WaitHeld(0));
  // One request from the first call and one from the second: a post that runs out of time is not
  // sent again.
  EXPECT_EQ(site_.Requests().size(), 2u);
}

}  // namespace
}  // namespace glintry::market
