#!/usr/bin/env python3
"""Websocket servers for the client's interop tests. Prints the port it listens on, then serves.

  ws_server.py echo CERT KEY        python3-websockets over TLS: echoes every message; on the text
                                    "ping-me" pings with payload "12345" and answers "pong-ok" once the
                                    pong came; "fragment-me" answers one text in three fragments;
                                    "close-me" closes.
  ws_server.py pings CERT KEY       python3-websockets over TLS: pings 200 times (payloads "0".."199"),
                                    each pong awaited, while counting the client's binary messages;
                                    then answers "ok PINGS MESSAGES" once the client has sent 200
  ws_server.py bad-accept CERT KEY  TLS, answers 101 with a wrong Sec-WebSocket-Accept
  ws_server.py status-200 CERT KEY  TLS, answers 200 instead of 101
"""
import asyncio
import socket
import ssl
import sys
import threading


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


async def echo(cert, key):
    import websockets

    async def handler(ws, path=None):
        async for message in ws:
            if message == "ping-me":
                waiter = await ws.ping(b"12345")
                await waiter
                await ws.send("pong-ok")
            elif message == "fragment-me":
                await ws.send(["frag-", "mented", "-whole"])
            elif message == "close-me":
                await ws.parts().close
                return
            else:
                await ws.send(message)

    server = await websockets.serve(handler, "127.0.0.1", 0, ssl=tls_context(cert, key), max_size=None,
                                    ping_interval=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


async def pings(cert, key):
    import websockets

    # websockets closes with a protocol error on an unmasked client frame or a frame cut by another, and
    # a ping's waiter only ends on the pong with its payload.
    async def handler(ws, path=None):
        received = 0
        enough = asyncio.Event()

        async def count():
            nonlocal received
            async for message in ws:
                if isinstance(message, bytes):
                    received += 1
                    if received >= 200:
                        enough.set()

        counter = asyncio.ensure_future(count())
        answered = 0
        for i in range(200):
            waiter = await ws.ping(str(i).encode())
            await waiter
            answered += 1
        await enough.wait()
        await ws.send("ok %d %d" % (answered, received))
        await counter

    server = await websockets.serve(handler, "127.0.0.1", 0, ssl=tls_context(cert, key), max_size=None,
                                    ping_interval=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


def scripted(mode, cert, key):
    ctx = tls_context(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)

    def serve(conn):
        try:
            with ctx.wrap_socket(conn, server_side=True) as s:
                data = b""
                while b"\r\n\r\n" not in data:
                    chunk = s.recv(4096)
                    if not chunk:
                        return
                    data += chunk
                if mode == "bad-accept":
                    s.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              b"Sec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
                else:
                    s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                s.recv(1)
        except (OSError, ssl.SSLError):
            pass

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def main():
    mode, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode == "echo":
        asyncio.run(echo(cert, key))
    elif mode == "pings":
        asyncio.run(pings(cert, key))
    else:
        scripted(mode, cert, key)


if __name__ == "__main__":
    main()
