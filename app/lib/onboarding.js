'use strict';

const fs = require('fs');
const path = require('path');
const readline = require('readline');
const { Writable } = require('stream');
const {
  createStarterConfig,
  credentialIdentity,
  getDefaultConfigPath,
  ownError,
  writeConfigFile,
} = require('./config');
const { getFirstServiceAccountAuthClient } = require('./auth');
const { fetchSpreadsheetTitle } = require('./sheets');
const { cleanForTerminal, cleanPathComponent } = require('./names');

// One line reader for the whole dialogue. Its output can be muted, so a
// secret typed at a prompt is not echoed.
function createPrompt() {
  let muted = false;
  const output = new Writable({
    write(chunk, encoding, callback) {
      if (!muted) process.stdout.write(chunk, encoding);
      callback();
    },
  });
  const rl = readline.createInterface({
    input: process.stdin,
    output,
    terminal: Boolean(process.stdin.isTTY && process.stdout.isTTY),
  });
  const lines = [];
  const waiters = [];
  let ended = false;
  rl.on('line', (line) => {
    if (waiters.length > 0) waiters.shift()(line);
    else lines.push(line);
  });
  rl.on('close', () => {
    ended = true;
    while (waiters.length > 0) waiters.shift()(null);
  });
  const nextLine = () => {
    if (lines.length > 0) return Promise.resolve(lines.shift());
    if (ended) return Promise.resolve(null);
    return new Promise((resolve) => waiters.push(resolve));
  };
  // The answer, trimmed; input that has ended is an error, or every
  // question would repeat forever.
  async function ask(question, { secret = false, allowEnd = false } = {}) {
    process.stdout.write(question);
    muted = secret;
    const line = await nextLine();
    if (secret) {
      muted = false;
      process.stdout.write('\n');
    }
    if (line === null) {
      if (allowEnd) return '';
      throw ownError('ERR_SETUP_INPUT_ENDED', 'Input ended before the setup was complete');
    }
    return line.trim();
  }
  return { ask, close: () => rl.close() };
}

async function askChoice(prompt, question, options) {
  const text = `${question}\n${options.map((o, i) => `${i + 1}. ${o.label}`).join('\n')}\n> `;
  for (;;) {
    const answer = await prompt.ask(text);
    const digits = /^\d+/.exec(answer);
    if (digits) {
      const n = Number.parseInt(digits[0], 10);
      if (n >= 1 && n <= options.length) return options[n - 1].value;
    }
    const lower = answer.toLowerCase();
    const match = options.find((o) => o.value.toLowerCase() === lower ||
                                      o.label.toLowerCase() === lower);
    if (match) return match.value;
    console.log('Please choose one of the listed options.');
  }
}

async function askNonEmpty(prompt, question, options) {
  for (;;) {
    const answer = await prompt.ask(question, options);
    if (answer !== '') return answer;
    console.log('Please enter a value.');
  }
}

function leadingNumber(answer) {
  const digits = /^\d+/.exec(answer);
  return digits ? Number.parseInt(digits[0], 10) : NaN;
}

async function askPositiveInteger(prompt, question) {
  for (;;) {
    const n = leadingNumber(await prompt.ask(question));
    if (n > 0) return n;
    console.log('Please enter a whole number greater than zero.');
  }
}

async function askOptionalPositiveInteger(prompt, question, fallback = 50) {
  for (;;) {
    const answer = await prompt.ask(question);
    if (answer === '') return fallback;
    const n = leadingNumber(answer);
    if (n > 0) return n;
    console.log('Please enter a whole number greater than zero, or press Enter to use the default.');
  }
}

function spreadsheetIdFrom(answer) {
  const match = /\/spreadsheets\/d\/([A-Za-z0-9_-]+)/.exec(answer);
  return match ? match[1] : answer;
}

async function askSpreadsheetIdOrUrl(prompt, question) {
  for (;;) {
    const answer = await prompt.ask(question);
    if (answer !== '') return spreadsheetIdFrom(answer);
    console.log('Please enter a Google Sheets URL or spreadsheet ID.');
  }
}

async function pauseForEnter(prompt) {
  await prompt.ask('Press Enter to close this window...', { allowEnd: true });
}

async function collectApiKeys(prompt) {
  const count = await askPositiveInteger(prompt, 'How many API keys do you want to add? ');
  const entries = [];
  for (let i = 1; i <= count; i++) {
    let key;
    for (;;) {
      key = await askNonEmpty(prompt, `Enter API key ${i}: `, { secret: true });
      if (!entries.some((e) => e.key === key)) break;
      console.log('That API key was already entered. Please enter a unique API key.');
    }
    const rate = await askOptionalPositiveInteger(
      prompt, `Rate limit per minute for API key ${i} (press Enter for 50): `);
    entries.push({ key, rateLimitPerMinute: rate });
  }
  return entries;
}

