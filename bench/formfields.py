#!/usr/bin/python3
"""Writes the form documents of bench/formfields.sh, all with
"NeedAppearances" true, so that every widget's appearance is generated:

  form1000.pdf     a 1,000-page document with a 570-field form: single-line,
                   multi-line and comb text fields, check boxes, radio groups,
                   combo and list boxes, three widgets on each odd page of
                   the first 380 (the even pages and pages 381-1000 have
                   none), grouped under parent fields
  form1000off.pdf  the same document with "NeedAppearances" false
  fields1m.pdf     one widget that "Fields" lists 1,000,000 times
  widgets100k.pdf  100,000 text fields, each its own widget, on one page
  bigvalue.pdf     multi-line text fields whose value is 10 MB of words:
                   one with an automatic font size, one at 10 pt
  bigline.pdf      the same value in a single-line field and in a comb
  deeptree.pdf     a field tree 200,000 levels deep, a tree whose "Kids"
                   lead back to the root, and 40 levels of direct fields
                   that each list one shared "Kids" array twice

  bench/formfields.py OUTDIR
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfobjects import pdf_bytes  # noqa: E402

FONTS = (b"<< /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
         b"/Encoding /WinAnsiEncoding >> "
         b"/ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >>")
DR = b"<< /Font " + FONTS + b" >>"


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def acroform(fields, need=True):
    return (b"<< /Fields %s /NeedAppearances %s /DR %s /DA (/Helv 0 Tf 0 g) >>"
            % (fields, b"true" if need else b"false", DR))


class Doc:
    """Objects numbered from 1 as they are added; object 1 the catalog."""

    def __init__(self):
        self.objects = [None]

    def add(self, body=None):
        self.objects.append(body)
        return len(self.objects)

    def set(self, number, body):
        self.objects[number - 1] = body

    def write(self, path):
        with open(path, "wb") as f:
            f.write(pdf_bytes(self.objects))


def one_page(annots, fields, extra_objects=(), contents=b"BT /Helv 12 Tf 72 720 Td (Form) Tj ET"):
    """A one-page document: objects 2 pages, 3 page, 4 contents, then
    extra_objects from 5 on. annots and fields are PDF texts."""
    d = Doc()
    d.add(b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    d.add(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          b"/Resources << /Font " + FONTS + b" >> /Annots " + annots + b" >>")
    d.add(stream(b"", contents))
    for body in extra_objects:
        d.add(body)
    d.set(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm " + acroform(fields) + b" >>")
    return d


_POOL_RNG = random.Random(997)
WORD_POOL = [bytes(_POOL_RNG.choice(b"abcdefghijklmnopqrstuvwxyz")
                   for _ in range(_POOL_RNG.randint(2, 9))) for _ in range(997)]


def words(total, rng):
    """About total bytes of words, with a line end now and then (written as
    the PDF string escape \\n)."""
    out = bytearray()
    while len(out) < total:
        out += b" ".join(rng.choices(WORD_POOL, k=rng.randint(20, 80))) + b"\\n"
    out = out[:total]
    return bytes(out[:-1] if out.endswith(b"\\") else out)


def form1000(path, need):
    rng = random.Random(570)
    d = Doc()
    d.add(None)  # 2: page tree root
    pages = []
    field_parents = []  # (parent object, kids) per section of 30 fields
    top_fields = []
    n_fields = 0
    page_kinds = ["text", "multi", "comb", "check", "radio", "combo", "list"]
    for p in range(1000):
        annots = []
        widgets_here = 3 if p % 2 == 0 and p < 380 else 0
        content = bytearray(b"BT /Helv 10 Tf 72 740 Td 14 TL\n")
        for line in range(40):
            content += b"(Page %d line %d: %s) '\n" % (p + 1, line + 1, words(60, rng).replace(b"\\n", b" "))
        content += b"ET\n"
        contents = d.add(stream(b"", bytes(content)))
        page = d.add(None)
        pages.append(page)
        for k in range(widgets_here):
            n_fields += 1
            kind = page_kinds[n_fields % len(page_kinds)]
            y = 600 - 150 * k
            rect = b"/Rect [72 %d 540 %d]" % (y, y + 24)
            if len(field_parents) == 0 or len(field_parents[-1][1]) == 30:
                parent = d.add(None)
                field_parents.append((parent, []))
                top_fields.append(parent)
            parent, kids = field_parents[-1]
            common = (b"/Type /Annot /Subtype /Widget /F 4 /P %d 0 R /Parent %d 0 R "
                      b"/T (f%d) /MK << /BG [0.95 0.95 1] /BC [0 0 0.5] >> " % (page, parent, n_fields))
            if kind == "text":
                w = d.add(b"<< " + common + rect + b" /FT /Tx /V (Value of field %d) "
                          b"/DA (/Helv 0 Tf 0 g) >>" % n_fields)
            elif kind == "multi":
                w = d.add(b"<< " + common + b"/Rect [72 %d 540 %d] /FT /Tx /Ff 4096 /V (%s) "
                          b"/DA (/Helv 10 Tf 0 0 0.4 rg) /Q 0 >>"
                          % (y - 40, y + 24, words(300, rng)))
            elif kind == "comb":
                w = d.add(b"<< " + common + b"/Rect [72 %d 312 %d] /FT /Tx /Ff 16777216 "
                          b"/MaxLen 10 /V (%010d) /DA (/Helv 0 Tf 0 g) /Q 1 >>"
                          % (y, y + 24, n_fields * 7919))
            elif kind == "check":
                w = d.add(b"<< " + common + b"/Rect [72 %d 96 %d] /FT /Btn /V /%s "
                          b"/DA (/ZaDb 0 Tf 0 g) /AS /%s >>"
                          % (y, y + 24, b"Yes" if n_fields % 3 else b"Off",
                             b"Yes" if n_fields % 3 else b"Off"))
            elif kind == "radio":
                # A radio group of its own: three kid widgets in a row.
                group = d.add(None)
                radio_kids = []
                for r in range(3):
                    state = b"C%d" % r
                    radio_kids.append(d.add(
                        b"<< /Type /Annot /Subtype /Widget /F 4 /P %d 0 R /Parent %d 0 R "
                        b"/Rect [%d %d %d %d] /MK << /BG [1 1 1] /BC [0 0 0] >> "
                        b"/AS /%s /AP << /N << /%s null /Off null >> >> >>"
                        % (page, group, 72 + 40 * r, y, 96 + 40 * r, y + 24,
                           state if r == n_fields % 3 else b"Off", state)))
                d.set(group, b"<< /Parent %d 0 R /T (r%d) /FT /Btn /Ff 49152 /V /C%d "
                      b"/Kids [%s] >>" % (parent, n_fields, n_fields % 3,
                                          b" ".join(b"%d 0 R" % x for x in radio_kids)))
                annots += radio_kids
                kids.append(group)
                continue
            elif kind == "combo":
                w = d.add(b"<< " + common + b"/Rect [72 %d 300 %d] /FT /Ch /Ff 131072 "
                          b"/Opt [(Alpha) (Beta) (Gamma)] /V (Beta) /DA (/Helv 12 Tf 0 g) >>"
                          % (y, y + 24))
            else:
                w = d.add(b"<< " + common + b"/Rect [72 %d 300 %d] /FT /Ch "
                          b"/Opt [(One) (Two) [(3) (Three)] (Four) (Five)] /V [(Two) (Three)] "
                          b"/TI 0 /DA (/Helv 0 Tf 0 g) >>" % (y - 60, y + 24))
            annots.append(w)
            kids.append(w)
        d.set(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
              b"/Resources << /Font %s >>%s >>"
              % (contents, FONTS,
                 b" /Annots [" + b" ".join(b"%d 0 R" % a for a in annots) + b"]" if annots else b""))
    for parent, kids in field_parents:
        d.set(parent, b"<< /T (section%d) /Kids [%s] >>"
              % (parent, b" ".join(b"%d 0 R" % k for k in kids)))
    d.set(2, b"<< /Type /Pages /Count %d /Kids [%s] >>"
          % (len(pages), b" ".join(b"%d 0 R" % p for p in pages)))
    d.set(1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm %s >>"
          % acroform(b"[" + b" ".join(b"%d 0 R" % f for f in top_fields) + b"]", need))
    assert n_fields == 570, n_fields
    d.write(path)


def fields1m(path):
    widget = (b"<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (one) /V (Shared widget) "
              b"/Rect [72 600 400 624] /DA (/Helv 0 Tf 0 g) /MK << /BG [0.9 0.9 1] /BC [0 0 1] >> >>")
    one_page(b"[5 0 R]", b"[" + b"5 0 R " * 1000000 + b"]", [widget]).write(path)


def widgets100k(path):
    count = 100000
    widgets = []
    for i in range(count):
        x, y = 20 + (i % 100) * 5.7, 20 + (i // 100) % 150 * 5
        widgets.append(b"<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (w%d) /V (%d) "
                       b"/Rect [%.1f %.1f %.1f %.1f] /DA (/Helv 0 Tf 0 g) >>"
                       % (i, i % 10, x, y, x + 5, y + 4.5))
    refs = b"[" + b" ".join(b"%d 0 R" % (5 + i) for i in range(count)) + b"]"
    one_page(refs, refs, widgets).write(path)


def bigvalue(path, multiline=True):
    value = words(10 * 1000 * 1000, random.Random(10))
    if multiline:
        flags = [b"/Ff 4096 /DA (/Helv 0 Tf 0 g)", b"/Ff 4096 /DA (/Helv 10 Tf 0 g)"]
    else:
        flags = [b"/DA (/Helv 0 Tf 0 g) /Q 1", b"/Ff 16777216 /MaxLen 20 /DA (/Helv 0 Tf 0 g)"]
    widgets = [b"<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (big%d) %s "
               b"/Rect [72 %d 540 %d] /V 7 0 R /MK << /BG [1 1 0.9] /BC [0 0 0] >> >>"
               % (i, f, 420 - 380 * i, 720 - 380 * i) for i, f in enumerate(flags)]
    one_page(b"[5 0 R 6 0 R]", b"[5 0 R 6 0 R]", widgets + [b"(" + value + b")"]).write(path)


def deeptree(path):
    # 5: the widget; 6: the deep chain's root ... 6 + DEPTH - 1 its last
    # level, whose kid is the widget; then a cycle (two fields listing each
    # other and the widget); then 40 direct levels sharing one array.
    depth = 200000
    widget = (b"<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (deep) /V (Deep field) "
              b"/Rect [72 600 400 624] /DA (/Helv 12 Tf 0 g) >>")
    objects = [widget]
    first = 6
    for level in range(depth):
        kid = b"%d 0 R" % (first + level + 1) if level + 1 < depth else b"5 0 R"
        objects.append(b"<< /T (l%d) /Kids [%s] >>" % (level, kid))
    a = first + depth
    objects.append(b"<< /T (a) /Kids [%d 0 R 5 0 R] >>" % (a + 1))
    objects.append(b"<< /T (b) /Kids [%d 0 R] >>" % a)
    shared = a + 2
    objects.append(b"[<< /Kids %d 0 R >> << /Kids %d 0 R >> 5 0 R]" % (shared, shared))
    one_page(b"[5 0 R]", b"[%d 0 R %d 0 R << /Kids %d 0 R >>]" % (first, a, shared),
             objects).write(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    form1000(os.path.join(out, "form1000.pdf"), True)
    form1000(os.path.join(out, "form1000off.pdf"), False)
    fields1m(os.path.join(out, "fields1m.pdf"))
    widgets100k(os.path.join(out, "widgets100k.pdf"))
    bigvalue(os.path.join(out, "bigvalue.pdf"))
    bigvalue(os.path.join(out, "bigline.pdf"), multiline=False)
    deeptree(os.path.join(out, "deeptree.pdf"))


if __name__ == "__main__":
    main()
