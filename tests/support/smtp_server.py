#!/usr/bin/env python3
"""Local SMTP servers for the mail tests.

Starts, on free ports of 127.0.0.1, in one asyncio loop:
  plain     aiosmtpd, AUTH LOGIN/PLAIN allowed without TLS
  starttls  aiosmtpd offering STARTTLS; login only after it
  ssl       aiosmtpd behind TLS from the first byte
  silent    accepts connections and never says a word
  dropdata  a scripted server that says yes to everything, then closes the
            connection in the middle of the message after DATA
  hangdata  the same, but takes the whole message and never answers it
  flood     greets with one reply line of 10 MB and no line end
  manylines greets with a reply of 150 lines
then prints one JSON line with the ports (--plain-port fixes the plain one)
and serves until standard input closes (so a test that dies takes its
servers with it).

Every command line a client sends to an aiosmtpd server (the AUTH exchange
too) is appended to OUT/conversation.jsonl as {"conn", "server", "line"}.
Every accepted message is parsed with the email package and written as
OUT/msg-N.json (envelope, decoded subject, text parts, attachments saved
beside it) before the server answers 250.

The login is accepted for --user/--password only; a recipient whose local
part starts with "refuse" is refused with 550.
"""

import argparse
import asyncio
import email
import email.policy
import itertools
import json
import logging
import os
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ARGS = None
CONN_IDS = itertools.count(1)
MSG_IDS = itertools.count(1)
LOCK = threading.Lock()


def record(conn, server, line):
    with LOCK, open(os.path.join(ARGS.out, "conversation.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps({"conn": conn, "server": server,
                            "line": line.decode("utf-8", "replace").rstrip("\r\n")}) + "\n")


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login == ARGS.user.encode()
          and auth_data.password == ARGS.password.encode())
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refuse"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(MSG_IDS)
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        legacy = email.message_from_bytes(raw)
        parts, attachments = [], []
        for part in msg.walk():
            if part.is_multipart():
                continue
            filename = part.get_filename()
            if filename:
                path = os.path.join(ARGS.out, "msg-%d-%s" % (n, filename))
                with open(path, "wb") as f:
                    f.write(part.get_payload(decode=True))
                attachments.append({"filename": filename, "path": path,
                                     "content_type": part.get_content_type()})
            else:
                parts.append({"content_type": part.get_content_type(),
                              "charset": part.get_content_charset(),
                              "text": part.get_content()})
        info = {
            "conn": getattr(server, "conn_id", 0),
            "server": getattr(server, "server_name", ""),
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(msg["subject"]),
            "raw_subject": legacy["subject"],
            "from": str(msg["from"]),
            "to": str(msg["to"]),
            "content_type": msg.get_content_type(),
            "parts": parts,
            "attachments": attachments,
        }
        tmp = os.path.join(ARGS.out, "msg-%d.json.tmp" % n)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(info, f, ensure_ascii=False)
        os.replace(tmp, os.path.join(ARGS.out, "msg-%d.json" % n))
        return "250 2.0.0 Message %d accepted for delivery" % n


class RecordingSMTP(SMTP):
    def __init__(self, *args, server_name="", **kwargs):
        super().__init__(*args, **kwargs)
        self.conn_id = next(CONN_IDS)
        self.server_name = server_name
        self._wrapped = False

    def connection_made(self, transport):
        super().connection_made(transport)
        if self._wrapped:
            return
        self._wrapped = True
        reader = self._reader
        readuntil = reader.readuntil

        # Command lines and the answers inside AUTH (readline() reads through
        # readuntil()) end in b"\n"; the lines of DATA are read up to b"\r\n".
        async def rec_readuntil(separator=b"\n"):
            line = await readuntil(separator)
            if separator == b"\n":
                record(self.conn_id, self.server_name, line)
            return line

        reader.readuntil = rec_readuntil


def smtp_factory(name, tls_context=None, auth_require_tls=False):
    def make():
        return RecordingSMTP(Handler(), server_name=name, hostname="localhost",
                             authenticator=authenticator, auth_require_tls=auth_require_tls,
                             tls_context=tls_context, require_starttls=False)
    return make


async def silent(reader, writer):
    try:
        await reader.read()  # until the client goes
    finally:
        writer.close()


async def dropdata(reader, writer, hang=False):
    writer.write(b"220 localhost ESMTP scripted\r\n")
    while True:
        line = await reader.readline()
        if not line:
            break
        cmd = line.strip().upper()
        if cmd.startswith(b"AUTH"):
            writer.write(b"334 VXNlcm5hbWU6\r\n")
            await reader.readline()
            writer.write(b"334 UGFzc3dvcmQ6\r\n")
            await reader.readline()
            writer.write(b"235 2.7.0 Authentication successful\r\n")
        elif cmd == b"DATA":
            writer.write(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            await writer.drain()
            if hang:
                await reader.read()  # the whole message, and never a word again
            else:
                await reader.read(100)  # part of the message, then gone
            break
        else:
            writer.write(b"250 OK\r\n")
        await writer.drain()
    writer.transport.abort()


async def hangdata(reader, writer):
    await dropdata(reader, writer, hang=True)


async def flood(reader, writer):
    chunk = b"x" * 65536
    try:
        writer.write(b"220 ")
        for _ in range(160):  # 10 MB without a line end
            writer.write(chunk)
            await writer.drain()
        await reader.read()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.transport.abort()


async def manylines(reader, writer):
    try:
        writer.write(b"".join(b"220-line %d\r\n" % i for i in range(150)) + b"220 done\r\n")
        await writer.drain()
        await reader.read()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.transport.abort()


async def main():
    loop = asyncio.get_running_loop()
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(ARGS.cert, ARGS.key)
    host = "127.0.0.1"
    servers = {
        "plain": await loop.create_server(smtp_factory("plain"), host, ARGS.plain_port),
        "starttls": await loop.create_server(
            smtp_factory("starttls", tls_context=tls, auth_require_tls=True), host, 0),
        "ssl": await loop.create_server(smtp_factory("ssl"), host, 0, ssl=tls),
        "silent": await asyncio.start_server(silent, host, 0),
        "dropdata": await asyncio.start_server(dropdata, host, 0),
        "hangdata": await asyncio.start_server(hangdata, host, 0),
        "flood": await asyncio.start_server(flood, host, 0),
        "manylines": await asyncio.start_server(manylines, host, 0),
    }
    ports = {name: s.sockets[0].getsockname()[1] for name, s in servers.items()}
    print(json.dumps(ports), flush=True)

    stdin_closed = loop.create_future()

    def watch_stdin():
        sys.stdin.buffer.read()
        loop.call_soon_threadsafe(stdin_closed.set_result, None)

    threading.Thread(target=watch_stdin, daemon=True).start()
    await stdin_closed
    for s in servers.values():
        s.close()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--plain-port", type=int, default=0,
                        help="a fixed port for the plain server (so that it can be stopped "
                             "and started again on the same port)")
    ARGS = parser.parse_args()
    # aiosmtpd announces coming API changes and logs the refused handshakes
    # that the tests provoke; the tests check outcomes, not these.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    asyncio.run(main())
