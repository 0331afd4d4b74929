'use strict';
// args: --expose-internals --no-warnings

// The DNS module's checks and the small helpers of its binding: argument
// errors of lookup, lookupService, resolve and Resolver, result-order
// settings, address helpers, constants, and lookups that need no resolver.

const assert = require('assert');
const dns = require('dns');
const dnsPromises = require('dns/promises');
const { internalBinding } = require('internal/test/binding');
const binding = internalBinding('cares_wrap');

// Address helpers of the binding.
for (const [input, canonical] of [
  ['0:0:0:0:0:0:0:1', '::1'],
  ['127.0.0.1', '127.0.0.1'],
  ['2001:DB8::0:1', '2001:db8::1'],
  ['example', undefined],
  ['1.2.3', undefined],
]) {
  assert.strictEqual(binding.canonicalizeIP(input), canonical, input);
}
assert.deepStrictEqual([...binding.convertIpv6StringToBuffer('::1')],
                       [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]);
assert.throws(() => binding.convertIpv6StringToBuffer('127.0.0.1'),
              { message: 'Invalid IPv6 address' });
assert.strictEqual(binding.strerror(-1000), 'There are pending queries.');
assert.strictEqual(typeof binding.strerror(17), 'string');

// The binding's constants are fixed.
for (const [name, value] of [['AF_INET', 2], ['AF_INET6', 10], ['AF_UNSPEC', 0],
                             ['AI_ADDRCONFIG', 32], ['AI_ALL', 16], ['AI_V4MAPPED', 8],
                             ['DNS_ORDER_VERBATIM', 0], ['DNS_ORDER_IPV4_FIRST', 1],
                             ['DNS_ORDER_IPV6_FIRST', 2]]) {
  assert.strictEqual(binding[name], value, name);
  assert.throws(() => { 'use strict'; binding[name] = 99; }, TypeError);
  assert.throws(() => { 'use strict'; delete binding[name]; }, TypeError);
}

// A reverse lookup of text that is no address fails at once and never
// calls back.
{
  const channel = new binding.ChannelWrap(-1, 1, 0);
  const req = new binding.QueryReqWrap();
  req.oncomplete = () => assert.fail('no callback for a refused address');
  assert.strictEqual(channel.getHostByAddr(req, '999.1.1.1'), -22);
  // The count is back to zero: the server list may change.
  channel.setServers([[4, '127.0.0.1', 53]]);
  assert.deepStrictEqual(channel.getServers(), [['127.0.0.1', 53]]);
  channel.setServers([[4, '1.2.3.4', 53], [6, '::1', 5353]]);
  assert.deepStrictEqual(channel.getServers(), [['1.2.3.4', 53], ['::1', 5353]]);
  assert.strictEqual(channel.setServers([[4, '1.2.3', 53]]), 17);
  assert.strictEqual(channel.setServers([[4, '1.2.3.4', 0]]), 17);
  assert.deepStrictEqual(channel.getServers(), [['1.2.3.4', 53], ['::1', 5353]]);
}

