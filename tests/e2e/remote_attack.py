#!/usr/bin/python3
"""A hostile network against the remote panel, and the operator beside it, on the loopback.

Each command prints one line of figures or findings and exits 0; the shell test judges them.
Every loop is bounded by a count or a time and ends by itself.

  remote_attack.py PORT hold IDLE SLOW SECONDS FROM           connections that send nothing, or
                                                              their headers a byte at a time
  remote_attack.py PORT page PASSWORD TIMES FROM              the operator's page loads: seconds each
  remote_attack.py PORT guess SECONDS FROM                    wrong passwords every 50 ms
  remote_attack.py PORT login PASSWORD TIMES FROM             right passwords, a second apart
  remote_attack.py PORT http CASE FROM                        one HTTP case, its answers
  remote_attack.py PORT ws CASE PASSWORD FROM                 one WebSocket case, what it saw
"""

import base64
import os
import select
import socket
import ssl
import struct
import sys
import time

PORT = int(sys.argv[1])
HOST = "127.0.0.1"
SOURCES = {}
TLS = os.environ.get("ATTACK_TLS") == "1"
SCHEME = "https" if TLS else "http"


def sources(spec):
    """'127.0.0.2' or a range of the last number, '127.0.0.2-40', taken in turn."""
    prefix, _, last = spec.rpartition(".")
    first, _, final = last.partition("-")
    numbers = list(range(int(first), int(final or first) + 1))
    turn = 0
    while True:
        yield f"{prefix}.{numbers[turn % len(numbers)]}"
        turn += 1


def connect(source, timeout=5.0, tls=None):
    """A connection from SOURCE; over TLS (any certificate) when ATTACK_TLS=1, unless told."""
    if "-" in source:
        source = next(SOURCES.setdefault(source, sources(source)))
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect((HOST, PORT))
    if TLS if tls is None else tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        s = context.wrap_socket(s)
    return s


def host():
    return f"{HOST}:{PORT}"


def read_answer(s, deadline):
    """One HTTP answer: status, headers (lower-case names), body; None for a status when the
    connection closed or the time ran out before an answer was whole."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = recv_until(s, deadline)
        if not chunk:
            return None, {}, data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = recv_until(s, deadline)
        if not chunk:
            return status, headers, None  # the body promised never came
        body += chunk
    return status, headers, body[:length]


def recv_until(s, deadline):
    left = deadline - time.monotonic()
    if left <= 0:
        return b""
    s.settimeout(left)
    try:
        return s.recv(65536)
    except (socket.timeout, ConnectionError, OSError):
        return b""


def request(source, method, path, body=b"", headers=(), timeout=5.0):
    s = connect(source, timeout)
    try:
        lines = [f"{method} {path} HTTP/1.1", f"Host: {host()}"] + list(headers)
        if body or method == "POST":
            lines.append(f"Content-Length: {len(body)}")
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode() + body)
        return read_answer(s, time.monotonic() + timeout)
    finally:
        s.close()


def login(source, password, timeout=5.0):
    return request(source, "POST", "/session", password.encode(),
                   [f"Origin: {SCHEME}://{host()}"], timeout)


def ws_open(source, token, timeout=5.0):
    s = connect(source, timeout)
    key = base64.b64encode(os.urandom(16)).decode()
    protocols = "glowmasterian-panel" + (f", token.{token}" if token else "")
    s.sendall((f"GET /panel HTTP/1.1\r\nHost: {host()}\r\nOrigin: {SCHEME}://{host()}\r\n"
               f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
               f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: {protocols}\r\n\r\n").encode())
    data = b""
    deadline = time.monotonic() + timeout
    while b"\r\n\r\n" not in data:
        chunk = recv_until(s, deadline)
        if not chunk:
            s.close()
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    if b" 101 " not in head.split(b"\r\n")[0]:
        s.close()
        return None, b""
    return s, rest


def frame(opcode, payload, fin=True, masked=True, claimed=None):
    first = (0x80 if fin else 0) | opcode
    length = len(payload) if claimed is None else claimed
    mask_bit = 0x80 if masked else 0
    if length < 126:
        head = struct.pack("!BB", first, mask_bit | length)
    elif length < 65536:
        head = struct.pack("!BBH", first, mask_bit | 126, length)
    else:
        head = struct.pack("!BBQ", first, mask_bit | 127, length)
    if not masked:
        return head + payload
    key = os.urandom(4)
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


class Frames:
    """The server's frames as they come: (opcode, payload)."""

    def __init__(self, s, rest):
        self.s = s
        self.data = rest

    def next(self, deadline):
        while True:
            got = self.parse()
            if got is not None:
                return got
            chunk = recv_until(self.s, deadline)
            if not chunk:
                return None
            self.data += chunk

    def parse(self):
        if len(self.data) < 2:
            return None
        opcode = self.data[0] & 0x0F
        length = self.data[1] & 0x7F
        at = 2
        if length == 126:
            if len(self.data) < 4:
                return None
            length = struct.unpack("!H", self.data[2:4])[0]
            at = 4
        elif length == 127:
            if len(self.data) < 10:
                return None
            length = struct.unpack("!Q", self.data[2:10])[0]
            at = 10
        if len(self.data) < at + length:
            return None
        payload = self.data[at:at + length]
        self.data = self.data[at + length:]
        return opcode, payload

    def close_code(self, deadline):
        """The close code the server sends, or 'closed' when the connection ends without one,
        or 'open' when neither happens before the deadline."""
        while True:
            got = self.next(deadline)
            if got is None:
                return "open" if time.monotonic() >= deadline else "closed"
            opcode, payload = got
            if opcode == 8:
                return str(struct.unpack("!H", payload[:2])[0]) if len(payload) >= 2 else "close"


