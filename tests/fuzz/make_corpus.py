#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus into tests/fuzz/corpus/.

Each seed is one mode byte (0: straight to the processor, 1: a whole host block
with the wrapper's trailer, 2: processor bytes to which the trailer is appended,
after a bypass byte) followed by data in the framework's binary ValueTree form.
The files are committed; rerun this only to change the seeds. Inputs that the
fuzzer once failed on are kept beside them as regression-*: copied as found, or,
where the failure took several inputs in a row, written here as one.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

RAW, HOST_BLOCK, WITH_TRAILER = 0, 1, 2


# The framework's binary forms (OutputStream, var and ValueTree writers).
def compressed_int(value):
    magnitude = -value if value < 0 else value
    data = b""
    while magnitude > 0:
        data += bytes([magnitude & 0xFF])
        magnitude >>= 8
    return bytes([len(data) | (0x80 if value < 0 else 0)]) + data


def string(text):
    # Latin-1 keeps characters below 256 as single bytes, for deliberately malformed names.
    return (text.encode("latin-1") if any(0x80 <= ord(c) < 0x100 for c in text) else text.encode("utf-8")) + b"\0"


def var_double(value):
    return compressed_int(9) + b"\x04" + struct.pack("<d", value)


def var_int(value):
    return compressed_int(5) + b"\x01" + struct.pack("<i", value)


def var_bool(value):
    return compressed_int(1) + (b"\x02" if value else b"\x03")


def var_string(text):
    data = string(text)
    return compressed_int(len(data) + 1) + b"\x05" + data


def var_binary(data):
    return compressed_int(len(data) + 1) + b"\x08" + data


def var_array(elements):
    body = b"\x07" + compressed_int(len(elements)) + b"".join(elements)
    return compressed_int(len(body)) + body


def tree(type_name, properties=(), children=()):
    data = string(type_name) + compressed_int(len(properties))
    for name, value in properties:
        data += string(name) + value
    data += compressed_int(len(children))
    for child in children:
        data += child
    return data


def param(identifier, value):
    return tree("PARAM", [("id", var_string(identifier)), ("value", value)])


def state(values, root="parameters"):
    return tree(root, children=[param(i, var_double(v)) for i, v in values])


def trailer(bypass):
    """What the VST3 wrapper appends to the processor's bytes."""
    private = tree("JUCEPrivateData", [("Bypass", var_bool(bypass))])
    return struct.pack("<q", 0) + private + struct.pack("<q", len(private)) + b"JUCEPrivateData"


def host_block(processor, private):
    """A host block whose private part is the given bytes, with a size that fits them."""
    return processor + struct.pack("<q", 0) + private + struct.pack("<q", len(private)) + b"JUCEPrivateData"


DEFAULTS = [("temperature", 20.0), ("humidity", 50.0), ("distance", 1.0), ("pressure", 1.0)]
CUSTOM = [("temperature", -12.5), ("humidity", 83.25), ("distance", 420.7), ("pressure", 1.75)]


