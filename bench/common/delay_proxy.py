"""A loopback TCP proxy that holds back every chunk it relays, each way, by a fixed delay: a
mail server on a near network, seen from this machine.

Usage: delay_proxy.py --listen 127.0.0.1:PORT --to HOST:PORT --delay-ms N

PORT 0 takes a free port. Once listening it prints "listening PORT" on its own line and keeps
running until it is killed. Each chunk read from one side is written to the other N ms after it
was read; chunks keep their order and do not wait for each other, so commands sent one after
the other without waiting (pipelining) stay that way. It listens on loopback addresses only.
"""
import argparse
import asyncio
import ipaddress
import sys

CHUNK = 64 * 1024


def address(text):
    host, _, port = text.rpartition(":")
    if not host or not port.isdigit():
        raise argparse.ArgumentTypeError("expected HOST:PORT, got %r" % text)
    return host.strip("[]"), int(port)


async def relay(reader, writer, delay):
    """Copies reader to writer, each chunk delay seconds after it came."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    delivering = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(CHUNK)
            queue.put_nowait((loop.time() + delay, data or None))
            if not data:
                break
        await delivering
    except (ConnectionError, OSError):
        delivering.cancel()


async def serve(listen, target, delay):
    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(*target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(relay(client_reader, server_writer, delay), relay(server_reader, client_writer, delay),
                             return_exceptions=True)
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(connection, *listen)
    print("listening %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", type=address, required=True, help="loopback HOST:PORT to listen on")
    parser.add_argument("--to", type=address, required=True, help="HOST:PORT to relay to")
    parser.add_argument("--delay-ms", type=float, required=True, help="delay of each chunk, each way")
    arguments = parser.parse_args()
    host = arguments.listen[0]
    try:
        loopback = host == "localhost" or ipaddress.ip_address(host).is_loopback
    except ValueError:
        loopback = False
    if not loopback:
        sys.exit("delay_proxy.py listens on loopback addresses only, not %s" % host)
    try:
        asyncio.run(serve(arguments.listen, arguments.to, arguments.delay_ms / 1000.0))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
