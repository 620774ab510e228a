// Every ToUnicode stream of the real-world corpus parses (under the
// sanitizers in the test build): those that the document reader reaches, and
// those that pikepdf extracts from every file; for the streams that a small
// independent reader (Python, below) reads without meeting anything unusual,
// every code of the font's code space answers what the stream's own bfchar
// and bfrange lines say (lines for codes outside the stream's code space say
// nothing).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontsTestSupport.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

namespace {

// Writes the decoded bytes of every ToUnicode stream of the corpus (with the
// code width of its font: 16 bits for Type 0 fonts, else 8) into the folder
// argv[2] and prints "R<TAB>path<TAB>width" for it; for each stream that it
// reads cleanly it prints "S" and then "M<TAB>code<TAB>values" for each
// mapped code (hexadecimal). A stream with usecmap, a malformed entry or an
// array that does not fit its range is not compared.
const char* kReaderScript = R"PY(
import os, re, sys
import pikepdf
corpus, outdir = sys.argv[1], sys.argv[2]
TOKEN = re.compile(rb'%[^\r\n]*|<[0-9A-Fa-f\s]*>|<[^>]*>|\(|\)|\[|\]|[^\s<>\[\]()/%]+|/[^\s<>\[\]()/%]*')

def tokens(data):
    out = []
    for t in TOKEN.findall(data):
        if t.startswith(b'%'):
            continue
        if t.startswith(b'<'):
            t = b'<' + re.sub(rb'\s', b'', t[1:-1]) + b'>'
        out.append(t)
    return out

def is_hex(t):
    return t.startswith(b'<') and t.endswith(b'>') and re.fullmatch(rb'[0-9A-Fa-f]*', t[1:-1])

def values(t):
    d = t[1:-1].decode()
    if len(d) <= 4:
        return [int(d, 16) if d else 0]
    units = [int(d[4 * j:4 * j + 4], 16) for j in range(min(len(d) // 4, 16))]
    # UTF-16: a surrogate pair is one code point; a lone surrogate stays.
    out, j = [], 0
    while j < len(units):
        u = units[j]
        if 0xD800 <= u <= 0xDBFF and j + 1 < len(units) and 0xDC00 <= units[j + 1] <= 0xDFFF:
            out.append(0x10000 + ((u - 0xD800) << 10) + (units[j + 1] - 0xDC00))
            j += 2
        else:
            out.append(u)
            j += 1
    return out[:8]

def read(data, width):
    limit = 0xFF if width == 8 else 0xFFFF
    single, seq = {}, {}
    def put(code, vals):
        if code > limit:
            return
        if len(vals) == 1:
            single[code] = vals[0]
        else:
            single[code] = 0
            seq[code] = vals
    # Code space ranges by byte count: an entry outside every range of its
    # length is no character of the font; a length no range has is kept.
    space = {}
    def inside(lo, hi, digits):
        n = (digits + 1) // 2
        return n not in space or any(a <= lo and hi <= b for a, b in space[n])
    t = tokens(data)
    i = 0
    while i < len(t):
        w = t[i]
        if w == b'usecmap':
            return None
        if w == b'begincodespacerange':
            i += 1
            while t[i] != b'endcodespacerange':
                a, b = t[i], t[i + 1]
                if is_hex(a) and is_hex(b) and len(a) == len(b) and len(a) - 2 <= 8 and len(a) > 2:
                    space.setdefault((len(a) - 1) // 2, []).append((int(a[1:-1], 16), int(b[1:-1], 16)))
                i += 2
        elif w == b'beginbfchar':
            i += 1
            while t[i] != b'endbfchar':
                a, b = t[i], t[i + 1]
                if not (is_hex(a) and is_hex(b)) or len(a) - 2 > 8 or len(a) == 2:
                    return None
                if inside(int(a[1:-1], 16), int(a[1:-1], 16), len(a) - 2):
                    put(int(a[1:-1], 16), values(b))
                i += 2
        elif w == b'beginbfrange':
            i += 1
            while t[i] != b'endbfrange':
                a, b, c = t[i], t[i + 1], t[i + 2]
                if not (is_hex(a) and is_hex(b)) or len(a) - 2 > 8 or len(b) - 2 > 8 or len(a) == 2:
                    return None
                lo, hi = int(a[1:-1], 16), int(b[1:-1], 16)
                if lo > limit:
                    return None
                hi = min(hi, limit)
                keep = len(a) != len(b) or inside(lo, hi, len(a) - 2)
                if c == b'[':
                    j = i + 3
                    elems = []
                    while t[j] != b']':
                        elems.append(t[j])
                        j += 1
                    if len(elems) != hi - lo + 1 or not all(is_hex(e) for e in elems):
                        return None
                    for k, e in enumerate(elems):
                        if keep:
                            put(lo + k, values(e))
                    i = j + 1
                    continue
                if not is_hex(c):
                    return None
                base = values(c)
                for code in range(lo, hi + 1 if keep else lo):
                    v = list(base)
                    v[-1] = (v[-1] + code - lo) & 0xFFFFFFFF
                    put(code, v)
                i += 3
        i += 1
    out = {}
    for code in set(single) | set(seq):
        if single.get(code):
            out[code] = [single[code]]
        elif code in seq:
            out[code] = seq[code]
    return out

rows = []
with open(os.path.join(corpus, 'index.tsv'), encoding='utf-8') as f:
    next(f)
    for line in f:
        p = line.rstrip('\n').split('\t')
        if p and p[0]:
            rows.append((p[0], p[1] if len(p) > 1 else ''))
for name, pw in rows:
    try:
        pdf = pikepdf.open(os.path.join(corpus, name), password=pw)
    except Exception:
        continue
    seen = set()
    try:
        objs = list(pdf.objects)
    except Exception:
        continue
    for obj in objs:
        try:
            if not isinstance(obj, pikepdf.Dictionary) or '/ToUnicode' not in obj:
                continue
            tu = obj.ToUnicode
            if not isinstance(tu, pikepdf.Stream) or not tu.is_indirect:
                continue
            width = 16 if obj.get('/Subtype') == '/Type0' else 8
            key = (tu.objgen, width)
            if key in seen:
                continue
            seen.add(key)
            data = tu.read_bytes()
        except Exception:
            continue
        path = os.path.join(outdir, '%d' % len(os.listdir(outdir)))
        with open(path, 'wb') as out:
            out.write(data)
        print('R\t%s\t%d\t%s' % (path, width, name))
        try:
            m = read(data, width)
        except Exception:
            m = None
        if m is None:
            continue
        print('S')
        for code in sorted(m):
            print('M\t%x\t%s' % (code, ' '.join('%x' % v for v in m[code])))
)PY";

// One document of the corpus index: its path relative to the corpus folder, and its password,
// which is empty when the index gives none.
struct Row {
    std::string file;
    std::string password;
};

// Gives an empty vector when the index has no data rows. Both tests use that as their sign that
// the corpus is not there, so nothing here reports an error.
std::vector<Row> corpusRows() {
    std::vector<Row> rows;
    const auto lines = qvxtest::splitLines(qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv"));
    // Starts at 1 because the first line of the index holds the column names; the Python script
    // skips the same line with next(f).
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto fields = qvxtest::splitTabs(lines[i]);
        // Rows without a file name are dropped, and a missing second column counts as no password:
        // "a.pdf<TAB>pw" gives {a.pdf, pw}, while "a.pdf" alone gives {a.pdf, ""}.
        if (!fields.empty() && !fields[0].empty()) rows.push_back({fields[0], fields.size() > 1 ? fields[1] : ""});
    }
    return rows;
}

// Returns a document even when the file cannot be read or decrypted, so the caller has to ask
// isOk() before using it.
std::unique_ptr<PdfDocument> open(const Row& row) {
    const ByteString pw(row.password.c_str());
    // No password is passed as a null pointer, not as an empty string. The pointer refers to the
    // local pw, which therefore has to be declared before it and live through the constructor
    // call.
    const ByteString* p = row.password.empty() ? nullptr : &pw;
    // The file name is handed over as a new object that this function neither keeps nor deletes.
    // The same password goes in both password arguments, since the index does not say which kind
    // it is.
    return std::make_unique<PdfDocument>(new ByteString((qvxtest::corpusDir() + "/" + row.file).c_str()),
                                         p, p);
}

// The decoded bytes of a stream, at most 16 MiB.
ByteString streamText(Stream* stream) {
    ByteString text;
    // The stream is rewound before the first block and closed after the last one, so the two calls
    // have to stay around the loop.
    stream->reset();
    char buf[4096];
    // Ends at the first read that yields nothing or fails. The size bound is tested between
    // blocks, before the new block is appended, so it holds to within one buffer of 4096 bytes. A
    // block read once the bound is reached is discarded and the text stays cut there.
    for (int n; (n = stream->readBlock(buf, sizeof buf)) > 0 && text.length() < (16 << 20);) {
        text.appendBytes(buf, n);
    }
    stream->close();
    return text;
}

using MapPtr = RefPtr<CodeToUnicodeMap>;

// Walks the cross-reference table of each document instead of its pages, so fonts that no page
// uses are covered as well. A stream shared by two fonts is parsed and counted once for each,
// unlike in the Python script, which skips repeats of the same stream and width.
TEST(CodeToUnicodeMapCorpusTest, EveryToUnicodeStreamParses) {
    QVX_REQUIRE_REFERENCE(!corpusRows().empty(), qvxtest::corpusDir());
    // Has to be in place before the first parse, because a usecmap in a stream looks for its file
    // in the configured folders. With none set, the outcome does not depend on the machine.
    fontstest::ScopedConfig config;
    int streams = 0;
    for (const Row& row : corpusRows()) {
        std::unique_ptr<PdfDocument> doc = open(row);
        // Documents that do not open are passed over without a failure; the final count makes sure
        // that not all of them were.
        if (!doc->isOk()) continue;
        CrossRefTable* xref = doc->crossRefTable();
        // Object number 0 is the head of the list of free objects in a PDF file and never a real
        // object, so the walk starts at 1.
        for (int num = 1; num < xref->size(); ++num) {
            const CrossRefEntry* e = xref->entry(num);
            if (!e || e->kind == CrossRefEntryKind::Free) continue;
            PdfObject obj;
            // Objects inside an object stream have generation 0 by definition, so 0 is passed for
            // them and the entry's own generation field is used for uncompressed objects only.
            xref->fetch(num, e->kind == CrossRefEntryKind::Compressed ? 0 : e->generation, &obj);
            // A stream object carries its keys in its own dictionary, so that one is searched too.
            // Numbers, arrays and other objects give null and are skipped.
            PdfDict* dict = obj.isDict() ? obj.getDict() : obj.isStream() ? obj.getStream()->dict() : nullptr;
            if (!dict) continue;
            PdfObject tu, subtype;
            dict->lookup("ToUnicode", &tu);
            // ToUnicode may also be a name such as Identity-H, which has no data to parse.
            if (!tu.isStream()) continue;
            dict->lookup("Subtype", &subtype);
            const ByteString text = streamText(tu.getStream());
            // The width has to follow the same rule as in the script, 16 bits for Type 0 fonts and
            // 8 for the rest, because it sets the highest code that the parser accepts.
            MapPtr map(CodeToUnicodeMap::parseToUnicodeCMap(&text, subtype.isName("Type0") ? 16 : 8));
            // A map starts with room for the 256 one-byte codes whatever its width, so this floor
            // has to hold even for a stream that maps nothing or is damaged. What the mappings say
            // is left to the next test.
            EXPECT_GE(map->directCount, 256) << row.file << " object " << num;
            ++streams;
        }
    }
    // Without this the test would pass when no document opened or no stream was found.
    EXPECT_GT(streams, 0);
}

// The script writes each stream to a file and prints its own reading of it as tab-separated lines.
// The test collects those lines into one Reference per stream, parses the same bytes with
// CodeToUnicodeMap and compares the answers code by code.
TEST(CodeToUnicodeMapCorpusTest, MappingsAgreeWithAnIndependentReader) {
    QVX_REQUIRE_REFERENCE(!corpusRows().empty(), qvxtest::corpusDir());
    // Has to outlive the comparison loop: the script's output holds only paths into this folder,
    // and the bytes are read back from there.
    qvxtest::TempDir streams;
    std::string out;
    QVX_REQUIRE_REFERENCE(qvxtest::runPython(kReaderScript, {qvxtest::corpusDir(), streams.path()}, &out),
                        "Debian's python3 with pikepdf");
    fontstest::ScopedConfig config;

    // One stream as the script saw it. The pairs count only when clean is true; a code missing
    // from them is then expected to have no mapping at all, which is a check in itself.
    struct Reference {
        std::string path, file;
        int width;
        bool clean = false;
        std::map<uint32_t, std::vector<uint32_t>> pairs;
    };
    std::vector<Reference> refs;
    for (const std::string& line : qvxtest::splitLines(out)) {
        const auto f = qvxtest::splitTabs(line);
        if (f[0] == "R") {
            // The fields arrive as path, width, name but are stored as path, name, width, hence
            // f[3] before f[2]. The entry stays unclean until an "S" line follows.
            refs.push_back({f[1], f[3], std::stoi(f[2]), false, {}});
        } else if (f[0] == "S" && !refs.empty()) {
            // "S" and "M" lines carry no path. They belong to the latest "R" line, so the order of
            // the script's output matters.
            refs.back().clean = true;
        } else if (f[0] == "M" && !refs.empty()) {
            // A line "M<TAB>41<TAB>66 69" becomes pairs[0x41] = {0x66, 0x69}. Both the code and
            // the values are hexadecimal, hence base 16.
            std::vector<uint32_t> values;
            std::istringstream vs(f[2]);
            for (std::string v; vs >> v;) values.push_back(static_cast<uint32_t>(std::stoul(v, nullptr, 16)));
            refs.back().pairs[static_cast<uint32_t>(std::stoul(f[1], nullptr, 16))] = values;
        }
    }
    ASSERT_FALSE(refs.empty());
    int compared = 0;
    for (const Reference& ref : refs) {
        SCOPED_TRACE(ref.file + ": " + ref.path);
        const std::string data = qvxtest::readFile(ref.path);
        // The length is given explicitly, so a stream with NUL bytes in it is not cut at the first
        // one.
        const ByteString text(data.data(), static_cast<int>(data.size()));
        MapPtr map(CodeToUnicodeMap::parseToUnicodeCMap(&text, ref.width));
        // Comes after the parse on purpose: streams the script could not read cleanly still run
        // through the parser, and only the comparison is left out.
        if (!ref.clean) continue;
        // The same limits as in the script's read(), which drops codes above them, so there is
        // nothing to compare beyond.
        const uint32_t limit = ref.width == 8 ? 0xFF : 0xFFFF;
        int wrong = 0;
        for (uint32_t code = 0; code <= limit; ++code) {
            uint32_t got[8];
            // Eight is also where the script cuts its lists, so longer sequences agree on their
            // first eight values.
            const int n = map->lookup(code, got, 8);
            const auto it = ref.pairs.find(code);
            // A code the script did not list has to give no values. That includes codes mapped to
            // the single value 0, which the script leaves out because zero stands for no mapping.
            const std::vector<uint32_t> want = it == ref.pairs.end() ? std::vector<uint32_t>{} : it->second;
            // The counter goes up only on a mismatch, since && skips it otherwise. Each mismatch
            // is counted but just the first three of a stream are printed, so one bad range cannot
            // flood the log with up to 65536 messages.
            if (std::vector<uint32_t>(got, got + n) != want && ++wrong <= 3) {
                ADD_FAILURE() << std::hex << "code " << code << ": " << n << " values, first "
                              << (n ? got[0] : 0) << "; expected " << want.size() << " values";
            }
        }
        EXPECT_EQ(wrong, 0);
        ++compared;
    }
    // Guards against a run in which the script found no stream clean and nothing was compared.
    EXPECT_GT(compared, 0);
}

}  // namespace
