#!/usr/bin/env python3
"""The MIME mode's work done with Python's email package, for the benchmark: every
message of an mbox on standard input parsed (policy default), its header fields
decoded, its text parts decoded and converted to UTF-8, every other part's payload
written as it came.

    bench/mime_python.py < mailbox > decoded
"""
import email
import email.policy
import sys


def messages(data):
    start, blank = 0, True
    at = 0
    while at < len(data):
        end = data.find(b"\n", at)
        end = len(data) if end < 0 else end + 1
        line = data[at:end]
        if line.startswith(b"From ") and blank and at > start:
            yield data[start:at]
            start = at
        blank = line in (b"\n", b"\r\n")
        at = end
    if start < len(data):
        yield data[start:]


def main():
    out = sys.stdout.buffer
    for raw in messages(sys.stdin.buffer.read()):
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        for part in msg.walk():
            for name, value in part.items():
                out.write(f"{name}: {value}\n".encode("utf-8", "surrogateescape"))
            out.write(b"\n")
            if part.is_multipart():
                continue
            if part.get_content_maintype() == "text":
                out.write(part.get_content().encode("utf-8", "surrogateescape"))
            else:
                payload = part.get_payload()
                if isinstance(payload, str):
                    out.write(payload.encode("ascii", "surrogateescape"))


if __name__ == "__main__":
    main()
