// Fuzzes what a ZSA keyboard sends over raw HID: the input is a run of reports (a length byte, then
// up to 32 bytes each) read by the board's reader after its protocol version. Whatever they say,
// the board reports key presses on matrix positions, sends only well-formed LED commands and ends
// in order when the stream does.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "zsa/board.h"

using namespace glintry;

namespace {

class Reports : public zsa::Stream {
 public:
  explicit Reports(std::vector<std::vector<uint8_t>> in) : in_(std::move(in)) {}

  Result<size_t> Read(std::span<uint8_t> into, std::chrono::milliseconds) override {
    std::lock_guard lock(mu_);
    if (closed_ || next_ == in_.size()) return Fail(zsa::ErrClosed());
    const auto& r = in_[next_++];
    size_t n = std::min(r.size(), into.size());
    std::copy_n(r.begin(), n, into.begin());
    return n;
  }
  Result<size_t> Write(std::span<const uint8_t> report) override {
    // Every report is whole: report id 0, a command, its parameters.
    if (report.size() != zsa::kReport || report[0] != 0) std::abort();
    if (report[1] == zsa::kCmdSetRGBLEDs && (report[2] == 0 || report[2] > zsa::kBatch)) std::abort();
    return report.size();
  }
  Status Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    return {};
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<uint8_t>> in_;
  size_t next_ = 0;
  bool closed_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A version comes first (0 would read as none yet), so the board starts without waiting for its
  // probe to time out.
  std::vector<std::vector<uint8_t>> reports{{zsa::kEvtProtocolVersion, std::max<uint8_t>(data[0], 1)}};
  for (size_t at = 1; at < size;) {
    size_t n = std::min<size_t>(data[at] % (zsa::kPacket + 1), size - at - 1);
    reports.emplace_back(data + at + 1, data + at + 1 + n);
    at += 1 + n;
  }
  auto board = zsa::New(std::make_unique<Reports>(std::move(reports)), "Voyager");
  if (!board) std::abort();
  // A loss before the callback is set is reported on a thread of its own that may outlive this
  // call: the callback owns what it touches.
  auto lost = std::make_shared<std::atomic<bool>>(false);
  (*board)->OnKey([](int row, int column, bool) {
    if (row < 0 || row > 255 || column < 0 || column > 255) std::abort();
    for (std::string_view model : {"moonlander", "voyager"}) {
      if (auto led = zsa::LED(model, row, column); led && (*led < 0 || *led >= zsa::kLEDLimit)) std::abort();
    }
  });
  (*board)->OnLost([lost](const Error&) { *lost = true; });
  for (int64_t led : {-1, 0, 7, 255, 256}) (void)(*board)->Set(led, rgb::Colour{1, 2, 3});
  (void)(*board)->Flush();
  (void)(*board)->Release();
  if ((*board)->Set(0, rgb::Colour{1, 2, 3}) && !(*board)->Batches())
    std::abort();  // released: no more writes
  (void)(*board)->Close();
  return 0;
}
