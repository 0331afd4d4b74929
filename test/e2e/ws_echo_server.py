"""A WebSocket echo server on Python's websockets package, for the
WebSocket client tests. Prints its port, serves until stdin closes.
Messages with a command word ask for something other than an echo."""
import asyncio
import ssl
import sys

import websockets


async def handler(ws):
    async for message in ws:
        if message == 'fragments':
            await ws.send(iter(['frag', 'men', 'ted \u2713']))
        elif message == 'ping':
            waiter = await ws.ping(b'are you there')
            await waiter
            await ws.send('pong received')
        elif message == 'close-me':
            await ws.close(4001, 'asked to close')
            return
        elif message == 'protocol':
            await ws.send(str(ws.subprotocol))
        else:
            await ws.send(message)


async def main():
    context = None
    if len(sys.argv) > 2:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
    async with websockets.serve(handler, '127.0.0.1', 0, ssl=context,
                                subprotocols=['chat', 'other'],
                                max_size=2 ** 24) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)


asyncio.run(main())
