"""The Network domain through the debugger server, driven by Python's
websockets client: a vorn program makes HTTP requests to a loopback server
of its own, and the front end follows them and reads their bodies."""
import asyncio
import base64
import re
import unittest
import urllib.request

from inspector_client import Client, Inspected, websockets

APP = r"""
const http = require('http');
let release;
const server = http.createServer((req, res) => {
  if (req.url === '/release') { res.end('ok'); release(); return; }
  if (req.url === '/stream') {
    res.setHeader('content-type', 'text/plain; charset=utf-8');
    res.write('part1');
    release = () => res.end('part2');
    return;
  }
  let body = '';
  req.on('data', (d) => body += d);
  req.on('end', () => {
    res.setHeader('content-type', 'text/plain; charset=utf-8');
    res.end('body of ' + req.method + ' ' + req.url + ' ' + body);
  });
});
server.listen(0, '127.0.0.1', () => console.log('port', server.address().port));
const base = () => `http://127.0.0.1:${server.address().port}`;
process.stdin.setEncoding('utf8');
process.stdin.on('data', (line) => {
  for (const command of line.trim().split('\n')) {
    if (command === 'get') {
      http.get(base() + '/hello', (res) => res.resume());
    } else if (command === 'stream') {
      http.get(base() + '/stream', (res) => res.resume());
    } else if (command === 'post') {
      const req = http.request(base() + '/form', { method: 'POST' }, (res) => res.resume());
      req.write('a=1&');
      req.end('b=2');
    } else if (command === 'refused') {
      const req = http.get('http://127.0.0.1:1/', () => {});
      req.on('error', () => {});
    }
  }
});
process.stdin.on('end', () => process.exit(0));
"""


class NetworkDomainTest(unittest.TestCase):
    def setUp(self):
        self.vorn = Inspected('--inspect=127.0.0.1:0', '--experimental-network-inspection',
                              script=APP)
        line = self.vorn.proc.stdout.readline().decode()
        self.port = int(re.match(r'port (\d+)', line).group(1))

    def tearDown(self):
        self.vorn.close()

    def command(self, text):
        self.vorn.proc.stdin.write(text.encode() + b'\n')
        self.vorn.proc.stdin.flush()

    def run_client(self, steps):
        async def main():
            async with websockets.connect(self.vorn.ws_url, max_size=None) as ws:
                client = Client(ws)
                self.assertEqual((await client.call('Network.enable'))['result'], {})
                await steps(client)
        asyncio.run(main())

    def test_get_is_followed_and_its_body_read(self):
        async def steps(client):
            self.command('get')
            sent = await client.event('Network.requestWillBeSent')
            request_id = sent['params']['requestId']
            self.assertEqual(sent['params']['request']['url'],
                             'http://127.0.0.1:%d/hello' % self.port)
            self.assertEqual(sent['params']['request']['method'], 'GET')
            self.assertEqual(sent['params']['initiator']['type'], 'script')
            received = await client.event('Network.responseReceived', request_id)
            response = received['params']['response']
            self.assertEqual((response['status'], response['statusText'], response['mimeType'],
                              response['charset']), (200, 'OK', 'text/plain', 'utf-8'))
            self.assertEqual(response['headers']['content-type'], 'text/plain; charset=utf-8')
            await client.event('Network.loadingFinished', request_id)
            answer = await client.call('Network.getResponseBody', requestId=request_id)
            self.assertEqual(answer['result'], {'body': 'body of GET /hello ',
                                                'base64Encoded': False})
            answer = await client.call('Network.getResponseBody', requestId=request_id)
            self.assertEqual(answer['error']['code'], -32602)
        self.run_client(steps)

    def test_streamed_body_arrives_as_data_received(self):
        async def steps(client):
            self.command('stream')
            sent = await client.event('Network.requestWillBeSent')
            request_id = sent['params']['requestId']
            await client.event('Network.responseReceived', request_id)
            answer = await client.call('Network.streamResourceContent', requestId=request_id)
            body = base64.b64decode(answer['result']['bufferedData'])
            # The server ends the body only now.
            await asyncio.to_thread(
                lambda: urllib.request.urlopen('http://127.0.0.1:%d/release' % self.port,
                                               timeout=10).read())
            while True:
                event = await client.event('Network.dataReceived', request_id) \
                    if body != b'part1part2' else None
                if event is None:
                    break
                self.assertEqual(event['params']['dataLength'], len(base64.b64decode(
                    event['params']['data'])))
                body += base64.b64decode(event['params']['data'])
            self.assertEqual(body, b'part1part2')
            await client.event('Network.loadingFinished', request_id)
        self.run_client(steps)

    def test_post_data_and_failures(self):
        async def steps(client):
            self.command('post')
            sent = await client.event('Network.requestWillBeSent')
            request_id = sent['params']['requestId']
            self.assertEqual(sent['params']['request']['method'], 'POST')
            self.assertTrue(sent['params']['request']['hasPostData'])
            await client.event('Network.loadingFinished', request_id)
            answer = await client.call('Network.getRequestPostData', requestId=request_id)
            self.assertEqual(answer['result'], {'postData': 'a=1&b=2'})
            answer = await client.call('Network.getResponseBody', requestId=request_id)
            self.assertEqual(answer['result']['body'], 'body of POST /form a=1&b=2')

            self.command('refused')
            sent = await client.event('Network.requestWillBeSent')
            failed = await client.event('Network.loadingFailed', sent['params']['requestId'])
            self.assertIn('ECONNREFUSED', failed['params']['errorText'])
        self.run_client(steps)


if __name__ == '__main__':
    unittest.main()
