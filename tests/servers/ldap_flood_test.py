#!/usr/bin/python3
# A hostile LDAP server on 127.0.0.1 for the bounds of the LDAP client, speaking just enough
# LDAPv3 (BER) for it: every bind succeeds, the root DSE names --contexts naming contexts
# ("dc=c0", "dc=c1", ...), and any other search is answered as --mode says:
#   endless  entries without end (each with a userCertificate;binary value of --entry-bytes
#            bytes that is no certificate), until the search is abandoned or the
#            connection closed; the size limit asked for is ignored;
#   silent   never answered at all.
# With --mode mute nothing is ever answered, not even the bind. Prints "ready PORT" and runs
# until killed; keeps no files.
import argparse, asyncio, signal

p = argparse.ArgumentParser()
p.add_argument('--mode', choices=['endless', 'silent', 'mute'], required=True)
p.add_argument('--contexts', type=int, default=2)
p.add_argument('--entry-bytes', type=int, default=64)
a = p.parse_args()


def length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def integer(n, tag=0x02):
    return tlv(tag, n.to_bytes(max(1, (n.bit_length() + 8) // 8), 'big', signed=True))


def octets(data):
    return tlv(0x04, data)


def message(msgid, op):
    return tlv(0x30, integer(msgid) + op)


def done(msgid, tag):
    return message(msgid, tlv(tag, integer(0, 0x0A) + octets(b'') + octets(b'')))


def entry(msgid, dn, attribute, values):
    vals = b''.join(octets(v) for v in values)
    attributes = tlv(0x30, tlv(0x30, octets(attribute) + tlv(0x31, vals)))
    return message(msgid, tlv(0x64, octets(dn) + attributes))


async def read_element(reader):
    """One BER element: (tag, content)."""
    head = await reader.readexactly(2)
    tag, first = head[0], head[1]
    if first & 0x80:
        size = int.from_bytes(await reader.readexactly(first & 0x7F), 'big')
    else:
        size = first
    return tag, await reader.readexactly(size)


def split(content):
    """The elements inside a constructed value: [(tag, content)]."""
    out, i = [], 0
    while i < len(content):
        tag, first = content[i], content[i + 1]
        i += 2
        if first & 0x80:
            n = first & 0x7F
            size = int.from_bytes(content[i:i + n], 'big')
            i += n
        else:
            size = first
        out.append((tag, content[i:i + size]))
        i += size
    return out


VALUE = bytes((i * 7) & 0xFF for i in range(a.entry_bytes))


async def stream(msgid, writer):
    i = 0
    while True:
        writer.write(entry(msgid, b'cn=e%d,dc=c0' % i, b'userCertificate;binary', [VALUE]))
        i += 1
        await writer.drain()
        if i % 16 == 0:
            await asyncio.sleep(0)  # let the reader see an abandon


async def serve(reader, writer):
    streams = {}
    try:
        while True:
            tag, body = await read_element(reader)
            if tag != 0x30:
                break
            parts = split(body)
            msgid = int.from_bytes(parts[0][1], 'big', signed=True)
            op, content = parts[1]
            if a.mode == 'mute':
                continue
            if op == 0x42:  # unbind
                break
            if op == 0x50:  # abandon
                task = streams.pop(int.from_bytes(content, 'big', signed=True), None)
                if task:
                    task.cancel()
            elif op == 0x60:  # bind
                writer.write(done(msgid, 0x61))
            elif op == 0x63:  # search
                base = split(content)[0][1]
                if base == b'':
                    contexts = [b'dc=c%d' % i for i in range(a.contexts)]
                    writer.write(entry(msgid, b'', b'namingContexts', contexts))
                    writer.write(done(msgid, 0x65))
                elif a.mode == 'endless':
                    streams[msgid] = asyncio.ensure_future(stream(msgid, writer))
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError, IndexError):
        pass
    finally:
        for task in streams.values():
            task.cancel()
        writer.close()


async def main():
    server = await asyncio.start_server(serve, '127.0.0.1', 0)
    print('ready', server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    await stop.wait()
    server.close()


asyncio.run(main())
