'use strict';

// Operating-system facts: host, load, memory, processors, network
// interfaces, the current user, priorities and the kernel's identity. The
// native side fills a context object on failure; the failure is thrown
// here as a system error.

const {
  ArrayPrototypePush,
  Error,
  ErrorCaptureStackTrace,
  Float64Array,
  ObjectDefineProperties,
  NumberParseInt,
  StringPrototypeSlice,
} = primordials;

const {
  getAvailableParallelism,
  getCPUs,
  getFreeMem,
  getHomeDirectory: _getHomeDirectory,
  getHostname: _getHostname,
  getInterfaceAddresses: _getInterfaceAddresses,
  getLoadAvg,
  getOSInformation: _getOSInformation,
  getPriority: _getPriority,
  getTotalMem,
  getUptime: _getUptime,
  getUserInfo,
  isBigEndian,
  setPriority: _setPriority,
} = internalBinding('os');
const { getTempDir } = internalBinding('credentials');
const { os: constants } = internalBinding('constants');
const {
  validateInt32,
  validateObject,
} = require('internal/validators');

// "A system error occurred: uv_os_gethostname returned ENOSYS (function not
// implemented)", with the context's details on `info` and as own fields.
function systemError(ctx, caller) {
  const error = new Error(
    `A system error occurred: ${ctx.syscall} returned ${ctx.code} (${ctx.message})`);
  error.name = 'SystemError';
  error.code = 'ERR_SYSTEM_ERROR';
  error.info = ctx;
  error.errno = ctx.errno;
  error.syscall = ctx.syscall;
  ErrorCaptureStackTrace(error, caller);
  return error;
}

// Wraps a binding query that takes a context object last.
function checked(query) {
  const wrapper = function(...args) {
    const ctx = {};
    const result = query(...args, ctx);
    if (ctx.code !== undefined) throw systemError(ctx, wrapper);
    return result;
  };
  return wrapper;
}

const getHomeDirectory = checked(_getHomeDirectory);
const getHostname = checked(_getHostname);
const getInterfaceAddresses = checked(_getInterfaceAddresses);
const getOSInformation = checked(_getOSInformation);
const getUptime = checked(_getUptime);

// The kernel's identity does not change while the process runs.
let osInformation;
function osInfo() {
  osInformation ??= getOSInformation();
  return osInformation;
}

const avgValues = new Float64Array(3);

/** @returns {number[]} the 1, 5 and 15 minute load averages */
function loadavg() {
  getLoadAvg(avgValues);
  return [avgValues[0], avgValues[1], avgValues[2]];
}

/**
 * @returns {Array<{model: string, speed: number,
 *   times: {user: number, nice: number, sys: number, idle: number, irq: number}}>}
 */
function cpus() {
  const data = getCPUs() || [];
  const result = [];
  for (let i = 0; i + 6 < data.length; i += 7) {
    ArrayPrototypePush(result, {
      model: data[i],
      speed: data[i + 1],
      times: {
        user: data[i + 2],
        nice: data[i + 3],
        sys: data[i + 4],
        idle: data[i + 5],
        irq: data[i + 6],
      },
    });
  }
  return result;
}

function arch() {
  return process.arch;
}

function platform() {
  return process.platform;
}

function tmpdir() {
  return getTempDir() || '/tmp';
}

function endianness() {
  return isBigEndian ? 'BE' : 'LE';
}

function type() {
  return osInfo()[0];
}

function version() {
  return osInfo()[1];
}

function release() {
  return osInfo()[2];
}

function machine() {
  return osInfo()[3];
}

function homedir() {
  return getHomeDirectory();
}

function hostname() {
  return getHostname();
}

function uptime() {
  return getUptime();
}

function totalmem() {
  return getTotalMem();
}

function freemem() {
  return getFreeMem();
}

function availableParallelism() {
  return getAvailableParallelism();
}

// The CIDR suffix of a netmask: the count of leading one bits, or null when
// the mask's one bits are not contiguous.
function getCIDR(address, netmask, family) {
  let ones = 0;
  let split = '.';
  let range = 10;
  let groupLength = 8;
  let hasZeros = false;
  let lastPos = 0;
  if (family === 'IPv6') {
    split = ':';
    range = 16;
    groupLength = 16;
  }
  for (let i = 0; i <= netmask.length; i++) {
    if (i !== netmask.length && netmask[i] !== split) continue;
    const part = StringPrototypeSlice(netmask, lastPos, i);
    lastPos = i + 1;
    const binary = part === '' ? 0 : NumberParseInt(part, range);
    for (let bit = groupLength - 1; bit >= 0; bit--) {
      if ((binary >> bit) & 1) {
        if (hasZeros) return null;
        ones++;
      } else {
        hasZeros = true;
      }
    }
  }
  return `${address}/${ones}`;
}

/**
 * @returns {Record<string, Array<{address: string, netmask: string,
 *   family: string, mac: string, internal: boolean, cidr: string | null,
 *   scopeid?: number}>>}
 */
function networkInterfaces() {
  const data = getInterfaceAddresses();
  const result = {};
  if (data === undefined) return result;
  for (let i = 0; i < data.length; i += 7) {
    const name = data[i];
    const entry = {
      address: data[i + 1],
      netmask: data[i + 2],
      family: data[i + 3],
      mac: data[i + 4],
      internal: data[i + 5],
      cidr: getCIDR(data[i + 1], data[i + 2], data[i + 3]),
    };
    if (entry.family === 'IPv6') entry.scopeid = data[i + 6];
    const list = result[name];
    if (list === undefined) {
      result[name] = [entry];
    } else {
      ArrayPrototypePush(list, entry);
    }
  }
  return result;
}

/**
 * @param {number} [pid] 0 (the default) is the current process
 * @param {number} priority from -20 (highest) to 19 (lowest)
 */
function setPriority(pid, priority) {
  if (priority === undefined) {
    priority = pid;
    pid = 0;
  }
  pid = validateInt32(pid, 'pid');
  priority = validateInt32(priority, 'priority', -20, 19);
  const ctx = {};
  if (_setPriority(pid, priority, ctx) !== 0) throw systemError(ctx, setPriority);
}

/**
 * @param {number} [pid] 0 (the default) is the current process
 * @returns {number}
 */
function getPriority(pid) {
  if (pid === undefined) {
    pid = 0;
  } else {
    pid = validateInt32(pid, 'pid');
  }
  const ctx = {};
  const priority = _getPriority(pid, ctx);
  if (priority === undefined) throw systemError(ctx, getPriority);
  return priority;
}

/**
 * @param {{encoding?: string}} [options] 'buffer' gives Buffers for the texts
 * @returns {{uid: number, gid: number, username: string, homedir: string,
 *   shell: string | null}}
 */
function userInfo(options) {
  if (options !== undefined) validateObject(options, 'options');
  const ctx = {};
  const user = getUserInfo(options, ctx);
  if (user === undefined) throw systemError(ctx, userInfo);
  return user;
}

module.exports = {
  arch,
  availableParallelism,
  cpus,
  endianness,
  freemem,
  getPriority,
  homedir,
  hostname,
  loadavg,
  networkInterfaces,
  platform,
  release,
  setPriority,
  tmpdir,
  totalmem,
  type,
  userInfo,
  uptime,
  version,
  machine,
};

ObjectDefineProperties(module.exports, {
  constants: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: constants,
  },
  EOL: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    writable: false,
    value: '\n',
  },
  devNull: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    writable: false,
    value: '/dev/null',
  },
});
