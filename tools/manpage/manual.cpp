// The manual page of glintry-pro: its forms and commands as the command-line program's tables hold
// them, so the page and --help cannot tell different stories.
#include "manual.h"

#include "base/format.h"
#include "cli/frame.h"

namespace glintry::manpage {

std::string Escape(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // A line that begins with a dot or an apostrophe would be read as a request.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string Manual(std::string_view version, std::string_view date) {
  std::string out;
  out += Sprintf(".TH GLINTRY\\-PRO 1 \"%s\" \"glintry Pro%s%s\" \"User Commands\"\n", date,
                 version.empty() ? "" : " ", Escape(version));
  out += ".SH NAME\nglintry\\-pro \\- light a keyboard's keys with glintry Pro, and drive it\n";
  out += ".SH SYNOPSIS\n";
  bool first = true;
  for (const cli::Form& f : cli::kForms) {
    if (!first) out += ".br\n";
    first = false;
    out += Sprintf("\\fBglintry\\-pro\\fR %s\n", Escape(f.args));
  }
  out +=
      ".SH DESCRIPTION\n"
      "glintry Pro lights the per-key RGB LEDs of a keyboard behind an OpenRGB SDK server or of a ZSA\n"
      "board: the sound the computer plays as equaliser bars, CPU load, scenes, clocks and alerts.\n"
      ".PP\n"
      "\\fBglintry\\-pro\\fR drives the running application from the command line.\n";
  for (const cli::Form& f : cli::kForms) {
    out += Sprintf(".TP\n\\fBglintry\\-pro\\fR %s\n%s.\n", Escape(f.args), Escape(f.what));
  }
  out += ".SH COMMANDS\n";
  for (const cli::Command& c : cli::Commands()) {
    out += Sprintf(".TP\n\\fB%s\\fR %s\n%s\n", Escape(c.name), Escape(c.args), Escape(c.help));
  }
  out += ".PP\n\\fBglintry\\-pro\\fR \\fIcommand\\fR \\-h shows a command's arguments and flags.\n";
  out +=
      ".SH EXIT STATUS\n"
      "0 when the command succeeded, 3 when glintry Pro isn't running, another status otherwise.\n";
  out +=
      ".SH FILES\n"
      ".TP\n\\fI$XDG_CONFIG_HOME/glintry\\-pro/settings.json\\fR\nThe settings.\n"
      ".TP\n\\fI$XDG_CACHE_HOME/glintry\\-pro/glintry\\-pro.log\\fR\nThe application's log.\n";
  return out;
}

}  // namespace glintry::manpage
