'use strict';
// args: --permission --allow-fs-read=* --expose-internals --no-warnings

// Without a network grant no name leaves the process: lookups and queries
// end in the access-denied error naming what was asked for, and a query
// refused this way still leaves the resolver usable.

const assert = require('assert');
const dns = require('dns');
const { internalBinding } = require('internal/test/binding');

const seen = [];
function record(what) {
  return (err) => {
    seen.push([what, err?.code, err?.permission, err?.resource]);
  };
}

dns.lookup('example.test', record('lookup'));
dns.lookupService('127.0.0.1', 80, record('lookupService'));
const resolver = new dns.Resolver();
resolver.setServers(['127.0.0.1']);
resolver.resolve4('example.test', record('resolve4'));
resolver.reverse('127.0.0.1', record('reverse'));
// The refused query completed, so the server list may change again.
resolver.setServers(['127.0.0.2']);
dns.promises.lookup('other.test').catch(record('promise lookup'));

// The binding refuses a reverse lookup before it checks the address.
const { ChannelWrap, QueryReqWrap } = internalBinding('cares_wrap');
const channel = new ChannelWrap(-1, 1, 0);
const req = new QueryReqWrap();
req.oncomplete = record('bad address');
assert.strictEqual(channel.getHostByAddr(req, '999.1.1.1'), 0);

process.on('exit', () => {
  assert.deepStrictEqual(seen.sort(), [
    ['bad address', 'ERR_ACCESS_DENIED', 'Net', '999.1.1.1'],
    ['lookup', 'ERR_ACCESS_DENIED', 'Net', 'example.test'],
    ['lookupService', 'ERR_ACCESS_DENIED', 'Net', '127.0.0.1'],
    ['promise lookup', 'ERR_ACCESS_DENIED', 'Net', 'other.test'],
    ['resolve4', 'ERR_ACCESS_DENIED', 'Net', 'example.test'],
    ['reverse', 'ERR_ACCESS_DENIED', 'Net', '127.0.0.1'],
  ]);
});
