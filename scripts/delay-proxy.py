#!/usr/bin/env python3
"""A TCP proxy that puts a peer far away: every piece of data waits DELAY ms
before it goes on, in either direction, and a new connection waits a round
trip more before its first piece goes to the target, as a handshake over
that distance would. It counts the connections and the requests (pieces sent
to the target after the answer to the last one began).

    scripts/delay-proxy.py --listen 19000 --target 127.0.0.1:19001 --delay-ms 30

prints one JSON line with the port it listens on, and on SIGINT or SIGTERM
one with the counts. scripts/bench-service runs it in its own process.
"""

import argparse
import asyncio
import json
import signal
import sys
import threading
import time


class DelayProxy:
    def __init__(self, target_host, target_port, delay_ms, listen_host="127.0.0.1", listen_port=0):
        self.target = (target_host, target_port)
        self.delay = delay_ms / 1000.0
        self.listen = (listen_host, listen_port)
        self.port = None
        self.connections = 0
        self.requests = 0
        self._loop = None
        self._server = None
        self._thread = None

    def start(self):
        ready = threading.Event()
        errors = []
        self._thread = threading.Thread(target=self._run, args=(ready, errors), daemon=True)
        self._thread.start()
        ready.wait(10)
        if errors:
            raise errors[0]
        return self

    def stop(self):
        if self._loop and self._thread.is_alive():
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(10)

    def counts(self):
        return {"connections": self.connections, "requests": self.requests}

    def _run(self, ready, errors):
        self._loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self._loop)
        try:
            self._server = self._loop.run_until_complete(
                asyncio.start_server(self._serve, *self.listen))
            self.port = self._server.sockets[0].getsockname()[1]
        except OSError as error:
            errors.append(error)
            ready.set()
            return
        ready.set()
        self._loop.run_forever()

    async def _serve(self, client_reader, client_writer):
        accepted = time.monotonic()
        self.connections += 1
        try:
            target_reader, target_writer = await asyncio.open_connection(*self.target)
        except OSError:
            client_writer.close()
            return
        # True while the last piece went to the target: the next piece from
        # the target answers it, the next one to it starts a new request.
        state = {"asking": False}
        up = asyncio.ensure_future(self._pipe(client_reader, target_writer, accepted + 3 * self.delay, state, True))
        down = asyncio.ensure_future(self._pipe(target_reader, client_writer, 0.0, state, False))
        await asyncio.wait([up, down], return_when=asyncio.FIRST_COMPLETED)
        await asyncio.gather(up, down, return_exceptions=True)

    async def _pipe(self, reader, writer, not_before, state, upstream):
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    break
                try:
                    writer.write(data)
                    await writer.drain()
                except (ConnectionError, OSError):
                    break
            try:
                writer.close()
            except (ConnectionError, OSError):
                pass

        sender = asyncio.ensure_future(deliver())
        try:
            while True:
                try:
                    data = await reader.read(65536)
                except (ConnectionError, OSError):
                    data = b""
                if upstream and data and not state["asking"]:
                    self.requests += 1
                state["asking"] = upstream if data else state["asking"]
                queue.put_nowait((max(time.monotonic() + self.delay, not_before), data or None))
                if not data:
                    break
        finally:
            await sender


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", type=int, default=0, help="port to listen on (0: a free one)")
    parser.add_argument("--target", required=True, help="HOST:PORT to forward to")
    parser.add_argument("--delay-ms", type=float, default=30.0, help="one-way delay")
    args = parser.parse_args()
    host, _, port = args.target.rpartition(":")
    proxy = DelayProxy(host, int(port), args.delay_ms, listen_port=args.listen).start()
    print(json.dumps({"port": proxy.port}), flush=True)
    stop = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    proxy.stop()
    print(json.dumps(proxy.counts()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
