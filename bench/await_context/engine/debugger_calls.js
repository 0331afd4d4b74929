// js102 bench/await_context/engine/debugger_calls.js none|enter N
// Plain calls in a debuggee global, with and without onEnterFrame.
const mode = scriptArgs[0];
const g = newGlobal({ newCompartment: true });
if (mode !== 'none') {
  const dbg = new Debugger(g);
  dbg.onEnterFrame = (frame) => undefined;
}
const t0 = dateNow();
g.eval(`function f(i) { return i + 1; } var s = 0; for (let i = 0; i < ${scriptArgs[1]}; i++) s = f(s);`);
print(mode, 'ms', (dateNow() - t0).toFixed(1), g.s);
