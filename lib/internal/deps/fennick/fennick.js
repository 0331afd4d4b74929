'use strict';

// fennick: the runtime's own HTTP client package, one concept per file.
//   util.js          the state key, errors and byte helpers its parts share
//   headers.js       Headers
//   form_data.js     FormData and multipart/form-data
//   body.js          the body of a Request or Response and their body methods
//   request.js       Request
//   response.js      Response
//   fetch.js         fetch() over the http and https modules, data: and blob:
//   events.js        MessageEvent, CloseEvent and ErrorEvent
//   websocket.js     the WebSocket client
//   event_source.js  the EventSource client
// Its parts reach one another's objects through the functions they export,
// not through the classes' prototypes, and the language's built-ins through
// primordials: a program that replaces either does not change what fetch,
// WebSocket or EventSource do with them.

const { FormData } = require('internal/deps/fennick/form_data');
const { Headers } = require('internal/deps/fennick/headers');
const { Request } = require('internal/deps/fennick/request');
const { Response } = require('internal/deps/fennick/response');
const { fetch } = require('internal/deps/fennick/fetch');
const { CloseEvent, ErrorEvent, MessageEvent } = require('internal/deps/fennick/events');
const { WebSocket } = require('internal/deps/fennick/websocket');
const { EventSource } = require('internal/deps/fennick/event_source');

module.exports = {
  // process.versions.fennick repeats it.
  version: '1.0.0',
  fetch,
  FormData,
  Headers,
  Request,
  Response,
  MessageEvent,
  CloseEvent,
  ErrorEvent,
  WebSocket,
  EventSource,
};

// Their state lives in private fields: a structured copy would arrive empty.
{
  const { markUncloneableClass } = require('internal/worker/js_transferable');
  markUncloneableClass(FormData);
  markUncloneableClass(Headers);
  markUncloneableClass(Request);
  markUncloneableClass(Response);
}