def hold(idle, slow, seconds, source):
    """Holds IDLE silent connections and SLOW ones that send a request a byte a second, each
    reopened as soon as the server drops it, for SECONDS. Prints how many were dropped."""
    end = time.monotonic() + seconds
    request_bytes = f"GET / HTTP/1.1\r\nHost: {host()}\r\nX-Pad: {'a' * 200}\r\n\r\n".encode()
    held = {}  # socket -> (kind, bytes sent)
    dropped = 0
    refused = 0

    def open_one(kind):
        nonlocal refused
        try:
            s = connect(source, 2.0, tls=False)
            s.setblocking(False)
            held[s] = [kind, 0, time.monotonic()]
        except OSError:
            refused += 1

    for _ in range(idle):
        open_one("idle")
    for _ in range(slow):
        open_one("slow")
    print("holding", flush=True)
    shown = time.monotonic()
    while time.monotonic() < end:
        if os.environ.get("ATTACK_DEBUG") and time.monotonic() - shown > 1:
            shown = time.monotonic()
            print(f"held {len(held)} dropped {dropped} refused {refused}", file=sys.stderr)
        readable, _, _ = select.select(list(held), [], [], 0.2)
        for s in readable:
            try:
                gone = s.recv(4096) == b""
            except OSError:
                gone = True
            if gone:
                kind = held.pop(s)[0]
                s.close()
                dropped += 1
                open_one(kind)
        now = time.monotonic()
        for s, state in list(held.items()):
            kind, sent, last = state
            if kind == "slow" and now - last >= 1.0 and sent < len(request_bytes):
                try:
                    s.send(request_bytes[sent:sent + 1])
                    state[1] += 1
                    state[2] = now
                except OSError:
                    pass
        while len(held) < idle + slow and time.monotonic() < end:
            kinds = [k for k, _, _ in held.values()]
            open_one("idle" if kinds.count("idle") < idle else "slow")
            if refused > 100000:
                break
    for s in held:
        s.close()
    print(f"dropped {dropped} refused {refused}")


