#!/usr/bin/env python3
"""Viewers of the remote panel for the end-to-end tests, WebSocket clients of the standard
library only: they log in (POST /session on a panel without a password), open the panel's
WebSocket as the page does and send key messages. One command a line on standard input, one
answer line each ("ok" or "error WHY"):

  open N               N more viewers, numbered from 0 in the order opened
  key V SCAN up|down   viewer V sends one key transition (set-1 make code, decimal)
  flood V COUNT SCAN   viewer V sends COUNT transitions of SCAN, down and up in turn
  drop V               viewer V's connection goes without a close frame (a tab killed, a
                       network gone); answers once the server has closed its end
  closed V             waits until the server has closed viewer V's connection (one that sent
                       too much), so that everything it sent before has been read
  quit
"""
import base64
import os
import socket
import struct
import sys

port = int(sys.argv[1])
host = f"127.0.0.1:{port}"
viewers = []


def request(text):
    connection = socket.create_connection(("127.0.0.1", port), timeout=10)
    connection.sendall(text.encode())
    return connection


def session_token():
    connection = request(f"POST /session HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n")
    answer = b""
    while True:
        part = connection.recv(4096)
        if not part:
            break
        answer += part
    connection.close()
    head, _, body = answer.partition(b"\r\n\r\n")
    if b" 201 " not in head.split(b"\r\n")[0]:
        raise RuntimeError("no session: " + head.split(b"\r\n")[0].decode(errors="replace"))
    return body.decode().strip()


def open_viewer(token):
    key = base64.b64encode(os.urandom(16)).decode()
    connection = request(f"GET /panel HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\n"
                         "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                         f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                         f"Sec-WebSocket-Protocol: glowmasterian-panel, token.{token}\r\n\r\n")
    head = b""
    while b"\r\n\r\n" not in head:
        part = connection.recv(1)
        if not part:
            raise RuntimeError("the upgrade was refused")
        head += part
    if b" 101 " not in head.split(b"\r\n")[0]:
        raise RuntimeError("the upgrade was refused: " + head.split(b"\r\n")[0].decode(errors="replace"))
    return connection


def frame(payload):
    mask = os.urandom(4)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return struct.pack("!BB", 0x82, 0x80 | len(payload)) + mask + masked


def key_message(scan, down):
    return frame(bytes([0x01, scan, 0x02 if down else 0x00]))


def until_closed(connection):
    # What the server sends meanwhile is read and thrown away until it closes its end.
    while connection.recv(65536):
        pass
    connection.close()


def drop(connection):
    # No close frame: the end of the stream only; the server closes its end once it has let
    # the viewer go.
    connection.shutdown(socket.SHUT_WR)
    until_closed(connection)


def run(words):
    if words[0] == "open":
        token = session_token()
        for _ in range(int(words[1])):
            viewers.append(open_viewer(token))
    elif words[0] == "key":
        viewers[int(words[1])].sendall(key_message(int(words[2]), words[3] == "down"))
    elif words[0] == "flood":
        scan = int(words[3])
        viewers[int(words[1])].sendall(b"".join(key_message(scan, i % 2 == 0) for i in range(int(words[2]))))
    elif words[0] == "drop":
        drop(viewers[int(words[1])])
    elif words[0] == "closed":
        until_closed(viewers[int(words[1])])
    else:
        raise RuntimeError("no such command: " + words[0])


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "quit":
        break
    try:
        run(words)
        print("ok", flush=True)
    except Exception as error:  # the test reads why
        print(f"error {error}", flush=True)
