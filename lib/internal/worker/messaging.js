'use strict';

// Messages addressed to a thread by its id (postMessageToThread). A thread
// opens its inbox when `process` gets its first 'threadMessage' listener;
// every message carries a reply port on which the receiving thread says
// whether a listener took it.

const {
  ArrayIsArray,
  NumberIsInteger,
  Promise,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_OUT_OF_RANGE,
    ERR_THREAD_MESSAGE_LISTENER_FAILED,
    ERR_THREAD_MESSAGE_SAME_THREAD,
    ERR_THREAD_MESSAGE_TIMEOUT,
    ERR_THREAD_MESSAGE_UNDELIVERED,
  },
} = require('internal/errors');
const { validateNumber } = require('internal/validators');
const { readTransferList } = require('internal/worker/js_transferable');

const {
  openThreadInbox,
  postMessageToThread: postToInbox,
  threadId: ownThreadId,
} = internalBinding('worker');

const DELIVERED = 'delivered';
const UNDELIVERED = 'undelivered';
const FAILED = 'failed';

let inbox = null;

function openInbox() {
  if (inbox !== null) return;
  // The port's script side comes with the message-port module.
  require('internal/worker/io');
  inbox = openThreadInbox();
  inbox.on('message', onThreadMessage);
  // Listening does not keep the thread alive.
  inbox.unref();
}

function onThreadMessage({ value, source, port }) {
  let reply = DELIVERED;
  let error;
  try {
    if (!process.emit('threadMessage', value, source)) reply = UNDELIVERED;
  } catch (err) {
    reply = FAILED;
    error = err;
  }
  try {
    port.postMessage({ reply, error });
  } catch {
    // What the listener threw cannot be cloned: the sender learns only that
    // it failed.
    port.postMessage({ reply });
  }
  port.close();
}

/**
 * Posts `value` to the 'threadMessage' listeners of thread `threadId`.
 * Settles once the receiving thread has handed it to them.
 * @param {number} threadId
 * @param {any} value
 * @param {Array} [transferList]
 * @param {number} [timeout] milliseconds to wait for the receiver
 * @returns {Promise<void>}
 */
async function postMessageToThread(threadId, value, transferList, timeout) {
  if (typeof transferList === 'number' && timeout === undefined) {
    timeout = transferList;
    transferList = undefined;
  }
  validateNumber(threadId, 'threadId', 0);
  if (!NumberIsInteger(threadId))
    throw new ERR_OUT_OF_RANGE('threadId', 'an integer', threadId);
  if (transferList !== undefined && !ArrayIsArray(transferList))
    throw new ERR_INVALID_ARG_TYPE('transferList', 'Array', transferList);
  if (timeout !== undefined) validateNumber(timeout, 'timeout', 0);
  if (threadId === ownThreadId) throw new ERR_THREAD_MESSAGE_SAME_THREAD();

  const { MessageChannel } = require('internal/worker/io');
  const { port1, port2 } = new MessageChannel();
  const transfer = [port2];
  if (transferList !== undefined) readTransferList(transferList, transfer);
  let sent;
  try {
    sent = postToInbox(threadId, { value, source: ownThreadId, port: port2 }, transfer);
  } finally {
    if (!sent) port1.close();
  }
  if (!sent) throw new ERR_THREAD_MESSAGE_UNDELIVERED(threadId);

  return new Promise((resolve, reject) => {
    let settled = false;
    let timer;
    const settle = (error) => {
      if (settled) return;
      settled = true;
      if (timer !== undefined) clearTimeout(timer);
      port1.close();
      if (error === undefined) resolve();
      else reject(error);
    };
    port1.on('message', ({ reply, error }) => {
      if (reply === DELIVERED) return settle();
      if (reply === UNDELIVERED) return settle(new ERR_THREAD_MESSAGE_UNDELIVERED(threadId));
      const failed = new ERR_THREAD_MESSAGE_LISTENER_FAILED(threadId);
      if (error !== undefined) failed.cause = error;
      settle(failed);
    });
    // The thread ended, or closed its inbox, before answering.
    port1.on('close', () => settle(new ERR_THREAD_MESSAGE_UNDELIVERED(threadId)));
    if (timeout !== undefined) {
      timer = setTimeout(() => settle(new ERR_THREAD_MESSAGE_TIMEOUT(threadId, timeout)),
                         timeout);
    }
  });
}

module.exports = {
  openInbox,
  postMessageToThread,
};
