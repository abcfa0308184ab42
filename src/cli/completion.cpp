// Shell completion scripts for bash, zsh, fish and PowerShell, made from the program's own tables.
// Rule names are asked of the app at Tab time and only ever handled as data: read line by line,
// added as literal candidates and quoted when they go into the command line.
#include "ambient/catalogue.h"
#include "base/format.h"
#include "cli/commands.h"
#include "keysel/keysel.h"
#include "market/item.h"
#include "settings/settings.h"

namespace glintry::cli {
namespace {

using WordTable = std::map<std::string, std::vector<std::string>, std::less<>>;

// Serves two entries of the word table: every colour stands alone under "colours" and again after
// the key names under "light".
std::vector<std::string> colourNames() {
  std::vector<std::string> names;
  for (const auto& [name, hex] : keysel::Colours()) names.push_back(name);  // the map is sorted
  return names;
}

// Builds an owned string from each element, so the word table doesn't depend on how the source
// list stores its texts.
template <class List>
std::vector<std::string> strings(const List& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

}  // namespace

// The table is built once, on the first call, and every later call gets a reference to the same
// map, which stays valid until the program ends. Most entries are fixed words; those that follow a
// catalogue (scenes, key names, palettes, market items) are added after the literal part, so a new
// catalogue entry shows up in completion without a change here.
const std::map<std::string, std::vector<std::string>, std::less<>>& CompletionWords() {
  static const WordTable words = [] {
    WordTable w{
        {"focus", {"start", "stop", "status"}},
        {"bars", {"music", "cpu"}},
        {"typing", {"on", "off", "stats"}},
        {"clock", {"rows", "ring", "spelled", "binary", "off"}},
        {"timer", {"5m", "10m", "25m", "stop"}},
        {"test", {"stop"}},
        {"clear", {"lights"}},
        {"agents", {"list", "setup", "remove", "claude", "codex", "gemini", "cursor", "opencode", "aider"}},
        {"completion", {"zsh", "bash", "fish", "powershell"}},
        {"effects", strings(settings::Effects)},
        {"rules", {"list", "add", "remove", "on", "off", "try", "export", "import"}},
        {"settings", {"get", "set", "export", "import"}},
        {"webhook", {"url", "test", "secret"}},
        {"connect", {"github", "forgejo", "webhook"}},
        {"disconnect", {"github", "forgejo", "webhook"}},
        {"reset", {"equaliser", "system", "focus", "typing", "appearance", "all"}},
        {"map", {"forget", "gen"}},
        {"debug", {"on", "off", "stacks"}},
        {"watch", {"-only", "-format"}},
        {"colours", colourNames()},
    };
    // The command's own words come first and the scene IDs after them; the scripts receive the
    // list in this order.
    std::vector<std::string> ambient{"on", "off", "list"};
    for (const auto& scene : ambient::All()) ambient.push_back(scene.ID);
    w["ambient"] = ambient;
    std::vector<std::string> light;
    for (std::string_view name : keysel::Names) {
      // Names holding a capital N, R or C are not offered. The test is case-sensitive, so a text
      // such as esc passes.
      if (name.find_first_of("NRC") == std::string_view::npos) light.emplace_back(name);
    }
    for (const auto& c : colourNames()) light.push_back(c);
    w["light"] = light;
    std::vector<std::string> themes;
    for (const auto& p : settings::Palettes()) themes.push_back(p.ID);
    w["theme"] = themes;
    std::vector<std::string> market{"search", "show", "install", "remove", "list"};
    for (const auto& item : market::Defaults()) market.push_back(item.ID);
    w["market"] = market;
    return w;
  }();
  return words;
}

namespace {

// The names are joined with single blanks and the scripts split them at blanks again, so a command
// name must not contain one.
std::string commandList() {
  std::vector<std::string> names;
  for (const auto& c : Commands()) names.emplace_back(c.name);
  return Join(names, " ");
}

// One filled line per command that has words, in command-table order.
std::string caseLines(std::string_view format) {
  // The format needs exactly two %s, the command's name first and its words second. With the bash
  // format, bars becomes: bars) words="music cpu" ;; and a line end. Names and words go in
  // unescaped, so the table's words must hold no blanks or quotes. Table keys that are no command,
  // such as one kept only for a flag, are not printed because the loop walks the commands.
  std::string out;
  for (const auto& c : Commands()) {
    auto found = CompletionWords().find(c.name);
    // Commands without an entry, such as status, get no line.
    if (found == CompletionWords().end()) continue;
    out += Sprintf(format, c.name, Join(found->second, " "));
  }
  return out;
}

// Fills every occurrence of the three placeholders; a script that lacks one is simply left alone
// there. The lines go in last, so their text is not searched for the other two placeholders.
std::string fill(std::string_view script, std::string_view lines) {
  std::string out(script);
  auto replace = [&](std::string_view key, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contained its own placeholder
    // could not make this loop forever.
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size())) {
      out.replace(at, key.size(), value);
    }
  };
  replace("@COMMANDS@", commandList());
  replace("@EFFECTS@", Join(CompletionWords().at("effects"), " "));
  replace("@LINES@", std::string(lines));
  return out;
}

// COMP_CWORD counts from 0 with the program itself at 0, so the command is word 1 and rule names
// begin at word 3, after rules and its action. The -effect test comes before the per-command
// words, or light would offer its keys and colours there. The lines placeholder shares a line with
// esac because each filled line already ends in a newline.
constexpr std::string_view kBash =
    R"SH(# bash completion for glintry-pro: eval "$(glintry-pro completion bash)"
_glintry_pro() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="${COMP_WORDS[COMP_CWORD-1]}" cmd="${COMP_WORDS[1]}"
  local words="" w line quoted
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    words="@COMMANDS@"
  elif [ "$prev" = "-effect" ]; then
    words="@EFFECTS@"
  elif [ "$cmd" = "clear" ] || { [ "$cmd" = "rules" ] && [ "$COMP_CWORD" -ge 3 ]; }; then
    [[ "lights" == "$cur"* ]] && COMPREPLY+=("lights")
    # Names are data: read a line at a time and quoted for the command line, never evaluated.
    while IFS= read -r line; do
      if [[ -n "$line" && "$line" == "$cur"* ]]; then
        printf -v quoted '%q' "$line"
        COMPREPLY+=("$quoted")
      fi
    done < <(glintry-pro rules names 2>/dev/null)
    return 0
  else
    case "$cmd" in
@LINES@    esac
  fi
  local -a list
  read -r -a list <<< "$words"
  for w in "${list[@]}"; do
    [[ "$w" == "$cur"* ]] && COMPREPLY+=("$w")
  done
  return 0
}
complete -F _glintry_pro glintry-pro
)SH";

