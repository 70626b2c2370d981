"""A process of aiortc viewers for the benchmark: connects COUNT viewers through the local relay
and drains their tracks until stdin closes. usage: viewers.py FIRST_INDEX COUNT"""
import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests/system/streamer"))
import websockets  # noqa: E402

from aiortc_viewer import Viewer  # noqa: E402
from harness import LOCAL_ID, relay_url  # noqa: E402


async def drain(viewer, kind):
    while kind not in viewer.tracks:
        await asyncio.sleep(0.05)
    while True:
        await viewer.tracks[kind].recv()


async def main():
    first, count = int(sys.argv[1]), int(sys.argv[2])
    sockets, viewers = [], []
    for i in range(first, first + count):
        ws = await websockets.connect(relay_url("GS" + LOCAL_ID, LOCAL_ID))
        viewer = Viewer(f"bench-{i}")
        await viewer.connect(ws, timeout=60)
        sockets.append(ws)
        viewers.append(viewer)
    tasks = [asyncio.ensure_future(drain(v, k)) for v in viewers for k in ("video", "audio")]
    await asyncio.gather(*(v.frames("video", 5, timeout=60) for v in viewers))
    print("ready", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    for t in tasks:
        t.cancel()
    for v in viewers:
        await v.close()


if __name__ == "__main__":
    asyncio.run(main())
