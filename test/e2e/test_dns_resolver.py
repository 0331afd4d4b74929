"""Resolver channels against the project's own DNS responder on a loopback
port: one case per record kind, the ANY parse, truncated replies retried
over TCP, garbage replies, time-outs, cancel and the server list."""
import json
import unittest

import dns_responder as d
from vorn_e2e import run

TLSA_DATA = bytes.fromhex('d2abde240d7cd3ee6b4b28c54df034b97983a1d16e8a410e4561cb106618e971')

ZONE = {
    'host.test': [(d.a('192.0.2.1'), 60), (d.a('192.0.2.2'), 120),
                  (d.aaaa('2001:db8::1'), 90)],
    'mail.test': [d.mx(10, 'mx1.test'), d.mx(20, 'mx2.test')],
    'text.test': [d.txt('a', 'b'), d.txt('c'), d.txt(b'caf\xe9')],
    'ns.test': [d.ns('ns1.test'), d.ns('ns2.test')],
    'srv.test': [d.srv(1, 5, 5060, 'sip.test')],
    'naptr.test': [d.naptr(100, 10, 'S', 'SIP+D2U', '', '_sip._udp.test')],
    'soa.test': [d.soa('ns1.test', 'admin.test', 2024010101, 3600, 600,
                       4294967295, 300)],
    'caa.test': [d.caa(128, 'issue', 'ca.test'), d.caa(0, 'iodef', 'mailto:x@test')],
    'alias.test': [d.cname('host.test')],
    '4.3.2.1.in-addr.arpa': [d.ptr('reverse.test')],
    'ptr.test': [d.ptr('one.test'), d.ptr('two.test')],
    # A CNAME before the TLSA record and a TLSA record without data: the
    # result has one entry and no hole.
    '_443._tcp.tlsa.test': [d.cname('other.test'), d.tlsa(3, 1, 1, TLSA_DATA),
                            d.tlsa(3, 1, 1, b'')],
    'any.test': [(d.a('192.0.2.7'), 30), (d.a('192.0.2.8'), 31),
                 d.mx(5, 'mx.any.test'), d.txt('t1', 't2'),
                 d.soa('ns.any.test', 'root.any.test', 7, 1, 2, 3, 4)],
    'truncated.test': [d.a('192.0.2.99')],
    'xn--mnchen-3ya.test': [d.a('192.0.2.50')],
    # TTLs with the top bit set mean zero; the largest positive one stays.
    'bigttl.test': [(d.a('192.0.2.9'), 0x80000000), (d.a('192.0.2.10'), 0xFFFFFFFF),
                    (d.a('192.0.2.11'), 0x7FFFFFFF), (d.aaaa('2001:db8::9'), 0x80000001)],
}

# Runs each query of the table on one resolver and prints the outcomes as
# JSON: the value, or the error's code.
QUERIES = r"""
const dns = require('dns');
const port = Number(process.argv[1]);
const resolver = new dns.promises.Resolver({ timeout: 400, tries: 1 });
resolver.setServers([`127.0.0.1:${port}`]);
const cases = JSON.parse(process.argv[2]);
function plain(value) {
  return JSON.parse(JSON.stringify(value, (k, v) =>
    v instanceof ArrayBuffer ? Buffer.from(v).toString('hex') :
    v === undefined ? '<undefined>' : v));
}
(async () => {
  const out = [];
  for (const [method, name, options] of cases) {
    try {
      const result = await resolver[method](name, options);
      const record = Array.isArray(result) ? result[0] : result;
      const hasType = record && typeof record === 'object' && !Array.isArray(record) &&
        Object.prototype.hasOwnProperty.call(record, 'type');
      out.push({ ok: plain(result), hasType });
    } catch (err) {
      out.push({ code: err.code, syscall: err.syscall, hostname: err.hostname });
    }
  }
  console.log(JSON.stringify(out));
})();
"""


def run_queries(port, cases):
    proc = run('-e', QUERIES, str(port), json.dumps(cases), timeout=60)
    if proc.returncode != 0:
        raise AssertionError(proc.stderr.decode())
    return json.loads(proc.stdout)


