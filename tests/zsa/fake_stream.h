// A scripted raw-HID stream: the test queues input reports, reads the output reports the board
// wrote, and can make the stream break or refuse writes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "zsa/board.h"

namespace glintry::zsa::testing {

using Bytes = std::vector<uint8_t>;

// An output report as the board writes it: report id 0, then `head`, zero-padded to 33 bytes.
inline Bytes Report(std::initializer_list<uint8_t> head) {
  Bytes r(kReport, 0);
  std::copy(head.begin(), head.end(), r.begin() + 1);
  return r;
}

// What the test and the stream share; the board owns the stream, the test keeps this.
class Script {
 public:
  // Queues an input report for the board's reader.
  void Push(Bytes report) {
    {
      std::lock_guard lock(mu_);
      in_.push_back(std::move(report));
    }
    cv_.notify_all();
  }
  // Makes every later read fail with `err` (an unplugged keyboard).
  void Break(Error err) {
    {
      std::lock_guard lock(mu_);
      broken_ = std::move(err);
    }
    cv_.notify_all();
  }
  // Answers the protocol-version request with `v`.
  void AnswerVersion(uint8_t v) {
    std::lock_guard lock(mu_);
    answer_ = v;
  }
  // Writes after the first `n` more fail with `err`.
  void FailWritesAfter(size_t n, Error err) {
    std::lock_guard lock(mu_);
    failAfter_ = out_.size() + n;
    writeErr_ = std::move(err);
  }
  std::vector<Bytes> Written() const {
    std::lock_guard lock(mu_);
    return out_;
  }
  // The reports written since the pairing and version requests.
  std::vector<Bytes> WrittenAfterProbe() const {
    auto all = Written();
    return all.size() <= 2 ? std::vector<Bytes>{} : std::vector<Bytes>(all.begin() + 2, all.end());
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  int Closes() const {
    std::lock_guard lock(mu_);
    return closes_;
  }

  Result<size_t> read(std::span<uint8_t> into, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return closed_ || broken_ || !in_.empty(); });
    if (closed_) return Fail(ErrClosed());
    if (!in_.empty()) {
      Bytes r = std::move(in_.front());
      in_.pop_front();
      size_t n = std::min(r.size(), into.size());
      std::copy_n(r.begin(), n, into.begin());
      return n;
    }
    if (broken_) return Fail(*broken_);
    return size_t{0};
  }

  Result<size_t> write(std::span<const uint8_t> report) {
    std::lock_guard lock(mu_);
    if (closed_) return Fail(Error("io: read/write on closed pipe"));
    if (failAfter_ && out_.size() >= *failAfter_) return Fail(*writeErr_);
    out_.emplace_back(report.begin(), report.end());
    if (report.size() > 1 && report[1] == kCmdProtocolVersion && answer_) {
      in_.push_back(Bytes{kEvtProtocolVersion, *answer_});
      cv_.notify_all();
    }
    return report.size();
  }

  Status close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      ++closes_;
    }
    cv_.notify_all();
    return {};
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Bytes> in_;
  std::vector<Bytes> out_;
  std::optional<Error> broken_;
  std::optional<uint8_t> answer_;
  std::optional<size_t> failAfter_;
  std::optional<Error> writeErr_;
  bool closed_ = false;
  int closes_ = 0;
};

class FakeStream final : public Stream {
 public:
  explicit FakeStream(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  Result<size_t> Read(std::span<uint8_t> into, std::chrono::milliseconds timeout) override {
    return s_->read(into, timeout);
  }
  Result<size_t> Write(std::span<const uint8_t> report) override { return s_->write(report); }
  Status Close() override { return s_->close(); }

 private:
  std::shared_ptr<Script> s_;
};

}  // namespace glintry::zsa::testing
