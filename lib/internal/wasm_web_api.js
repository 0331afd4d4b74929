'use strict';

// Streaming WebAssembly compilation from a fetch Response (the script side
// of WebAssembly.compileStreaming and instantiateStreaming): checks the
// response, then feeds its body to the engine's stream.

const {
  PromiseResolve,
} = primordials;
const {
  ERR_INVALID_ARG_TYPE,
  ERR_WEBASSEMBLY_RESPONSE,
} = require('internal/errors').codes;

let fennick;
function getResponse() {
  fennick ??= require('internal/deps/fennick/fennick');
  return fennick.Response;
}

async function getSource(source) {
  return source;
}

/**
 * Called by native code with the engine's stream state and the value the
 * script passed (a Response or a promise of one).
 */
function wasmStreamingCallback(streamState, source) {
  (async () => {
    const response = await PromiseResolve(getSource(source));
    if (!(response instanceof getResponse())) {
      throw new ERR_INVALID_ARG_TYPE(
        'source', ['Response', 'Promise resolving to Response'], response);
    }

    const contentType = response.headers.get('Content-Type');
    if (contentType !== 'application/wasm') {
      throw new ERR_WEBASSEMBLY_RESPONSE(
        `has unsupported MIME type '${contentType}'`);
    }

    if (!response.ok) {
      throw new ERR_WEBASSEMBLY_RESPONSE(
        `has status code ${response.status}`);
    }

    if (response.bodyUsed !== false) {
      throw new ERR_WEBASSEMBLY_RESPONSE('body has already been used');
    }

    if (response.url) {
      streamState.setURL(response.url);
    }

    // Pass all data from the response body to the WebAssembly compiler.
    const { body } = response;
    if (body != null) {
      for await (const chunk of body) {
        streamState.push(chunk);
      }
    }
  })().then(() => {
    // No error occurred. Tell the implementation that the stream has ended.
    streamState.finish();
  }, (err) => {
    // An error occurred, either because the given object was not a valid
    // and usable Response or because a network error occurred.
    streamState.abort(err);
  });
}

module.exports = {
  wasmStreamingCallback,
};
