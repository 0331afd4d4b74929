// Command-line arguments of `vorn --prof-process`: every argument after the
// option is the tool's own, and the tool takes exactly one, the log file.

export class UsageError extends Error {
  constructor(message) {
    super(message);
    this.name = 'UsageError';
  }
}

export const usage = 'Usage: vorn --prof-process LOG\n' +
  'Prints the profile of a tick log written by `vorn --prof`.\n';

// `args` are the script arguments; answers { logFileName }.
export function parseArguments(args) {
  const files = [];
  let options = true;
  for (const arg of args) {
    if (options && arg === '--') {
      options = false;
    } else if (options && arg.length > 1 && arg[0] === '-') {
      throw new UsageError(`unknown option ${arg}`);
    } else {
      files.push(arg);
    }
  }
  if (files.length === 0) throw new UsageError('no log file given');
  if (files.length > 1) {
    throw new UsageError(`one log file at a time (got ${files.length})`);
  }
  return { logFileName: files[0] };
}
