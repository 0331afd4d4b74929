// The Console and Schema domains.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeConsoleDomain(shared) {
const {command, commands, kDomains} = shared;

// --- Console and Schema ------------------------------------------------------

command('Console.enable', {}, (session) => { session.consoleEnabled = true; return {}; });
command('Console.disable', {}, (session) => { session.consoleEnabled = false; return {}; });
command('Console.clearMessages', {}, () => ({}));

command('Schema.getDomains', {}, () => {
  const served = new Set();
  for (const method of commands.keys()) served.add(method.slice(0, method.indexOf('.')));
  return {domains: kDomains.filter((name) => served.has(name)).map((name) => ({name, version: '1.3'}))};
});

return {};
}
