// Reading definitions: local files first, then the three remote sources in order against a
// loopback web site, with the keyboard path checked before it goes into an address.
#include "qmk/read.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"
#include "support/test_site.h"

namespace glintry::qmk {
namespace {

using namespace std::chrono_literals;
using testing::TestSite;

// Calls Read on real files and against in-process web sites, then judges it by the parsed
// keyboard, the exact error text and the requests the site logged. Routes registered on a site
// decide which source answers, and a path without a route gets a 404. Both hosts are given the
// same address, so one log holds the order of the whole search.
constexpr std::string_view kBoard =
    R"({"keyboard_name":"Tiny","layouts":{"LAYOUT":{"layout":[{"matrix":[0,0],"x":0,"y":0},{"matrix":[0,1],"x":1,"y":0}]}},)"
    R"("rgb_matrix":{"layout":[{"matrix":[0,1]},{"matrix":[0,0]}]}})";

const std::string kService = "/v1/keyboards/crkbd/rev1/info.json";
const std::string kKeyboardJSON = "/qmk/qmk_firmware/master/keyboards/crkbd/rev1/keyboard.json";
const std::string kInfoJSON = "/qmk/qmk_firmware/master/keyboards/crkbd/rev1/info.json";

// GoogleTest builds a new fixture for each test, so the site starts without routes and with an
// empty log.
class Remote : public ::testing::Test {
 protected:
  Result<Keyboard> read(std::string_view source, std::chrono::milliseconds timeout = kSourceTimeout) {
    return Read(source, Hosts{site_.Base(), site_.Base()}, HTTPGetter(timeout));
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : site_.Requests()) out.push_back(r.path);
    return out;
  }

  TestSite site_;
};

TEST_F(Remote, TriesTheSourcesInOrderUntilOneAnswers) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, TestSite::Response>> routes;
    std::vector<std::string> tried;
  };
  // The service nests the definition under its keyboard path; a wrapper with a single entry is
  // unwrapped before parsing.
  const std::string wrapped = R"({"keyboards":{"crkbd/rev1":)" + std::string(kBoard) + "}}";
  const Case cases[] = {
      {"the keyboards service, wrapped", {{kService, {200, wrapped}}}, {kService}},
      {"404 then the repository's keyboard.json",
       {{kKeyboardJSON, {200, std::string(kBoard)}}},
       {kService, kKeyboardJSON}},
      {"server errors, then info.json",
       {{kService, {503, "busy"}}, {kKeyboardJSON, {500, ""}}, {kInfoJSON, {200, std::string(kBoard)}}},
       {kService, kKeyboardJSON, kInfoJSON}},
  };
  for (const auto& c : cases) {
    TestSite site;
    for (const auto& [path, res] : c.routes) site.Route("GET", path, res);
    for (std::string source : {"crkbd/rev1", "crkbd/rev1/"}) {
      auto kb = Read(source, Hosts{site.Base(), site.Base()}, HTTPGetter());
      ASSERT_TRUE(kb) << c.name << ": " << kb.error().Message();
      EXPECT_EQ(kb->Name, "Tiny") << c.name;
      // The board lists its lights against the key order: light 0 is at matrix [0,1] and light 1
      // at [0,0]. The left key is [0,0], hence {1, 0}; merely numbering the keys would give {0,
      // 1}.
      EXPECT_EQ(kb->Map({})->Cells, (std::vector<std::vector<int64_t>>{{1, 0}})) << c.name;
    }
    std::vector<std::string> got;
    for (const auto& r : site.Requests()) got.push_back(r.path);
    std::vector<std::string> want = c.tried;
    // Both spellings ran against the same site, so its log holds the search twice: for the 404
    // case that is service, keyboard.json, service, keyboard.json.
    want.insert(want.end(), c.tried.begin(), c.tried.end());
    EXPECT_EQ(got, want) << c.name << ": a final slash is dropped";
  }
}

TEST_F(Remote, AnswerOf200EndsTheSearchEvenWhenItIsNoDefinition) {
  // The service has no route and answers 404, which moves the search on; the HTML page then stops
  // it, so info.json is not asked for.
  site_.Route("GET", kKeyboardJSON, TestSite::Response{200, "<html>not here</html>"});
  auto junk = read("crkbd/rev1");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().Message().starts_with("keyboard.json: ")) << junk.error().Message();
  EXPECT_EQ(paths(), (std::vector<std::string>{kService, kKeyboardJSON}));

  // Two definitions in the service's wrapper read as a bare definition, which has no layouts.
  TestSite two;
  two.Route("GET", kService,
            TestSite::Response{200, R"({"keyboards":{"a":)" + std::string(kBoard) + R"(,"b":)" +
                                        std::string(kBoard) + "}}"});
  auto wrapped = Read("crkbd/rev1", Hosts{two.Base(), two.Base()}, HTTPGetter());
  ASSERT_FALSE(wrapped);
  // The text says keyboard.json although the service supplied the answer.
  EXPECT_EQ(wrapped.error().Message(),
            "keyboard.json has no layouts (it may inherit them from a parent info.json)");
  EXPECT_EQ(two.Requests().size(), 1u);
}

