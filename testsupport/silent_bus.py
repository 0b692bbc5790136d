"""A session bus that never answers, for tests.

usage: silent_bus.py SOCKET MODE

MODE "silent": connections are accepted (by the socket's backlog) and never
read or answered. MODE "greeting": each connection is accepted and its
authentication answered, and then nothing more (no reply to any call).
Runs until it is stopped.
"""
import socket
import sys
import time


def main():
    path, mode = sys.argv[1], sys.argv[2]
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(64)
    if mode == "silent":
        while True:
            time.sleep(3600)
    kept = []
    while True:
        connection, _ = server.accept()
        kept.append(connection)  # left open, never answered again
        received = b""
        while b"BEGIN\r\n" not in received:
            chunk = connection.recv(4096)
            if not chunk:
                break
            received += chunk
            for line in chunk.split(b"\r\n"):
                line = line.lstrip(b"\0")
                if line == b"AUTH":  # asks which mechanisms there are
                    connection.sendall(b"REJECTED EXTERNAL\r\n")
                elif line == b"AUTH EXTERNAL":  # its data comes next
                    connection.sendall(b"DATA\r\n")
                elif line.startswith(b"AUTH ") or line.startswith(b"DATA"):
                    connection.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
                elif line.startswith(b"NEGOTIATE_UNIX_FD"):
                    connection.sendall(b"AGREE_UNIX_FD\r\n")


main()
