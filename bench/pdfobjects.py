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
