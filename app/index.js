'use strict';

const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { version } = require('./package.json');
const {
  checkOutputClashes,
  loadConfig,
  realFilePath,
  resolveOutputPath,
  sheetFileName,
} = require('./lib/config');
const { runOnboarding } = require('./lib/onboarding');
const {
  createApiKeyBatchFetcher,
  createServiceAccountBatchFetcher,
  getFirstApiKey,
  getFirstServiceAccountAuthClient,
} = require('./lib/auth');
const { getTotalRateLimitPerMinute, loopIntervalMs } = require('./lib/rate');
const { fetchSpreadsheetTitle } = require('./lib/sheets');
const { stringify } = require('./lib/csv');
const { cleanForTerminal, countOf } = require('./lib/names');
const { helpText, isHelpRequest } = require('./lib/help');

const statusManager = {
  keys: [],
  lineIndexes: new Map(),
  statuses: new Map(),
  anchorSaved: false,
  enabled: Boolean(process.stdout.isTTY),
};

function limitToTerminalWidth(text) {
  const width = Math.max(20, process.stdout.columns || 80);
  return text.length > width ? `${text.slice(0, width - 1)}\u2026` : text;
}

function drawLine(text) {
  readline.cursorTo(process.stdout, 0);
  readline.clearLine(process.stdout, 0);
  process.stdout.write(limitToTerminalWidth(cleanForTerminal(text)));
}

function renderStatusBlock() {
  if (!statusManager.enabled) return;
  process.stdout.write('\x1b[s');
  statusManager.keys.forEach((key, i) => {
    drawLine(statusManager.statuses.get(key));
    if (i < statusManager.keys.length - 1) process.stdout.write('\n');
  });
  statusManager.anchorSaved = true;
}

function updateStatusLine(key, text) {
  const line = statusManager.lineIndexes.get(key);
  if (!statusManager.enabled || !statusManager.anchorSaved || line === undefined) return;
  process.stdout.write('\x1b[u');
  if (line > 0) readline.moveCursor(process.stdout, 0, line);
  drawLine(text);
  process.stdout.write('\x1b[u');
}

function setTaskStatus(key, text) {
  statusManager.statuses.set(key, text);
  updateStatusLine(key, text);
}

function initializeTaskStatuses(tasks) {
  tasks.forEach((task, i) => {
    statusManager.keys.push(task.key);
    statusManager.lineIndexes.set(task.key, i);
    statusManager.statuses.set(task.key, `${task.documentId}:${task.sheetName} - pending`);
  });
  renderStatusBlock();
}

function formatGoogleError(err) {
  if (err?.response && err.response.data !== undefined) {
    return `${err.message} (${JSON.stringify(err.response.data)})`;
  }
  return err?.message || String(err);
}

function interpretGoogleSheetsError(err, documentId, sheetName) {
  const text = formatGoogleError(err);
  if (err?.response?.status === 404 || text.includes('Requested entity was not found')) {
    return `Spreadsheet not found or inaccessible: ${documentId}` +
      (sheetName ? `, sheet: ${sheetName}` : '') +
      '. Check that the spreadsheet ID is correct, that the sheet exists, and that the ' +
      'document is shared with the service account or is publicly readable when using an API key.';
  }
  return text;
}

// Temporary files being written, removed if a stop signal arrives midway.
const pendingTemps = new Set();
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    for (const temp of pendingTemps) {
      try { fs.unlinkSync(temp); } catch { /* already gone */ }
    }
    process.kill(process.pid, signal);
  });
}

// The whole file or nothing: written beside its target and renamed over it.
function writeCsv(outputPath, rows) {
  const temp = path.join(path.dirname(outputPath),
                         `.${path.basename(outputPath)}.${process.pid}.tmp`);
  pendingTemps.add(temp);
  try {
    fs.writeFileSync(temp, stringify(rows));
    fs.renameSync(temp, outputPath);
  } catch (error) {
    try { fs.unlinkSync(temp); } catch { /* never written */ }
    throw error;
  } finally {
    pendingTemps.delete(temp);
  }
}

