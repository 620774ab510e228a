// Every file of the real-world corpus opens or fails with an error code, and
// what the inspect tool reports agrees with qpdf and mutool: the page count
// with `qpdf --show-npages`, each page's media box and rotation with
// `mutool pages`, and the top-level outline with `mutool show FILE outline`
// (for the files that both tools read without a warning).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../tools/InspectReport.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/Memory.h"
#include "support/TestPaths.h"

namespace {

// The box holds left, bottom, right and top with the smaller value first, and the rotation is
// already reduced to 0 to 359: the script turns -90 into 270.
struct RefPage {
    double box[4] = {0, 0, 0, 0};
    int rotation = 0;
};

// page stays 0 when the target names no page, and x and y mean something only when hasView is set.
struct RefOutline {
    std::string title;
    int page = 0;
    bool hasView = false;
    double x = 0, y = 0;
};

// qpdfPages is -1 when qpdf failed. pages is filled only for clean files. outlineClean is
// separate: the script asks for outlines only under "pypdf/", and only output without a warning
// sets it.
struct Reference {
    bool clean = false;  // both tools read the file without a warning
    int qpdfPages = -1;
    std::vector<RefPage> pages;
    bool outlineClean = false;
    std::vector<RefOutline> outline;
};

// An empty password means that the file is opened without one.
struct Row {
    std::string file;
    std::string password;
};

// Runs qpdf and mutool once per file (in parallel) and prints one record per
// file: "F", then "P" lines for pages and "O" lines for top-level outline
// items, tab-separated.
const char* kReferenceScript = R"PY(
import concurrent.futures, os, re, subprocess, sys
corpus, inheritScript = sys.argv[1], sys.argv[2]
rows = []
with open(os.path.join(corpus, 'index.tsv'), encoding='utf-8') as f:
    next(f)
    for line in f:
        parts = line.rstrip('\n').split('\t')
        if parts and parts[0]:
            rows.append((parts[0], parts[1] if len(parts) > 1 else ''))

def run(argv):
    try:
        # A bound on processor time, not on the clock: a busy machine must
        # not lose a file's reference.
        p = subprocess.run(['prlimit', '--cpu=60', '--'] + argv, capture_output=True)
        return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')
    except Exception:
        return -1, '', 'failed'

def normalised(box):
    l, b, r, t = [float(v) for v in box]
    return [min(l, r), min(b, t), max(l, r), max(b, t)]

def reference(row):
    name, pw = row
    path = os.path.join(corpus, name)
    q = run(['qpdf'] + (['--password=' + pw] if pw else []) + ['--show-npages', path])
    m = run(['mutool', 'pages'] + (['-p', pw] if pw else []) + [path])
    out = []
    clean = q[0] == 0 and not q[2].strip() and m[0] == 0 and not m[2].strip()
    npages = q[1].strip() if q[0] == 0 else '-1'
    out.append('F\t%s\t%d\t%s' % (name, 1 if clean else 0, npages))
    if clean:
        pages = []
        for page in re.finditer(r'<page pagenum="(\d+)">(.*?)</page>', m[1], re.S):
            box = re.search(r'<MediaBox l="([^"]*)" b="([^"]*)" r="([^"]*)" t="([^"]*)"', page.group(2))
            rot = re.search(r'<Rotate v="(-?\d+)"', page.group(2))
            pages.append([normalised(box.groups()) if box else None,
                          int(rot.group(1)) if rot else None])
        # mutool pages prints the entries of the page object itself; the
        # inherited ones come from mutool's own object access.
        if any(p[0] is None or p[1] is None for p in pages):
            i = run(['mutool', 'run', inheritScript, path, pw])
            for line in i[1].splitlines():
                f = line.split('\t')
                if len(f) == 7 and f[0] == 'I' and 0 < int(f[1]) <= len(pages):
                    p = pages[int(f[1]) - 1]
                    if p[0] is None and f[2] != '-':
                        p[0] = normalised(f[2:6])
                    if p[1] is None:
                        p[1] = int(float(f[6])) if f[6] != '-' else 0
        for n, p in enumerate(pages):
            if p[0] is None:
                p[0] = [0, 0, 612, 792]
            out.append('P\t%d\t%s\t%d' % (n + 1, '\t'.join('%.6f' % v for v in p[0]), (p[1] or 0) % 360))
    if name.startswith('pypdf/'):
        o = run(['mutool', 'show'] + (['-p', pw] if pw else []) + [path, 'outline'])
        if o[0] == 0 and not o[2].strip() and o[1].strip():
            out.append('Q')
            for line in o[1].splitlines():
                item = re.match(r'^[|+-]\t"(.*)"\t(.*)$', line)
                if item:
                    out.append('O\t%s\t%s' % (item.group(1), item.group(2)))
    return '\n'.join(out)

with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
    for text in pool.map(reference, rows):
        print(text)
)PY";

