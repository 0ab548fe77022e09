#!/usr/bin/env python3
"""python3-websockets and urllib against the relay stand-in. Prints "OK" when every check holds,
otherwise the first failed check, and exits non-zero.

  relay_client.py PORT CA_FILE TOKEN USER PASSWORD
"""
import asyncio
import json
import ssl
import struct
import sys
import urllib.request

import websockets

PORT, CA, TOKEN, USER, PASSWORD = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
BASE = f"localhost:{PORT}"


def tls():
    ctx = ssl.create_default_context(cafile=CA)
    return ctx


def url(side, machine, token, extra=""):
    action = "connect_to_host_machine" if side == "viewer" else "start_host_machine"
    return (f"wss://{BASE}/proxy/connect?username=u&action={action}&machine_id={machine}{extra}"
            f"&token={token}&auth=true")


def post(path, body):
    req = urllib.request.Request(f"https://{BASE}{path}", data=body.encode(), method="POST")
    with urllib.request.urlopen(req, context=tls(), timeout=20) as r:
        return r.status, r.read().decode()


def check(cond, what):
    if not cond:
        print(f"FAILED: {what}", flush=True)
        sys.exit(1)


async def paired(token, machine):
    async with websockets.connect(url("host", machine, token), ssl=tls(), max_size=None) as host:
        async with websockets.connect(url("viewer", machine, token), ssl=tls(), max_size=None) as viewer:
            check('"success_code":"202"' in await viewer.recv(), "viewer told of the join")
            check('"success_code":"202"' in await host.recv(), "host told of the join")
            for size in (0, 125, 126, 65535, 65536, 1_000_000):
                data = bytes((i * 7) & 0xff for i in range(size))
                await viewer.send(data)
                check(await host.recv() == data, f"binary of {size} bytes viewer to host")
                await host.send("t" * size)
                check(await viewer.recv() == "t" * size, f"text of {size} bytes host to viewer")
            await viewer.send(["frag", "mented"])
            check(await host.recv() == "fragmented", "a fragmented message arrives whole")
            pong = await viewer.ping(b"abc")
            await asyncio.wait_for(pong, 20)
        check('"error_code":"404"' in await host.recv(), "the host told that the viewer left")


async def speed_test(token):
    async with websockets.connect(url("viewer", "pyhost_ping", token, "&ping=yes"), ssl=tls(), max_size=None) as ws:
        check('"success_code":"202"' in await ws.recv(), "speed test joined")
        await ws.send(b"<")
        size = struct.unpack(">I", await ws.recv())[0]
        got = 0
        while got < size:
            got += len(await ws.recv())
        check(size > 0 and got == size, f"probe download of {size} bytes")


async def refused():
    async with websockets.connect(url("viewer", "pyhost", "not-a-token"), ssl=tls()) as ws:
        check('"invalid token"' in await ws.recv(), "a bad token is refused")


def web_service():
    status, text = post("/cgi-bin/zav/v3/register_user_client.cgi", f"id=1&username={USER}&password=wrong")
    check(status == 200 and "Error: Invalid combination of username and/or password" in text, "wrong password")
    status, text = post("/cgi-bin/zav/v3/register_user_client.cgi", f"id=1&username={USER}&password={PASSWORD}")
    check(status == 200 and '"access_token"' in text, "registration issues a token")
    token = json.loads(text)["access_token"]
    status, text = post("/cgi-bin/zav/v1/insession_indicator_new.cgi", f"token={token}")
    check("Error: No such Active Token Found" not in text, "the issued token is active")
    status, text = post("/cgi-bin/zav/v1/insession_indicator_new.cgi", "token=gone")
    check("Error: No such Active Token Found" in text, "an unknown token is not")
    return token


async def main():
    await paired(TOKEN, "pyhost")
    await speed_test(TOKEN)
    await refused()
    issued = web_service()
    # A machine belongs to one account: the issued token's account opens one of its own.
    await paired(issued, "pyhost2")
    print("OK", flush=True)


asyncio.run(main())
