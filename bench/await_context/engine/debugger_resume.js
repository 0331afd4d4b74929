// js102 bench/await_context/engine/debugger_resume.js none|enter|pop N
// Await loop in a debuggee global, with no Debugger, with a Debugger that
// has onEnterFrame (called at every resume of an async frame), and with
// onEnterFrame that also sets frame.onPop (called at every suspension).
const mode = scriptArgs[0];
const g = newGlobal({ newCompartment: true });
if (mode !== 'none') {
  const dbg = new Debugger(g);
  let resumes = 0;
  dbg.onEnterFrame = (frame) => {
    resumes++;
    if (mode === 'pop') frame.onPop = () => undefined;
  };
}
g.eval(`var done = 0; (async function () { for (let i = 0; i < ${scriptArgs[1]}; i++) await null; done = 1; })();`);
const t0 = dateNow();
drainJobQueue();
print(mode, 'ms', (dateNow() - t0).toFixed(1), 'done', g.done);
