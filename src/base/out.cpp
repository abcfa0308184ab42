// Buffered text output to a file descriptor, or collected in memory.
#include "base/out.h"

#include "base/posix.h"

namespace glintry {
namespace {

// As much as the buffer holds before it is written out; a longer piece is written as it stands.
constexpr size_t kBufferSize = 8192;

}  // namespace

Out::Out(int fd, std::string name, Buffering buffering)
    : fd_(fd), name_(std::move(name)), buffering_(buffering) {}

Out::~Out() { (void)Flush(); }

void Out::Tie(Out* first) {
  std::lock_guard lock(mu_);
  tie_ = first;
}

Out& Out::operator<<(std::string_view text) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) {
    text_.append(text);
    return *this;
  }
  if (failed_) return *this;
  if (tie_ != nullptr) (void)tie_->Flush();
  if (buffering_ == Buffering::kNone) {
    writeLocked(text);
    return *this;
  }
  if (text_.size() + text.size() > kBufferSize) {
    flushLocked();
    if (text.size() >= kBufferSize) {
      writeLocked(text);
      return *this;
    }
  }
  text_.append(text);
  if (buffering_ == Buffering::kLine && text.find('\n') != std::string_view::npos) flushLocked();
  return *this;
}

Status Out::Flush() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return {};
  flushLocked();
  if (failed_) return Fail(*failed_);
  return {};
}

Out::operator bool() const {
  std::lock_guard lock(mu_);
  return !failed_;
}

void Out::Clear() {
  std::lock_guard lock(mu_);
  text_.clear();
}

void Out::flushLocked() {
  if (text_.empty()) return;
  writeLocked(text_);
  text_.clear();
}

void Out::writeLocked(std::string_view text) {
  if (failed_) return;
  if (auto st = posix::WriteAll(fd_, text, name_); !st) failed_ = st.error();
}

Out& Flush(Out& out) {
  (void)out.Flush();
  return out;
}

Out& Endl(Out& out) { return Flush(out << '\n'); }

}  // namespace glintry
