# PowerShell completion for glintry-pro: glintry-pro completion powershell | Out-String | Invoke-Expression
$glintryProWords = @{
  'test' = 'stop' -split ' '
  'focus' = 'start stop status' -split ' '
  'bars' = 'music cpu' -split ' '
  'typing' = 'on off stats' -split ' '
  'light' = 'all top-row home-row bottom-row thumbs left right top-left esc top-right amber blue cyan green off orange pink purple red white' -split ' '
  'clear' = 'lights' -split ' '
  'agents' = 'list setup remove claude codex gemini cursor opencode aider' -split ' '
  'completion' = 'zsh bash fish powershell' -split ' '
  'rules' = 'list add remove on off try export import' -split ' '
  'settings' = 'get set export import' -split ' '
  'theme' = 'green meter ice sunset synthwave ember' -split ' '
  'watch' = '-only -format' -split ' '
  'webhook' = 'url test secret' -split ' '
  'map' = 'forget gen' -split ' '
  'market' = 'search show install remove list aurora campfire classic-meter deep-ocean desert-dusk first-light forest-floor glacier hearth lava-lamp midnight mint-chip monochrome neon-nights rainbow retro-terminal royal-velvet sakura toxic vaporwave agent-needs-you build-lights codeberg coding-agents deploys doorbell github-ci github-reviews system-watch arcade-snake binary-watch bonfire calm-breath daybreak desk-clock falling-blocks first-snow gentle-rain hyperspace magma mainframe maple-season night-clock northern-lights summer-night table-tennis tide-pool zen-garden glintry-tollam' -split ' '
  'connect' = 'github forgejo webhook' -split ' '
  'disconnect' = 'github forgejo webhook' -split ' '
  'reset' = 'equaliser system focus typing appearance all' -split ' '
  'colours' = 'amber blue cyan green off orange pink purple red white' -split ' '
  'debug' = 'on off stacks' -split ' '
  'ambient' = 'on off list rain zen autumn aurora ocean fireflies snow embers breathing lava starfield code sunrise snake pong blocks rows-clock ring-clock spelled-clock binary-clock' -split ' '
  'clock' = 'rows ring spelled binary off' -split ' '
  'timer' = '5m 10m 25m stop' -split ' '
}
$glintryProCommands = 'alert run status on off toggle test focus play bars typing light clear agents diagnostics completion rules settings theme watch services webhook devices map market mcp connect disconnect events system reset colours retry debug open quit ambient clock timer' -split ' '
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
