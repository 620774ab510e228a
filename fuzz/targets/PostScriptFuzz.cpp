// Small documents through the PostScript front end: the input's first byte
// picks the output (each level, EPS, form), the rest is split at "%%%%"
// into the content of the page, of a form it draws, of a tiling pattern's
// cell and of a Type 3 glyph, and into the document's title. The output is
// then checked for structure: strings, hex strings and procedures closed,
// and, in each procedure and each page, every Q and every end with its own
// q and begin before it and none left open at the end.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Memory.h"
#include "postscript/PostScriptFrontEnd.h"
#include "support/PdfBuilder.h"

namespace {

std::vector<std::string> splitParts(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(5);
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t end = input.find("%%%%", start);
        parts[i] = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 4;
    }
    return parts;
}

std::string documentFor(const std::vector<std::string>& parts) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>");
    const std::string resources =
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F3 6 0 R >> "
        "/XObject << /Fm 5 0 R /Im 8 0 R >> /Pattern << /P 7 0 R >> >>";
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                "/Resources " + resources + " >>");
    b.stream(4, "", parts[0]);
    b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources,
             parts[1]);
    b.object(6, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] "
                "/FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 10 0 R >> "
                "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [10] "
                "/Resources " + resources + " >>");
    b.stream(7, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                "/YStep 10 /Resources " + resources,
             parts[2]);
    b.stream(8, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8",
             std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12));
    b.object(9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 11 0 R "
                "/Resources " + resources + " >>");
    b.stream(10, "", parts[3]);
    b.stream(11, "", "BT /F1 12 Tf 10 10 Td (2) Tj ET");
    // The title as a literal string of the input's bytes.
    std::string title;
    for (char c : parts[4]) {
        if (c == '(' || c == ')' || c == '\\') title += '\\';
        title += c;
    }
    b.object(12, "<< /Title (" + title + ") /Creator (" + title + ") >>");
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R /Info 12 0 R");
    return b.data();
}

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// One procedure or page: its open saves and dictionaries.
struct Frame {
    int saves = 0;
    int dicts = 0;
};

[[noreturn]] void structureError(const char* what, size_t at) {
    std::fprintf(stderr, "PostScript output: %s at byte %zu\n", what, at);
    std::abort();
}

