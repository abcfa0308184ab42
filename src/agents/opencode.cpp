// The OpenCode plug-in: a small module that the application writes whole and deletes on removal.
#include "agents/editors.h"

namespace glintry::agents {

std::string opencodePlugin(const Command& command) {
  // The placeholder is the command line's last word; it is replaced there only, so that a program
  // path that happens to hold the same letters keeps them.
  return "// glintry Pro: lights the keyboard when OpenCode needs you or finishes.\n"
         "function run(state) {\n"
         "  Bun.spawn([\"sh\", \"-c\", " +
         quoted(command("STATE")) +
         ".replace(/STATE$/, state)]);\n"
         "}\n"
         "\n"
         "export const Glintry = async () => ({\n"
         "  event: async ({ event }) => {\n"
         "    if (event.type === \"permission.asked\") run(\"waiting\");\n"
         "    if (event.type === \"session.idle\") run(\"done\");\n"
         "  },\n"
         "});\n";
}

bool opencodeHas(std::string_view content) { return content.find(kMarker) != std::string_view::npos; }

}  // namespace glintry::agents
