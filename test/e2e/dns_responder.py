"""A small DNS server for tests, standard library only: answers scripted
records over UDP and TCP on one loopback port, and misbehaves on request.

Names with special behaviour:
  truncated.<anything>  UDP answers carry the TC bit and no records; TCP
                        answers are complete
  garbage.<anything>    the answer section is random bytes
  silent.<anything>     no answer at all
Unknown names get NXDOMAIN. Every question is logged in `queries` as
(name, type).
"""
import errno
import ipaddress
import os
import socket
import socketserver
import struct
import threading

TYPES = {'A': 1, 'NS': 2, 'CNAME': 5, 'SOA': 6, 'PTR': 12, 'MX': 15,
         'TXT': 16, 'AAAA': 28, 'SRV': 33, 'NAPTR': 35, 'TLSA': 52,
         'ANY': 255, 'CAA': 257}


def encode_name(name):
    out = b''
    for label in name.rstrip('.').split('.'):
        if label:
            raw = label.encode('ascii')
            out += bytes([len(raw)]) + raw
    return out + b'\0'


def character_string(text):
    raw = text if isinstance(text, bytes) else text.encode('latin-1')
    return bytes([len(raw)]) + raw


# Record data builders: each returns (type name, rdata bytes).
def a(ip): return 'A', ipaddress.IPv4Address(ip).packed
def aaaa(ip): return 'AAAA', ipaddress.IPv6Address(ip).packed
def cname(name): return 'CNAME', encode_name(name)
def ns(name): return 'NS', encode_name(name)
def ptr(name): return 'PTR', encode_name(name)
def mx(priority, host): return 'MX', struct.pack('!H', priority) + encode_name(host)
def txt(*chunks): return 'TXT', b''.join(character_string(c) for c in chunks)


def srv(priority, weight, port, target):
    return 'SRV', struct.pack('!HHH', priority, weight, port) + encode_name(target)


def naptr(order, preference, flags, service, regexp, replacement):
    return 'NAPTR', (struct.pack('!HH', order, preference) + character_string(flags) +
                     character_string(service) + character_string(regexp) +
                     encode_name(replacement))


def soa(nsname, hostmaster, serial, refresh, retry, expire, minttl):
    return 'SOA', (encode_name(nsname) + encode_name(hostmaster) +
                   struct.pack('!IIIII', serial, refresh, retry, expire, minttl))


def caa(flags, tag, value):
    return 'CAA', bytes([flags, len(tag)]) + tag.encode() + value.encode()


def tlsa(usage, selector, match, data):
    return 'TLSA', bytes([usage, selector, match]) + data


def parse_question(packet):
    labels, offset = [], 12
    while packet[offset]:
        length = packet[offset]
        labels.append(packet[offset + 1:offset + 1 + length].decode('latin-1'))
        offset += 1 + length
    offset += 1
    qtype, qclass = struct.unpack('!HH', packet[offset:offset + 4])
    return '.'.join(labels), qtype, packet[12:offset + 4]


class DnsResponder:
    def __init__(self, zone, host='127.0.0.1', port=0):
        # zone: name -> list of records, (record, ttl) or (record, ttl, owner)
        self.zone = {k.lower(): v for k, v in zone.items()}
        self.queries = []
        responder = self

        class Udp(socketserver.BaseRequestHandler):
            def handle(self):
                data, sock = self.request
                reply = responder.answer(data, over_tcp=False)
                if reply is not None:
                    sock.sendto(reply, self.client_address)

        class Tcp(socketserver.BaseRequestHandler):
            def handle(self):
                while True:
                    head = self.request.recv(2)
                    if len(head) < 2:
                        return
                    (length,) = struct.unpack('!H', head)
                    data = b''
                    while len(data) < length:
                        chunk = self.request.recv(length - len(data))
                        if not chunk:
                            return
                        data += chunk
                    reply = responder.answer(data, over_tcp=True)
                    if reply is None:
                        return
                    self.request.sendall(struct.pack('!H', len(reply)) + reply)

        class UdpServer(socketserver.ThreadingUDPServer):
            allow_reuse_address = True
            daemon_threads = True

        class TcpServer(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        # A free UDP port may be taken for TCP: with a chosen port (0), try
        # pairs until both bind.
        for attempt in range(100):
            self.udp = UdpServer((host, port), Udp)
            self.port = self.udp.server_address[1]
            try:
                self.tcp = TcpServer((host, self.port), Tcp)
                break
            except OSError as e:
                self.udp.server_close()
                if port != 0 or e.errno != errno.EADDRINUSE or attempt == 99:
                    raise
        self.threads = [threading.Thread(target=s.serve_forever, daemon=True)
                        for s in (self.udp, self.tcp)]

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        for s in (self.udp, self.tcp):
            s.shutdown()
            s.server_close()

    def answer(self, packet, over_tcp):
        if len(packet) < 17:
            return None
        query_id, flags = struct.unpack('!HH', packet[:4])
        name, qtype, question = parse_question(packet)
        self.queries.append((name, qtype))
        first = name.split('.')[0].lower()
        if first == 'silent':
            return None
        reply_flags = 0x8000 | (flags & 0x0100) | 0x0080  # QR, RD copied, RA
        if first == 'truncated' and not over_tcp:
            header = struct.pack('!HHHHHH', query_id, reply_flags | 0x0200, 1, 0, 0, 0)
            return header + question
        if first == 'garbage':
            body = os.urandom(40)
            header = struct.pack('!HHHHHH', query_id, reply_flags, 1, 3, 0, 0)
            return header + question + body
        records = self.zone.get(name.lower())
        if records is None:
            header = struct.pack('!HHHHHH', query_id, reply_flags | 3, 1, 0, 0, 0)
            return header + question
        answers = []
        for entry in records:
            # A bare record, or (record, ttl) or (record, ttl, owner name).
            if isinstance(entry[0], str):
                entry = (entry,)
            record, ttl, owner = (tuple(entry) + (300, name))[:3] if len(entry) == 1 \
                else (tuple(entry) + (name,))[:3]
            type_name, rdata = record
            if qtype == 255 or TYPES[type_name] == qtype or type_name == 'CNAME':
                answers.append(encode_name(owner) + struct.pack(
                    '!HHIH', TYPES[type_name], 1, ttl, len(rdata)) + rdata)
        header = struct.pack('!HHHHHH', query_id, reply_flags, 1, len(answers), 0, 0)
        return header + question + b''.join(answers)