TEST_F(Remote, AllSourcesFailing) {
  auto missing = read("crkbd/rev1");
  ASSERT_FALSE(missing);
  // Failures are listed one to a line in search order, each with the full address and status.
  EXPECT_EQ(missing.error().Message(), "crkbd/rev1 is not a file or a QMK keyboard: " + site_.Base() +
                                           kService + ": 404 Not Found\n" + site_.Base() + kKeyboardJSON +
                                           ": 404 Not Found\n" + site_.Base() + kInfoJSON +
                                           ": 404 Not Found");

  // Nobody listening: each source's failure to answer is noted.
  auto closed = Read("crkbd/rev1", Hosts{"http://127.0.0.1:1", "http://127.0.0.1:1"}, HTTPGetter());
  ASSERT_FALSE(closed);
  const std::string m = closed.error().Message();
  EXPECT_TRUE(
      m.starts_with("crkbd/rev1 is not a file or a QMK keyboard: Get \"http://127.0.0.1:1/v1/keyboards/"))
      << m;
  // Two newlines separate three entries, which shows that a failed connection moves the search on
  // just as a 404 does.
  EXPECT_EQ(std::count(m.begin(), m.end(), '\n'), 2) << m;
}

TEST_F(Remote, EachSourceHasItsTimeLimitAndTheBodyItsCap) {
  site_.Route("GET", kService, TestSite::Response{.hold = true});
  site_.Route("GET", kKeyboardJSON, TestSite::Response{200, std::string(kBoard)});
  // The held service uses up its 300 ms, yet keyboard.json still answers: the limit starts afresh
  // for the next source.
  auto slow = read("crkbd/rev1", 300ms);
  ASSERT_TRUE(slow) << slow.error().Message();
  EXPECT_EQ(paths(), (std::vector<std::string>{kService, kKeyboardJSON}));

  TestSite big;
  std::string body = std::string(kBoard);
  // Taking off the closing brace makes room for a padding field, after which the object is closed
  // again. The body stays valid JSON, so only its length can be the reason for refusal.
  body.pop_back();
  body += R"(,"pad":")" + std::string(kMaxDefinition, ' ') + "\"}";
  big.Route("GET", kService, TestSite::Response{200, body});
  auto tooBig = Read("crkbd/rev1", Hosts{big.Base(), big.Base()}, HTTPGetter());
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().Message(), big.Base() + kService + ": the definition is larger than 4 MiB");
  EXPECT_EQ(big.Requests().size(), 1u);
}

TEST_F(Remote, LocalFilesAndUnsafeNamesAreNeverFetched) {
  testing::TempFolder dir("glintry-qmk-read");
  std::filesystem::create_directories(dir / "crkbd");
  testing::WriteFile(dir / "crkbd" / "rev1", kBoard);
  struct Case {
    std::string source;
    std::string err;  // "" when it reads
  };
  // Local-looking sources report the failed open or read. The last four hold dots, ?, % or nothing
  // at all, and are refused as keyboard paths.
  const Case cases[] = {
      {(dir / "crkbd" / "rev1").string(), ""},
      {"./nosuch/keyboard.json", "open ./nosuch/keyboard.json: no such file or directory"},
      {"~/keyboard.json", "open ~/keyboard.json: no such file or directory"},
      {"/nosuch/board", "open /nosuch/board: no such file or directory"},
      {"nosuch.json", "open nosuch.json: no such file or directory"},
      {(dir / "crkbd").string(), "read " + (dir / "crkbd").string() + ": is a directory"},
      {"nosuchfolder/x.json", "open nosuchfolder/x.json: no such file or directory"},
      {"crkbd/../../../etc/passwd",
       "crkbd/../../../etc/passwd is not a file, nor a QMK keyboard path (letters, "
       "digits, _, - and /)"},
      {"crkbd/rev1?raw=1",
       "crkbd/rev1?raw=1 is not a file, nor a QMK keyboard path (letters, digits, _, - and /)"},
      {"crkbd%2Frev1", "crkbd%2Frev1 is not a file, nor a QMK keyboard path (letters, digits, _, - and /)"},
      {"", " is not a file, nor a QMK keyboard path (letters, digits, _, - and /)"},
  };
  for (const auto& c : cases) {
    auto kb = read(c.source);
    if (c.err.empty()) {
      EXPECT_TRUE(kb) << c.source << ": " << kb.error().Message();
    } else {
      ASSERT_FALSE(kb) << c.source;
      EXPECT_EQ(kb.error().Message(), c.err);
    }
  }
  // One site stands behind the whole loop, and it logs requests even for paths without a route, so
  // a stray fetch by any case would show here.
  EXPECT_EQ(site_.Requests().size(), 0u);
}

TEST(LocalPath, ByForm) {
  // A leading slash, dot or ~/ is enough, and so is a .json ending; .hidden shows that the dot
  // needs no slash after it.
  for (std::string_view yes : {"/x", "./x", "../x", "~/x", ".hidden", "crkbd.json"})
    EXPECT_TRUE(LocalPath(yes)) << yes;
  for (std::string_view no : {"crkbd/rev1", "crkbd", "crkbd/rev1/", "json"})
    EXPECT_FALSE(LocalPath(no)) << no;
}

}  // namespace
}  // namespace glintry::qmk