// CURRENT counts from 1, so the positions are one higher than in the bash script: 2 for the
// command and 4 for a rule name. When the names command prints nothing, the split leaves one empty
// element, which the :# pattern removes before compadd sees it.
constexpr std::string_view kZsh = R"SH(#compdef glintry-pro
# zsh completion for glintry-pro: glintry-pro completion zsh > "${fpath[1]}/_glintry-pro"
_glintry_pro() {
  local -a list names
  local cmd="${words[2]}"
  if (( CURRENT == 2 )); then
    list=(@COMMANDS@)
  elif [[ "${words[CURRENT-1]}" == "-effect" ]]; then
    list=(@EFFECTS@)
  elif [[ "$cmd" == "clear" ]] || [[ "$cmd" == "rules" && CURRENT -ge 4 ]]; then
    # Names are data: one a line, added as literal candidates.
    names=("${(@f)$(glintry-pro rules names 2>/dev/null)}")
    compadd -- lights "${(@)names:#}"
    return
  else
    case "$cmd" in
@LINES@    esac
  fi
  compadd -- "${list[@]}"
}
compdef _glintry_pro glintry-pro
)SH";

// The first line turns file names off where no other line applies (after status, play...), as
// bash and zsh offer nothing there.
constexpr std::string_view kFish =
    R"SH(# fish completion for glintry-pro: glintry-pro completion fish | source
