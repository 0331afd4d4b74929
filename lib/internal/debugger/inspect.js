'use strict';

// The command-line debugger client: starts the program under the debugger
// (or finds one already listening), connects and hands the terminal to the
// shell. It keeps the program's lifecycle: run, restart, kill, quit.

const {
  Promise,
} = primordials;

const path = require('path');
const { setTimeout } = require('timers');
const { Client } = require('internal/debugger/inspect_client');
const {
  exitStatus,
  kDefaultHost,
  kDefaultPort,
  launchTarget,
  listeningPorts,
  parseArguments,
  usageError,
} = require('internal/debugger/inspect_helpers');
const { Shell } = require('internal/debugger/inspect_repl');

// A server started by SIGUSR1 needs a moment; one named by HOST:PORT
// should be listening already, so it gets fewer tries.
const kConnectAttempts = { pid: 50, remote: 5 };
const kConnectDelay = 100;

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

class Inspector {
  constructor(target, stdin, stdout) {
    this.target = target;
    this.stdin = stdin;
    this.stdout = stdout;
    this.client = new Client();
    this.child = null;
    this.killing = false;
    // How the last run of the started program ended by itself (its exit
    // code, or 128 plus the signal's number); null while none has.
    this.programStatus = null;
    this.shell = new Shell({ client: this.client, controller: this, input: stdin, output: stdout });
    this.client.on('Runtime.executionContextDestroyed', () => this.onProgramFinished());
    this.client.on('close', () => this.onConnectionClosed());
  }

  get canControl() { return this.target.kind === 'script'; }

  async start() {
    if (this.target.kind === 'script') {
      await this.launch();
    } else {
      if (this.target.kind === 'pid') {
        try {
          process._debugProcess(this.target.pid);
        } catch (err) {
          throw usageError(err.code === 'ESRCH' ? `No process with id ${this.target.pid}` :
            `Cannot signal process ${this.target.pid}: ${err.message}`);
        }
      }
      if (this.target.kind === 'pid') await this.connectToProcess();
      else await this.connect(this.target.host, this.target.port);
      this.shell.print(`Connected to ${this.target.host}:${this.target.port}`);
      await this.shell.attached('');
    }
  }

  async launch() {
    const { child, host, port } = await launchTarget(this.target, (text) => this.shell.print(text));
    this.child = child;
    this.programStatus = null;
    child.on('exit', (code, signal) => this.onExit(child, code, signal));
    try {
      await this.connect(host, port);
    } catch (err) {
      child.kill('SIGKILL');
      throw err;
    }
    await this.shell.attached(path.resolve(this.target.script));
  }

  async connect(host, port) {
    for (let attempt = 1; ; attempt++) {
      try {
        await this.client.connect(port, host);
        return;
      } catch (err) {
        if (this.target.kind === 'script' || !err.refused || attempt >= kConnectAttempts[this.target.kind])
          throw err;
        await delay(kConnectDelay);
      }
    }
  }

  // The server a signalled process starts listens on its --inspect-port:
  // the one given with --port, else whichever of its listening ports
  // answers as a debugger (the default port first).
  async connectToProcess() {
    let lastError;
    for (let attempt = 1; attempt <= kConnectAttempts.pid; attempt++) {
      let candidates;
      if (this.target.port !== 0) {
        candidates = [{ host: this.target.host, port: this.target.port }];
      } else {
        candidates = listeningPorts(this.target.pid);
        candidates.sort((a, b) => (b.port === kDefaultPort) - (a.port === kDefaultPort));
        if (candidates.length === 0) candidates = [{ host: kDefaultHost, port: kDefaultPort }];
      }
      for (const { host, port } of candidates) {
        try {
          await this.client.connect(port, host);
          this.target.host = host;
          this.target.port = port;
          return;
        } catch (err) {
          lastError = err;
        }
      }
      await delay(kConnectDelay);
    }
    throw lastError;
  }

  onExit(child, code, signal) {
    if (child !== this.child) return;
    this.child = null;
    this.client.reset();
    if (this.killing) return;
    this.programStatus = exitStatus(code, signal);
    this.shell.detached(`Program ended (${signal ? `signal ${signal}` : `exit code ${code}`}); ` +
                        'run starts it again');
  }

  // The program has run to its end and its server waits for us to leave.
  async onProgramFinished() {
    if (this.target.kind === 'script') {
      await this.shell.programFinished(false);
      this.client.reset();
      return;
    }
    // The shell leaves with the program: a profile being taken is saved.
    await this.shell.programFinished(true);
    this.shell.detached('The program finished');
    this.client.reset();
    this.exit(0);
  }

  onConnectionClosed() {
    if (this.target.kind === 'script') {
      if (this.child !== null && !this.killing) this.shell.detached('The connection to the program closed');
      return;
    }
    this.shell.detached(`The connection to ${this.target.host}:${this.target.port} closed`);
    this.exit(0);
  }

  requireControl() {
    if (!this.canControl)
      throw usageError('This shell did not start the program, so it cannot run, restart or kill it');
  }

  async run() {
    this.requireControl();
    if (this.child !== null) throw usageError('The program is already running; use restart');
    await this.launch();
  }

  async restart() {
    this.requireControl();
    await this.stopChild();
    await this.launch();
  }

  async kill() {
    this.requireControl();
    if (this.child === null) throw usageError('The program is not running');
    await this.stopChild();
    this.stdout.write('Program killed\n');
  }

  stopChild() {
    const child = this.child;
    if (child === null) return Promise.resolve();
    this.killing = true;
    this.client.reset();
    return new Promise((resolve) => {
      child.once('exit', () => {
        this.killing = false;
        resolve();
      });
      child.kill('SIGKILL');
    });
  }

  // Leaves with the started program's status when it ended by itself, as
  // a script driving the shell needs it; 0 when the shell ended it.
  async quit() {
    if (this.child !== null) await this.stopChild();
    this.exit(this.programStatus ?? 0);
  }

  exit(code) {
    this.client.reset();
    this.shell.rl.pause();
    process.exit(code);
  }
}

/** Runs `vorn inspect` with the arguments after "inspect". */
async function start(args, stdin, stdout, stderr) {
  let target;
  try {
    target = parseArguments(args);
  } catch (err) {
    stderr.write(`${err.message}\n`);
    process.exit(9);
  }
  if (target.kind === 'script' && target.probes.length > 0) {
    require('internal/debugger/inspect_probe').runProbes(target, stdout, stderr);
    return undefined;
  }
  const inspector = new Inspector(target, stdin, stdout);
  try {
    await inspector.start();
  } catch (err) {
    stderr.write(`${err.message}\n`);
    if (inspector.child !== null) inspector.child.kill('SIGKILL');
    process.exit(1);
  }
  inspector.shell.ready();
  return inspector;
}

module.exports = { start, kDefaultHost };
