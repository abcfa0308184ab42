// The engine's keyboards made of the device links, and the audio source of the capture package:
// thin adapters that pass each call on and offer the abilities their device has.
#include "capture/source.h"
#include "engine/connect.h"

namespace glintry::engine::detail {

namespace {

// A ZSA board: per-LED colours with batching, key presses, loss, and a hand-back for good.
class ZSA final : public Keyboard,
                  public rgb::Flusher,
                  public KeyReporter,
                  public LossReporter,
                  public Releaser {
 public:
  explicit ZSA(std::unique_ptr<zsa::Board> b) : b_(std::move(b)) {}

  Status Set(int64_t led, rgb::Colour c) override { return b_->Set(led, c); }
  Status Flush() override { return b_->Flush(); }
  Status RestoreAll() override { return b_->RestoreAll(); }
  Status Close() override { return b_->Close(); }
  Status Release() override { return b_->Release(); }
  void OnKey(std::function<void(int row, int col, bool down)> fn) override { b_->OnKey(std::move(fn)); }
  void OnLost(std::function<void(Error)> fn) override {
    b_->OnLost([fn = std::move(fn)](const Error& err) { fn(err); });
  }

 private:
  std::unique_ptr<zsa::Board> b_;
};

// An OpenRGB keyboard: whole frames per Flush, sent without waiting when the connection is free,
// every LED at once, loss of the connection.
class OpenRGB final : public Keyboard,
                      public rgb::Flusher,
                      public QuickFlusher,
                      public LossReporter,
                      public AllSetter {
 public:
  explicit OpenRGB(std::shared_ptr<openrgb::Device> d) : d_(std::move(d)) {}

  Status Set(int64_t led, rgb::Colour c) override { return d_->Set(led, c); }
  Status Flush() override { return d_->Flush(); }
  bool Quick() override { return d_->Quick(); }
  Result<bool> TryFlush() override { return d_->TryFlush(); }
  Status RestoreAll() override { return d_->RestoreAll(); }
  Status Close() override { return d_->Close(); }
  Status SetAll(rgb::Colour c) override { return d_->SetAll(c); }
  void OnLost(std::function<void(Error)> fn) override {
    d_->OnLost([fn = std::move(fn)](const Error& err) { fn(err); });
  }

 private:
  std::shared_ptr<openrgb::Device> d_;
};

// A running capture of the capture package.
class Capture final : public AudioSource {
 public:
  explicit Capture(std::unique_ptr<capture::Source> s) : s_(std::move(s)) {}
  void Close() override { s_->Close(); }
  int Rate() const override { return s_->Rate(); }
  void Drain() override { s_->Drain(); }

 private:
  std::unique_ptr<capture::Source> s_;
};

}  // namespace

std::shared_ptr<Keyboard> ZSAKeyboard(std::unique_ptr<zsa::Board> b) {
  return std::make_shared<ZSA>(std::move(b));
}

std::shared_ptr<Keyboard> OpenRGBKeyboard(std::shared_ptr<openrgb::Device> d) {
  return std::make_shared<OpenRGB>(std::move(d));
}

Result<std::shared_ptr<AudioSource>> DefaultCapture(const std::string& device, SampleFn fn) {
  auto src = TRY(capture::Start(device, std::move(fn)));
  return std::make_shared<Capture>(std::move(src));
}

}  // namespace glintry::engine::detail
