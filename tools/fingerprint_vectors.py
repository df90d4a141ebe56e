#!/usr/bin/env python3
"""Prints SHA-256 digests of framed fingerprint field streams, computed independently of the
engine, for the expected values of te_types' fingerprint tests.

Each field: one type byte, the data length as 8 bytes big-endian, the data."""

import hashlib
import struct

TAG, BYTES, U64, I64, BOOL, F64, NESTED = 1, 2, 3, 4, 5, 6, 7


def field(kind, data):
    return bytes([kind]) + struct.pack(">Q", len(data)) + data


def tag(text):
    return field(TAG, text.encode("utf-8"))


def u64(v):
    return field(U64, struct.pack(">Q", v))


def i64(v):
    return field(I64, struct.pack(">q", v))


def f64(v):
    return field(F64, struct.pack(">d", v))


def f64_bits(bits):
    return field(F64, struct.pack(">Q", bits))


def digest(*fields):
    return hashlib.sha256(b"".join(fields)).hexdigest()


VECTORS = {
    "domain_abc": digest(tag("abc")),
    "f64_one": digest(tag("te.test.v1"), f64(1.0)),
    "f64_zero": digest(tag("te.test.v1"), f64_bits(0)),
    "f64_nan": digest(tag("te.test.v1"), f64_bits(0x7FF8000000000000)),
    "u64_one": digest(tag("te.test.v1"), u64(1)),
    "i64_minus_two": digest(tag("te.test.v1"), i64(-2)),
    "tags_ab_c": digest(tag("te.test.v1"), tag("ab"), tag("c")),
    "bytes_bool": digest(tag("te.test.v1"), field(BYTES, b"\x00\xff"), field(BOOL, b"\x01"), field(BOOL, b"\x00")),
    "nested_abc": digest(tag("te.test.v1"), field(NESTED, bytes.fromhex(digest(tag("abc"))))),
    "anim_static": digest(tag("te.anim.v1"), u64(0), f64(2.5)),
    # Two keyframes: (1@25, (1, 2), linear), (50@25, (3, 4), bezier (0.42, 0) (0.58, 1)).
    "anim_curve": digest(
        tag("te.anim.v1"), u64(2),
        i64(1), i64(25), i64(1), f64(1.0), f64(2.0), tag("linear"),
        i64(50), i64(25), i64(1), f64(3.0), f64(4.0), tag("bezier"),
        f64(0.42), f64(0.0), f64(0.58), f64(1.0)),
}

if __name__ == "__main__":
    for name, value in VECTORS.items():
        print(f'{{"{name}", "{value}"}},')