class RecordKindsTest(unittest.TestCase):
    def test_every_kind(self):
        table = [
            (['resolve4', 'host.test'], {'ok': ['192.0.2.1', '192.0.2.2']}),
            (['resolve4', 'host.test', {'ttl': True}],
             {'ok': [{'address': '192.0.2.1', 'ttl': 60},
                     {'address': '192.0.2.2', 'ttl': 120}]}),
            (['resolve6', 'host.test', {'ttl': True}],
             {'ok': [{'address': '2001:db8::1', 'ttl': 90}]}),
            (['resolveMx', 'mail.test'],
             {'ok': [{'exchange': 'mx1.test', 'priority': 10, 'type': 'MX'},
                     {'exchange': 'mx2.test', 'priority': 20, 'type': 'MX'}]}),
            # Bytes are characters, not UTF-8.
            (['resolveTxt', 'text.test'], {'ok': [['a', 'b'], ['c'], ['caf\u00e9']]}),
            (['resolveNs', 'ns.test'], {'ok': ['ns1.test', 'ns2.test']}),
            (['resolveSrv', 'srv.test'],
             {'ok': [{'name': 'sip.test', 'port': 5060, 'priority': 1,
                      'weight': 5, 'type': 'SRV'}]}),
            (['resolveNaptr', 'naptr.test'],
             {'ok': [{'flags': 'S', 'service': 'SIP+D2U', 'regexp': '',
                      'replacement': '_sip._udp.test', 'order': 100,
                      'preference': 10, 'type': '<undefined>'}]}),
            (['resolveSoa', 'soa.test'],
             {'ok': {'nsname': 'ns1.test', 'hostmaster': 'admin.test',
                     'serial': 2024010101, 'refresh': 3600, 'retry': 600,
                     'expire': -1, 'minttl': 300, 'type': '<undefined>'}}),
            (['resolveCaa', 'caa.test'],
             {'ok': [{'critical': 128, 'type': 'CAA', 'issue': 'ca.test'},
                     {'critical': 0, 'type': 'CAA', 'iodef': 'mailto:x@test'}]}),
            (['resolveCname', 'alias.test'], {'ok': ['host.test']}),
            (['resolvePtr', 'ptr.test'], {'ok': ['one.test', 'two.test']}),
            (['reverse', '1.2.3.4'], {'ok': ['reverse.test']}),
            (['resolveTlsa', '_443._tcp.tlsa.test'],
             {'ok': [{'certUsage': 3, 'selector': 1, 'match': 1,
                      'data': TLSA_DATA.hex()}]}),
            # Non-ASCII names are asked for in their ASCII form.
            (['resolve4', 'münchen.test'], {'ok': ['192.0.2.50']}),
            # The UDP answer is truncated; the full one comes over TCP.
            (['resolve4', 'truncated.test'], {'ok': ['192.0.2.99']}),
            (['resolve4', 'bigttl.test', {'ttl': True}],
             {'ok': [{'address': '192.0.2.9', 'ttl': 0}, {'address': '192.0.2.10', 'ttl': 0},
                     {'address': '192.0.2.11', 'ttl': 0x7FFFFFFF}]}),
            (['resolve6', 'bigttl.test', {'ttl': True}],
             {'ok': [{'address': '2001:db8::9', 'ttl': 0}]}),
            (['resolveAny', 'bigttl.test'],
             {'ok': [{'address': '192.0.2.9', 'ttl': 0, 'type': 'A'},
                     {'address': '192.0.2.10', 'ttl': 0, 'type': 'A'},
                     {'address': '192.0.2.11', 'ttl': 0x7FFFFFFF, 'type': 'A'},
                     {'address': '2001:db8::9', 'ttl': 0, 'type': 'AAAA'}]}),
            (['resolve4', 'missing.test'],
             {'code': 'ENOTFOUND', 'syscall': 'queryA', 'hostname': 'missing.test'}),
            (['resolveMx', 'host.test'], {'code': 'ENODATA'}),
            (['resolve4', 'garbage.test'], {'code': 'EBADRESP'}),
            (['resolveAny', 'garbage.test'], {'code': 'EBADRESP'}),
            (['resolveTlsa', 'garbage.test'], {'code': 'EBADRESP'}),
            (['resolve4', 'silent.test'], {'code': 'ETIMEOUT'}),
        ]
        with d.DnsResponder(ZONE) as responder:
            results = run_queries(responder.port, [case for case, _ in table])
        for (case, want), got in zip(table, results):
            with self.subTest(case=case):
                for key, value in want.items():
                    self.assertEqual(got.get(key), value)
        # MX, SRV and CAA records name their type; TLSA records have none.
        has_type = {tuple(case[:2]): got.get('hasType') for (case, _), got in zip(table, results)}
        self.assertTrue(has_type[('resolveMx', 'mail.test')])
        self.assertFalse(has_type[('resolveTlsa', '_443._tcp.tlsa.test')])

    def test_any_reply_keeps_section_order(self):
        with d.DnsResponder(ZONE) as responder:
            (got,) = run_queries(responder.port, [['resolveAny', 'any.test']])
        self.assertEqual(got['ok'], [
            {'address': '192.0.2.7', 'ttl': 30, 'type': 'A'},
            {'address': '192.0.2.8', 'ttl': 31, 'type': 'A'},
            {'exchange': 'mx.any.test', 'priority': 5, 'type': 'MX'},
            {'entries': ['t1', 't2'], 'type': 'TXT'},
            {'nsname': 'ns.any.test', 'hostmaster': 'root.any.test', 'serial': 7,
             'refresh': 1, 'retry': 2, 'expire': 3, 'minttl': 4, 'type': 'SOA'},
        ])

    def test_any_reply_of_a_cname_chain(self):
        zone = {'chain.test': [d.cname('end.test'), (d.a('192.0.2.9'), 5, 'end.test')]}
        with d.DnsResponder(zone) as responder:
            (got,) = run_queries(responder.port, [['resolveAny', 'chain.test']])
        self.assertEqual(got['ok'][0], {'value': 'end.test', 'type': 'CNAME'})


