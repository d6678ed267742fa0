"""Opens the service's websocket with an independent client and prints its first frame."""
import asyncio
import ssl
import sys

import websockets


async def main(port: int, ca_file: str) -> None:
    context = ssl.create_default_context(cafile=ca_file)
    async with websockets.connect(f"wss://localhost:{port}/v1/ws", ssl=context) as ws:
        print(await ws.recv())


asyncio.run(main(int(sys.argv[1]), sys.argv[2]))
