// Reading a secret typed or pasted at a terminal without showing it.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace glintry::cli {

// While it lives, a terminal at `fd` doesn't echo what is typed; nothing happens for a pipe or a
// file. The terminal's settings come back when it goes, and also when SIGINT, SIGTERM, SIGHUP or
// SIGQUIT ends the process meanwhile (the signal then does what it did before). One at a time.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  // Whether echo was turned off, so the typed line break wasn't shown either.
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// One line from `fd` without its line break, read a byte at a time so nothing after it is taken;
// none when the input ends or fails before any text. A last line without a break is a line.
std::optional<std::string> ReadLine(int fd);

}  // namespace glintry::cli