// mutool's JavaScript: the media box and rotation of every page with
// inheritance through "Parent", one "I" line per page.
const char* kInheritScript = R"JS(
var doc = new PDFDocument(scriptArgs[0]);
if (scriptArgs[1]) doc.authenticatePassword(scriptArgs[1]);
function inherited(o, key) {
  for (var d = 0; d < 64 && o && !o.isNull(); ++d) {
    if (!o.isDictionary()) return null;
    var v = o.get(key);
    if (v && !v.isNull()) return v;
    o = o.get("Parent");
  }
  return null;
}
var n = doc.countPages();
for (var i = 0; i < n; ++i) {
  var o = doc.findPage(i);
  var mb = inherited(o, "MediaBox"), r = inherited(o, "Rotate");
  var line = "I\t" + (i + 1);
  if (mb && mb.isArray() && mb.length == 4)
    line += "\t" + mb.get(0).valueOf() + "\t" + mb.get(1).valueOf() + "\t" + mb.get(2).valueOf() +
            "\t" + mb.get(3).valueOf();
  else
    line += "\t-\t-\t-\t-";
  line += "\t" + (r && r.isNumber() ? r.valueOf() : "-");
  print(line);
}
)JS";

// An empty field in the middle is kept, but one at the end is lost: "a\t\tb" gives three fields,
// "a\t" only one, and an empty line none. Callers therefore check the size before they index.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

double number(const std::string& text) {
    std::istringstream in(text);
    // The tools print a decimal point, which the classic locale reads whatever the global locale
    // is. Text that is no number gives 0.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return v;
}

// Follows the same rules as the Python script: skip the header, drop lines without a file name,
// take the second column as the password. Both must agree, since the file name is the key that
// joins a row to its reference.
std::vector<Row> readIndex() {
    std::vector<Row> rows;
    std::istringstream in(qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line);
        if (!f.empty() && !f[0].empty()) {
            rows.push_back({f[0], f.size() > 1 ? f[1] : ""});
        }
    }
    return rows;
}

