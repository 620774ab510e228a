"""The small PDF writer of the bench scripts: objects 1..n given as their
bodies (object 1 the catalog), joined with a cross-reference table."""


def pdf_bytes(objects, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    pdf = bytearray(header)
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        pdf += b"%010d 00000 n \n" % o
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(pdf)


def pdf_bytes_object_streams(objects, packed_from, per_stream=100, interleave=2,
                             header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"):
    """objects 1..n as pdf_bytes takes them, those from number packed_from on
    packed into Flate object streams of per_stream objects each, with a
    cross-reference stream. Consecutive objects go to `interleave`
    different streams in turn, so that a reader walking them in order
    moves from stream to stream at every object."""
    import struct
    import zlib
    pdf = bytearray(header)
    entries = {}
    for number, body in enumerate(objects[:packed_from - 1], 1):
        entries[number] = (1, len(pdf), 0)
        pdf += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    groups = {}
    for index, body in enumerate(objects[packed_from - 1:]):
        key = (index // (per_stream * interleave), index % interleave)
        groups.setdefault(key, []).append((packed_from + index, body))
    number = len(objects) + 1
    for key in sorted(groups):
        members = groups[key]
        head, data = bytearray(), bytearray()
        for j, (member, body) in enumerate(members):
            head += b"%d %d " % (member, len(data))
            data += body + b"\n"
            entries[member] = (2, number, j)
        packed = zlib.compress(bytes(head) + bytes(data))
        entries[number] = (1, len(pdf), 0)
        pdf += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\n"
                b"stream\n" % (number, len(members), len(head), len(packed)) + packed +
                b"\nendstream\nendobj\n")
        number += 1
    size = number + 1
    entries[number] = (1, len(pdf), 0)
    rows = b"".join(struct.pack(">BIH", *entries.get(n, (0, 0, 65535 if n == 0 else 0)))
                    for n in range(size))
    packed = zlib.compress(rows)
    pdf += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode "
            b"/Length %d >>\nstream\n" % (number, size, len(packed)) + packed +
            b"\nendstream\nendobj\n")
    pdf += b"startxref\n%d\n%%%%EOF\n" % entries[number][1]
    return bytes(pdf)
