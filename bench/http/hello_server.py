"""The vorn "hello" server of the HTTP/1 benchmarks: `vorn -e HELLO PORT`
answers every request with a fixed body, prints "ready" once it listens,
and closes when its standard input ends."""

HELLO = r"""
const http = require('http');
const body = 'hello world\n';
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': body.length });
  res.end(body);
});
server.listen(Number(process.argv[1]), '127.0.0.1', () => console.log('ready'));
process.stdin.on('data', () => {});
process.stdin.on('end', () => { server.close(); server.closeAllConnections(); });
"""
