"""An independent frame-stream peer for one connection: checks what the client sends, holds its
acks until six frames are unacknowledged (or all have come), then analyses and completes.
Prints its port, exits 0 when the conversation was right, 1 when not, 2 when it took too long."""
import asyncio
import json
import struct
import sys

import websockets

WINDOW = 6
failures = []


def fail(why):
    failures.append(why)


async def talk(ws, path=None):
    start = json.loads(await ws.recv())
    if start != {"type": "start", "total": start.get("total")} or not isinstance(start["total"], int):
        fail("bad start: %r" % start)
        return
    total = start["total"]
    await ws.send(json.dumps({"type": "session", "session_id": "peer-1"}))
    received = acked = 0
    while acked < total:
        message = await ws.recv()
        if not isinstance(message, bytes):
            fail("text while frames were due: %r" % message)
            return
        (length,) = struct.unpack(">I", message[:4])
        header = json.loads(message[4 : 4 + length].decode("utf-8"))
        if list(header) != ["time", "index"] or header["index"] != received:
            fail("bad frame header: %r" % header)
        if not message[4 + length :].startswith(b"\xff\xd8"):
            fail("frame %d is no JPEG" % received)
        received += 1
        if received - acked > WINDOW:
            fail("%d frames unacknowledged" % (received - acked))
        if received - acked == WINDOW or received == total:
            burst = 1 if received < total else received - acked
            for _ in range(burst):
                await ws.send(json.dumps({"type": "ack"}))
                acked += 1
    done = json.loads(await ws.recv())
    if done != {"type": "done"}:
        fail("bad done: %r" % done)
    await ws.send(json.dumps({"type": "progress", "value": 0.5}))
    await ws.send(json.dumps({"type": "complete"}))
    try:
        await ws.recv()
    except websockets.ConnectionClosed:
        pass


async def main():
    finished = asyncio.get_running_loop().create_future()

    async def handler(ws, path=None):
        try:
            await talk(ws, path)
        except Exception as error:  # the conversation broke off
            fail(repr(error))
        if not finished.done():
            finished.set_result(None)

    async with websockets.serve(handler, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        try:
            await asyncio.wait_for(finished, 30)
        except asyncio.TimeoutError:
            sys.exit(2)
    for why in failures:
        print(why, file=sys.stderr)
    sys.exit(1 if failures else 0)


asyncio.run(main())
