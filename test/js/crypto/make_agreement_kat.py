#!/usr/bin/env python3
"""Writes agreement_kat.json: for each key-agreement family a key pair and a
peer public key, made by the openssl command-line tool, whose shared secret
begins with a zero byte, and that secret as `openssl pkeyutl -derive` gives
it (DH padded to the prime's length). Such secrets are what a derivation
that trims leading zeros gets wrong. The pairs are found by search; run it
once and commit the table; the tests never run it.
"""
import json
import os
import re
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# name, genpkey options, the secret's length
FAMILIES = [
    ('dh-modp14', ['-algorithm', 'DH', '-pkeyopt', 'group:modp_2048'], 256),
    ('x25519', ['-algorithm', 'X25519'], 32),
    ('x448', ['-algorithm', 'X448'], 56),
    ('ec-p256', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'], 32),
    ('ec-p384', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'], 48),
]


def openssl(*args):
    return subprocess.run(['openssl', *args], check=True, capture_output=True).stdout


def text_field(pem_path, field):
    """A field of `openssl pkey -text` (for DH: private-key, public-key) as hex."""
    text = openssl('pkey', '-in', pem_path, '-text', '-noout').decode()
    found = re.search(r'^%s:\n((?:    .*\n)+)' % re.escape(field), text, re.M)
    return re.sub(r'[\s:]', '', found.group(1))


def key_pair(tmp, name, options):
    private = os.path.join(tmp, name + '.pem')
    public = os.path.join(tmp, name + '.pub')
    openssl('genpkey', *options, '-out', private)
    openssl('pkey', '-in', private, '-pubout', '-out', public)
    return private, public


def main():
    table = {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, options, length in FAMILIES:
            tries = 0
            while True:
                tries += 1
                own, _ = key_pair(tmp, 'own', options)
                peer_private, peer = key_pair(tmp, 'peer', options)
                pad = ['-pkeyopt', 'pad:1'] if name.startswith('dh') else []
                secret = openssl('pkeyutl', '-derive', '-inkey', own, '-peerkey', peer, *pad)
                assert len(secret) == length, (name, len(secret))
                if secret[0] == 0:
                    break
            entry = {
                'privateKey': open(own).read(),
                'peerPublicKey': open(peer).read(),
                'peerPrivateKey': open(peer_private).read(),
                'secret': secret.hex(),
            }
            if name.startswith('dh'):
                # For the DiffieHellman object: the raw private and peer values.
                entry['private'] = text_field(own, 'private-key')
                entry['peerPublic'] = text_field(peer_private, 'public-key')
            table[name] = entry
            print(name, 'after', tries, 'pairs')
    with open(os.path.join(HERE, 'agreement_kat.json'), 'w') as f:
        json.dump(table, f, indent=1)
        f.write('\n')


if __name__ == '__main__':
    main()