def page(password, times, source):
    """The operator's page load, TIMES times: the page's files, a login when PASSWORD is not
    '-', and the WebSocket up to its first message. Prints the seconds of each, or 'fail'."""
    results = []
    for _ in range(times):
        started = time.monotonic()
        ok = True
        try:
            for path in ("/", "/panel.css", "/key_codes.js", "/panel.js"):
                status, _, body = request(source, "GET", path, timeout=10)
                ok = ok and status == 200 and body is not None
            token = ""
            if ok and password != "-":
                status, _, body = login(source, password, timeout=10)
                ok = status == 201 and body is not None
                token = body.decode().strip() if ok else ""
            elif ok:
                status, _, body = request(source, "POST", "/session", timeout=10,
                                          headers=[f"Origin: {SCHEME}://{host()}"])
                ok = status == 201 and body is not None
                token = body.decode().strip() if ok else ""
            if ok:
                s, rest = ws_open(source, token, timeout=10)
                ok = s is not None and Frames(s, rest).next(time.monotonic() + 10) is not None
                if s is not None:
                    s.close()
        except OSError:
            ok = False
        results.append(f"{time.monotonic() - started:.3f}" if ok else "fail")
        time.sleep(0.2)
    print(" ".join(results))


def guess(seconds, source):
    """Wrong passwords every 50 ms for SECONDS: how many were judged (403) and how many waited."""
    end = time.monotonic() + seconds
    judged = waited = other = 0
    while time.monotonic() < end:
        try:
            status, _, _ = login(source, "not the password", timeout=5)
        except OSError:
            status = None
        if status == 403:
            judged += 1
        elif status == 429:
            waited += 1
        else:
            other += 1
        time.sleep(0.05)
    print(f"judged {judged} waited {waited} other {other} seconds {seconds}")


def logins(password, times, source):
    """Right passwords a second apart: the status of each."""
    statuses = []
    for _ in range(times):
        try:
            status, _, _ = login(source, password, timeout=5)
        except OSError:
            status = None
        statuses.append(str(status))
        time.sleep(1)
    print(" ".join(statuses))


def raw_exchange(source, data, seconds=3.0):
    """Sends DATA and reads until the server closes or SECONDS pass: what came, and 'closed'
    or 'open'."""
    s = connect(source)
    s.sendall(data)
    got = b""
    deadline = time.monotonic() + seconds
    while True:
        chunk = recv_until(s, deadline)
        if not chunk:
            break
        got += chunk
    state = "open" if time.monotonic() >= deadline else "closed"
    s.close()
    return got, state


def http_case(case, source):
    h = f"Host: {host()}\r\n"
    if case == "post-root-body":
        data = f"POST / HTTP/1.1\r\n{h}Content-Length: 5\r\n\r\nhello".encode()
    elif case == "foreign-origin":
        data = (f"POST /session HTTP/1.1\r\n{h}Origin: http://elsewhere.example\r\n"
                "Content-Length: 5\r\n\r\nhello").encode()
    elif case == "no-length":
        data = f"POST /session HTTP/1.1\r\n{h}Origin: {SCHEME}://{host()}\r\n\r\nhello".encode()
    elif case == "chunked":
        data = (f"POST /session HTTP/1.1\r\n{h}Origin: {SCHEME}://{host()}\r\n"
                "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n").encode()
    elif case == "long-target":
        data = f"GET /{'a' * 9000} HTTP/1.1\r\n{h}\r\n".encode()
    elif case == "long-headers":
        data = f"GET / HTTP/1.1\r\n{h}X-Pad: {'a' * 9000}\r\n\r\n".encode()
    elif case == "folded":
        data = f"GET / HTTP/1.1\r\n{h}X-Pad: a\r\n b\r\n\r\n".encode()
    elif case == "two-hosts":
        data = f"GET / HTTP/1.1\r\n{h}Host: elsewhere.example\r\n\r\n".encode()
    elif case == "pipelined":
        # Two requests at once on a kept-alive connection, the second asking for its end.
        data = f"GET /panel.css HTTP/1.1\r\n{h}\r\nGET /panel.css HTTP/1.1\r\n{h}Connection: close\r\n\r\n".encode()
    elif case == "head":
        # Its answer has a body, which a HEAD's may not: the connection ends after it.
        data = f"HEAD / HTTP/1.1\r\n{h}\r\n".encode()
    elif case == "smuggle":
        smuggled = f"GET /panel.css HTTP/1.1\r\n{h}\r\n"
        data = (f"POST /session HTTP/1.1\r\n{h}Origin: {SCHEME}://{host()}\r\nContent-Length: 4\r\n"
                f"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n{smuggled}").encode()
    elif case == "slow-headers":
        # Headers a byte at a time: the seconds until the server hangs up.
        s = connect(source)
        started = time.monotonic()
        text = f"GET / HTTP/1.1\r\n{h}X-Pad: {'a' * 100}\r\n\r\n".encode()
        for i in range(len(text)):
            try:
                s.send(text[i:i + 1])
            except OSError:
                break
            r, _, _ = select.select([s], [], [], 0.5)
            if r and recv_until(s, time.monotonic() + 0.1) == b"":
                break
            if time.monotonic() - started > 30:
                break
        print(f"hung up after {time.monotonic() - started:.1f}")
        s.close()
        return
    elif case == "slow-login":
        s = connect(source)
        started = time.monotonic()
        s.sendall((f"POST /session HTTP/1.1\r\n{h}Origin: {SCHEME}://{host()}\r\n"
                   "Content-Length: 100\r\n\r\n").encode())
        end = started + 30
        while time.monotonic() < end:
            try:
                s.send(b"a")
            except OSError:
                break
            r, _, _ = select.select([s], [], [], 0.5)
            if r and recv_until(s, time.monotonic() + 0.1) == b"":
                break
        print(f"hung up after {time.monotonic() - started:.1f}")
        s.close()
        return
    else:
        raise SystemExit(f"no case {case}")
    got, state = raw_exchange(source, data)
    answers = []
    rest = got
    while rest:
        head, sep, after = rest.partition(b"\r\n\r\n")
        if not sep:
            answers.append("partial")
            break
        lines = head.decode("latin1").split("\r\n")
        length = 0
        for line in lines[1:]:
            if line.lower().startswith("content-length:"):
                length = int(line.split(":", 1)[1])
        body_whole = len(after) >= length
        answers.append(lines[0].split()[1] + ("" if body_whole else "-nobody"))
        rest = after[length:]
    print(" ".join(answers) if answers else "none", state)


