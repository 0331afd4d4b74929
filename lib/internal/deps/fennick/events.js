'use strict';

// The events of WebSocket and EventSource: MessageEvent (also the workers'
// and message ports'), CloseEvent and ErrorEvent.

const {
  ArrayFrom,
  ObjectDefineProperty,
  ObjectFreeze,
  SymbolToStringTag,
} = primordials;

const { Event } = require('internal/event_target');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const { kState } = require('internal/deps/fennick/util');

class MessageEvent extends Event {
  constructor(type, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('type');
    super(type, init);
    this[kState] = {
      data: init?.data ?? null,
      origin: `${init?.origin ?? ''}`,
      lastEventId: `${init?.lastEventId ?? ''}`,
      source: init?.source ?? null,
      ports: init?.ports !== undefined ? ObjectFreeze(ArrayFrom(init.ports)) : ObjectFreeze([]),
    };
  }
  get data() { return eventState(this, MessageEvent).data; }
  get origin() { return eventState(this, MessageEvent).origin; }
  get lastEventId() { return eventState(this, MessageEvent).lastEventId; }
  get source() { return eventState(this, MessageEvent).source; }
  get ports() { return eventState(this, MessageEvent).ports; }
}

class CloseEvent extends Event {
  constructor(type, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('type');
    super(type, init);
    this[kState] = {
      wasClean: !!init?.wasClean,
      code: (init?.code ?? 0) & 0xffff,
      reason: `${init?.reason ?? ''}`,
    };
  }
  get wasClean() { return eventState(this, CloseEvent).wasClean; }
  get code() { return eventState(this, CloseEvent).code; }
  get reason() { return eventState(this, CloseEvent).reason; }
}

class ErrorEvent extends Event {
  constructor(type, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('type');
    super(type, init);
    this[kState] = {
      message: `${init?.message ?? ''}`,
      filename: `${init?.filename ?? ''}`,
      lineno: (init?.lineno ?? 0) >>> 0,
      colno: (init?.colno ?? 0) >>> 0,
      error: init?.error,
    };
  }
  get message() { return eventState(this, ErrorEvent).message; }
  get filename() { return eventState(this, ErrorEvent).filename; }
  get lineno() { return eventState(this, ErrorEvent).lineno; }
  get colno() { return eventState(this, ErrorEvent).colno; }
  get error() { return eventState(this, ErrorEvent).error; }
}

function eventState(event, klass) {
  if (!(event instanceof klass)) throw new ERR_INVALID_THIS(klass.name);
  return event[kState];
}

const kEventClasses = [MessageEvent, CloseEvent, ErrorEvent];
for (let i = 0; i < kEventClasses.length; i++) {
  const klass = kEventClasses[i];
  ObjectDefineProperty(klass.prototype, SymbolToStringTag, {
    __proto__: null, configurable: true, value: klass.name,
  });
}

module.exports = {
  CloseEvent,
  ErrorEvent,
  MessageEvent,
};
