// The ZSA report protocol against a scripted stream, byte for byte.
#include "zsa/board.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "base/log.h"
#include "fake_stream.h"
#include "support/log_lines.h"

namespace glintry::zsa {
namespace {

using testing::Bytes;
using testing::Report;
using testing::Script;

// Drives a Board over a FakeStream while the test holds the other end, a Script, with which it
// pushes reports, makes reads or writes fail, and compares what was written. New pairs and probes
// for the protocol version before it returns, and that version picks the lighting path: at 5 each
// Set writes at once, at 6 entries queue until Flush. Key presses and losses come in on the
// board's reader thread, so the tests wait for them on a Keys object or a promise, up to kWait.
// The LED lookup tests at the end need no board.
constexpr auto kWait = std::chrono::seconds(10);  // generous: CI machines are slow

// The test shares the script with the stream, so it can still ask what was written or closed after
// the board is gone.
struct Opened {
  std::shared_ptr<Script> script;
  std::unique_ptr<Board> board;
};

// A board over a fresh script; `version` answers the probe unless it is nullopt.
Opened open(std::optional<uint8_t> version, std::string name = "Voyager") {
  auto script = std::make_shared<Script>();
  // This must be set before New, which runs the probe.
  if (version) script->AnswerVersion(*version);
  auto board = New(std::make_unique<testing::FakeStream>(script), std::move(name));
  EXPECT_TRUE(board.has_value()) << board.error().Message();
  return {script, board ? std::move(*board) : nullptr};
}

// Collects key calls; `until` waits for a given count.
class Keys {
 public:
  // Row comes first here, though a key report carries the column first: {6, 3, 7} becomes row 7,
  // column 3.
  struct Call {
    int row, column;
    bool down;
    friend bool operator==(const Call&, const Call&) = default;
  };
  // The callback keeps a pointer to this object, which must therefore live until the last key call
  // has come.
  Board::KeyFn fn() {
    return [this](int row, int column, bool down) {
      // Notified under the lock: the waiter may destroy this object as soon as it returns.
      std::lock_guard lock(mu_);
      calls_.push_back({row, column, down});
      cv_.notify_all();
    };
  }
  std::vector<Call> until(size_t n) {
    std::unique_lock lock(mu_);
    // The count is checked before sleeping, so calls that came earlier are not missed. On a
    // timeout the calls so far are returned, and the caller's comparison fails instead of hanging.
    cv_.wait_for(lock, kWait, [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

TEST(ZSABoard, PairsThenAsksForTheProtocolVersion) {
  struct Case {
    std::optional<uint8_t> answer;
    int protocol;
    bool batches;
  };
  const Case cases[] = {{6, 6, true}, {7, 7, true}, {5, 5, false}, {0, 0, false}, {std::nullopt, 0, false}};
  for (const auto& c : cases) {
    auto [script, board] = open(c.answer, "Moonlander Mark I");
    ASSERT_TRUE(board);
    // Pairing goes out first, then the version question. WrittenAfterProbe leaves these two
    // reports out.
    EXPECT_EQ(script->Written(), (std::vector<Bytes>{Report({1}), Report({254})}));
    EXPECT_EQ(board->Protocol(), c.protocol);
    EXPECT_EQ(board->Batches(), c.batches);
    EXPECT_EQ(board->Name(), "Moonlander Mark I");
  }
}

TEST(ZSABoard, IgnoresAVersionAnswerAfterTheProbe) {
  auto [script, board] = open(std::nullopt);
  Keys keys;
  board->OnKey(keys.fn());
  script->Push({254, 6});
  script->Push({6, 1, 2});  // read after the late answer: once it arrives, the answer was seen
  ASSERT_EQ(keys.until(1).size(), 1u);
  EXPECT_EQ(board->Protocol(), 0);
  EXPECT_FALSE(board->Batches());
  // Had the late 6 been accepted, this Set would only queue. It is written without a Flush, so the
  // board still takes the path for old firmware.
  ASSERT_TRUE(board->Set(4, {1, 2, 3}));
  EXPECT_EQ(script->WrittenAfterProbe(), std::vector<Bytes>{Report({6, 4, 1, 2, 3})});
}

TEST(ZSABoard, OnlyTheFirstVersionAnswerCounts) {
  auto script = std::make_shared<Script>();
  // Both answers wait in the script before New starts, so the probe meets 5 first and must not let
  // 9 replace it.
  script->Push({254, 5});
  script->Push({254, 9});
  auto board = New(std::make_unique<testing::FakeStream>(script), "Voyager");
  ASSERT_TRUE(board);
  EXPECT_EQ((*board)->Protocol(), 5);
}

TEST(ZSABoard, BelowProtocol6SendsEachLEDAtOnce) {
  auto [script, board] = open(5);
  ASSERT_TRUE(board->Set(3, {10, 20, 30}));
  // The same LED again: without a queue nothing is merged, and both reports go out in the order of
  // the calls.
  ASSERT_TRUE(board->Set(3, {11, 21, 31}));
  ASSERT_TRUE(board->Set(71, {255, 0, 128}));
  ASSERT_TRUE(board->Flush());
  EXPECT_EQ(script->WrittenAfterProbe(),
            (std::vector<Bytes>{Report({6, 3, 10, 20, 30}), Report({6, 3, 11, 21, 31}),
                                Report({6, 71, 255, 0, 128})}));
}

TEST(ZSABoard, Protocol6MergesRepeatedLEDsInFirstSetOrder) {
  auto [script, board] = open(6);
  const rgb::Colour red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
  ASSERT_TRUE(board->Set(5, red));
  ASSERT_TRUE(board->Set(9, blue));
  ASSERT_TRUE(board->Set(5, green));
  EXPECT_TRUE(script->WrittenAfterProbe().empty());
  ASSERT_TRUE(board->Flush());
  // After the command come the count, 2, and four bytes for each LED. LED 5 keeps its first place
  // but carries the later green; LED 9 follows with blue.
  EXPECT_EQ(script->WrittenAfterProbe(), std::vector<Bytes>{Report({13, 2, 5, 0, 255, 0, 9, 0, 0, 255})});
  // The queue is empty again: a second Flush sends nothing.
  ASSERT_TRUE(board->Flush());
  EXPECT_EQ(script->WrittenAfterProbe().size(), 1u);
}

TEST(ZSABoard, Protocol6SendsFifteenLEDsAsSevenSevenAndOne) {
  auto [script, board] = open(6);
  // Each LED gets a colour derived from its number, so a swapped or shifted entry would show. The
  // largest value is 214, which fits a byte.
  for (uint8_t i = 0; i < 15; ++i) ASSERT_TRUE(board->Set(i, {i, uint8_t(i + 100), uint8_t(i + 200)}));
  ASSERT_TRUE(board->Flush());
  std::vector<Bytes> want;
  // Fifteen entries split at seven to a report: they start at 0, 7 and 14 and hold 7, 7 and 1.
  for (uint8_t from : {0, 7, 14}) {
    uint8_t count = from == 14 ? 1 : 7;
    // The report has its full length whatever the count. Byte 0 stays zero, the command starts at
    // byte 1, and the unused tail of the last report must be zero too.
    Bytes r(kReport, 0);
    r[1] = 13;
    r[2] = count;
    for (uint8_t k = 0; k < count; ++k) {
      uint8_t i = from + k;
      // Entry k takes four bytes from 3 + 4k. In the second report k = 1 is LED 8, so bytes 7 to
      // 10 are 8, 8, 108, 208.
      r[3 + 4 * k] = i;
      r[4 + 4 * k] = i;
      r[5 + 4 * k] = i + 100;
      r[6 + 4 * k] = i + 200;
    }
    want.push_back(r);
  }
  EXPECT_EQ(script->WrittenAfterProbe(), want);
}

// The report carries the LED number in one byte: numbers outside 0 to 255 are skipped rather
// than sent as their low byte, which would light a different LED.
TEST(ZSABoard, SkipsLEDNumbersThatDoNotFitTheReport) {
  for (uint8_t version : {5, 6}) {
    auto [script, board] = open(version);
    // Cut to one byte these would become LEDs 255, 0, 5 and 0. Set reports success for them
    // although nothing is sent.
    for (int64_t led : {-1, 256, 261, 1 << 20}) EXPECT_TRUE(board->Set(led, {1, 2, 3})) << led;
    // 255 is the highest number that fits, and must still go out.
    ASSERT_TRUE(board->Set(255, {4, 5, 6}));
    ASSERT_TRUE(board->Flush());
    Bytes want = version == 5 ? Report({6, 255, 4, 5, 6}) : Report({13, 1, 255, 4, 5, 6});
    EXPECT_EQ(script->WrittenAfterProbe(), std::vector<Bytes>{want}) << int(version);
  }
}

TEST(ZSABoard, RestoreAllDropsTheQueueAndLightingGoesOnAfterwards) {
  auto [script, board] = open(6);
  ASSERT_TRUE(board->Set(1, {1, 1, 1}));
  // LED 1 is still queued at this point. The Flush that follows writes nothing, so the restore has
  // emptied the queue.
  ASSERT_TRUE(board->RestoreAll());
  ASSERT_TRUE(board->Flush());
  ASSERT_TRUE(board->Set(2, {2, 2, 2}));
  ASSERT_TRUE(board->Flush());
  EXPECT_EQ(script->WrittenAfterProbe(), (std::vector<Bytes>{Report({5, 0}), Report({13, 1, 2, 2, 2, 2})}));
}

TEST(ZSABoard, ReleaseIsFinal) {
  {
    auto [script, board] = open(5);
    ASSERT_TRUE(board->Release());
    // At protocol 5 Set writes directly, so it is the call that meets the released state; at
    // protocol 6, below, Flush is.
    auto set = board->Set(1, {1, 2, 3});
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Message(), "the keyboard was handed back to its layout");
    EXPECT_TRUE(set.error().Is(ErrReleased()));
    auto restore = board->RestoreAll();
    ASSERT_FALSE(restore);
    EXPECT_TRUE(restore.error().Is(ErrReleased()));
    EXPECT_FALSE(board->Release());
    EXPECT_EQ(script->WrittenAfterProbe(), std::vector<Bytes>{Report({5, 0})});
  }
  {
    auto [script, board] = open(6);
    ASSERT_TRUE(board->Set(1, {1, 2, 3}));
    ASSERT_TRUE(board->Release());
    EXPECT_TRUE(board->Set(2, {1, 2, 3}));  // still queues
    auto flush = board->Flush();
    ASSERT_FALSE(flush);
    EXPECT_TRUE(flush.error().Is(ErrReleased()));
    // LED 1, queued before the release, never reaches the keyboard, nor does LED 2.
    EXPECT_EQ(script->WrittenAfterProbe(), std::vector<Bytes>{Report({5, 0})});
  }
}

TEST(ZSABoard, AFailedReleaseStillReleases) {
  auto [script, board] = open(5);
  // The count starts at this call, not at the opening of the stream: the pairing and the probe
  // have already gone through, and the next write fails.
  script->FailWritesAfter(0, Error("write: no such device"));
  auto release = board->Release();
  ASSERT_FALSE(release);
  EXPECT_EQ(release.error().Message(), "write: no such device");
  // The release itself returned the stream's error, yet the board counts as released from then on.
  EXPECT_TRUE(board->Set(1, {}).error().Is(ErrReleased()));
}

TEST(ZSABoard, WriteFailuresAreReturnedAndNotRetried) {
  {
    auto [script, board] = open(5);
    script->FailWritesAfter(0, Error("write: broken pipe"));
    auto set = board->Set(1, {1, 2, 3});
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Message(), "write: broken pipe");
    EXPECT_FALSE(board->RestoreAll());
  }
  {
    // A failed chunk drops the entries not yet sent.
    auto [script, board] = open(6);
    // Ten entries make a report of seven and one of three. One write is allowed below, so the
    // second report is the one that fails.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(board->Set(i, {}));
    script->FailWritesAfter(1, Error("write: broken pipe"));
    EXPECT_FALSE(board->Flush());
    EXPECT_EQ(script->WrittenAfterProbe().size(), 1u);
    EXPECT_TRUE(board->Flush());  // the dropped entries are not retried: nothing is left to send
    EXPECT_EQ(script->WrittenAfterProbe().size(), 1u);
  }
}

TEST(ZSABoard, NewFailsAndClosesWhenPairingCannotBeWritten) {
  auto script = std::make_shared<Script>();
  script->FailWritesAfter(0, Error("write: no such device"));
  auto board = New(std::make_unique<testing::FakeStream>(script), "Voyager");
  ASSERT_FALSE(board);
  EXPECT_EQ(board.error().Message(), "write: no such device");
  // New owns the stream and returns no board here, so it must close the stream itself; nobody else
  // could.
  EXPECT_TRUE(script->Closed());
}

TEST(ZSABoard, ReportsKeyPressesWithRowAndColumn) {
  auto [script, board] = open(6);
  Keys keys;
  board->OnKey(keys.fn());
  // The first byte is the event, then column, then row.
  const Bytes reports[] = {
      {6, 3, 7},            // down: column 3, row 7
      {7, 3, 7},            // up
      {6, 3},               // too short for a key: ignored
      {6},                  // too short for anything
      {9, 1, 1},            // unknown event
      {254, 6},             // a version answer after the probe
      {6, 0, 11, 0, 0, 0},  // longer reports carry the same
  };
  for (const auto& r : reports) script->Push(r);
  auto calls = keys.until(3);
  // The reports to be ignored all stand before the last valid one, so by the third call the reader
  // has passed them, and an exact match shows that none made a call.
  EXPECT_EQ(calls, (std::vector<Keys::Call>{{7, 3, true}, {7, 3, false}, {11, 0, true}}));
}

TEST(ZSABoard, AThrowingKeyCallbackIsLoggedAndTheReaderGoesOn) {
  auto sink = std::make_shared<log::Lines>();
  // Set up before the board, and so taken down after it, which keeps the sink in place as long as
  // the reader can log.
  log::LogTo logging(sink);
  auto [script, board] = open(6);
  Keys keys;
  auto record = keys.fn();
  board->OnKey([&](int row, int column, bool down) {
    // Row 1 throws and row 2 is recorded, which shows that the reader outlived the exception.
    if (row == 1) throw std::runtime_error("boom");
    record(row, column, down);
  });
  script->Push({6, 0, 1});
  script->Push({6, 0, 2});
  EXPECT_EQ(keys.until(1), (std::vector<Keys::Call>{{2, 0, true}}));
  // The reader handles reports in order, so the line for row 1 is logged before row 2 wakes the
  // wait above.
  EXPECT_EQ(sink->All(), std::vector<std::string>{"glintry-pro: handling a key press: boom\n"});
}

TEST(ZSABoard, ReportsALossOnceOnTheReaderThread) {
  auto [script, board] = open(6);
  std::promise<std::pair<std::string, std::thread::id>> lost;
  std::atomic<int> calls = 0;
  board->OnLost([&](const Error& e) {
    // A promise can be set only once; a second set_value would throw, so further calls are just
    // counted.
    if (calls++ == 0) lost.set_value({e.Message(), std::this_thread::get_id()});
  });
  script->Break(Error("read: no such device"));
  auto f = lost.get_future();
  ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
  auto [message, thread] = f.get();
  EXPECT_EQ(message, "read: no such device");
  EXPECT_NE(thread, std::this_thread::get_id());
  ASSERT_TRUE(board->Close());
  // Read after Close, so that a second report caused by closing would be counted too.
  EXPECT_EQ(calls.load(), 1);
}

TEST(ZSABoard, ALossBeforeRegistrationIsReportedOnItsOwnThread) {
  auto [script, board] = open(6);
  // Wait until the reader has ended: a key report no longer arrives once the stream broke.
  std::promise<void> firstLoss;
  board->OnLost([&](const Error&) { firstLoss.set_value(); });
  script->Break(Error("read: no such device"));
  ASSERT_EQ(firstLoss.get_future().wait_for(kWait), std::future_status::ready);

  std::promise<std::pair<std::string, std::thread::id>> late;
  // Registered after the loss, this callback still receives the error, and not on the calling
  // thread: OnLost does not run it inline.
  board->OnLost([&](const Error& e) { late.set_value({e.Message(), std::this_thread::get_id()}); });
  auto f = late.get_future();
  ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
  auto [message, thread] = f.get();
  EXPECT_EQ(message, "read: no such device");
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(ZSABoard, CloseIsNotALoss) {
  auto [script, board] = open(6);
  std::atomic<int> calls = 0;
  board->OnLost([&](const Error&) { ++calls; });
  ASSERT_TRUE(board->Close());
  // Closing again is no error.
  ASSERT_TRUE(board->Close());
  EXPECT_TRUE(script->Closed());
  script->Break(Error("read: no such device"));
  // Unlike after a real loss, a late registration on a closed board hears nothing.
  board->OnLost([&](const Error&) { ++calls; });
  // Dropped before the count is read, so the teardown is covered as well.
  board.reset();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_FALSE(board);
}

TEST(ZSABoard, ClosingOrDroppingTheBoardFromItsOwnCallbacksDoesNotHang) {
  {
    auto [script, board] = open(6);
    std::promise<void> done;
    board->OnLost([&](const Error&) {
      // This runs on the reader thread, so Close must not wait for that thread to end: it would be
      // waiting for itself.
      EXPECT_TRUE(board->Close());
      done.set_value();
    });
    script->Break(Error("read: no such device"));
    ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
  }
  {
    auto [script, board] = open(6);
    std::promise<void> done;
    board->OnKey([&](int, int, bool) {
      board.reset();  // the engine dropping its last hold on the board from the reader thread
      // done is reached through the lambda's captures after the board is gone, so the callback
      // object has to stay alive until its call returns.
      done.set_value();
    });
    script->Push({6, 1, 1});
    ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(script->Closed());
  }
}

TEST(ZSALED, LooksUpTheSwitchMatrix) {
  struct Case {
    const char* board;
    int row, column;
    std::optional<int> led;
  };
  // The empty results cover matrix cells without a key, a row or column out of range, an unknown
  // board, and a name in the wrong case. LED 0 is a real result, distinct from none.
  const Case cases[] = {
      {"moonlander", 5, 0, 32},  {"moonlander", 0, 0, 0},  {"moonlander", 11, 6, 68},
      {"moonlander", 3, 6, {}},  {"moonlander", 9, 0, {}}, {"voyager", 10, 2, 44},
      {"voyager", 0, 0, {}},     {"voyager", 11, 6, 51},   {"voyager", 4, 4, 23},
      {"planck", 0, 0, {}},      {"planck", 3, 5, {}},     {"moonlander", 12, 0, {}},
      {"moonlander", -1, 0, {}}, {"voyager", 0, 7, {}},    {"Moonlander", 0, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LED(c.board, c.row, c.column), c.led) << c.board << " " << c.row << "," << c.column;
  }
}

TEST(ZSALED, EachBoardMapsOntoDistinctLEDsFromZero) {
  for (auto [board, count] : {std::pair{"moonlander", 72}, std::pair{"voyager", 52}}) {
    std::vector<int> seen(count, 0);
    int entries = 0;
    for (int row = 0; row < 12; ++row) {
      for (int column = 0; column < 7; ++column) {
        // Tests for presence, not for a number above zero, so LED 0 is counted.
        if (auto led = LED(board, row, column)) {
          ASSERT_GE(*led, 0);
          // The range is asserted before the number is used as an index into seen.
          ASSERT_LT(*led, count) << board;
          ++seen[*led];
          ++entries;
        }
      }
    }
    // Of the 84 cells, 72 and 52 must hold an LED. With the range check and each number seen once,
    // the map covers 0 to count - 1 without gaps or repeats.
    EXPECT_EQ(entries, count) << board;
    for (int n : seen) EXPECT_EQ(n, 1) << board;
  }
}

}  // namespace
}  // namespace glintry::zsa
