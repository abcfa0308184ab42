// The line editors: Codex CLI's top-level notify line in config.toml and Aider's two notification
// lines in .aider.conf.yml. Every line that is not the application's own is kept byte for byte.
#include <re2/re2.h>

#include "agents/editors.h"
#include "base/unicode.h"

namespace glintry::agents {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
constexpr std::string_view kOwnEnd = "  # glintry";
constexpr std::string_view kYoursEnd = "  # yours, until glintry is removed";

const RE2& codexNotify() {
  static const RE2 re(R"(^\s*notify\s*=)");
  return re;
}
const RE2& aiderOn() {
  static const RE2 re(R"(^notifications\s*:)");
  return re;
}
const RE2& aiderCommand() {
  static const RE2 re(R"(^notifications-command\s*:)");
  return re;
}

bool matches(const RE2& re, std::string_view line) { return RE2::PartialMatch(line, re); }
bool holdsMarker(std::string_view line) { return line.find(kMarker) != std::string_view::npos; }

// A file may begin with a byte-order mark. It stays at the start of the file and is not part of
// the first line, so that the first line is recognised and nothing is put before the mark.
struct Marked {
  std::string_view bom;
  std::vector<std::string> lines;
};

Marked split(std::string_view content) {
  Marked out;
  if (content.starts_with(kBOM)) {
    out.bom = kBOM;
    content.remove_prefix(kBOM.size());
  }
  out.lines = lines(content);
  return out;
}

std::string join(std::string_view bom, const std::vector<std::string>& lines) {
  std::string out(bom);
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// A line without the carriage return that ends it in a file with Windows line ends, so that such a
// line is recognised as well; the return itself is kept where the line is kept.
std::string_view body(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}
std::string_view lineEnd(std::string_view line) { return line.ends_with('\r') ? "\r" : ""; }

}  // namespace

std::string quoted(std::string_view command) { return json::Quote(command); }

std::vector<std::string> lines(std::string_view content) {
  std::vector<std::string> out;
  if (content.empty()) return out;
  if (content.ends_with('\n')) content.remove_suffix(1);
  for (;;) {
    size_t nl = content.find('\n');
    out.emplace_back(content.substr(0, nl));
    if (nl == std::string_view::npos) break;
    content.remove_prefix(nl + 1);
  }
  return out;
}

std::string codexLine(const Command& command) {
  return "notify = [\"sh\", \"-c\", " + quoted(command("done")) + "]";
}

size_t codexTop(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (text::TrimSpace(lines[i]).starts_with('[')) return i;
  }
  return lines.size();
}

Result<std::string> codexSet(std::string_view content, const Command& command) {
  Marked file = split(content);
  size_t top = codexTop(file.lines);
  for (size_t i = 0; i < top; ++i) {
    if (!matches(codexNotify(), file.lines[i])) continue;
    if (!holdsMarker(file.lines[i])) {
      return Fail(manualError(
          "Codex already runs a notify command; it takes only one, so add glintry's to it by hand."));
    }
    file.lines[i] = codexLine(command);
    return join(file.bom, file.lines);
  }
  file.lines.insert(file.lines.begin(), codexLine(command));
  return join(file.bom, file.lines);
}

std::optional<std::string> codexUnset(std::string_view content) {
  Marked file = split(content);
  size_t top = codexTop(file.lines);
  std::vector<std::string> kept;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    if (i < top && matches(codexNotify(), file.lines[i]) && holdsMarker(file.lines[i])) continue;
    kept.push_back(std::move(file.lines[i]));
  }
  if (kept.empty()) return std::nullopt;
  return join(file.bom, kept);
}

bool codexHas(std::string_view content) {
  Marked file = split(content);
  size_t top = codexTop(file.lines);
  for (size_t i = 0; i < top; ++i) {
    if (matches(codexNotify(), file.lines[i]) && holdsMarker(file.lines[i])) return true;
  }
  return false;
}

std::vector<std::string> aiderLines(const Command& command) {
  return {"notifications: true" + std::string(kOwnEnd), "notifications-command: " + quoted(command("done"))};
}

Result<std::string> aiderSet(std::string_view content, const Command& command) {
  Marked file = split(content);
  std::vector<std::string> out;
  for (std::string& line : file.lines) {
    if (matches(aiderCommand(), line) && !holdsMarker(line)) {
      return Fail(manualError(
          "Aider already runs a notifications command; it takes only one, so add glintry's to it by hand."));
    }
    if (matches(aiderOn(), line) && !body(line).ends_with(kOwnEnd)) {
      // The user's own setting, kept commented out until the hook is removed.
      out.push_back("# " + std::string(body(line)) + std::string(kYoursEnd) + std::string(lineEnd(line)));
      continue;
    }
    if (matches(aiderCommand(), line) || matches(aiderOn(), line)) continue;  // an earlier one of ours
    out.push_back(std::move(line));
  }
  for (std::string& line : aiderLines(command)) out.push_back(std::move(line));
  return join(file.bom, out);
}

std::string aiderUnset(std::string_view content) {
  Marked file = split(content);
  std::vector<std::string> out;
  for (std::string& line : file.lines) {
    if (matches(aiderCommand(), line) && holdsMarker(line)) continue;
    if (matches(aiderOn(), line) && body(line).ends_with(kOwnEnd)) continue;
    if (std::string_view b = body(line); b.ends_with(kYoursEnd)) {
      b.remove_suffix(kYoursEnd.size());
      if (b.starts_with("# ")) b.remove_prefix(2);
      out.push_back(std::string(b) + std::string(lineEnd(line)));
      continue;
    }
    out.push_back(std::move(line));
  }
  if (out.empty()) return std::string();
  return join(file.bom, out);
}

bool aiderHas(std::string_view content) {
  for (const std::string& line : split(content).lines) {
    if (matches(aiderCommand(), line) && holdsMarker(line)) return true;
  }
  return false;
}

}  // namespace glintry::agents
