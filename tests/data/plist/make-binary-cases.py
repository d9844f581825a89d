#!/usr/bin/python3
# Writes the hand-made binary property lists of tests/data/plist: malformed/
# (each must be refused) and binary/ (forms other writers produce, each must
# be read).  Run from this folder; the files are committed, this script says
# how they were made.
import struct

def build(objects, offset_size=1, ref_size=1, top=0, table_start=None, count=None):
    data = b'bplist00'
    offsets = []
    for obj in objects:
        offsets.append(len(data))
        data += obj
    start = len(data)
    table = b''.join(o.to_bytes(offset_size, 'big') for o in offsets)
    trailer = struct.pack('>6xBBQQQ', offset_size, ref_size,
                          len(objects) if count is None else count, top,
                          start if table_start is None else table_start)
    return data + table + trailer

def ascii(text):
    b = text.encode('ascii')
    return (bytes([0x50 | len(b)]) if len(b) < 15 else b'\x5f\x10' + bytes([len(b)])) + b

def utf16(text):
    b = text.encode('utf-16-be', 'surrogatepass')
    n = len(b) // 2
    return (bytes([0x60 | n]) if n < 15 else b'\x6f\x10' + bytes([n])) + b

def dict1(key_ref, value_ref, width=1):
    return b'\xd1' + key_ref.to_bytes(width, 'big') + value_ref.to_bytes(width, 'big')

A_TRUE = [dict1(1, 2), ascii('a'), b'\x09']
valid = build(A_TRUE)

def with_trailer(data, **fields):
    offset_size, ref_size, count, top, start = struct.unpack('>6xBBQQQ', data[-32:])
    offset_size = fields.get('offset_size', offset_size)
    ref_size = fields.get('ref_size', ref_size)
    start = fields.get('table_start', start)
    return data[:-32] + struct.pack('>6xBBQQQ', offset_size, ref_size, count, top, start)

def value(obj):
    """A dict {"a": obj}."""
    return build([dict1(1, 2), ascii('a'), obj])

def nested_arrays(depth):
    objects = [dict1(1, 2, 2), ascii('a')]
    for i in range(depth):
        objects.append(b'\xa1' + (3 + i).to_bytes(2, 'big'))
    objects.append(ascii('seed'))
    return build(objects, offset_size=4, ref_size=2)

def doubling(levels):
    # Each array holds the next one twice: a few hundred bytes that would
    # expand to 2^levels values.
    objects = [dict1(1, 2), ascii('a')]
    for i in range(levels):
        objects.append(b'\xa2' + bytes([3 + i, 3 + i]))
    objects.append(ascii('x'))
    return build(objects)

malformed = {
    'too-short': b'bplist00' + bytes(20),
    'offset-table-in-header': with_trailer(valid, table_start=4),
    'offset-table-past-trailer': with_trailer(valid, table_start=len(valid) - 31),
    'offset-table-start-overflow': with_trailer(valid, table_start=2**64 - 1),
    'offset-width-zero': with_trailer(valid, offset_size=0),
    'reference-width-zero': with_trailer(valid, ref_size=0),
    'offset-table-partial-entry': with_trailer(valid, offset_size=2),
    'reference-out-of-range': build([dict1(1, 9), ascii('a'), b'\x09']),
    'reference-wider-than-32-bits': build([b'\xd1' + (1).to_bytes(8, 'big') + (2**32 + 2).to_bytes(8, 'big'),
                                           ascii('a'), b'\x09'], ref_size=8),
    'offset-out-of-range': valid[:16] + b'\x0e' + valid[17:],  # object 2 at the table's start
    'self-cycle': build([dict1(1, 0), ascii('a')]),
    'indirect-cycle': build([dict1(1, 2), ascii('a'), b'\xa1\x00']),
    'count-negative': value(b'\x5f\x13' + b'\xff' * 8),
    'count-not-integer': value(b'\x5f\x51x'),
    'count-times-width-overflow': build([b'\xdf\x13' + (2**61).to_bytes(8, 'big'), ascii('a')], ref_size=8),
    'count-past-table': value(b'\x5f\x10\xffabc'),
    'count-integer-past-table': value(b'\x5f\x13\x00'),
    'integer-past-table': value(b'\x13\x00\x01'),
    'string-past-table': value(b'\x55ab'),
    'integer-beyond-64-bits': value(b'\x14' + (2**64).to_bytes(16, 'big')),
    'integer-below-64-bits': value(b'\x14' + (-2**63 - 1).to_bytes(16, 'big', signed=True)),
    'integer-32-bytes-beyond-64-bits': value(b'\x15' + (2**200).to_bytes(32, 'big')),
    'date-nan': value(b'\x33' + struct.pack('>d', float('nan'))),
    'date-infinite': value(b'\x33' + struct.pack('>d', float('-inf'))),
    'date-out-of-range': value(b'\x33' + struct.pack('>d', 1e20)),
    'null-object': value(b'\x00'),
    'fill-object': value(b'\x0f'),
    'unknown-header': value(b'\x05'),
    'uid-object': value(b'\x80\x01'),
    'set-object': value(b'\xc0'),
    'date-marker-other-size': value(b'\x34' + bytes(16)),
    'key-not-string': build([dict1(1, 2), b'\x10\x01', b'\x09']),
    'nesting-too-deep': nested_arrays(600),
    'shared-expansion': doubling(60),
    'root-not-dictionary': build([b'\xa1\x01', b'\x09']),
}

# Forms this writer never makes but others do; each reads as {"a": ..., }.
binary = {
    'shared-objects': build([b'\xd3\x01\x02\x03\x04\x04\x05', ascii('a'), ascii('b'), ascii('c'),
                             ascii('shared'), b'\xa2\x04\x04']),
    'utf16-strings': build([b'\xd2\x01\x02\x03\x04', utf16('cl\u00e9'), ascii('k'),
                            utf16('Gr\u00fc\u00dfe \U0001F600 \u4e16\u754c and more than fifteen'),
                            utf16('\ud800x')]),
    'top-object-not-zero': build(A_TRUE, top=2),
    'three-byte-references': build([b'\xd1\x00\x00\x01\x00\x00\x02', ascii('a'), ascii('b')],
                                   offset_size=3, ref_size=3),
    'nesting-at-the-limit': nested_arrays(500),
}

for name, data in malformed.items():
    with open('malformed/%s.bplist' % name, 'wb') as f:
        f.write(data)
for name, data in binary.items():
    with open('binary/%s.bplist' % name, 'wb') as f:
        f.write(data)