// Checks the device's own text: everything after the procedure set (the
// set's definitions use q, Q, begin and end as parts of procedures that
// open and close across calls), leaving out the font programs (foreign
// code) and the image data that follows "currentfile" up to "%-EOD-".
void checkStructure(const std::string& ps, bool form) {
    size_t pos = ps.find("%%BeginResource: procset");
    if (pos == std::string::npos) structureError("no procedure set", 0);
    pos = ps.find("\n%%EndResource\n", pos);
    if (pos == std::string::npos) structureError("procedure set not closed", 0);
    std::vector<Frame> frames(1);  // the file, then procedures
    Frame page;
    bool inPage = false;
    const size_t n = ps.size();
    while (pos < n) {
        const char c = ps[pos];
        const bool lineStart = pos == 0 || ps[pos - 1] == '\n' || ps[pos - 1] == '\r';
        if (lineStart && ps.compare(pos, 22, "%%BeginResource: font ") == 0) {
            const size_t end = ps.find("\n%%EndResource\n", pos);
            if (end == std::string::npos) structureError("font resource not closed", pos);
            pos = end + 15;
            continue;
        }
        if (isBlank(c)) {
            ++pos;
        } else if (c == '%') {
            while (pos < n && ps[pos] != '\n' && ps[pos] != '\r') ++pos;
        } else if (c == '(') {
            int depth = 1;
            const size_t start = pos++;
            while (pos < n && depth > 0) {
                if (ps[pos] == '\\') {
                    pos += 2;
                    continue;
                }
                if (ps[pos] == '(') ++depth;
                if (ps[pos] == ')') --depth;
                ++pos;
            }
            if (depth > 0) structureError("string not closed", start);
        } else if (c == '<' && pos + 1 < n && ps[pos + 1] == '~') {
            const size_t end = ps.find("~>", pos + 2);
            if (end == std::string::npos) structureError("ASCII85 string not closed", pos);
            pos = end + 2;
        } else if (c == '<' && pos + 1 < n && ps[pos + 1] == '<') {
            pos += 2;
        } else if (c == '<') {
            const size_t start = pos++;
            while (pos < n && ps[pos] != '>') {
                const char h = ps[pos];
                if (!isBlank(h) && !std::isxdigit(static_cast<unsigned char>(h))) {
                    structureError("bad hex string", start);
                }
                ++pos;
            }
            if (pos >= n) structureError("hex string not closed", start);
            ++pos;
        } else if (c == '>' && pos + 1 < n && ps[pos + 1] == '>') {
            pos += 2;
        } else if (c == ')' || c == '>') {
            structureError("unmatched string end", pos);
        } else if (c == '[' || c == ']') {
            ++pos;
        } else if (c == '{') {
            frames.emplace_back();
            ++pos;
        } else if (c == '}') {
            if (frames.size() < 2) structureError("unmatched }", pos);
            if (frames.back().saves != 0) structureError("procedure leaves a save open", pos);
            if (frames.back().dicts != 0) structureError("procedure leaves a dictionary open", pos);
            frames.pop_back();
            ++pos;
        } else {
            const size_t start = pos;
            if (c == '/') ++pos;
            while (pos < n && !isBlank(ps[pos]) && !isDelimiter(ps[pos])) ++pos;
            if (c == '/') continue;
            const std::string token = ps.substr(start, pos - start);
            if (token.empty()) structureError("stray delimiter", start);
            const bool top = frames.size() == 1;
            Frame& f = (top && inPage) ? page : frames.back();
            if (token == "q") {
                ++f.saves;
            } else if (token == "Q") {
                if (--f.saves < 0) structureError("Q without its q", start);
            } else if (token == "begin") {
                ++f.dicts;
            } else if (token == "end") {
                // The file's own set-up and a form's framing move
                // dictionaries across its top level; procedures and pages
                // must keep their own balanced.
                if (!top || inPage) {
                    if (--f.dicts < 0) structureError("end without its begin", start);
                }
            } else if (token == "pdfStartPage" && top && !form) {
                if (inPage) structureError("page started twice", start);
                inPage = true;
                page = Frame();
            } else if (token == "pdfEndPage" && top && !form) {
                if (!inPage) structureError("page ended without a start", start);
                if (page.saves != 0) structureError("page leaves a save open", start);
                if (page.dicts != 0) structureError("page leaves a dictionary open", start);
                inPage = false;
            } else if (token == "currentfile" && top) {
                // Image data follows in the file up to its end mark.
                const size_t end = ps.find("\n%-EOD-", pos);
                if (end == std::string::npos) structureError("image data not ended", start);
                pos = end + 7;
            }
        }
    }
    if (frames.size() != 1) structureError("procedure not closed", n);
    if (inPage) structureError("page not ended", n);
}

}  // namespace

QVX_FUZZ_TARGET(postscript) {
    if (size < 1 || size > (1u << 14)) return 0;
    static const char* const kLevels[] = {"-level1", "-level1sep", "-level2", "-level2sep",
                                          "-level3", "-level3sep"};
    const int pick = data[0] % 8;
    const std::vector<std::string> parts = splitParts(data + 1, size - 1);
    const std::string pdf = documentFor(parts);
    qvxfuzz::MemoryFile input(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size());
    qvxfuzz::MemoryFile output(nullptr, 0);
    if (!input.ok() || !output.ok()) return 0;
    std::vector<const char*> argv = {"psconvert", "-q"};
    const bool form = pick == 7;
    if (pick < 6) {
        argv.push_back(kLevels[pick]);
    } else {
        argv.insert(argv.end(), {form ? "-level3" : "-level2", form ? "-form" : "-eps", "-l", "1"});
    }
    argv.push_back(input.path().c_str());
    argv.push_back(output.path().c_str());
    int result = 1;
    try {
        result = runPostScriptFrontEnd(static_cast<int>(argv.size()), argv.data(), nullptr);
    } catch (const MemoryException&) {
        return 0;
    }
    if (result != 0) return 0;
    std::ifstream in(output.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    checkStructure(text.str(), form);
    return 0;
}
