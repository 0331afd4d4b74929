'use strict';

// The spreadsheet service and its OAuth provider: every address the
// application talks to, in one place.
module.exports = {
  SHEETS_HOST: 'sheets.googleapis.com',
  SHEETS_PORT: 443,
  DEFAULT_TOKEN_URI: 'https://oauth2.googleapis.com/token',
  SHEETS_READONLY_SCOPE: 'https://www.googleapis.com/auth/spreadsheets.readonly',
  // One deadline for the whole of any request, connection to last byte.
  REQUEST_TIMEOUT_MS: 60000,
  DEFAULT_RATE_LIMIT_PER_MINUTE: 50,
};
