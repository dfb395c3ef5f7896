#!/usr/bin/python3
"""An SFTP version 3 server that answers the way a hostile or broken server
would, run by the sshd fixture as its sftp subsystem. The behaviour is the
first argument:

  names       a folder listing with names no local file may take
              ("../x", an absolute path, "a/b", ""), files of "HOSTILE"
  read-error  files of 1 MiB whose READs fail from 256 KiB on
  oversized   READs answered with one byte more than asked
  unknown-id  READs answered under an id that was never used
  garbage     READs answered with a packet of a type no reply has
  short-reads files of 1 MiB whose READs give at most 10000 bytes
"""
import os
import struct
import sys

BEHAVIOUR = sys.argv[1] if len(sys.argv) > 1 else "names"
ABSOLUTE = sys.argv[2] if len(sys.argv) > 2 else "/etc/x"

FX_OK, FX_EOF, FX_NO_SUCH_FILE, FX_FAILURE, FX_OP_UNSUPPORTED = 0, 1, 2, 4, 8
INIT, VERSION = 1, 2
OPEN, CLOSE, READ, WRITE, LSTAT, FSTAT = 3, 4, 5, 6, 7, 8
OPENDIR, READDIR, REALPATH, STAT = 11, 12, 16, 17
STATUS, HANDLE, DATA, NAME, ATTRS = 101, 102, 103, 104, 105

stdin = sys.stdin.buffer
stdout = sys.stdout.buffer


def read_exact(n):
    out = b""
    while len(out) < n:
        chunk = stdin.read(n - len(out))
        if not chunk:
            sys.exit(0)
        out += chunk
    return out


def u32(v):
    return struct.pack(">I", v)


def u64(v):
    return struct.pack(">Q", v)


def string(b):
    if isinstance(b, str):
        b = b.encode("utf-8", "surrogateescape")
    return u32(len(b)) + b


def send(kind, payload):
    stdout.write(u32(len(payload) + 1) + bytes([kind]) + payload)
    stdout.flush()


def status(rid, code, message=""):
    send(STATUS, u32(rid) + u32(code) + string(message) + string(""))


def file_attrs(size):
    # SIZE | PERMISSIONS: a regular file 0644
    return u32(0x1 | 0x4) + u64(size) + u32(0o100644)


class Reader:
    def __init__(self, payload):
        self.data = payload
        self.pos = 0

    def u32(self):
        v = struct.unpack(">I", self.data[self.pos:self.pos + 4])[0]
        self.pos += 4
        return v

    def u64(self):
        v = struct.unpack(">Q", self.data[self.pos:self.pos + 8])[0]
        self.pos += 8
        return v

    def string(self):
        n = self.u32()
        v = self.data[self.pos:self.pos + n]
        self.pos += n
        return v


if BEHAVIOUR == "names":
    CONTENT = b"HOSTILE"
elif BEHAVIOUR == "short-reads":
    CONTENT = bytes(i % 251 for i in range(1024 * 1024))
else:
    CONTENT = b"A" * (1024 * 1024)
HOSTILE_NAMES = ["../x", ABSOLUTE, "a/b", ""]
listed = set()

while True:
    length = struct.unpack(">I", read_exact(4))[0]
    body = read_exact(length)
    kind, r = body[0], Reader(body[1:])
    if kind == INIT:
        send(VERSION, u32(3))
        continue
    rid = r.u32()
    if kind == REALPATH:
        path = r.string()
        resolved = b"/hostile" if path in (b".", b"") else path
        send(NAME, u32(rid) + u32(1) + string(resolved) + string(resolved) + u32(0))
    elif kind in (STAT, LSTAT, FSTAT):
        send(ATTRS, u32(rid) + file_attrs(len(CONTENT)))
    elif kind == OPENDIR:
        send(HANDLE, u32(rid) + string("dir-%d" % rid))
    elif kind == READDIR:
        handle = r.string()
        if handle in listed:
            status(rid, FX_EOF, "End of file")
        else:
            listed.add(handle)
            names = HOSTILE_NAMES + ["plain.txt"]
            entries = b"".join(string(n) + string(n) + file_attrs(len(CONTENT)) for n in names)
            send(NAME, u32(rid) + u32(len(names)) + entries)
    elif kind == OPEN:
        send(HANDLE, u32(rid) + string("file"))
    elif kind == CLOSE:
        status(rid, FX_OK, "Success")
    elif kind == READ:
        r.string()
        offset, size = r.u64(), r.u32()
        if BEHAVIOUR == "read-error" and offset >= 256 * 1024:
            status(rid, FX_FAILURE, "scripted read failure")
        elif BEHAVIOUR == "unknown-id":
            send(DATA, u32(rid + 100000) + string(CONTENT[offset:offset + size]))
        elif BEHAVIOUR == "garbage":
            send(99, u32(rid) + b"\x00\x01")
        elif offset >= len(CONTENT):
            status(rid, FX_EOF, "End of file")
        elif BEHAVIOUR == "short-reads":
            send(DATA, u32(rid) + string(CONTENT[offset:offset + min(size, 10000)]))
        elif BEHAVIOUR == "oversized":
            send(DATA, u32(rid) + string((CONTENT[offset:offset + size] + b"!" * (size + 1))[:size + 1]))
        else:
            send(DATA, u32(rid) + string(CONTENT[offset:offset + size]))
    else:
        status(rid, FX_OP_UNSUPPORTED, "Operation unsupported")