CHANNEL = r"""
const dns = require('dns');
const port = Number(process.argv[1]);
const out = {};
const resolver = new dns.Resolver({ timeout: 5000, tries: 1 });
resolver.setServers([`127.0.0.1:${port}`]);
// Three queries the server never answers, then cancel: each ends ECANCELLED.
let pending = 3;
const codes = [];
for (let i = 0; i < 3; i++) {
  resolver.resolve4(`silent.q${i}.test`, (err) => {
    codes.push(err && err.code);
    if (--pending === 0) finish();
  });
}
// While queries are in flight the server list cannot change.
try {
  resolver.setServers(['127.0.0.2']);
} catch (err) {
  out.pendingChange = [err.code, err.message];
}
out.serversWhilePending = resolver.getServers();
resolver.cancel();

function finish() {
  out.cancelled = codes;
  const other = new dns.Resolver();
  other.setServers(['1.2.3.4', '[::1]:5353', '127.0.0.1:53', '::2']);
  out.servers = other.getServers();
  for (const bad of ['1.2.3.4:0', '[::1]:0', '1.2.3', 'example.com:53', '1.2.3.4:99999']) {
    try {
      other.setServers([bad]);
      out[bad] = 'accepted';
    } catch (err) {
      out[bad] = err.code;
    }
  }
  out.serversAfterBad = other.getServers();
  other.setServers([]);
  out.cleared = other.getServers();
  try { other.setLocalAddress('1.2.3.4', '5.6.7.8'); } catch (err) { out.twoV4 = err.message; }
  try { other.setLocalAddress('nonsense'); } catch (err) { out.badLocal = [err.code, err.message]; }
  other.setLocalAddress('127.0.0.1', '::1');
  console.log(JSON.stringify(out));
}
"""


class ChannelTest(unittest.TestCase):
    def test_cancel_servers_and_local_address(self):
        with d.DnsResponder(ZONE) as responder:
            proc = run('-e', CHANNEL, str(responder.port), timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        out = json.loads(proc.stdout)
        self.assertEqual(out['cancelled'], ['ECANCELLED'] * 3)
        self.assertEqual(out['pendingChange'][0], 'ERR_DNS_SET_SERVERS_FAILED')
        self.assertIn('There are pending queries.', out['pendingChange'][1])
        self.assertEqual(out['serversWhilePending'], [f'127.0.0.1:{responder.port}'])
        self.assertEqual(out['servers'], ['1.2.3.4', '[::1]:5353', '127.0.0.1', '::2'])
        # Port 0 names no server: refused like a bad address, list kept.
        self.assertEqual(out['1.2.3.4:0'], 'ERR_DNS_SET_SERVERS_FAILED')
        self.assertEqual(out['[::1]:0'], 'ERR_DNS_SET_SERVERS_FAILED')
        self.assertEqual(out['1.2.3.4:99999'], 'ERR_DNS_SET_SERVERS_FAILED')
        self.assertEqual(out['1.2.3'], 'ERR_INVALID_IP_ADDRESS')
        self.assertEqual(out['example.com:53'], 'ERR_INVALID_IP_ADDRESS')
        self.assertEqual(out['serversAfterBad'], out['servers'])
        self.assertEqual(out['cleared'], [])
        self.assertEqual(out['twoV4'], 'Cannot specify two IPv4 addresses.')
        self.assertEqual(out['badLocal'], ['ERR_INVALID_ARG_VALUE', 'Invalid IP address.'])


if __name__ == '__main__':
    unittest.main()
