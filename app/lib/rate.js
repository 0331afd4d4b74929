'use strict';

const { DEFAULT_RATE_LIMIT_PER_MINUTE } = require('./constants');

// A margin of 5 % below each configured rate, never under one request a
// minute.
function applyRateLimitBuffer(rate) {
  return Math.max(1, Math.floor(rate * 0.95));
}

function isPositiveNumber(value) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

function defaultRate(config) {
  return isPositiveNumber(config?.rateLimitPerMinute) ?
    config.rateLimitPerMinute : DEFAULT_RATE_LIMIT_PER_MINUTE;
}

// The entry's own rate when it gives one, else the configuration's.
function entryRate(entry, config) {
  if (entry && typeof entry === 'object' && isPositiveNumber(entry.rateLimitPerMinute)) {
    return entry.rateLimitPerMinute;
  }
  return defaultRate(config);
}

function getTotalRateLimitPerMinute(config) {
  let total = 0;
  for (const list of [config?.apiKeys, config?.serviceAccounts]) {
    if (!Array.isArray(list)) continue;
    for (const entry of list) {
      if (typeof entry === 'string' || (entry && typeof entry === 'object')) {
        total += applyRateLimitBuffer(entryRate(entry, config));
      }
    }
  }
  if (total === 0) total = applyRateLimitBuffer(defaultRate(config));
  return Math.max(1, total);
}

function intervalForRate(rate) {
  return Math.ceil(60000 / applyRateLimitBuffer(rate));
}

function loopIntervalMs(totalRate) {
  return Math.max(1, Math.ceil(60000 / totalRate));
}

// A pool over request functions, each used at most once per its own
// interval. A request takes the first free member from where the last
// search stopped, or reserves the member that frees first and waits for
// it; the slot is reserved before the wait, so two waiters never share it.
function createPool(members, now = Date.now, sleep = defaultSleep) {
  const pool = members.map((m) => ({ ...m, nextAvailable: 0 }));
  let currentIndex = 0;
  return async function pooled(...args) {
    const time = now();
    let chosen = -1;
    for (let step = 0; step < pool.length; step++) {
      const i = (currentIndex + step) % pool.length;
      if (pool[i].nextAvailable <= time) {
        chosen = i;
        break;
      }
    }
    let startAt = time;
    if (chosen === -1) {
      chosen = 0;
      for (let i = 1; i < pool.length; i++) {
        if (pool[i].nextAvailable < pool[chosen].nextAvailable) chosen = i;
      }
      startAt = pool[chosen].nextAvailable;
    }
    const member = pool[chosen];
    currentIndex = (chosen + 1) % pool.length;
    member.nextAvailable = startAt + member.interval;
    if (startAt > time) {
      await sleep(startAt - time);
      // A late wake-up must not shorten the gap to this member's next use.
      member.nextAvailable = Math.max(member.nextAvailable, now() + member.interval);
    }
    return member.request(...args);
  };
}

// Timers count from the loop's cached time, which lags the wall clock
// after a long callback; sleep again until the full span has passed.
async function defaultSleep(ms, now = Date.now) {
  const until = now() + ms;
  for (let left = ms; left > 0; left = until - now()) {
    await new Promise((resolve) => setTimeout(resolve, left));
  }
}

module.exports = {
  applyRateLimitBuffer,
  createPool,
  defaultSleep,
  entryRate,
  getTotalRateLimitPerMinute,
  intervalForRate,
  isPositiveNumber,
  loopIntervalMs,
};
