// Drives `glintry-pro-cli mcp` with the official MCP client over stdio: initialize, list the
// tools, call each tool, ping and call a tool that doesn't exist. Prints what it got as one JSON
// object for the test that started it.
//   node client.mjs <glintry-pro-cli> [light_keys arguments as JSON]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [program, lightArgs = '{"keys":"esc","colour":"red"}'] = process.argv.slice(2);

const transport = new StdioClientTransport({
  command: program,
  args: ["mcp"],
  // The program finds the app's socket through the runtime folder of this environment.
  env: process.env,
  stderr: "inherit",
});
const client = new Client({ name: "glintry-test", version: "1.0.0" });
await client.connect(transport);

const report = {
  server: client.getServerVersion(),
  capabilities: client.getServerCapabilities(),
  instructions: client.getInstructions(),
  tools: (await client.listTools()).tools,
  calls: {},
};
const calls = [
  ["light_keys", JSON.parse(lightArgs)],
  ["status", undefined],
  ["alert", { name: "agent.waiting" }],
  ["focus", { action: "status" }],
  ["clear_keys", undefined],
];
for (const [name, args] of calls) {
  report.calls[name] = await client.callTool({ name, arguments: args });
}
report.ping = await client.ping();
try {
  await client.callTool({ name: "light", arguments: {} });
  report.unknownTool = "answered";
} catch (e) {
  report.unknownTool = { code: e.code, message: e.message };
}
await client.close();
process.stdout.write(JSON.stringify(report) + "\n");
