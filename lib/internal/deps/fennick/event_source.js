'use strict';

// The EventSource client: a fetch of text/event-stream, parsed into
// message events as it arrives, reconnecting after the server's delay.

const {
  ObjectDefineProperties,
  RegExpPrototypeExec,
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  SymbolToStringTag,
} = primordials;

const { setTimeout, clearTimeout } = require('timers');
const { URL } = require('internal/url');
const { TextDecoder } = require('internal/encoding');
const { Event, EventTarget } = require('internal/event_target');
const { kEnumerableProperty } = require('internal/util');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const { domException, kState } = require('internal/deps/fennick/util');
const { getHeader } = require('internal/deps/fennick/headers');
const { bodyStream } = require('internal/deps/fennick/body');
const { fetch } = require('internal/deps/fennick/fetch');
const { MessageEvent } = require('internal/deps/fennick/events');
const { defineEventHandler } = require('internal/deps/fennick/websocket');

// Reconnection delay until the server sets one with "retry:".
const kDefaultRetry = 3000;

class EventSource extends EventTarget {
  /** @param {string|URL} url @param {{ withCredentials?: boolean }} [init] */
  constructor(url, init = {}) {
    super();
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('url');
    let parsed;
    try {
      parsed = new URL(`${url}`);
    } catch {
      throw domException(`Invalid URL: ${url}`, 'SyntaxError');
    }
    this[kState] = {
      url: parsed, readyState: 0, withCredentials: !!init?.withCredentials,
      lastEventId: '', retry: kDefaultRetry, controller: null, timer: null,
    };
    connectEventSource(this);
  }

  get url() { return eventSourceState(this).url.href; }
  get readyState() { return eventSourceState(this).readyState; }
  get withCredentials() { return eventSourceState(this).withCredentials; }

  close() {
    const state = eventSourceState(this);
    state.readyState = 2;
    state.controller?.abort();
    if (state.timer !== null) clearTimeout(state.timer);
  }
}

function eventSourceState(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof EventSource)) throw new ERR_INVALID_THIS('EventSource');
  return state;
}

function failEventSource(source) {
  const state = source[kState];
  if (state.readyState === 2) return;
  state.readyState = 2;
  source.dispatchEvent(new Event('error'));
}

function reconnectEventSource(source) {
  const state = source[kState];
  if (state.readyState === 2) return;
  state.readyState = 0;
  source.dispatchEvent(new Event('error'));
  if (state.readyState === 2) return;  // a handler closed it
  state.timer = setTimeout(() => {
    state.timer = null;
    if (state.readyState === 0) connectEventSource(source);
  }, state.retry);
}

async function connectEventSource(source) {
  const state = source[kState];
  const controller = new (require('internal/abort_controller').AbortController)();
  state.controller = controller;
  const headers = { __proto__: null, accept: 'text/event-stream', 'cache-control': 'no-store' };
  if (state.lastEventId !== '') headers['last-event-id'] = state.lastEventId;
  let response;
  try {
    response = await fetch(state.url, { headers, signal: controller.signal });
  } catch {
    reconnectEventSource(source);
    return;
  }
  if (state.readyState === 2) return;
  // Read from the response's state: its getters are user code's to change.
  const rstate = response[kState];
  const type = StringPrototypeToLowerCase(getHeader(rstate.headers, 'content-type') ?? '');
  if (rstate.status !== 200 || !StringPrototypeStartsWith(type, 'text/event-stream')) {
    if (rstate.body !== null) bodyStream(rstate.body).cancel();
    failEventSource(source);
    return;
  }
  state.readyState = 1;
  source.dispatchEvent(new Event('open'));
  const decoder = new TextDecoder();
  let pending = '';
  let data = '';
  let eventType = '';
  let hasData = false;
  const { urlList } = rstate;
  const origin = urlList.length > 0 ? urlList[urlList.length - 1].origin : state.url.origin;
  const dispatch = () => {
    if (!hasData) {
      eventType = '';
      return;
    }
    if (StringPrototypeEndsWith(data, '\n')) data = StringPrototypeSlice(data, 0, -1);
    const event = new MessageEvent(eventType || 'message', {
      data, origin, lastEventId: state.lastEventId,
    });
    data = '';
    eventType = '';
    hasData = false;
    if (state.readyState !== 2) source.dispatchEvent(event);
  };
  const line = (text) => {
    if (text === '') return dispatch();
    if (text[0] === ':') return;
    const colon = StringPrototypeIndexOf(text, ':');
    const field = colon === -1 ? text : StringPrototypeSlice(text, 0, colon);
    let value = colon === -1 ? '' : StringPrototypeSlice(text, colon + 1);
    if (value[0] === ' ') value = StringPrototypeSlice(value, 1);
    if (field === 'data') {
      data += `${value}\n`;
      hasData = true;
    } else if (field === 'event') {
      eventType = value;
    } else if (field === 'id') {
      if (StringPrototypeIndexOf(value, '\0') === -1) state.lastEventId = value;
    } else if (field === 'retry') {
      if (RegExpPrototypeExec(/^\d+$/, value) !== null) state.retry = +value;
    }
  };
  try {
    for await (const chunk of bodyStream(rstate.body)) {
      pending += decoder.decode(chunk, { stream: true });
      let match;
      while ((match = RegExpPrototypeExec(/\r\n|\r(?=[^\n])|\n/, pending)) !== null) {
        line(StringPrototypeSlice(pending, 0, match.index));
        pending = StringPrototypeSlice(pending, match.index + match[0].length);
      }
    }
  } catch {
    // Aborted by close(), or the connection broke: reconnect below.
  }
  reconnectEventSource(source);
}

ObjectDefineProperties(EventSource, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSED: { __proto__: null, enumerable: true, value: 2 },
});
ObjectDefineProperties(EventSource.prototype, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSED: { __proto__: null, enumerable: true, value: 2 },
  url: kEnumerableProperty,
  readyState: kEnumerableProperty,
  withCredentials: kEnumerableProperty,
  close: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'EventSource' },
});
defineEventHandler(EventSource, 'open');
defineEventHandler(EventSource, 'message');
defineEventHandler(EventSource, 'error');

module.exports = {
  EventSource,
};
