// Page calls whatever carries them: what a call must look like, that calls run off the caller's
// thread, that a full queue answers at once, and that a failure reaches the page as its message.
#include "window/bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "base/json.h"

namespace glintry::window {
namespace {

using namespace std::chrono_literals;

// Covers the path of a page call from its JSON text to its answer. ParseCall is tested alone; the
// Bridge tests then run calls through a Dispatcher table made by Methods, whose functions echo,
// fail, throw or block. callAndWait turns the answer callback into a plain return value. Methods
// is shared with the worker threads, so its fields are used under its mutex and it must outlive
// the Bridge.
TEST(PageCall, ReadsTheMethodTheArgumentsAndAnOptionalID) {
  const struct {
    std::string message;
    std::optional<std::string> error;  // part of the message, when it is refused
    std::string method, args;
    std::optional<int64_t> id;
  } cases[] = {
      {R"({"method":"Settings"})", {}, "Settings", "[]", {}},
      {R"({"method":"Apply","args":[{"plays":"cpu"}]})", {}, "Apply", R"([{"plays":"cpu"}])", {}},
      {R"({"id":7,"method":"Recent","args":null})", {}, "Recent", "[]", 7},
      {R"({"method":"","args":[]})", "names no method", "", "", {}},
      {R"({"method":3})", "names no method", "", "", {}},
      {R"({"id":"x","method":"A"})", "id is not a whole number", "", "", {}},
      {R"(["Settings"])", "want a call object", "", "", {}},
      {R"({"method":)", "bridge: ", "", "", {}},
  };
  for (const auto& c : cases) {
    auto call = ParseCall(c.message);
    if (c.error) {
      ASSERT_FALSE(call) << c.message;
      // Only a part is looked for, since for broken JSON just the "bridge: " prefix is fixed here.
      EXPECT_NE(call.error().Message().find(*c.error), std::string::npos) << call.error().Message();
      continue;
    }
    ASSERT_TRUE(call) << c.message << ": " << call.error().Message();
    EXPECT_EQ(call->Method, c.method);
    // Args stays JSON text; a missing list and null both come out as [].
    EXPECT_EQ(call->Args, c.args);
    EXPECT_EQ(call->ID, c.id);
  }
}

// A method table of plain functions: echo, a failure, and one that waits to be let go.
struct Methods {
  // Guards open, started and ranOn, which workers and the test thread share.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int started = 0;
  std::thread::id ranOn;

  // Echo and Wait capture this, so the table must not be used after its Methods is gone.
  app::Dispatcher table() {
    app::Dispatcher d;
    d.Add("Echo", [this](const json::Value& args) -> Result<app::Dispatcher::Answer> {
      {
        std::lock_guard lock(mu);
        ranOn = std::this_thread::get_id();
      }
      // The answer is JSON text as well: the argument hi goes back with its quotes.
      return app::Dispatcher::Answer{json::Write(args.items.at(0).text)};
    });
    d.Add("Nothing",
          [](const json::Value&) -> Result<app::Dispatcher::Answer> { return app::Dispatcher::Answer{}; });
    d.Add("Fails", [](const json::Value&) -> Result<app::Dispatcher::Answer> {
      return Fail(Error("the keyboard's map isn't loaded yet"));
    });
    d.Add("Throws", [](const json::Value& args) -> Result<app::Dispatcher::Answer> {
      return app::Dispatcher::Answer{args.items.at(5).text};  // out of range
    });
    d.Add("Wait", [this](const json::Value&) -> Result<app::Dispatcher::Answer> {
      std::unique_lock lock(mu);
      // Counted and announced before blocking, so a test can tell that a worker is taken. The wait
      // below gives up mu while it sleeps, which lets release() in.
      ++started;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
      return app::Dispatcher::Answer{"true"};
    });
    return d;
  }
  void release() {
    {
      // Set under the lock, so a waiter can't miss the change between testing open and going to
      // sleep. It stays true, so later Wait calls pass straight through.
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
};

Answer callAndWait(Bridge& b, std::string message) {
  std::promise<Answer> got;
  // The callback must come exactly once: a second set_value would throw, and without any the get
  // below would block for good. That get also keeps the captured promise alive until the answer is
  // there.
  b.Call(message, [&](const PageCall&, Answer a) { got.set_value(std::move(a)); });
  return got.get_future().get();
}

TEST(Bridge, AnswersOnAWorkerWithTheResultOrTheMessage) {
  // Declared before the Bridge and so destroyed after it, when no worker can touch it any more.
  Methods m;
  Bridge b(m.table());
  // An empty answer is still a success. An exception becomes a failure led by the method's name;
  // the rest of that text is libstdc++'s wording for vector::at, so another standard library would
  // need a different row.
  const struct {
    std::string message;
    bool ok;
    std::string text;
  } cases[] = {
      {R"({"method":"Echo","args":["hi"]})", true, "\"hi\""},
      {R"({"method":"Nothing"})", true, ""},
      {R"({"method":"Fails"})", false, "the keyboard's map isn't loaded yet"},
      {R"({"method":"Nope"})", false, "no method \"Nope\""},
      {R"({"method":"Throws","args":[]})", false,
       "Throws: vector::_M_range_check: __n (which is 5) >= this->size() (which is 0)"},
  };
  for (const auto& c : cases) {
    Answer a = callAndWait(b, c.message);
    // Stops the test on a mismatch, because the next line reads the value or the error according
    // to c.ok.
    ASSERT_EQ(a.has_value(), c.ok) << c.message;
    EXPECT_EQ(c.ok ? *a : a.error().Message(), c.text) << c.message;
  }
  std::lock_guard lock(m.mu);
  EXPECT_NE(m.ranOn, std::this_thread::get_id()) << "calls never run on the caller's (main) thread";
}

TEST(Bridge, AFullQueueAnswersAtOnceAndTheAcceptedCallsStillRun) {
  Methods m;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Answer> answers;
  // Runs on the worker for accepted calls, hence the lock around answers.
  auto keep = [&](const PageCall&, Answer a) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(a));
    cv.notify_all();
  };
  // Made after what its workers touch, so they stop before that goes.
  Bridge b(m.table(), /*workers=*/1, /*queue=*/1);
  b.Call(R"({"method":"Wait"})", keep);
  {
    // The first call holds the only worker before the next is queued.
    std::unique_lock lock(m.mu);
    // Without this wait the first call might still sit in the queue's one place, and the second
    // would be the one refused.
    m.cv.wait(lock, [&] { return m.started == 1; });
  }
  // Fills the one place in the queue while the worker is blocked, leaving no room for the third
  // call.
  b.Call(R"({"method":"Wait"})", keep);
  std::optional<Answer> refused;
  // Writes to refused without a lock, as the refusal is answered on this thread inside Call.
  b.Call(R"({"id":3,"method":"Wait"})", [&](const PageCall& c, Answer a) {
    EXPECT_EQ(c.ID, 3);
    refused = std::move(a);
  });
  ASSERT_TRUE(refused) << "a refused call is answered before Call returns";
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().Message(), "Wait: the app is busy; try again");

  // Lets the first call finish, after which the same worker takes the queued one.
  m.release();
  std::unique_lock lock(mu);
  // The 30 s only bound a hang; the wait ends as soon as both answers are in.
  ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return answers.size() == 2; }));
  for (const auto& a : answers) EXPECT_EQ(a.value_or("failed"), "true");
}

}  // namespace
}  // namespace glintry::window