// Writes both scripts to a temporary folder, runs the Python one over the whole corpus and parses
// its records. An empty map means that there are no references, which is also the result when
// either tool is missing, as a clean file needs the word of both.
std::map<std::string, Reference> readReferences() {
    std::map<std::string, Reference> refs;
    if (!qvxtest::haveTool("qpdf") || !qvxtest::haveTool("mutool")) {
        return refs;
    }
    // The folder has to last until the command ends, because Python and mutool read their scripts
    // from it.
    qvxtest::TempDir dir;
    const std::string script = dir.file("reference.py");
    const std::string inheritScript = dir.file("inherit.js");
    qvxtest::writeFile(script, kReferenceScript);
    qvxtest::writeFile(inheritScript, kInheritScript);
    // The arguments after the script are its sys.argv[1] and sys.argv[2], so their order matters.
    // Only the output is used: a run that prints no "F" record leaves the map empty.
    const auto result = qvxtest::runCommand(
        {qvxtest::systemPython(), script, qvxtest::corpusDir(), inheritScript});
    std::istringstream in(result.output);
    std::string line;
    // Points at the record of the latest "F" line, to which the "P", "Q" and "O" lines after it
    // belong. Adding to a std::map does not move its elements, so the pointer stays valid. Lines
    // before the first "F" are ignored.
    Reference* current = nullptr;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line);
        if (f.empty()) {
            continue;
        }
        if (f[0] == "F" && f.size() >= 4) {
            current = &refs[f[1]];
            current->clean = f[2] == "1";
            current->qpdfPages = std::atoi(f[3].c_str());
        } else if (current && f[0] == "P" && f.size() >= 7) {
            // f[1] is the page number, which is not needed because the script prints pages in
            // order. The box is in f[2] to f[5] and the rotation in f[6].
            RefPage p;
            for (int i = 0; i < 4; ++i) {
                p.box[i] = number(f[2 + i]);
            }
            p.rotation = std::atoi(f[6].c_str());
            current->pages.push_back(p);
        } else if (current && f[0] == "Q") {
            current->outlineClean = true;
        } else if (current && f[0] == "O" && f.size() >= 3) {
            RefOutline o;
            o.title = f[1];
            // "#page=N&zoom=Z,X,Y" or "#page=N&view=..."
            const std::string& target = f[2];
            const size_t pageAt = target.find("page=");
            if (pageAt != std::string::npos) {
                // The 5 skips "page=", and atoi stops at the "&", so "#page=3&zoom=100,20,40"
                // gives page 3.
                o.page = std::atoi(target.c_str() + pageAt + 5);
            }
            const size_t zoomAt = target.find("&zoom=");
            if (zoomAt != std::string::npos) {
                std::vector<std::string> parts;
                // The 6 skips "&zoom=". In the example above "100,20,40" remains, where the first
                // part is the zoom, which is not compared, and the others give x = 20 and y = 40.
                std::istringstream z(target.substr(zoomAt + 6));
                std::string part;
                while (std::getline(z, part, ',')) {
                    parts.push_back(part);
                }
                // A target with "view=" or with fewer parts keeps its page, but has no point to
                // compare.
                if (parts.size() == 3) {
                    o.hasView = true;
                    o.x = number(parts[1]);
                    o.y = number(parts[2]);
                }
            }
            current->outline.push_back(o);
        }
    }
    return refs;
}