def flood(s, frames, one, started):
    """ONE frame ten at a time every 10 ms (1000 a second) for up to 5 s from STARTED: what the
    server did (its close code, 'closed' or 'open') and after how long."""
    ten = one * 10
    end = started + 5
    code = None
    while time.monotonic() < end and code is None:
        try:
            s.sendall(ten)
        except OSError:
            code = "closed"
            break
        r, _, _ = select.select([s], [], [], 0.01)
        if r:
            chunk = recv_until(s, time.monotonic() + 0.1)
            if chunk == b"":
                code = "closed"
            frames.data += chunk
            got = frames.parse()
            while got is not None and code is None:
                if got[0] == 8:
                    code = str(struct.unpack("!H", got[1][:2])[0])
                got = frames.parse()
    return f"{code or 'open'} {time.monotonic() - started:.1f}"


# Frames a page may not send, or the start of one only, each refused by its header (RFC 6455).
CUT_FRAMES = {
    "top-bit-length": frame(2, b"", claimed=1 << 63)[:10],  # the length's top bit set
    "ping-126": frame(9, b"p" * 126)[:4],  # a control frame over 125 bytes
    "reserved-bit": bytes([0xC2]) + frame(2, b"\x02")[1:],
    "opcode-3": bytes([0x83]) + frame(2, b"\x02")[1:],
    "first-byte-alone": b"\x82",  # cut before its length
    "length-cut": b"\x82\xfe\x00",  # cut inside its 16-bit length
    "mask-cut": frame(2, b"\x02")[:4],  # cut inside its mask
}


