'use strict';

// localStorage and sessionStorage as a debugger sees them: with
// --experimental-storage-inspection every change a script makes is
// reported as a DOMStorage event after it is made.

const {
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  Proxy,
  ReflectDeleteProperty,
  ReflectGet,
  ReflectSet,
  String,
} = primordials;

const { emitProtocolEvent } = internalBinding('inspector');

function emit(event, params) {
  emitProtocolEvent(`DOMStorage.${event}`, params);
}

// Wraps a native Storage; the proxy's target stays the native object, so
// the inspector reads the live items from it.
function inspectedStorage(storage, isLocalStorage, storageKey) {
  const storageId = { securityOrigin: '', isLocalStorage, storageKey };
  const getItem = FunctionPrototypeBind(storage.getItem, storage);
  const setItem = FunctionPrototypeBind(storage.setItem, storage);
  const removeItem = FunctionPrototypeBind(storage.removeItem, storage);
  const clear = FunctionPrototypeBind(storage.clear, storage);

  function store(key, value) {
    key = String(key);
    const oldValue = getItem(key);
    setItem(key, value);
    const newValue = getItem(key);
    if (oldValue === null) {
      emit('domStorageItemAdded', { storageId, key, newValue });
    } else {
      emit('domStorageItemUpdated', { storageId, key, oldValue, newValue });
    }
  }
  function remove(key) {
    key = String(key);
    const existed = getItem(key) !== null;
    removeItem(key);
    if (existed) emit('domStorageItemRemoved', { storageId, key });
  }
  const methods = {
    __proto__: null,
    setItem(key, value) {
      if (arguments.length < 2) return FunctionPrototypeCall(setItem, undefined, ...arguments);
      store(key, value);
    },
    removeItem(key) {
      if (arguments.length < 1) return removeItem();
      remove(key);
    },
    clear() {
      clear();
      emit('domStorageItemsCleared', { storageId });
    },
  };

  return new Proxy(storage, {
    __proto__: null,
    get(target, property) {
      if (property === 'setItem' || property === 'removeItem' || property === 'clear')
        return methods[property];
      const value = ReflectGet(target, property, target);
      return typeof value === 'function' ? FunctionPrototypeBind(value, target) : value;
    },
    set(target, property, value) {
      if (typeof property === 'symbol') return ReflectSet(target, property, value, target);
      store(property, value);
      return true;
    },
    deleteProperty(target, property) {
      if (typeof property === 'symbol') return ReflectDeleteProperty(target, property);
      remove(property);
      return true;
    },
  });
}

module.exports = { inspectedStorage };
