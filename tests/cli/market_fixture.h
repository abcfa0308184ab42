// The market commands' test bench: the scripted control server, a loopback market site that
// signs with a key made for the test, a settings folder of the test's own, and a table runner.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.h"
#include "support/market_signer.h"
#include "support/test_site.h"

namespace glintry::cli {

using testing::MarketSigner;
using testing::ScopedEnv;
using testing::TestSite;

// A look with a terminal escape and a C1 character in its texts, and credit to another item.
inline const std::string kLook =
    R"({"glintry":1,"type":"look","id":"dusk","name":"Dusk\u001b[2J","author":"ann","version":"2.0",)"
    R"("licence":"MIT","description":"Warm\u0085 evening","look":{"palette":"green",)"
    R"("equaliser":{"peaks":true,"colours":["#112233","#445566"]}},)"
    R"("basedOn":{"id":"aurora","name":"Aurora","author":"glintry"}})";
inline const std::string kPack =
    R"({"glintry":1,"type":"pack","id":"night-ci","name":"Night CI","author":"bo","version":"1.0",)"
    R"("description":"CI at night","rules":[)"
    R"({"name":"Failed","source":"github","event":"ci.failed","keys":"top-row","colour":"red",)"
    R"("effect":"flash","clearOn":"ci.passed"},)"
    R"({"name":"Passed","source":"github","event":"ci.passed","keys":"esc","colour":"green",)"
    R"("effect":"pulse","seconds":3}]})";
inline const std::string kPainted =
    R"({"glintry":1,"type":"ambient","id":"blink","name":"Blink","author":"cy","version":"1.0",)"
    R"("ambient":{"animation":{"id":"blink","name":"Blink","colours":["#ff0000"],"fps":4,"smooth":false,)"
    R"("bounce":false,"rows":2,"cols":3,"frames":["1.1\n.1.","...\n..."]}}})";
inline const std::string kMap =
    R"({"glintry":1,"type":"map","id":"my-board","name":"My Board","author":"di","version":"1.0",)"
    R"("map":{"keyboard":"Board X","cells":[[0,1],[2,-1]]}})";

struct MarketCase {
  std::string why;
  std::vector<std::string> args;
  std::string answer;   // the control server's answer ("" for "{}")
  std::string request;  // the one control request expected; "" when none may be sent
  std::string out;
  std::string err;
  int code = 0;
  std::string errEnds{};  // when set, err is only the beginning and this the end
};

class MarketCommands : public Commands {
 protected:
  void runAll(const std::vector<MarketCase>& cases) {
    for (const auto& c : cases) {
      Outcome o = run(c.args, c.answer);
      if (c.request.empty()) {
        EXPECT_EQ(o.requests, std::vector<std::string>{}) << c.why;
      } else {
        EXPECT_EQ(o.requests, std::vector<std::string>{c.request}) << c.why;
      }
      EXPECT_EQ(o.out, c.out) << c.why;
      if (c.errEnds.empty()) {
        EXPECT_EQ(o.err, c.err) << c.why;
      } else {
        EXPECT_TRUE(o.err.starts_with(c.err) && o.err.ends_with(c.errEnds)) << c.why << ": " << o.err;
      }
      EXPECT_EQ(o.code, c.code) << c.why;
    }
  }

  // Serves `body` as the market's signed file of `id`.
  void serveSigned(const std::string& id, const std::string& body) {
    site_.Route("GET", "/m/" + id + ".glintry",
                TestSite::Response{200, body, {{"Glintry-Signature", signer_.Sign(body)}}});
  }

  // The path of a file in the test's folder holding `body`.
  std::string file(const std::string& name, const std::string& body) {
    testing::WriteFile(dir_ / name, body);
    return (dir_ / name).string();
  }

  // The requests the site received for `path`.
  std::vector<TestSite::Request> received(const std::string& path) const {
    std::vector<TestSite::Request> out;
    for (auto& r : site_.Requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  // The address of a site that is gone: nothing listens there any more.
  static std::string goneSite() {
    TestSite gone;
    return gone.Base();
  }

  std::string tokenPath() const { return (dir_ / "config" / "glintry-pro" / "market-token").string(); }

  TestSite site_;
  ScopedEnv market_{"GLINTRY_MARKET", site_.Base()};
  MarketSigner signer_;
  ScopedEnv key_{"GLINTRY_MARKET_KEY", signer_.Key()};
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
  ScopedEnv token_{"GLINTRY_MARKET_TOKEN", std::nullopt};
};

}  // namespace glintry::cli
