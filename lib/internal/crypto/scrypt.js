'use strict';

// scrypt (RFC 7914) in callback and synchronous forms.

const { FunctionPrototypeCall } = primordials;

const {
  binding: { ScryptJob },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const { Buffer } = require('buffer');
const {
  codes: { ERR_INCOMPATIBLE_OPTION_PAIR },
} = require('internal/errors');
const {
  validateFunction,
  validateInt32,
  validateInteger,
  validateObject,
  validateUint32,
} = require('internal/validators');

const defaults = {
  N: 16384,
  r: 8,
  p: 1,
  maxmem: 32 << 20,  // 32 MiB, what N=16384, r=8 needs with room to spare
};

function pick(options, name, alias, fallback) {
  const a = options[name];
  const b = options[alias];
  if (a !== undefined && b !== undefined) {
    throw new ERR_INCOMPATIBLE_OPTION_PAIR(name, alias);
  }
  const value = a ?? b;
  if (value === undefined) return fallback;
  validateUint32(value, name);
  return value;
}

function check(password, salt, keylen, options) {
  password = getArrayBufferOrView(password, 'password');
  salt = getArrayBufferOrView(salt, 'salt');
  validateInt32(keylen, 'keylen', 0);
  let { N, r, p, maxmem } = defaults;
  if (options !== undefined && options !== defaults) {
    validateObject(options, 'options', { nullable: true });
    if (options !== null) {
      N = pick(options, 'N', 'cost', N);
      r = pick(options, 'r', 'blockSize', r);
      p = pick(options, 'p', 'parallelization', p);
      if (options.maxmem !== undefined) {
        maxmem = options.maxmem;
        validateInteger(maxmem, 'maxmem', 0);
      }
    }
  }
  return [password, salt, N, r, p, maxmem, keylen];
}

/** scrypt(password, salt, keylen[, options], callback) */
function scrypt(password, salt, keylen, options, callback = defaults) {
  if (callback === defaults) {
    callback = options;
    options = defaults;
  }
  const args = check(password, salt, keylen, options);
  validateFunction(callback, 'callback');
  const job = new ScryptJob(kCryptoJobAsync, ...args);
  job.ondone = (err, result) => {
    if (err !== undefined) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, Buffer.from(result));
  };
  job.run();
}

/** scryptSync(password, salt, keylen[, options]) */
function scryptSync(password, salt, keylen, options = defaults) {
  return Buffer.from(runSync(new ScryptJob(kCryptoJobSync,
                                           ...check(password, salt, keylen, options))));
}

module.exports = { scrypt, scryptSync };
