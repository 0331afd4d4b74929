#!/usr/bin/env python3
"""Writes kat.json, the known answers the crypto tests check against.

Digests, HMAC, unauthenticated ciphers and the key derivations come from the
openssl command-line tool; the authenticated ciphers (which `openssl enc`
cannot run) from Python's cryptography package over the same OpenSSL. Run it
once and commit the table; the tests never run it.
"""
import json
import os
import subprocess

from cryptography.hazmat.primitives.ciphers.aead import (AESCCM, AESGCM,
                                                         AESOCB3,
                                                         ChaCha20Poly1305)

HERE = os.path.dirname(os.path.abspath(__file__))


def openssl(*args, data=b''):
    return subprocess.run(['openssl', *args], input=data, check=True,
                          capture_output=True).stdout


def hex_of_kdf(output):
    return output.decode().strip().replace(':', '').lower()


MESSAGES = ['', 'abc', 'The quick brown fox jumps over the lazy dog' * 5]

digests = []
for name in ['md5', 'sha1', 'sha224', 'sha256', 'sha384', 'sha512',
             'sha512-256', 'sha3-256', 'sha3-512', 'blake2b512', 'sm3']:
    for message in MESSAGES:
        out = openssl('dgst', '-' + name, '-r', data=message.encode())
        digests.append({'algorithm': name, 'input': message,
                        'hex': out.decode().split()[0]})
for name, length in [('shake128', 16), ('shake128', 100), ('shake256', 32),
                     ('shake256', 64)]:
    out = openssl('dgst', '-' + name, '-xoflen', str(length), '-r',
                  data=b'abc')
    digests.append({'algorithm': name, 'input': 'abc', 'outputLength': length,
                    'hex': out.decode().split()[0]})

hmacs = []
for name in ['sha1', 'sha256', 'sha512', 'sha3-256']:
    for key in ['', 'key', 'k' * 200]:
        out = openssl('dgst', '-' + name, '-hmac', key, '-r',
                      data=MESSAGES[2].encode())
        hmacs.append({'algorithm': name, 'key': key, 'input': MESSAGES[2],
                      'hex': out.decode().split()[0]})

KEY32 = bytes(range(32)).hex()
IV16 = bytes(range(15, -1, -1)).hex()
PLAIN = b'Sixteen byte msgand then some more text that is not aligned'
ciphers = []
for name, key_len, iv_len in [('aes-128-cbc', 16, 16), ('aes-256-cbc', 32, 16),
                              ('aes-192-ctr', 24, 16), ('aes-256-cfb', 32, 16),
                              ('aes-128-ofb', 16, 16), ('aes-128-ecb', 16, 0),
                              ('chacha20', 32, 16), ('camellia-128-cbc', 16, 16)]:
    key = KEY32[:key_len * 2]
    iv = IV16[:iv_len * 2]
    args = ['enc', '-' + name, '-K', key]
    if iv_len:
        args += ['-iv', iv]
    out = openssl(*args, data=PLAIN)
    ciphers.append({'cipher': name, 'key': key, 'iv': iv or None,
                    'plain': PLAIN.hex(), 'hex': out.hex()})

aead = []
AAD = b'header bytes'
for name, cls, key_len, iv_len, tag_len in [
        ('aes-128-gcm', AESGCM, 16, 12, 16), ('aes-256-gcm', AESGCM, 32, 12, 16),
        ('aes-256-gcm', AESGCM, 32, 16, 16), ('aes-128-ccm', AESCCM, 16, 12, 16),
        ('aes-256-ccm', AESCCM, 32, 13, 8), ('aes-128-ocb', AESOCB3, 16, 12, 16),
        ('chacha20-poly1305', ChaCha20Poly1305, 32, 12, 16)]:
    key = bytes.fromhex(KEY32[:key_len * 2])
    iv = bytes(range(100, 100 + iv_len))
    if cls is AESCCM:
        box = cls(key, tag_length=tag_len)
    else:
        box = cls(key)
    sealed = box.encrypt(iv, PLAIN, AAD)
    aead.append({'cipher': name, 'key': key.hex(), 'iv': iv.hex(),
                 'aad': AAD.hex(), 'plain': PLAIN.hex(),
                 'hex': sealed[:-tag_len].hex(), 'tag': sealed[-tag_len:].hex()})

kdfs = {'pbkdf2': [], 'hkdf': [], 'scrypt': []}
for digest, iterations, length in [('SHA1', 1, 20), ('SHA256', 1000, 32),
                                   ('SHA512', 10, 100)]:
    out = openssl('kdf', '-keylen', str(length), '-kdfopt', 'digest:' + digest,
                  '-kdfopt', 'pass:password', '-kdfopt', 'salt:salt',
                  '-kdfopt', 'iter:%d' % iterations, 'PBKDF2')
    kdfs['pbkdf2'].append({'digest': digest.lower(), 'password': 'password',
                           'salt': 'salt', 'iterations': iterations,
                           'keylen': length, 'hex': hex_of_kdf(out)})
for digest, length, salt, info in [('SHA256', 42, '000102030405060708090a0b0c',
                                    'f0f1f2f3f4f5f6f7f8f9'),
                                   ('SHA512', 64, 'aabbcc', ''),
                                   ('SHA1', 10, '00', '01')]:
    args = ['kdf', '-keylen', str(length), '-kdfopt', 'digest:' + digest,
            '-kdfopt', 'hexkey:' + '0b' * 22, '-kdfopt', 'hexsalt:' + salt]
    if info:
        args += ['-kdfopt', 'hexinfo:' + info]
    out = openssl(*args, 'HKDF')
    kdfs['hkdf'].append({'digest': digest.lower(), 'key': '0b' * 22,
                         'salt': salt, 'info': info, 'keylen': length,
                         'hex': hex_of_kdf(out)})
for password, salt, n, r, p, length in [('password', 'NaCl', 1024, 8, 16, 64),
                                        ('pw', 'salt', 16384, 8, 1, 32),
                                        ('', '', 16, 1, 1, 64)]:
    out = openssl('kdf', '-keylen', str(length), '-kdfopt', 'pass:' + password,
                  '-kdfopt', 'salt:' + salt, '-kdfopt', 'n:%d' % n,
                  '-kdfopt', 'r:%d' % r, '-kdfopt', 'p:%d' % p,
                  '-kdfopt', 'maxmem_bytes:67108864', 'SCRYPT')
    kdfs['scrypt'].append({'password': password, 'salt': salt, 'N': n, 'r': r,
                           'p': p, 'keylen': length, 'hex': hex_of_kdf(out)})

with open(os.path.join(HERE, 'kat.json'), 'w') as f:
    json.dump({'digests': digests, 'hmacs': hmacs, 'ciphers': ciphers,
               'aead': aead, 'kdfs': kdfs}, f, indent=1)
    f.write('\n')
