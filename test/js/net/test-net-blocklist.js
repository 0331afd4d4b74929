'use strict';

// net.SocketAddress and net.BlockList: address values, flow labels,
// rules by table (addresses, ranges, subnets, IPv4-mapped IPv6), rule
// texts and their round trip.

const assert = require('assert');
const { BlockList, SocketAddress } = require('net');

// Socket addresses.
{
  const a = new SocketAddress({ address: '1.2.3.4', port: 80 });
  assert.deepStrictEqual(a.toJSON(), { address: '1.2.3.4', port: 80, family: 'ipv4', flowlabel: 0 });
  const b = new SocketAddress({ address: '::1', family: 'ipv6', port: 443, flowlabel: 0xFFFFF });
  assert.deepStrictEqual(b.toJSON(), { address: '::1', port: 443, family: 'ipv6', flowlabel: 0xFFFFF });
  assert.strictEqual(new SocketAddress().address, '127.0.0.1');
  assert.strictEqual(new SocketAddress({ family: 'ipv6' }).address, '::');
  assert.ok(SocketAddress.isSocketAddress(a));
  assert.ok(!SocketAddress.isSocketAddress({}));
  assert.strictEqual(SocketAddress.parse('10.0.0.1:8080').port, 8080);
  assert.strictEqual(SocketAddress.parse('[::1]:53').address, '::1');
  assert.strictEqual(SocketAddress.parse('not an address'), undefined);
  for (const [options, code] of [
    [{ address: 'nope' }, 'ERR_INVALID_ADDRESS'],
    [{ address: '1.2.3.4', family: 'ipv6' }, 'ERR_INVALID_ADDRESS'],
    [{ family: 'ipx' }, 'ERR_INVALID_ARG_TYPE'],
    [{ port: 70000 }, 'ERR_SOCKET_BAD_PORT'],
    [{ family: 'ipv6', flowlabel: 0x100000 }, 'ERR_OUT_OF_RANGE'],
    [{ family: 'ipv6', flowlabel: 2 ** 32 - 1 }, 'ERR_OUT_OF_RANGE'],
    [{ family: 'ipv6', flowlabel: -1 }, 'ERR_OUT_OF_RANGE'],
  ]) {
    assert.throws(() => new SocketAddress(options), { code }, JSON.stringify(options));
  }
}

// Check tables: [rules, [address, family, blocked]...].
const cases = [
  [(l) => l.addAddress('10.0.0.5'), [
    ['10.0.0.5', 'ipv4', true], ['10.0.0.6', 'ipv4', false],
    ['::ffff:10.0.0.5', 'ipv6', true], ['::ffff:10.0.0.6', 'ipv6', false],
    ['::1', 'ipv6', false], ['nonsense', 'ipv4', false],
  ]],
  [(l) => l.addRange('10.0.0.1', '10.0.0.9'), [
    ['10.0.0.1', 'ipv4', true], ['10.0.0.5', 'ipv4', true], ['10.0.0.9', 'ipv4', true],
    ['10.0.0.10', 'ipv4', false], ['10.0.0.0', 'ipv4', false],
    ['::ffff:10.0.0.2', 'ipv6', true], ['::2', 'ipv6', false],
  ]],
  [(l) => l.addSubnet('192.168.1.0', 24), [
    ['192.168.1.77', 'ipv4', true], ['192.168.2.1', 'ipv4', false],
    ['::ffff:192.168.1.3', 'ipv6', true], ['fe80::1', 'ipv6', false],
  ]],
  [(l) => l.addSubnet('::ffff:192.168.1.0', 120, 'ipv6'), [
    ['192.168.1.77', 'ipv4', true], ['192.168.0.77', 'ipv4', false],
  ]],
  [(l) => l.addSubnet('fe80::', 64, 'ipv6'), [
    ['fe80::1', 'ipv6', true], ['fe80:0:0:1::1', 'ipv6', false], ['10.0.0.1', 'ipv4', false],
  ]],
  [(l) => l.addSubnet('fe80::', 127, 'ipv6'), [
    ['fe80::1', 'ipv6', true], ['fe80::2', 'ipv6', false],
  ]],
  [(l) => l.addSubnet('0.0.0.0', 0), [
    ['1.2.3.4', 'ipv4', true], ['::ffff:1.2.3.4', 'ipv6', true], ['::1', 'ipv6', false],
  ]],
  [(l) => l.addRange('::1', '::ff', 'ipv6'), [
    ['::80', 'ipv6', true], ['::100', 'ipv6', false], ['0.0.0.5', 'ipv4', false],
  ]],
];
for (const [add, checks] of cases) {
  const list = new BlockList();
  add(list);
  for (const [address, family, blocked] of checks) {
    assert.strictEqual(list.check(address, family), blocked, `${list.rules} ${address}`);
    if (address !== 'nonsense') {
      assert.strictEqual(list.check(new SocketAddress({ address, family, port: 99 })), blocked);
    }
  }
}

// An empty list blocks nothing; rules read newest first and round-trip.
{
  const empty = new BlockList();
  assert.strictEqual(empty.check('1.1.1.1'), false);
  assert.deepStrictEqual(empty.rules, []);

  const list = new BlockList();
  list.addAddress('10.0.0.5');
  list.addRange('10.0.0.1', '10.0.0.9');
  list.addSubnet('fe80::', 64, 'ipv6');
  const rules = ['Subnet: IPv6 fe80::/64', 'Range: IPv4 10.0.0.1-10.0.0.9', 'Address: IPv4 10.0.0.5'];
  assert.deepStrictEqual(list.rules, rules);
  const copy = new BlockList();
  copy.fromJSON(JSON.stringify(list));
  assert.deepStrictEqual(copy.rules, rules);
}

// Misuse is a coded error.
{
  const list = new BlockList();
  for (const [call, code] of [
    [() => list.addRange('10.0.0.9', '10.0.0.1'), 'ERR_INVALID_ARG_VALUE'],
    [() => list.addSubnet('10.0.0.0', 33), 'ERR_OUT_OF_RANGE'],
    [() => list.addSubnet('::', 129, 'ipv6'), 'ERR_OUT_OF_RANGE'],
    [() => list.addSubnet('10.0.0.0', -1), 'ERR_OUT_OF_RANGE'],
    [() => list.addAddress('10.0.0.1', 'ipx'), 'ERR_INVALID_ARG_VALUE'],
    [() => list.addAddress(42), 'ERR_INVALID_ARG_TYPE'],
    [() => list.addAddress('nope'), 'ERR_INVALID_ADDRESS'],
    [() => list.fromJSON('["Bogus: rule"]'), 'ERR_INVALID_ARG_VALUE'],
  ]) {
    assert.throws(call, { code });
  }
  assert.deepStrictEqual(list.rules, []);
}
