// Key presses reported by the keyboard: a ZSA board's switch-matrix positions become lit keys of
// the typing picture.
#include "engine/compose.h"
#include "engine/engine.h"
#include "zsa/board.h"

namespace glintry::engine {

void Engine::watchKeys(const std::shared_ptr<Keyboard>& kb) {
  auto* reporter = dynamic_cast<KeyReporter*>(kb.get());
  if (reporter == nullptr) return;
  reporter->OnKey([this](int row, int col, bool down) { keyPressed(row, col, down); });
}

void Engine::keyPressed(int row, int col, bool down) {
  if (!down) return;
  std::lock_guard lock(mu_);
  if (plays_ != Mode::Typing) return;
  // The table knows the moonlander and the voyager; a map of the user's own is named after the
  // keyboard and gets nothing.
  const auto led = zsa::LED(m_.Name, row, col);
  if (!led) return;
  layers_->typing.Press(*led, clock_.Now());
}

}  // namespace glintry::engine
