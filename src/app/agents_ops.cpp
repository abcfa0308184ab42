// The service's operations for the coding-agent hooks and the command-line program's link.
#include "app/app.h"

namespace glintry::app {

// Each operation here looks up the home folder and the program's path afresh, then hands both to
// the agents or install functions. Changes to an agent answer with a new listing of all tools,
// made only once the change has succeeded.
Result<agents::Env> App::agentEnv() {
  std::string home = TRY(agents::HomeDir());
  return agents::Env{.Home = std::move(home), .CLI = agents::CLIPath()};
}

Result<std::vector<agents::Status>> App::Agents() {
  const agents::Env env = TRY(agentEnv());
  return agents::List(env);
}

Result<std::vector<agents::Status>> App::SetUpAgent(const std::string& id) {
  const agents::Env env = TRY(agentEnv());
  TRY_VOID(agents::SetUp(env, id));
  return agents::List(env);
}

Result<std::vector<agents::Status>> App::RemoveAgent(const std::string& id) {
  const agents::Env env = TRY(agentEnv());
  TRY_VOID(agents::Remove(env, id));
  return agents::List(env);
}

install::Status App::CLIStatus() {
  auto env = agentEnv();
  // The return type carries no error, so a failed home lookup travels as the status's Problem
  // text.
  if (!env) return {.Problem = env.error().Message()};
  return install::Check(env->Home, env->CLI, opts_.cliFolders);
}

Result<install::Status> App::InstallCLI() {
  const agents::Env env = TRY(agentEnv());
  return install::Install(env.Home, env.CLI, opts_.cliFolders);
}

Result<install::Status> App::RemoveCLI() {
  const agents::Env env = TRY(agentEnv());
  // Removal yields no status of its own, so the link is checked again afterwards.
  TRY_VOID(install::Remove(env.Home, env.CLI, opts_.cliFolders));
  return install::Check(env.Home, env.CLI, opts_.cliFolders);
}

}  // namespace glintry::app