function timestamp(date = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

// Every sheet's file, each written by one sheet only: a clash is refused
// before any folder is made, and again through the folders as they really
// are once they exist (one may be a link to another).
function buildDocumentGroups(config) {
  const outputDirOf = (doc) => doc.outputDir || './output';
  const sheetNameOf = (sheet) => (typeof sheet === 'string' ? sheet : sheet.name);
  const planned = config.documents.flatMap((doc) => doc.sheets.map((sheet) => ({
    documentId: doc.documentId,
    sheetName: sheetNameOf(sheet),
    outputPath: path.join(path.resolve(process.cwd(), outputDirOf(doc)), sheetFileName(sheet)),
  })));
  checkOutputClashes(planned);
  const groups = config.documents.map((doc) => ({
    documentId: doc.documentId,
    documentDisplayName: doc.documentId,
    inFlight: false,
    sheets: doc.sheets.map((sheet) => ({
      sheetName: sheetNameOf(sheet),
      outputPath: resolveOutputPath(outputDirOf(doc), sheetFileName(sheet)),
    })),
  }));
  checkOutputClashes(groups.flatMap((group) => group.sheets.map((sheet) => ({
    documentId: group.documentId, ...sheet,
  }))), realFilePath);
  return groups;
}

function keyOf(group, sheet) {
  return `${group.documentId}:${sheet.sheetName}`;
}

async function executeDocumentGroup(group, fetcher) {
  // One visit per document at a time: a slow service never piles visits
  // up, and two visits never write one file at once.
  if (group.inFlight) return;
  group.inFlight = true;
  try {
    for (const sheet of group.sheets) {
      setTaskStatus(keyOf(group, sheet), `${group.documentDisplayName}:${sheet.sheetName} - pulling...`);
    }
    let rowsBySheet;
    try {
      rowsBySheet = await fetcher(group.documentId, group.sheets.map((s) => s.sheetName));
    } catch (error) {
      for (const sheet of group.sheets) {
        setTaskStatus(keyOf(group, sheet), `${group.documentId}:${sheet.sheetName} - failed: ` +
          interpretGoogleSheetsError(error, group.documentId, sheet.sheetName));
      }
      return;
    }
    for (const sheet of group.sheets) {
      const key = keyOf(group, sheet);
      try {
        writeCsv(sheet.outputPath, rowsBySheet?.[sheet.sheetName] || []);
        const relative = path.relative(process.cwd(), sheet.outputPath) || sheet.outputPath;
        setTaskStatus(key, `${group.documentDisplayName}:${sheet.sheetName} - saved to ${relative} (updated ${timestamp()})`);
      } catch (error) {
        setTaskStatus(key, `${group.documentId}:${sheet.sheetName} - failed to save: ${formatGoogleError(error)}`);
      }
    }
  } finally {
    group.inFlight = false;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function scheduleRuns(config) {
  const fetcher = createApiKeyBatchFetcher(config) || createServiceAccountBatchFetcher(config);
  const groups = buildDocumentGroups(config);
  console.log(`Pellomar v${version}`);
  let titleContext = {};
  const apiKey = getFirstApiKey(config);
  if (apiKey) {
    titleContext = { apiKey };
  } else {
    const authClient = getFirstServiceAccountAuthClient(config);
    if (authClient) titleContext = { authClient };
  }
  for (const group of groups) {
    try {
      group.documentDisplayName = await fetchSpreadsheetTitle(titleContext, group.documentId);
    } catch (error) {
      process.stderr.write(cleanForTerminal(
        `Failed to load title for ${group.documentId}: ${formatGoogleError(error)}`) + '\n');
    }
  }
  const totalRate = getTotalRateLimitPerMinute(config);
  const intervalMs = loopIntervalMs(totalRate);
  console.log(limitToTerminalWidth(
    `Configured for ${countOf(totalRate, 'request')} per minute across ${countOf(groups.length, 'document')} ` +
    `(${intervalMs}ms interval)`));
  console.log('');
  const tasks = [];
  for (const group of groups) {
    for (const sheet of group.sheets) {
      tasks.push({ key: keyOf(group, sheet), documentId: group.documentId, sheetName: sheet.sheetName });
    }
  }
  initializeTaskStatuses(tasks);
  for (let index = 0; ; index = (index + 1) % groups.length) {
    const group = groups[index];
    executeDocumentGroup(group, fetcher).catch((error) => {
      for (const sheet of group.sheets) {
        setTaskStatus(keyOf(group, sheet), `${group.documentId}:${sheet.sheetName} - failed: ${formatGoogleError(error)}`);
      }
    });
    await sleep(intervalMs);
  }
}

function isUserFacingError(message) {
  return /config\.json|api key|service account|spreadsheet|sheet|credential|document/i.test(message);
}

// Errors worded here for the user, whatever their words.
const OWN_ERROR_CODES = new Set([
  'ERR_CONFIG_INVALID', 'ERR_CONFIG_NOT_JSON', 'ERR_CONFIG_UNREADABLE', 'ERR_OUTPUT_CLASH',
  'ERR_OUTPUT_FOLDER', 'ERR_SETUP_INPUT_ENDED',
]);

function waitForEnter() {
  if (!process.stdin || (!process.stdin.isTTY && !process.stdout.isTTY)) return Promise.resolve();
  return new Promise((resolve) => {
    const rl = readline.createInterface({ input: process.stdin, output: process.stdout });
    rl.on('close', resolve);
    rl.question('Press Enter to close this window...', () => rl.close());
  });
}

async function handleFatalError(err, prefix) {
  const message = err == null ? 'Unknown error' : (err.message || String(err));
  console.error(prefix);
  if (OWN_ERROR_CODES.has(err?.code) || isUserFacingError(message)) {
    console.error(cleanForTerminal(message));
  } else {
    console.error('Something went wrong.');
    if (message !== 'Unknown error') console.error(cleanForTerminal(message));
  }
  await waitForEnter();
  process.exit(1);
}

function clearConsoleForRun() {
  // Screen-control bytes only ever go to a terminal.
  if (process.stdout.isTTY) console.clear();
}

async function main() {
  if (isHelpRequest(process.argv.slice(2))) {
    process.stdout.write(helpText(version));
    return;
  }
  for (const event of ['uncaughtException', 'unhandledRejection']) {
    process.on(event, (error) => {
      handleFatalError(error, 'Unexpected error:').catch(() => process.exit(1));
    });
  }
  clearConsoleForRun();
  try {
    let config;
    try {
      config = loadConfig();
    } catch (error) {
      if (error?.code !== 'ERR_CONFIG_MISSING') throw error;
      const result = await runOnboarding();
      if (result.mode === 'config') return;
      config = result.config;
    }
    await scheduleRuns(config);
  } catch (error) {
    // A folder the system will not make is no fault of the configuration.
    await handleFatalError(error, error?.code === 'ERR_OUTPUT_FOLDER' ?
      'Output error:' : 'Configuration error:');
  }
}

if (require.main === module) {
  main();
}

module.exports = {
  buildDocumentGroups,
  executeDocumentGroup,
  formatGoogleError,
  interpretGoogleSheetsError,
  limitToTerminalWidth,
  timestamp,
  writeCsv,
};
