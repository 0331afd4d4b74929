'use strict';

// The web-platform exception classes of this context: DOMException and its
// subclass QuotaExceededError. Everything that throws them in the context,
// native or scripted, uses these two classes.

const {
  Error: ErrorConstructor,
  ErrorPrototype,
  Number: NumberConstructor,
  NumberIsFinite,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectSetPrototypeOf,
  ReflectConstruct,
  SafeMap,
  SafeWeakMap,
  String: StringConstructor,
  SymbolToStringTag,
  WeakMapPrototypeSet,
  TypeError: TypeErrorConstructor,
  RangeError: RangeErrorConstructor,
} = primordials;

const { transfer_mode_private_symbol } = privateSymbols;
const { messaging_clone_symbol, messaging_deserialize_symbol } = perIsolateSymbols;

// The value of the native cloneable transfer mode: message passing clones
// these objects.
const kCloneable = 2;

function setTransferMode(object) {
  // A private symbol is a weak map on this engine.
  if (transfer_mode_private_symbol !== undefined) {
    WeakMapPrototypeSet(transfer_mode_private_symbol, object, kCloneable);
  }
}

// The errors module is not available in a per-context script: build the
// coded receiver error here.
function throwInvalidThisError(Base, type) {
  const error = new Base();
  const key = 'ERR_INVALID_THIS';
  ObjectDefineProperties(error, {
    message: {
      __proto__: null,
      value: `Value of "this" must be of ${type}`,
      enumerable: false,
      writable: true,
      configurable: true,
    },
    toString: {
      __proto__: null,
      value() {
        return `${this.name} [${key}]: ${this.message}`;
      },
      enumerable: false,
      writable: true,
      configurable: true,
    },
  });
  error.code = key;
  throw error;
}

// Instance state lives here, not in own properties.
const internalsMap = new SafeWeakMap();
const quotaMap = new SafeWeakMap();
const nameToCodeMap = new SafeMap();

// The three disused names keep their constants but report code 0.
const disusedNamesSet = new SafeMap([
  ['DOMStringSizeError', true],
  ['NoDataAllowedError', true],
  ['ValidationError', true],
]);

class DOMException {
  constructor(message = '', options = 'Error') {
    // A real error object, so the result has the error slot and a stack.
    const self = ReflectConstruct(ErrorConstructor, [], new.target);
    ObjectSetPrototypeOf(self, new.target.prototype);
    setTransferMode(self);

    let name;
    if (options !== null && typeof options === 'object') {
      name = StringConstructor(options.name);
      if ('cause' in options) {
        ObjectDefineProperty(self, 'cause', {
          __proto__: null,
          value: options.cause,
          configurable: true,
          writable: true,
          enumerable: false,
        });
      }
    } else {
      name = StringConstructor(options);
    }
    internalsMap.set(self, {
      message: `${message}`,
      name,
    });
    return self;
  }

  get name() {
    const internals = internalsMap.get(this);
    if (internals === undefined) {
      throwInvalidThisError(TypeErrorConstructor, 'DOMException');
    }
    return internals.name;
  }

  get message() {
    const internals = internalsMap.get(this);
    if (internals === undefined) {
      throwInvalidThisError(TypeErrorConstructor, 'DOMException');
    }
    return internals.message;
  }

  get code() {
    const internals = internalsMap.get(this);
    if (internals === undefined) {
      throwInvalidThisError(TypeErrorConstructor, 'DOMException');
    }
    if (disusedNamesSet.has(internals.name)) return 0;
    const code = nameToCodeMap.get(internals.name);
    return code === undefined ? 0 : code;
  }

  [messaging_clone_symbol]() {
    const internals = internalsMap.get(this);
    return {
      data: {
        message: internals.message,
        name: internals.name,
        stack: this.stack,
      },
      deserializeInfo: 'internal/worker/clone_dom_exception:DOMException',
    };
  }

  [messaging_deserialize_symbol](data) {
    internalsMap.set(this, {
      message: data.message,
      name: data.name,
    });
    this.stack = data.stack;
  }
}

ObjectSetPrototypeOf(DOMException.prototype, ErrorPrototype);
ObjectDefineProperties(DOMException.prototype, {
  [SymbolToStringTag]: {
    __proto__: null,
    configurable: true,
    value: 'DOMException',
  },
  name: { __proto__: null, enumerable: true, configurable: true },
  message: { __proto__: null, enumerable: true, configurable: true },
  code: { __proto__: null, enumerable: true, configurable: true },
});