async function collectServiceAccounts(prompt, configPath) {
  const configDir = path.dirname(configPath);
  const folder = path.join(configDir, 'serviceAccounts');
  // Private keys go in here: the owner's eyes only.
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folder, 0o700);
  console.log(`A serviceAccounts folder has been created at ${folder}.`);
  console.log('Paste your service account files into that folder, then press Enter to continue.');
  await pauseForEnter(prompt);
  const files = fs.readdirSync(folder).sort((a, b) =>
    Buffer.compare(Buffer.from(a), Buffer.from(b))).filter((name) => {
    try {
      return fs.statSync(path.join(folder, name)).isFile();
    } catch {
      return false;
    }
  });
  console.log(`Found ${files.length} service account${files.length === 1 ? '' : 's'}.`);
  if (files.length === 0) throw ownError('ERR_CONFIG_INVALID', `No service account files were found in ${folder}`);
  const seen = new Set();
  const entries = [];
  for (const name of files) {
    const full = path.join(folder, name);
    const identity = credentialIdentity(fs.readFileSync(full, 'utf8'));
    const shown = cleanForTerminal(name);
    if (seen.has(identity)) {
      console.log(`Skipping duplicate service account file: ${shown}`);
      continue;
    }
    seen.add(identity);
    const rate = await askOptionalPositiveInteger(
      prompt, `Rate limit per minute for ${shown} (press Enter for 50): `);
    entries.push({
      path: path.relative(configDir, full).split(path.sep).join('/'),
      rateLimitPerMinute: rate,
    });
  }
  return entries;
}

async function titleFor(documentId, apiKeys, serviceAccounts, configPath) {
  let context = {};
  if (apiKeys.length > 0) {
    context = { apiKey: apiKeys[0].key };
  } else {
    const config = { serviceAccounts };
    Object.defineProperty(config, '__configPath', { value: configPath });
    const authClient = getFirstServiceAccountAuthClient(config);
    if (authClient) context = { authClient };
  }
  try {
    return await fetchSpreadsheetTitle(context, documentId);
  } catch {
    console.log(`Could not load spreadsheet title for ${cleanForTerminal(documentId)}; using the document ID instead.`);
    return documentId;
  }
}

async function runWizard(prompt, configPath) {
  const method = await askChoice(prompt, 'Which authentication method do you want to use?', [
    { label: 'API keys', value: 'apiKeys' },
    { label: 'Service accounts', value: 'serviceAccounts' },
  ]);
  let apiKeys = [];
  let serviceAccounts = [];
  if (method === 'apiKeys') {
    console.log('Warning: when using API keys, the spreadsheet must be publicly accessible.');
    console.log('');
    apiKeys = await collectApiKeys(prompt);
  } else {
    serviceAccounts = await collectServiceAccounts(prompt, configPath);
  }
  const count = await askPositiveInteger(prompt, 'How many documents do you want to pull from? ');
  const documents = [];
  for (let d = 1; d <= count; d++) {
    const documentId = await askSpreadsheetIdOrUrl(
      prompt, `Enter Google Sheets URL or document ID ${d}: `);
    const title = await titleFor(documentId, apiKeys, serviceAccounts, configPath);
    const sheetCount = await askPositiveInteger(prompt, `How many sheets for document ${d}? `);
    const sheets = [];
    for (let s = 1; s <= sheetCount; s++) {
      const name = await askNonEmpty(prompt, `Enter sheet name ${s} for document ${d}: `);
      sheets.push({ name, outputFilename: `${cleanPathComponent(name)}.csv` });
    }
    documents.push({
      documentId,
      outputDir: `output/${cleanPathComponent(title, cleanPathComponent(documentId))}`,
      sheets,
    });
  }
  const config = { apiKeys, serviceAccounts, documents };
  Object.defineProperty(config, '__configPath', {
    value: configPath, enumerable: false, writable: true, configurable: true,
  });
  writeConfigFile(configPath, config);
  console.log('');
  console.log(`Config saved to ${configPath}`);
  return { mode: 'wizard', configPath, config };
}

async function runOnboarding() {
  const configPath = getDefaultConfigPath();
  const prompt = createPrompt();
  try {
    console.log('Pellomar setup');
    console.log('');
    const choice = await askChoice(
      prompt, 'Would you like to use the wizard or just create a config file?', [
        { label: 'Wizard', value: 'wizard' },
        { label: 'Config file', value: 'config' },
      ]);
    if (choice === 'config') {
      createStarterConfig(configPath);
      console.log('');
      console.log(`Starter config created at ${configPath}`);
      console.log('Edit that file, then run the app again.');
      await pauseForEnter(prompt);
      return { mode: 'config', configPath };
    }
    return await runWizard(prompt, configPath);
  } finally {
    prompt.close();
  }
}

module.exports = {
  askChoice,
  runOnboarding,
  spreadsheetIdFrom,
};
