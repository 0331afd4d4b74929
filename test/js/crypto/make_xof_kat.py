#!/usr/bin/env python3
"""Writes xof_kat.json: known answers for cSHAKE, KMAC, TurboSHAKE and
KangarooTwelve.

The reference here is a plain Keccak sponge whose round constants and
rotation offsets are derived from their definitions (not copied from the
runtime's tables). Before anything is written it must reproduce Python's
SHAKE, the NIST SP 800-185 samples, the RFC 9861 vectors and, for whole-byte
KMAC, `openssl mac`. Run it once and commit the table; the tests never run it.
"""
import hashlib
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MASK = (1 << 64) - 1


def _round_constant_bit(t):
    if t % 255 == 0:
        return 1
    r = 1
    for _ in range(t % 255):
        r <<= 1
        if r & 0x100:
            r ^= 0x171
    return r & 1


ROUND_CONSTANTS = [sum(_round_constant_bit(j + 7 * ir) << ((1 << j) - 1)
                       for j in range(7)) for ir in range(24)]
ROTATIONS = [0] * 25
_x, _y = 1, 0
for _t in range(24):
    ROTATIONS[_x + 5 * _y] = ((_t + 1) * (_t + 2) // 2) % 64
    _x, _y = _y, (2 * _x + 3 * _y) % 5


def _rol(v, n):
    return ((v << n) | (v >> (64 - n))) & MASK if n else v


def permute(a, rounds):
    for ir in range(24 - rounds, 24):
        c = [a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20] for x in range(5)]
        d = [c[(x - 1) % 5] ^ _rol(c[(x + 1) % 5], 1) for x in range(5)]
        b = [0] * 25
        for x in range(5):
            for y in range(5):
                b[y + 5 * ((2 * x + 3 * y) % 5)] = _rol(a[x + 5 * y] ^ d[x],
                                                        ROTATIONS[x + 5 * y])
        for x in range(5):
            for y in range(5):
                a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & MASK
                                               & b[(x + 2) % 5 + 5 * y])
        a[0] ^= ROUND_CONSTANTS[ir]