// Each file passes through up to three stages: it opens or fails in an orderly way, its pages
// match the tools, its top-level outline matches. A file that cannot take part in a stage is left
// with "continue", so the remaining files are still checked.
TEST(CorpusDocumentTest, EveryFileOpensOrFailsAndMatchesTheReferenceTools) {
    const std::vector<Row> rows = readIndex();
    if (rows.empty()) {
        QVX_SKIP_OR_FAIL() << "no corpus at " << qvxtest::corpusDir();
    }
    const std::map<std::string, Reference> refs = readReferences();
    const bool haveReferences = !refs.empty();
    qvxtest::requireReference(haveReferences, "qpdf and mutool");

    int compared = 0;
    int outlinesCompared = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = qvxtest::corpusDir() + "/" + row.file;
        ByteString password(row.password.c_str());
        // A null pointer stands for no password, which is not the same as an empty string. The one
        // password of the index is passed for both password arguments.
        const ByteString* pw = row.password.empty() ? nullptr : &password;
        inspect::Report report;
        bool outOfMemory = false;
        // The document lives only inside this block, while the report is declared outside it and
        // is read after the document is gone. Opening and describing are both covered, as either
        // may allocate.
        try {
            PdfDocument doc(new ByteString(path.c_str()), pw, pw);
            report = inspect::describe(&doc);
        } catch (const MemoryException&) {
            outOfMemory = true;
        }
        // Reading a real file is bounded well below what the engine refuses
        // to allocate: an allocation failure here is a fault.
        EXPECT_FALSE(outOfMemory) << "unexpected MemoryException";
        if (outOfMemory) {
            continue;
        }
        EXPECT_EQ(report.ok, report.error == 0);
        EXPECT_GE(report.error, 0);
        EXPECT_LE(report.error, 4);

        const auto it = refs.find(row.file);
        // Files that a tool failed on or warned about get only the checks above, since there is no
        // agreed answer to hold them to.
        if (!haveReferences || it == refs.end() || !it->second.clean) {
            continue;
        }
        // Encryption that the standard security handler deliberately does
        // not take on.
        static const std::map<std::string, const char*> kUnsupported = {
            {"pdfjs/secHandler.pdf", "AES-256 revision 6"},
            {"pdfjs/bug1782186.pdf", "different crypt filters for strings and streams"},
        };
        // These files must fail with exactly this error. Once one of them opens, this check fails
        // and its entry has to leave the list. They are not counted as compared.
        if (kUnsupported.count(row.file)) {
            EXPECT_EQ(report.error, static_cast<int>(PdfDocumentError::Encrypted));
            continue;
        }
        const Reference& ref = it->second;
        ++compared;
        // Both tools read this file without a warning, so failing to open it is an error here.
        EXPECT_TRUE(report.ok) << "error " << report.error;
        EXPECT_EQ(report.pageCount, ref.qpdfPages);
        EXPECT_EQ(report.pages.size(), ref.pages.size());
        // The mismatch is already reported. The loop below uses one index for both lists, so it
        // needs equal sizes.
        if (report.pages.size() != ref.pages.size()) {
            continue;
        }
        for (size_t i = 0; i < ref.pages.size(); ++i) {
            const PdfRect& m = report.pages[i].media;
            // The order is that of RefPage::box: left, bottom, right, top.
            const double ours[4] = {m.x1, m.y1, m.x2, m.y2};
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(ours[k], ref.pages[i].box[k], 0.01) << "page " << i + 1 << " box " << k;
            }
            // Compared exactly, so the report has to give rotations in the range 0 to 359 too.
            EXPECT_EQ(report.pages[i].rotation, ref.pages[i].rotation) << "page " << i + 1;
        }

        if (!ref.outlineClean) {
            continue;
        }
        ++outlinesCompared;
        EXPECT_EQ(report.outline.size(), ref.outline.size());
        // As with the pages, items are paired by position, which makes sense only for lists of
        // equal length.
        if (report.outline.size() != ref.outline.size()) {
            continue;
        }
        for (size_t i = 0; i < ref.outline.size(); ++i) {
            const inspect::OutlineEntry& ours = report.outline[i];
            const RefOutline& theirs = ref.outline[i];
            EXPECT_EQ(ours.title, theirs.title) << "item " << i;
            EXPECT_EQ(ours.page, theirs.page) << "item " << i;
            // Pages count from 1, so the range is checked before ours.page - 1 is used as an
            // index. An item that leads to no page has no media box to convert with.
            if (theirs.hasView && ours.page >= 1 && ours.page <= report.pageCount) {
                // mutool gives the point in the page's top-down space.
                const PdfRect& media = report.pages[ours.page - 1].media;
                // A destination may leave a coordinate open. The tool still prints a number for
                // it, so only coordinates that the destination sets are compared.
                if (ours.changeLeft) {
                    EXPECT_NEAR(ours.left - media.x1, theirs.x, 0.01) << "item " << i;
                }
                if (ours.changeTop) {
                    // On a media box of 0 0 612 792, a top of 700 lies 792 - 700 = 92 below the
                    // upper edge, which is the y that mutool prints.
                    EXPECT_NEAR(media.y2 - ours.top, theirs.y, 0.01) << "item " << i;
                }
            }
        }
    }
    if (haveReferences) {
        // Without these floors the test would pass even if parsing went wrong and every file were
        // skipped as not clean.
        EXPECT_GT(compared, 50);
        EXPECT_GE(outlinesCompared, 3);
    }
}

}  // namespace