def seeds():
    default = state(DEFAULTS)
    custom = state(CUSTOM)

    yield "raw-default", RAW, default
    yield "raw-custom", RAW, custom
    yield "raw-other-root-type", RAW, state([("distance", 250.0), ("humidity", 12.0)], root="SomethingElse")
    yield "raw-two-parameters", RAW, state([("distance", 999.9), ("pressure", 0.5)])
    yield "raw-out-of-range", RAW, state([("temperature", 1.0e300), ("humidity", -1.0e9), ("distance", 1.0e6), ("pressure", -0.0)])
    yield "raw-non-finite", RAW, state([("temperature", float("nan")), ("humidity", float("inf")), ("distance", float("-inf"))])
    yield "raw-other-value-types", RAW, tree("parameters", children=[
        param("temperature", var_int(-40)),
        param("humidity", var_string("75.5")),
        param("distance", var_bool(True)),
        param("pressure", var_array([var_double(1.5), var_int(2)])),
        tree("PARAM", [("id", var_string("distance")), ("value", var_binary(b"\x01\x02\x03"))]),
    ])
    yield "raw-duplicates-and-extras", RAW, tree("parameters", [("version", var_int(3))], [
        param("distance", var_double(10.0)),
        param("distance", var_double(20.0)),
        param("unknown", var_double(5.0)),
        tree("Extra", [("note", var_string("kept"))], [tree("Nested")]),
    ])
    for length in (1, 5, 11, 20, len(default) // 2, len(default) - 1):
        yield "raw-truncated-%d" % length, RAW, default[:length]

    # Declared sizes far beyond the data, which the reader must never be given.
    yield "raw-huge-property-count", RAW, string("parameters") + compressed_int(0x7FFFFFFF)
    yield "raw-huge-child-count", RAW, string("parameters") + compressed_int(0) + compressed_int(0x7FFFFFFF)
    yield "raw-huge-binary", RAW, string("parameters") + compressed_int(1) + string("blob") + compressed_int(0x7FFFFFFF) + b"\x08"
    yield "raw-huge-array", RAW, string("parameters") + compressed_int(1) + string("list") + compressed_int(5) + b"\x07" + compressed_int(0x7FFFFFFF)
    yield "raw-deep-nesting", RAW, (string("n") + compressed_int(0) + compressed_int(1)) * 100
    yield "raw-negative-counts", RAW, string("parameters") + compressed_int(-3) + compressed_int(-1)
    yield "raw-count-of-minus-2-to-the-31", RAW, string("parameters") + b"\x84\x00\x00\x00\x80"

    # Names and texts that are not well-formed UTF-8, which the framework's strings
    # decode into other characters and do not save back as they were read.
    yield "raw-malformed-utf8-type", RAW, b"\xf0" + default[1:]
    yield "raw-malformed-utf8-property-name", RAW, tree("parameters", [(b"\xe1AA".decode("latin-1"), var_int(1))])
    yield "raw-malformed-utf8-text", RAW, tree("parameters", children=[
        tree("PARAM", [("id", compressed_int(7) + b"\x05\xed\xa0\x80\xed\xb0\x80"), ("value", var_double(3.0))])])
    # Texts as the framework writes them from UTF-16 with a lone surrogate (a lone
    # surrogate, and a low one before a unit from 0xdc00 up), which read back equal.
    lone, combined = b"x\xed\xb0\x80", b"\xf8\x8f\xbf\xbf"
    yield "raw-lone-surrogate-forms", RAW, (
        string("parameters") + compressed_int(0) + compressed_int(2) + param("distance", var_double(500.0))
        + lone + b"\0" + compressed_int(1) + combined + b"\0" + compressed_int(len(lone) + 2) + b"\x05" + lone + b"\0"
        + compressed_int(0))
    # Nested exactly as deep as the reader reads.
    yield "raw-nesting-at-the-reader-limit", RAW, (string("n") + compressed_int(0) + compressed_int(1)) * 255 + string("n") + compressed_int(0) + compressed_int(0)

    yield "host-default", HOST_BLOCK, default + trailer(False)
    yield "host-custom-bypassed", HOST_BLOCK, custom + trailer(True)
    yield "host-trailer-only", HOST_BLOCK, trailer(False)
    yield "host-no-trailer", HOST_BLOCK, custom
    bad_size = bytearray(default + trailer(True))
    bad_size[-23:-15] = struct.pack("<q", len(bad_size))
    yield "host-trailer-size-too-large", HOST_BLOCK, bytes(bad_size)
    yield "host-trailer-size-of-all-ones", HOST_BLOCK, b"\xff" * 8 + b"JUCEPrivateData"

    # Private parts that the framework reads before the plug-in sees anything.
    private = string("JUCEPrivateData")
    bypass = private + compressed_int(1) + string("Bypass")
    yield "host-private-huge-child-count", HOST_BLOCK, host_block(default, private + compressed_int(0) + compressed_int(0x7FFFFFFF))
    yield "host-private-count-of-minus-2-to-the-31", HOST_BLOCK, host_block(default, private + compressed_int(0) + b"\x84\x00\x00\x00\x80")
    yield "host-private-deep-nesting", HOST_BLOCK, host_block(default, private + compressed_int(0) + compressed_int(1)
                                                              + (string("n") + compressed_int(0) + compressed_int(1)) * 300)
    yield "host-private-huge-array", HOST_BLOCK, host_block(default, bypass + compressed_int(6) + b"\x07" + compressed_int(0x7FFFFFFF))
    yield "host-private-huge-binary", HOST_BLOCK, host_block(default, bypass + compressed_int(0x7FFFFFFF) + b"\x08")

    # Found as two inputs: a private name "\xe3" (malformed; it decodes to U+0003)
    # became the spelling of the identifier U+0003, and the next state's property of
    # that name was saved as "\xe3", which no longer read back.
    respelled = tree("parameters", [("\x03", var_int(1))])
    yield "regression-private-name-respells-a-state-name", HOST_BLOCK, host_block(
        respelled, string("JUCEPrivateData") + compressed_int(1) + b"\xe3\0" + var_bool(True) + compressed_int(0))

    yield "append-default", WITH_TRAILER, b"\x00" + default
    yield "append-custom-bypassed", WITH_TRAILER, b"\x01" + custom
    yield "append-empty", WITH_TRAILER, b"\x00"


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, mode, data in seeds():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(bytes([mode]) + data)


if __name__ == "__main__":
    main()
