// openrgb-sim: a loopback OpenRGB SDK server with a simulated keyboard, for tests and for trying
// the lighting without hardware. Prints "listening on 127.0.0.1:PORT" once it accepts.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/format.h"
#include "openrgb/sim/sim.h"

namespace {

using namespace glintry;
using namespace glintry::openrgb;

// Turns the command line into a list of simulated devices, the extra ones first and the keyboard
// last, and serves them until SIGINT or SIGTERM arrives. The helpers above main turn option text
// into names and a key grid, and report bad input by throwing, which main's try block turns into
// an exit status. The stop signals are blocked before the server starts, and the address is
// printed only after the fault and the recorder are set, so a client that waits for that line
// meets the finished setup.
constexpr uint16_t kDefaultPort = 6742;

// A value that starts with @ names a file whose whole text is returned; other values come back as
// they are.
std::string readArg(const std::string& v) {
  if (!v.starts_with("@")) return v;
  std::ifstream in(v.substr(1));
  if (!in) throw CLI::ValidationError("cannot read " + v.substr(1));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty piece;
// callers skip those they don't want. Carriage returns are dropped so that files with CRLF line
// ends work.
std::vector<std::string> splitAny(std::string_view s, std::string_view seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (seps.find(c) != std::string_view::npos) {
      out.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// For "  a b " the first kept index is 2 and the last is 4, so three characters, "a b", remain.
// Blank text returns early because npos is no valid start for substr.
std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Rows split by ';' or new lines, cells by blanks or commas; "-" or -1 is a position without a key.
Grid parseMatrix(const std::string& text) {
  Grid g;
  for (const auto& line : splitAny(text, ";\n")) {
    std::vector<int64_t> row;
    for (const auto& cell : splitAny(line, " ,\t")) {
      if (cell.empty()) continue;
      if (cell == "-") {
        row.push_back(-1);
        continue;
      }
      // stoll stops at the first character that isn't part of the number: "12x" leaves `used` at 2
      // against a size of 3 and is refused. Text without a number, or one out of range, throws and
      // leaves 0, which no non-empty cell matches.
      size_t used = 0;
      long long v = 0;
      try {
        v = std::stoll(cell, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != cell.size())
        throw CLI::ValidationError("matrix cell \"" + cell + "\" is not a number or -");
      row.push_back(v < 0 ? -1 : v);
    }
    // Blank lines add no row, so a trailing new line or a doubled ';' doesn't change the grid's
    // height.
    if (!row.empty()) g.push_back(std::move(row));
  }
  return g;
}

std::string hex(const Bytes& b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Loopback OpenRGB SDK server with a simulated keyboard (listens on 127.0.0.1 only)"};
  int port = kDefaultPort;
  std::string protocol = "1";
  std::string name = "glintry Sim Keyboard";
  // -1 marks the option as not given, since 0 is a valid count.
  int leds = -1;
  std::string ledNames, matrix, mode = "static", record, misbehave = "none";
  int after = 0;
  std::vector<std::string> extra;
  app.add_option("--port", port, "port on 127.0.0.1; 0 picks a free one")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535));
  app.add_option("--protocol", protocol, "version answered to the protocol request: 0, 1 or none")
      ->capture_default_str();
  app.add_option("--name", name, "keyboard name")->capture_default_str();
  app.add_option("--leds", leds, "LED count (default: from the names, the matrix, or a 104-key board)")
      ->check(CLI::Range(0, 65535));
  app.add_option("--led-names", ledNames, "LED names separated by commas, or @FILE with one a line");
  app.add_option("--matrix", matrix,
                 "key matrix: rows split by ';' (or lines of @FILE), cells by blanks or commas, - for none");
  app.add_option("--mode", mode, "the keyboard's mode at start")
      ->capture_default_str()
      ->check(CLI::IsMember({"static", "direct", "wave"}));
  app.add_option("--device", extra, "another device TYPE:NAME:LEDS, listed before the keyboard (repeatable)");
  app.add_option("--record", record, "write one line per packet received to FILE (- for standard output)");
  app.add_option("--misbehave", misbehave,
                 "none, stall, stop-reading, close-mid-packet, bad-length, bad-magic or hang-up");
  app.add_option("--misbehave-after", after, "answers given normally before misbehaving")
      ->check(CLI::NonNegativeNumber);
  // On a parse error or --help this macro returns from main itself. The checks below throw after
  // it, so they need their own try block.
  CLI11_PARSE(app, argc, argv);

  std::vector<sim::DeviceSpec> devices;
  sim::DeviceSpec kb;
  try {
    for (const auto& spec : extra) {
      auto parts = splitAny(spec, ":");
      // A name that contains a colon yields more than three parts and is refused.
      if (parts.size() != 3)
        throw CLI::ValidationError("--device wants TYPE:NAME:LEDS, got \"" + spec + "\"");
      devices.push_back(
          sim::Plain(std::stoi(parts[0]), parts[1], static_cast<uint32_t>(std::stoul(parts[2]))));
    }
    if (ledNames.empty() && matrix.empty() && leds < 0) {
      kb = sim::Keyboard104(name);
    } else {
      std::vector<std::string> names;
      if (!ledNames.empty()) {
        std::string text = readArg(ledNames);
        // Lines separate the names in a file, so there a name may contain a comma.
        for (auto& n : splitAny(text, ledNames.starts_with("@") ? "\n" : ",")) {
          n = trim(n);
          if (!n.empty()) names.push_back(n);
        }
      }
      Grid grid = matrix.empty() ? Grid{} : parseMatrix(readArg(matrix));
      // An explicit --leds wins, then the number of names, then the matrix: its highest index 5
      // means 6 LEDs, and a matrix without keys leaves top at -1 and the count at 0.
      size_t count = names.size();
      if (leds >= 0) {
        count = static_cast<size_t>(leds);
      } else if (names.empty()) {
        int64_t top = -1;
        for (const auto& row : grid)
          for (int64_t v : row) top = std::max(top, v);
        count = static_cast<size_t>(top + 1);
      }
      // This cuts surplus names or pads with empty ones: --leds 3 with "Esc,F1" ends up as Esc, F1
      // and "LED 3".
      names.resize(count);
      for (size_t i = 0; i < count; ++i) {
        if (names[i].empty()) names[i] = "LED " + std::to_string(i + 1);
      }
      kb = sim::Keyboard(name, std::move(names), std::move(grid));
    }
  } catch (const CLI::Error& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "openrgb-sim: " << e.what() << "\n";
    return 2;
  }
  kb.activeMode = mode == "direct" ? sim::kModeDirect : mode == "wave" ? sim::kModeWave : sim::kModeStatic;
  devices.push_back(std::move(kb));

  sim::Server::Options opts;
  opts.port = static_cast<uint16_t>(port);
  if (protocol == "none") {
    opts.protocol = std::nullopt;
  } else if (protocol == "0" || protocol == "1") {
    opts.protocol = static_cast<uint32_t>(protocol[0] - '0');
  } else {
    std::cerr << "openrgb-sim: --protocol wants 0, 1 or none\n";
    return 2;
  }
  auto fault = sim::ParseFault(misbehave);
  if (!fault) {
    std::cerr << "openrgb-sim: unknown --misbehave " << misbehave << "\n";
    return 2;
  }

  // Signals are taken by sigwait below; block them before any thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so a stop signal stays pending until
  // sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto server = sim::Server::Start(std::move(devices), opts);
  if (!server) {
    std::cerr << server.error().Message() << "\n";
    return 1;
  }
  (*server)->Misbehave(*fault, after);

  std::unique_ptr<std::ofstream> file;
  std::ostream* out = nullptr;
  if (record == "-") {
    out = &std::cout;
  } else if (!record.empty()) {
    // Append mode keeps the lines of earlier runs.
    file = std::make_unique<std::ofstream>(record, std::ios::app);
    if (!*file) {
      std::cerr << "openrgb-sim: cannot write " << record << "\n";
      return 1;
    }
    out = file.get();
  }
  if (out != nullptr) {
    // The callback shares ownership of the mutex, which keeps each line whole if packets are
    // recorded from several threads.
    auto mu = std::make_shared<std::mutex>();
    (*server)->SetRecorder([out, mu](const sim::Packet& p) {
      std::lock_guard lock(*mu);
      *out << Sprintf("conn=%d dev=%d id=%d len=%d data=%s", p.conn, p.dev, p.id, p.data.size(), hex(p.data))
           << std::endl;
    });
  }

  // Addr is printed rather than the option because --port 0 leaves the choice of port open; endl
  // flushes, so a waiting script sees the line at once.
  std::cout << "listening on " << (*server)->Addr() << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  (*server)->Stop();
  return 0;
}
