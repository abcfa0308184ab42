// hooks.json and the relay's addresses: what is read, written and refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "helpers.h"
#include "relay/address.h"
#include "relay/relay.h"
#include "support/files.h"

namespace glintry::relay {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(RelayAddress, FollowsTheServerSetting) {
  struct Case {
    std::string server;
    std::string collection;  // empty: refused
    std::string connect;
  };
  const Case cases[] = {
      {"https://relay.example", "https://relay.example/v1/glintry-pro/hooks",
       "wss://relay.example/v1/glintry-pro/hooks/h1/connect"},
      {"https://relay.example/", "https://relay.example/v1/glintry-pro/hooks",
       "wss://relay.example/v1/glintry-pro/hooks/h1/connect"},
      {"https://relay.example//", "https://relay.example/v1/glintry-pro/hooks",
       "wss://relay.example/v1/glintry-pro/hooks/h1/connect"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/glintry-pro/hooks",
       "ws://127.0.0.1:8080/v1/glintry-pro/hooks/h1/connect"},
      {"http://localhost:9/base", "http://localhost:9/base/v1/glintry-pro/hooks",
       "ws://localhost:9/base/v1/glintry-pro/hooks/h1/connect"},
      {"http://[::1]:9", "http://[::1]:9/v1/glintry-pro/hooks",
       "ws://[::1]:9/v1/glintry-pro/hooks/h1/connect"},
      // A bearer token must not cross a network in clear text.
      {"http://relay.example", "", ""},
      {"http://127.0.0.1.relay.example", "", ""},
      {"ftp://relay.example", "", ""},
      {"relay.example", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // Neither builder takes the server as an argument, so the variable has to be set before they
    // are called.
    EnvVar env("RELAY_SERVER", c.server);
    auto collection = Collection("glintry-pro");
    auto connect = ConnectAddress("glintry-pro", "h1");
    if (c.collection.empty()) {
      ASSERT_FALSE(collection);
      EXPECT_TRUE(collection.error().Message().starts_with("relay address ")) << collection.error().Message();
      EXPECT_FALSE(connect);
      continue;
    }
    ASSERT_TRUE(collection) << collection.error().Message();
    EXPECT_EQ(*collection, c.collection);
    ASSERT_TRUE(connect);
    EXPECT_EQ(*connect, c.connect);
  }
}

// An empty value falls back to kDefaultServer, unlike "relay.example" above, which is refused for
// want of a scheme.
TEST(RelayAddress, EmptySettingMeansTheDefault) {
  EnvVar env("RELAY_SERVER", "");
  EXPECT_EQ(Collection("glintry-pro").value(), std::string(kDefaultServer) + "/v1/glintry-pro/hooks");
}

TEST(RelayAddress, WebSocketForm) {
  EXPECT_EQ(WebSocketForm("https://a/b"), "wss://a/b");
  EXPECT_EQ(WebSocketForm("http://a/b"), "ws://a/b");
  EXPECT_EQ(WebSocketForm("://a/b"), "ws://a/b");
}

// An id becomes one path segment, so a slash, question mark, space or percent sign could alter the
// path or start a query. The last id is all plain letters, which leaves its 129 characters as the
// reason to refuse it.
TEST(RelayAddress, RefusesIdsThatWouldChangeTheAddress) {
  EnvVar env("RELAY_SERVER", "https://relay.example");
  for (const std::string& id :
       std::vector<std::string>{"", "../admin", "a/b", "a?b=1", "a b", "a%2F", std::string(129, 'a')}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(HookAddress("glintry-pro", id));
  }
  EXPECT_EQ(HookAddress("glintry-pro", "Hook_1-x").value(),
            "https://relay.example/v1/glintry-pro/hooks/Hook_1-x");
  // The product name is held to a check as well, since it too becomes part of the path.
  EXPECT_FALSE(Collection("glintry/../pro"));
}

// A missing file and a JSON null both count as an empty list, while cut-off JSON or an object in
// place of the array is an error.
TEST(HooksFile, LoadsWhatItFinds) {
  TempFolder dir;
  struct Case {
    std::string content;  // "-" for no file
    size_t hooks;
    bool ok;
  };
  const Case cases[] = {
      {"-", 0, true},      {"[]\n", 0, true},
      {"null\n", 0, true}, {R"([{"id":"a","provider":"github","requireSecret":true},{"id":"b"}])", 2, true},
      {"{", 0, false},     {R"({"id":"a"})", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    auto path = dir / "hooks.json";
    // The cases share one path. Without this, a "-" case placed later in the table would load what
    // the case before it wrote. Removing a missing file is no error.
    std::filesystem::remove(path);
    if (c.content != "-") WriteFile(path, c.content);
    auto hooks = Load(path);
    ASSERT_EQ(bool(hooks), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(hooks.error().Message().starts_with(path.string() + ": ")) << hooks.error().Message();
      continue;
    }
    EXPECT_EQ(hooks->size(), c.hooks);
  }
}

TEST(HooksFile, SavesIndentedPrivateAndWhole) {
  TempFolder dir;
  auto path = dir / "glintry-pro" / "hooks.json";
  // An older file readable by everyone must not lend the new one its mode.
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path, "[]\n");
  ::chmod(path.c_str(), 0644);

  // One hook of each kind: requireSecret is written when true (h2) and left out when false (h1).
  std::vector<Hook> hooks = {
      {"h1", "github", "https://r/in/h1", "t1", "s1", "2026-12-17T08:00:00+01:00", false},
      {"h2", "webhook", "https://r/in/h2", "t2", "s2", "2026-12-17T08:01:00+01:00", true},
  };
  ASSERT_TRUE(Save(path, hooks));
  std::string text = ReadFile(path);
  EXPECT_EQ(
      text,
      "[\n  {\n    \"id\": \"h1\",\n    \"provider\": \"github\",\n    \"url\": \"https://r/in/h1\",\n"
      "    \"token\": \"t1\",\n    \"secret\": \"s1\",\n    \"added\": \"2026-12-17T08:00:00+01:00\"\n  },\n"
      "  {\n    \"id\": \"h2\",\n    \"provider\": \"webhook\",\n    \"url\": \"https://r/in/h2\",\n"
      "    \"token\": \"t2\",\n    \"secret\": \"s2\",\n    \"added\": \"2026-12-17T08:01:00+01:00\",\n"
      "    \"requireSecret\": true\n  }\n]\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The round trip also shows that a missing requireSecret loads as false.
  EXPECT_EQ(Load(path).value(), hooks);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  ASSERT_TRUE(Save(path, {}));
  EXPECT_EQ(ReadFile(path), "[]\n");
}

TEST(HooksFile, MakesItsFolderAndLivesBesideTheSettings) {
  TempFolder dir;
  EnvVar env("XDG_CONFIG_HOME", dir.path().string());
  Product hooks("glintry-pro");
  auto path = hooks.Path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "glintry-pro" / "hooks.json");
  // Nothing has made the glintry-pro folder yet, so finding it afterwards proves that Save created
  // it.
  ASSERT_TRUE(Save(*path, {}));
  struct stat st {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
}  // namespace glintry::relay