def sponge(rate, data, domain, length, rounds=24):
    state = [0] * 25
    padded = bytearray(data)
    padded.append(domain)
    while len(padded) % rate:
        padded.append(0)
    padded[-1] ^= 0x80
    for at in range(0, len(padded), rate):
        block = padded[at:at + rate]
        for i in range(rate // 8):
            state[i] ^= int.from_bytes(block[8 * i:8 * i + 8], 'little')
        permute(state, rounds)
    out = bytearray()
    while True:
        out += b''.join(lane.to_bytes(8, 'little') for lane in state)[:rate]
        if len(out) >= length:
            return bytes(out[:length])
        permute(state, rounds)


def left_encode(x):
    body = x.to_bytes(max(1, (x.bit_length() + 7) // 8), 'big')
    return bytes([len(body)]) + body


def right_encode(x):
    body = x.to_bytes(max(1, (x.bit_length() + 7) // 8), 'big')
    return body + bytes([len(body)])


def encode_string(data, bits=None):
    return left_encode(len(data) * 8 if bits is None else bits) + data


def bytepad(data, w):
    out = left_encode(w) + data
    return out + bytes(-len(out) % w)


def cut(out, bits):
    if bits % 8:
        out = out[:-1] + bytes([out[-1] & (0xff << (8 - bits % 8)) & 0xff])
    return out


def cshake(variant, data, bits, n=b'', s=b''):
    rate = 168 if variant == 128 else 136
    if not n and not s:
        return cut(sponge(rate, data, 0x1f, (bits + 7) // 8), bits)
    prefix = bytepad(encode_string(n) + encode_string(s), rate)
    return cut(sponge(rate, prefix + data, 0x04, (bits + 7) // 8), bits)


def kmac(variant, key, key_bits, data, bits, s=b''):
    rate = 168 if variant == 128 else 136
    key = key[:(key_bits + 7) // 8]
    x = bytepad(encode_string(key, key_bits), rate) + data + right_encode(bits)
    prefix = bytepad(encode_string(b'KMAC') + encode_string(s), rate)
    return cut(sponge(rate, prefix + x, 0x04, (bits + 7) // 8), bits)


def turboshake(variant, data, domain, length):
    return sponge(168 if variant == 128 else 136, data, domain, length, 12)


def length_encode(x):
    body = x.to_bytes((x.bit_length() + 7) // 8, 'big')
    return body + bytes([len(body)])


def kangarootwelve(variant, message, custom, length):
    cv = 32 if variant == 128 else 64
    s = message + custom + length_encode(len(custom))
    if len(s) <= 8192:
        return turboshake(variant, s, 0x07, length)
    root = s[:8192] + b'\x03' + bytes(7)
    chunks = [s[i:i + 8192] for i in range(8192, len(s), 8192)]
    for chunk in chunks:
        root += turboshake(variant, chunk, 0x0b, cv)
    root += length_encode(len(chunks)) + b'\xff\xff'
    return turboshake(variant, root, 0x06, length)


def ptn(n):
    return bytes(i % 251 for i in range(n))


# ---------------------------------------------------------------------------
# The reference must reproduce what others published before it is trusted.

for n in [0, 3, 167, 168, 500]:
    data = ptn(n)
    assert sponge(168, data, 0x1f, 200) == hashlib.shake_128(data).digest(200)
    assert sponge(136, data, 0x1f, 70) == hashlib.shake_256(data).digest(70)

NIST = [
    (cshake(128, bytes(range(4)), 256, s=b'Email Signature'),
     'c1c36925b6409a04f1b504fcbca9d82b4017277cb5ed2b2065fc1d3814d5aaf5'),
    (cshake(128, bytes(range(200)), 256, s=b'Email Signature'),
     'c5221d50e4f822d96a2e8881a961420f294b7b24fe3d2094baed2c6524cc166b'),
    (kmac(128, bytes(range(0x40, 0x60)), 256, bytes(range(4)), 256),
     'e5780b0d3ea6f7d3a429c5706aa43a00fadbd7d49628839e3187243f456ee14e'),
    (kmac(128, bytes(range(0x40, 0x60)), 256, bytes(range(4)), 256,
          b'My Tagged Application'),
     '3b1fba963cd8b0b59e8c1a6d71888b7143651af8ba0a7070c0979e2811324aa5'),
    (turboshake(128, b'', 0x1f, 32),
     '1e415f1c5983aff2169217277d17bb538cd945a397ddec541f1ce41af2c1b74c'),
    (kangarootwelve(128, b'', b'', 32),
     '1ac2d450fc3b4205d19da7bfca1b37513c0803577ac7167f06fe2ce1f0ef39e5'),
    (kangarootwelve(128, ptn(17 ** 5), b'', 32),
     '844d610933b1b9963cbdeb5ae3b6b05cc7cbd67ceedf883eb678a0a8e0371682'),
    (kangarootwelve(128, b'\xff\xff\xff', ptn(41 ** 2), 32),
     'c389e5009ae57120854c2e8c64670ac01358cf4c1baf89447a724234dc7ced74'),
]
for got, want in NIST:
    assert got.hex() == want, (got.hex(), want)


def openssl_kmac(variant, key, data, size, custom):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        args = ['openssl', 'mac', '-macopt', 'hexkey:' + key.hex(),
                '-macopt', 'size:%d' % size, '-in', f.name]
        if custom:
            args[2:2] = ['-macopt', 'hexcustom:' + custom.hex()]
        out = subprocess.run(args + ['KMAC%d' % variant], check=True,
                             capture_output=True).stdout
    return bytes.fromhex(out.decode().strip())


# ---------------------------------------------------------------------------
# The table

cshakes = []
for variant, data, bits, n, s in [
        (128, ptn(4), 256, b'', b'Email Signature'),
        (256, ptn(200), 512, b'', b'Email Signature'),
        (128, ptn(10), 12, b'fn', b''),
        (256, b'', 100, b'N', b'S' * 512),
        (128, ptn(300), 8 * 200, b'\x00' * 170, b'c')]:
    cshakes.append({'variant': variant, 'data': data.hex(), 'length': bits,
                    'functionName': n.hex(), 'customization': s.hex(),
                    'hex': cshake(variant, data, bits, n, s).hex()})

kmacs = []
for variant, key_bytes, key_bits, data, bits, s in [
        (128, 32, 256, ptn(4), 256, b''),
        (128, 32, 256, ptn(200), 256, b'My Tagged Application'),
        (256, 32, 256, ptn(200), 512, b'My Tagged Application'),
        (256, 4, 32, b'', 104, b''),
        (128, 3, 24, ptn(50), 256, b'x'),       # under OpenSSL's key minimum
        (128, 16, 128, ptn(33), 100, b''),      # a tag of 100 bits
        (256, 16, 125, ptn(33), 256, b'c'),     # a key of 125 bits
        (128, 512, 4096, ptn(9), 8, b'')]:
    key = ptn(key_bytes + 7)[7:]
    tag = kmac(variant, key, key_bits, data, bits, s)
    if bits % 8 == 0 and key_bits % 8 == 0 and key_bytes >= 4:
        assert tag == openssl_kmac(variant, key, data, bits // 8, s)
    kmacs.append({'variant': variant, 'key': key.hex(), 'keyLength': key_bits,
                  'data': data.hex(), 'outputLength': bits,
                  'customization': s.hex(), 'hex': tag.hex()})

turboshakes = []
for variant, size, domain, length in [
        (128, 0, 0x1f, 32), (256, 0, 0x1f, 64), (128, 17, 0x01, 1),
        (128, 167, 0x7f, 169), (128, 168, 0x06, 168), (256, 136, 0x0b, 200),
        (256, 17 ** 3, 0x1f, 32)]:
    turboshakes.append({'variant': variant, 'size': size, 'domain': domain,
                        'length': length,
                        'hex': turboshake(variant, ptn(size), domain, length).hex()})

kangaroos = []
for variant, size, custom, length in [
        (128, 0, 0, 32), (256, 0, 0, 64), (128, 17 ** 2, 0, 32),
        (128, 0, 41, 32), (128, 8191, 0, 16), (128, 8192, 0, 16),
        (128, 8000, 300, 48), (256, 17 ** 4, 41, 64), (256, 3 * 8192 + 5, 0, 64)]:
    kangaroos.append({'variant': variant, 'size': size, 'customization': custom,
                      'length': length,
                      'hex': kangarootwelve(variant, ptn(size), ptn(custom),
                                            length).hex()})

with open(os.path.join(HERE, 'xof_kat.json'), 'w') as f:
    json.dump({'cshake': cshakes, 'kmac': kmacs, 'turboshake': turboshakes,
               'kangarootwelve': kangaroos}, f, indent=1)
    f.write('\n')