def ws_case(case, password, source):
    token = ""
    if password != "-":
        status, _, body = login(source, password)
        if status != 201:
            print(f"login {status}")
            return
        token = body.decode().strip()
    else:
        status, _, body = request(source, "POST", "/session", headers=[f"Origin: {SCHEME}://{host()}"])
        token = body.decode().strip()
    s, rest = ws_open(source, token)
    if s is None:
        print("no upgrade")
        return
    frames = Frames(s, rest)
    started = time.monotonic()
    if case == "unmasked":
        s.sendall(frame(2, bytes([0x02]), masked=False))
        print(frames.close_code(started + 5), f"{time.monotonic() - started:.1f}")
    elif case in CUT_FRAMES:
        # A frame's first bytes and nothing more: what the server did, after how long.
        s.sendall(CUT_FRAMES[case])
        print(frames.close_code(started + 5), f"{time.monotonic() - started:.1f}")
    elif case == "quiet":
        # A viewer that sends nothing for 7 s, as a page between its still-theres: what ended
        # it, or 'open'.
        print(frames.close_code(started + 7))
    elif case == "ping-echo":
        s.sendall(frame(9, b"still here"))
        deadline = started + 5
        got = frames.next(deadline)
        while got is not None and got[0] != 10:
            got = frames.next(deadline)
        print("pong " + got[1].decode(errors="replace") if got else "no pong")
    elif case == "pings":
        # Empty pings, each a frame to be answered: counted as any.
        print(flood(s, frames, frame(9, b""), started))
    elif case == "empty-pongs":
        # Empty pongs as fast as they go for up to 3 s: what the server did, after how long.
        many = frame(10, b"") * 1000
        end = started + 3
        code = None
        sent = 0  # of `many`: a frame is never cut
        s.setblocking(False)
        while time.monotonic() < end and code is None:
            try:
                sent = (sent + s.send(many[sent:])) % len(many)
            except (BlockingIOError, ssl.SSLWantReadError, ssl.SSLWantWriteError):
                select.select([s], [s], [], 0.01)
            except OSError:
                code = "closed"
                break
            try:
                chunk = s.recv(65536)
                if chunk == b"":
                    code = "closed"
                frames.data += chunk
            except (BlockingIOError, ssl.SSLWantReadError, ssl.SSLWantWriteError):
                pass
            except OSError:
                code = "closed"
            got = frames.parse()
            while got is not None and code is None:
                if got[0] == 8:
                    code = str(struct.unpack("!H", got[1][:2])[0])
                got = frames.parse()
        print(code or "open", f"{time.monotonic() - started:.1f}")
    elif case == "header-alone":
        # A header that claims 2^62 bytes, masked, and none of them.
        s.sendall(frame(2, b"", claimed=1 << 62)[:14])
        print(frames.close_code(started + 30), f"{time.monotonic() - started:.1f}")
    elif case == "short-header-alone":
        # The header of a key message, masked, and not the key.
        s.sendall(frame(2, b"", claimed=3)[:6])
        print(frames.close_code(started + 30), f"{time.monotonic() - started:.1f}")
    elif case == "huge-length":
        # A header that claims 2^62 bytes, masked, and the first of them.
        s.sendall(frame(2, b"", claimed=1 << 62)[:14] + b"\x01")
        print(frames.close_code(started + 5), f"{time.monotonic() - started:.1f}")
    elif case == "empty-continuations":
        # A message begun and never ended, then empty continuations.
        s.sendall(frame(2, b"", fin=False))
        print(flood(s, frames, frame(0, b"", fin=False), started))
    elif case == "pongs":
        # Pongs no ping asked for, each a frame as much as a key.
        print(flood(s, frames, frame(10, b"k"), started))
    elif case == "held-silent":
        # The power on (Enter, scan code 0x1C, down and up), a flash key down (q, 0x10), then
        # silence with the connection left open: the server must let the key go by itself.
        for message in ([0x01, 0x1C, 0x02], [0x01, 0x1C, 0x00], [0x01, 0x10, 0x02]):
            s.sendall(frame(2, bytes(message)))
            time.sleep(0.1)
        time.sleep(float(os.environ.get("ATTACK_SILENCE", "6")))
        print("silent")
    else:
        raise SystemExit(f"no case {case}")
    s.close()


def main():
    command = sys.argv[2]
    args = sys.argv[3:]
    if command == "hold":
        hold(int(args[0]), int(args[1]), float(args[2]), args[3])
    elif command == "page":
        page(args[0], int(args[1]), args[2])
    elif command == "guess":
        guess(float(args[0]), args[1])
    elif command == "login":
        logins(args[0], int(args[1]), args[2])
    elif command == "http":
        http_case(args[0], args[1])
    elif command == "ws":
        ws_case(args[0], args[1], args[2])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
