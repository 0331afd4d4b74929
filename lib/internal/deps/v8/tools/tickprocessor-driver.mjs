// `vorn --prof-process LOG`: reads the log and prints its report. Problems
// with the arguments or the log are reported in one line with a non-zero
// exit code; anything else is a fault of the tool and goes on as an
// uncaught exception.

import { parseArguments, usage, UsageError } from './arguments.mjs';
import { LogError } from './logreader.mjs';
import { TickProcessor } from './tickprocessor.mjs';

const fs = process.getBuiltinModule('fs');
// Exit codes: a bad command line as the runtime's own, a bad log 1.
const kUsageExitCode = 9;
const kLogExitCode = 1;

try {
  const { logFileName } = parseArguments(process.argv.slice(1));
  const processor = new TickProcessor();
  await processor.processLogFile(logFileName, fs);
  for (const warning of processor.warnings) {
    process.stderr.write(`vorn --prof-process: ${warning}\n`);
  }
  process.stdout.write(processor.report(logFileName));
} catch (error) {
  if (error instanceof UsageError) {
    process.stderr.write(`vorn --prof-process: ${error.message}\n${usage}`);
    process.exitCode = kUsageExitCode;
  } else if (error instanceof LogError) {
    process.stderr.write(`vorn --prof-process: ${error.message}\n`);
    process.exitCode = kLogExitCode;
  } else {
    throw error;
  }
}
