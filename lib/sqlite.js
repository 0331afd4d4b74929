'use strict';

// Synchronous SQLite databases: connections, prepared statements, sessions
// and online backups. Loads only with the "vorn:" scheme.

const {
  DatabaseSync,
  Session,
  StatementSync,
  backup,
  constants,
} = internalBinding('sqlite');

module.exports = {
  DatabaseSync,
  Session,
  StatementSync,
  backup,
  constants,
};
