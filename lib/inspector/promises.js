'use strict';

// The inspector module with a Session whose post() returns a promise.

const inspector = require('inspector');
const { promisify } = require('internal/util');

class Session extends inspector.Session {
  #post = promisify(super.post);
  /**
   * Sends a protocol command; resolves with its result.
   */
  post(method, params) {
    return this.#post(method, params);
  }
}

module.exports = {
  ...inspector,
  Session,
};