// Argument errors, one row per case.
const noop = () => {};
for (const [what, fn, code] of [
  ['lookup of a number', () => dns.lookup(1, noop), 'ERR_INVALID_ARG_TYPE'],
  ['lookup without callback', () => dns.lookup('localhost', {}), 'ERR_INVALID_ARG_TYPE'],
  ['lookup with family 5', () => dns.lookup('localhost', 5, noop), 'ERR_INVALID_ARG_VALUE'],
  ['lookup with family IPv5', () => dns.lookup('localhost', { family: 'IPv5' }, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookup with bad hints', () => dns.lookup('localhost', { hints: 1 << 20 }, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookup with bad order', () => dns.lookup('localhost', { order: 'random' }, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookup with string all', () => dns.lookup('localhost', { all: 'yes' }, noop),
   'ERR_INVALID_ARG_TYPE'],
  ['lookup with string options', () => dns.lookup('localhost', 'x', noop),
   'ERR_INVALID_ARG_TYPE'],
  ['promise lookup with family 5', () => dnsPromises.lookup('localhost', 5),
   'ERR_INVALID_ARG_VALUE'],
  ['lookupService missing args', () => dns.lookupService('127.0.0.1', 80), 'ERR_MISSING_ARGS'],
  ['lookupService of a name', () => dns.lookupService('localhost', 80, noop),
   'ERR_INVALID_ARG_VALUE'],
  ['lookupService bad port', () => dns.lookupService('127.0.0.1', 65536, noop),
   'ERR_SOCKET_BAD_PORT'],
  ['resolve unknown type', () => dns.resolve('x.test', 'BOGUS', noop), 'ERR_INVALID_ARG_VALUE'],
  ['resolve4 of a number', () => dns.resolve4(5, noop), 'ERR_INVALID_ARG_TYPE'],
  ['resolve4 without callback', () => dns.resolve4('x.test'), 'ERR_INVALID_ARG_TYPE'],
  ['Resolver timeout -2', () => new dns.Resolver({ timeout: -2 }), 'ERR_OUT_OF_RANGE'],
  ['Resolver tries 0', () => new dns.Resolver({ tries: 0 }), 'ERR_OUT_OF_RANGE'],
  ['Resolver maxTimeout text', () => new dns.Resolver({ maxTimeout: '1' }),
   'ERR_INVALID_ARG_TYPE'],
  ['setServers of a string', () => dns.setServers('1.2.3.4'), 'ERR_INVALID_ARG_TYPE'],
  ['setServers of a name', () => dns.setServers(['example.test']), 'ERR_INVALID_IP_ADDRESS'],
  ['setLocalAddress bad', () => new dns.Resolver().setLocalAddress('x'), 'ERR_INVALID_ARG_VALUE'],
  ['two IPv6 local', () => new dns.Resolver().setLocalAddress('::1', '::2'),
   'ERR_INVALID_ARG_VALUE'],
  ['setDefaultResultOrder', () => dns.setDefaultResultOrder('random'), 'ERR_INVALID_ARG_VALUE'],
]) {
  assert.throws(fn, { code }, what);
}

// Result orders.
assert.strictEqual(dns.getDefaultResultOrder(), 'verbatim');
dns.setDefaultResultOrder('ipv4first');
assert.strictEqual(dns.getDefaultResultOrder(), 'ipv4first');
assert.strictEqual(dnsPromises.getDefaultResultOrder(), 'ipv4first');
dns.setDefaultResultOrder('verbatim');

// Module constants.
assert.strictEqual(dns.NOTFOUND, 'ENOTFOUND');
assert.strictEqual(dns.CANCELLED, 'ECANCELLED');
assert.strictEqual(dns.ADDRCONFIG, 32);
assert.strictEqual(dns.promises, dnsPromises);

// Addresses and empty names need no resolver; the answer still comes
// later, never during the call.
let sync = true;
const seen = [];
dns.lookup('192.0.2.1', (err, address, family) => {
  assert.strictEqual(sync, false);
  seen.push([err, address, family]);
});
dns.lookup('::1', { all: true }, (err, all) => seen.push([err, all]));
dns.lookup('', { family: 6 }, (err, address, family) => seen.push([err, address, family]));
sync = false;
dnsPromises.lookup('10.0.0.1').then((r) => seen.push(r));
// localhost comes from the hosts file, which names it for IPv4.
dns.lookup('localhost', 4, (err, address, family) => seen.push([err, address, family]));

process.on('exit', () => {
  assert.deepStrictEqual(seen.slice(0, 3), [
    [null, '192.0.2.1', 4],
    [null, [{ address: '::1', family: 6 }]],
    [null, null, 6],
  ]);
  assert.deepStrictEqual(seen.find((r) => r.address === '10.0.0.1'),
                         { address: '10.0.0.1', family: 4 });
  assert.deepStrictEqual(seen.find((r) => Array.isArray(r) && r[1] === '127.0.0.1'),
                         [null, '127.0.0.1', 4]);
});
