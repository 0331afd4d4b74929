'use strict';

// `pellomar --help`: what the program does and how to run it. Printing it
// reads and writes no file and reaches no service.

const { getDefaultConfigPath } = require('./config');

function isHelpRequest(args) {
  return args.includes('--help') || args.includes('-h');
}

function helpText(version) {
  const configPath = process.env.PMQ_CONFIG || getDefaultConfigPath();
  return `pellomar ${version}

Pulls the sheets of Google Sheets documents and rewrites one CSV file per
sheet, again and again, staying below the request rate of each credential.

Usage: pellomar [--help | -h]

Configuration: ${configPath}
  config.json is read from the path in PMQ_CONFIG when that file exists,
  else from beside the executable. It lists API keys or service-account key files (one kind
  only), the documents, and the sheets of each document with their output
  files. Without it, pellomar asks whether to write a starter file or to
  walk you through a wizard, and writes config.json (and, for service
  accounts, a serviceAccounts folder for the key files), readable by their
  owner only.

Output: each sheet is written as a CSV file in its document's outputDir
  (./output when none is given, relative to the working directory), named
  by the sheet's outputFilename or else by the sheet name and .csv. The
  wizard gives each document the folder output/<document title>/. Sheets
  that would write the same file are refused at start. A status line per
  sheet shows when its file was last saved; a failed pull leaves the file
  as it was. Stop with Ctrl+C.
`;
}

module.exports = { helpText, isHelpRequest };