complete -c glintry-pro -f
complete -c glintry-pro -f -n '__fish_use_subcommand' -a '@COMMANDS@'
@LINES@complete -c glintry-pro -f -n '__fish_seen_subcommand_from clear on off try remove' -a '(glintry-pro rules names 2>/dev/null)'
)SH";

// The filled lines are entries of a hash table from command to words. A word being typed counts as
// an element, so two elements with a non-empty word still mean the command's name is unfinished.
// Names with characters outside the plain set are put in single quotes with inner ones doubled:
// don't becomes 'don''t'. The list still shows the unquoted name.
constexpr std::string_view kPowerShell =
    R"SH(# PowerShell completion for glintry-pro: glintry-pro completion powershell | Out-String | Invoke-Expression
$glintryProWords = @{
@LINES@}
$glintryProCommands = '@COMMANDS@' -split ' '
Register-ArgumentCompleter -Native -CommandName 'glintry-pro' -ScriptBlock {
  param($wordToComplete, $commandAst, $cursorPosition)
  $elements = $commandAst.CommandElements
  if ($elements.Count -le 1 -or ($elements.Count -le 2 -and $wordToComplete -ne '')) {
    $candidates = $glintryProCommands
  } else {
    $command = $elements[1].ToString()
    $candidates = $glintryProWords[$command]
    if ($command -eq 'clear' -or ($command -eq 'rules' -and $elements.Count -ge 3)) {
      # Names are data: kept as text and quoted when they go into the command line.
      $candidates = @('lights') + @(& glintry-pro rules names 2>$null)
    }
  }
  $candidates | Where-Object { $_ -and $_.StartsWith($wordToComplete) } | ForEach-Object {
    $text = $_
    if ($text -notmatch '^[A-Za-z0-9._#-]+$') { $text = "'" + ($text -replace "'", "''") + "'" }
    [System.Management.Automation.CompletionResult]::new($text, $_, 'ParameterValue', $_)
  }
}
)SH";

// Only the script goes to standard output, so it can be evaluated or saved directly. A word that
// is none of the four shells shows the usage and fails with ErrHelp.
Status cmdCompletion(Console& c, const std::vector<std::string>& args) {
  auto set = TRY(Flags(c, "completion", args));
  const std::string shell = set->Arg(0);
  if (shell == "bash") {
    // Each format must fit the place of the lines in its script: bash assigns one string that is
    // split later, while zsh assigns an array directly.
    c.out << fill(kBash, caseLines("      %s) words=\"%s\" ;;\n"));
  } else if (shell == "zsh") {
    c.out << fill(kZsh, caseLines("      %s) list=(%s) ;;\n"));
  } else if (shell == "fish") {
    // Here each line is a complete statement of its own, as the fish script has no case block
    // around them.
    c.out << fill(kFish,
                  caseLines("complete -c glintry-pro -f -n '__fish_seen_subcommand_from %s' -a '%s'\n"));
  } else if (shell == "powershell") {
    c.out << fill(kPowerShell, caseLines("  '%s' = '%s' -split ' '\n"));
  } else {
    set->ShowUsage();
    return Fail(ErrHelp);
  }
  return {};
}

}  // namespace

// constinit makes the compiler refuse an initialiser that would have to run at start-up, so the
// entry is ready before any dynamic initialisation in other files.
constinit const Command kCompletionCommand{"completion", "zsh | bash | fish | powershell",
                                           "print a shell completion script", cmdCompletion};

}  // namespace glintry::cli