const legacyCodes = [
  ['IndexSizeError', 'INDEX_SIZE_ERR', 1],
  ['DOMStringSizeError', 'DOMSTRING_SIZE_ERR', 2],
  ['HierarchyRequestError', 'HIERARCHY_REQUEST_ERR', 3],
  ['WrongDocumentError', 'WRONG_DOCUMENT_ERR', 4],
  ['InvalidCharacterError', 'INVALID_CHARACTER_ERR', 5],
  ['NoDataAllowedError', 'NO_DATA_ALLOWED_ERR', 6],
  ['NoModificationAllowedError', 'NO_MODIFICATION_ALLOWED_ERR', 7],
  ['NotFoundError', 'NOT_FOUND_ERR', 8],
  ['NotSupportedError', 'NOT_SUPPORTED_ERR', 9],
  ['InUseAttributeError', 'INUSE_ATTRIBUTE_ERR', 10],
  ['InvalidStateError', 'INVALID_STATE_ERR', 11],
  ['SyntaxError', 'SYNTAX_ERR', 12],
  ['InvalidModificationError', 'INVALID_MODIFICATION_ERR', 13],
  ['NamespaceError', 'NAMESPACE_ERR', 14],
  ['InvalidAccessError', 'INVALID_ACCESS_ERR', 15],
  ['ValidationError', 'VALIDATION_ERR', 16],
  ['TypeMismatchError', 'TYPE_MISMATCH_ERR', 17],
  ['SecurityError', 'SECURITY_ERR', 18],
  ['NetworkError', 'NETWORK_ERR', 19],
  ['AbortError', 'ABORT_ERR', 20],
  ['URLMismatchError', 'URL_MISMATCH_ERR', 21],
  ['QuotaExceededError', 'QUOTA_EXCEEDED_ERR', 22],
  ['TimeoutError', 'TIMEOUT_ERR', 23],
  ['InvalidNodeTypeError', 'INVALID_NODE_TYPE_ERR', 24],
  ['DataCloneError', 'DATA_CLONE_ERR', 25],
];

for (let i = 0; i < legacyCodes.length; i++) {
  const { 0: name, 1: codeName, 2: value } = legacyCodes[i];
  const desc = { __proto__: null, enumerable: true, value };
  ObjectDefineProperty(DOMException, codeName, desc);
  ObjectDefineProperty(DOMException.prototype, codeName, desc);
  nameToCodeMap.set(name, value);
}

// quota or requested from options: a finite, non-negative number, or null.
function readQuotaOption(options, key) {
  if (options === null || options === undefined || !(key in options)) {
    return null;
  }
  const value = NumberConstructor(options[key]);
  if (!NumberIsFinite(value)) {
    throw new TypeErrorConstructor(
      `Cannot convert options.${key} to a double: the value is ` +
      `${value !== value ? 'NaN' : 'Infinity'}`);
  }
  if (value < 0) {
    throw new RangeErrorConstructor(`options.${key} must not be negative`);
  }
  return value;
}

class QuotaExceededError extends DOMException {
  constructor(message = '', options = { __proto__: null }) {
    super(message, 'QuotaExceededError');
    setTransferMode(this);
    const quota = readQuotaOption(options, 'quota');
    const requested = readQuotaOption(options, 'requested');
    if (quota !== null && requested !== null && requested < quota) {
      throw new RangeErrorConstructor(
        'options.requested must not be less than options.quota');
    }
    quotaMap.set(this, { quota, requested });
  }

  get quota() {
    const state = quotaMap.get(this);
    if (state === undefined) {
      throwInvalidThisError(TypeErrorConstructor, 'QuotaExceededError');
    }
    return state.quota;
  }

  get requested() {
    const state = quotaMap.get(this);
    if (state === undefined) {
      throwInvalidThisError(TypeErrorConstructor, 'QuotaExceededError');
    }
    return state.requested;
  }

  [messaging_clone_symbol]() {
    const cloned = super[messaging_clone_symbol]();
    const state = quotaMap.get(this);
    cloned.data.quota = state.quota;
    cloned.data.requested = state.requested;
    cloned.deserializeInfo =
      'internal/worker/clone_dom_exception:QuotaExceededError';
    return cloned;
  }

  [messaging_deserialize_symbol](data) {
    super[messaging_deserialize_symbol](data);
    quotaMap.set(this, { quota: data.quota, requested: data.requested });
  }
}

ObjectDefineProperties(QuotaExceededError.prototype, {
  [SymbolToStringTag]: {
    __proto__: null,
    configurable: true,
    value: 'QuotaExceededError',
  },
  quota: { __proto__: null, enumerable: true, configurable: true },
  requested: { __proto__: null, enumerable: true, configurable: true },
});

ObjectFreeze(legacyCodes);

exports.DOMException = DOMException;
exports.QuotaExceededError = QuotaExceededError;
