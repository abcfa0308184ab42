// A scripted control server and a table runner for testing commands in this process: the
// request each case sends, what it prints and its exit status.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "cli/frame.h"
#include "support/control_server.h"
#include "support/env.h"
#include "support/files.h"

// The case tables name only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace glintry::cli {

using testing::ControlServer;

struct Outcome {
  int code = 0;
  std::string out, err;
  std::vector<std::string> requests;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::tzset();
    server_ = ControlServer::Start((dir_ / "glintry-pro.sock").string());
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override { ::tzset(); }

  // Runs the program's frame with `args`; the server answers the first request with `answer`.
  Outcome run(const std::vector<std::string>& args, const std::string& answer = "{}") {
    size_t before = server_->Requests().size();
    server_->Push(answer.empty() ? std::string("{}") : answer);
    Out out, err;
    Console console{out, err};
    Outcome o;
    o.code = Main(console, args);
    o.out = out.str();
    o.err = err.str();
    auto all = server_->Requests();
    o.requests.assign(all.begin() + static_cast<long>(before), all.end());
    // An answer nobody asked for must not reach the next run.
    server_->DropReplies();
    return o;
  }

  testing::TempFolder dir_{"glintry-commands"};
  testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().string()};
  testing::ScopedEnv tz_{"TZ", "UTC"};
  std::unique_ptr<ControlServer> server_;
};

struct Case {
  std::vector<std::string> args;
  std::string answer;   // the answer line ("" for "{}")
  std::string request;  // the one request expected; "" when nothing may be sent
  std::string out;
  std::string err;
  int code = 0;
  bool errStarts = false;  // err is only the beginning (a usage text follows)
};

class CommandTable : public Commands {
 protected:
  void runAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      std::string name;
      for (const auto& a : c.args) name += a + " ";
      Outcome o = run(c.args, c.answer);
      if (c.request.empty()) {
        EXPECT_EQ(o.requests, std::vector<std::string>{}) << name;
      } else {
        EXPECT_EQ(o.requests, std::vector<std::string>{c.request}) << name;
      }
      EXPECT_EQ(o.out, c.out) << name;
      if (c.errStarts) {
        EXPECT_TRUE(o.err.starts_with(c.err)) << name << o.err;
      } else {
        EXPECT_EQ(o.err, c.err) << name;
      }
      EXPECT_EQ(o.code, c.code) << name;
    }
  }
};

}  // namespace glintry::cli
