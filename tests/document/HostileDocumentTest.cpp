// Hostile documents: crafted structures and stream parameters that must
// open (or fail) cleanly, and whose pages, outline, optional content, link
// actions and streams can all be read without a crash, a hang or a runaway
// allocation. The suite runs under AddressSanitizer and UBSan, which turn
// any out-of-bounds access, overflow or leak on these paths into a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "DocumentTestSupport.h"
#include "document/Action.h"
#include "document/Catalog.h"
#include "document/CrossRefTable.h"
#include "document/OptionalContent.h"
#include "document/Outline.h"
#include "document/Page.h"
#include "document/Stream.h"
#include "foundation/Memory.h"
#include "foundation/PtrList.h"

namespace {

using qvxtest::PdfBuilder;

// These three fix the numbering used by the builders below: 1 catalog, 2 page tree, 3 page, 4
// contents. Cases that use kPage without writing object 4 leave /Contents pointing at nothing,
// which PDF reads as null.
const char* const kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const char* const kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";

// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A one-page document whose content stream has the given dictionary
// entries and data.
std::string withStream(const std::string& dictEntries, const std::string& data,
                       const std::string& lengthText = "") {
    PdfBuilder b;
    b.object(1, kCatalog).object(2, kPages).object(3, kPage);
    // lengthText is written as the stream's /Length in place of the true one. It may be any text,
    // so "4 0 R" makes the length refer to the very stream it belongs to.
    b.stream(4, dictEntries, data, lengthText);
    b.xref(PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

// The cross-reference table is written to fit the objects, so what is hostile in these files lies
// in the object bodies or the trailer. As the objects come in a map, a number can be given only
// once.
std::string withObjects(const std::map<int, std::string>& objects,
                        const std::string& trailer = "/Root 1 0 R") {
    return doctest::buildPdf(objects, trailer);
}

// A baseline JPEG header with the given frame size and component count,
// followed by a scan of zero bytes.
std::string jpegHeader(int width, int height, int components) {
    // The length is passed because the literal holds zero bytes; built from the bare pointer, the
    // string would end at the first of them. The other literals with zero bytes below need their
    // counts for the same reason.
    std::string s("\xff\xd8\xff\xdb\x00\x43\x00", 7);
    s += std::string(64, '\x01');
    // The frame length counts its own 2 bytes, 1 for the precision, 2 each for height and width
    // and 1 for the component count, then 3 per component: 20 for 4 components, 8 for none. It
    // always fits the component count, so a decoder cannot refuse the frame for its length alone.
    const int frameLength = 8 + 3 * components;
    s += std::string("\xff\xc0", 2);
    s += static_cast<char>(frameLength >> 8);
    s += static_cast<char>(frameLength & 0xff);
    s += '\x08';
    // Sizes are stored high byte first in two bytes, so 65535 is the largest that fits and the one
    // the huge-frame case uses. Height comes before width, the reverse of the parameter order.
    s += static_cast<char>(height >> 8);
    s += static_cast<char>(height & 0xff);
    s += static_cast<char>(width >> 8);
    s += static_cast<char>(width & 0xff);
    s += static_cast<char>(components);
    for (int i = 0; i < components; ++i) {
        s += static_cast<char>(i + 1);
        s += '\x11';
        s += '\x00';
    }
    s += std::string("\xff\xc4\x00\x14\x00\x01", 6) + std::string(15, '\0') + std::string(1, '\0');
    // The scan length is made up the same way: 2 bytes for itself, 1 for the count, 2 per
    // component and the 3 closing bytes, so 4 components give 14.
    const int scanLength = 6 + 2 * components;
    s += std::string("\xff\xda", 2);
    s += static_cast<char>(scanLength >> 8);
    s += static_cast<char>(scanLength & 0xff);
    s += static_cast<char>(components);
    for (int i = 0; i < components; ++i) {
        s += static_cast<char>(i + 1);
        s += '\x00';
    }
    s += std::string("\x00\x3f\x00", 3) + std::string(100, '\0') + std::string("\xff\xd9", 2);
    return s;
}

// Builds a chain in which each node has the next object as its only kid. A depth of 2000 makes
// objects 2 to 2001 tree nodes and object 2002 the page, so a reader that recurses without a limit
// goes 2000 levels down.
std::string deepPageTree(int depth) {
    std::map<int, std::string> objects{{1, kCatalog}};
    for (int i = 0; i < depth; ++i) {
        objects[2 + i] = "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>";
    }
    // The page has no /Parent and carries its own box, so reading its attributes does not depend
    // on climbing the chain.
    objects[2 + depth] = "<< /Type /Page /MediaBox [0 0 1 1] >>";
    return withObjects(objects);
}

// Object 5 is the outline root, and each item has one child that is both first and last. A depth
// of 3000 puts the last item in object 3005. Object 4 is left out, so the page has no contents.
std::string deepOutline(int depth) {
    std::map<int, std::string> objects{
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"}, {2, kPages}, {3, kPage}};
    for (int i = 5; i < 5 + depth; ++i) {
        const std::string next = std::to_string(i + 1);
        objects[i] = "<< /Title (x) /First " + next + " 0 R /Last " + next + " 0 R /Count 1 >>";
    }
    objects[5 + depth] = "<< /Title (end) >>";
    return withObjects(objects);
}

// The page takes its resources from object 6, packed in object stream 5, and objects 6 and 7 refer
// to each other, with 7 also listing itself. The caller's extra entries then upset the object
// stream's own dictionary, for example its /N or /First.
std::string objectStreamDoc(const std::string& extraDict, int firstGap = 0) {
    PdfBuilder b;
    b.object(1, kCatalog).object(2, kPages);
    b.object(3, "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /MediaBox [0 0 1 1] >>");
    b.compressed(6, "<< /Font 7 0 R >>", 5);
    b.compressed(7, "[6 0 R 7 0 R]", 5);
    b.objectStream(5, extraDict, "", firstGap);
    // Packed objects can be listed only in a cross-reference stream; a classic table has no entry
    // type for them.
    b.xref(PdfBuilder::Xref::Stream, "/Root 1 0 R", 9);
    return b.data();
}

// The dictionary is object 9, reached through the trailer alone. The /ID is there because the
// standard handler works the first identifier into the key, so a missing one is not the reason
// such a file fails.
std::string encrypted(const std::string& encryptDict) {
    return withObjects({{1, kCatalog}, {2, kPages}, {3, kPage}, {9, encryptDict}},
                       "/Root 1 0 R /Encrypt 9 0 R /ID [<00112233445566778899aabbccddeeff> <00>]");
}

// One crafted file and what must come of it. The file is built by a function so that this happens
// inside the running test, not when the table is set up. The page count is looked at only when the
// file is expected to open and does; -1 is for trees where a loop or a depth limit leaves the
// count open.
struct HostileCase {
    const char* name;
    std::function<std::string()> make;
    bool opens;
    int pages;  // -1: any count
};

void walkOutline(const OutlineItems* items, int depth, int* seen) {
    // Levels 0 to 200 are visited and deeper ones skipped, which keeps this walk's own recursion
    // small for the outline 3000 items deep. Only depth is limited here: a /Next loop, as in
    // OutlineCycles, has to be broken when the item lists are built.
    if (!items || depth > 200) return;
    for (const std::unique_ptr<OutlineItem>& item : *items) {
        ++*seen;
        walkOutline(item->children(), depth + 1, seen);
    }
}

// Does what a converter does when it adds a file, and returns the number of
// decoded bytes read from all streams (at most 1 MiB each).
long long readEverything(PdfDocument* doc) {
    Catalog* catalog = doc->catalog();
    CrossRefTable* table = doc->crossRefTable();
    for (int n = 1; n <= doc->pageCount(); ++n) {
        Page* page = catalog->page(n);
        // The page count may come from a damaged tree, so a number within it need not lead to a
        // page.
        if (!page) continue;
        const PageAttributes* a = page->attributes();
        // A plain remainder is not enough for this: -2147483648 % 360 is -128 in C++, which still
        // has to be brought into the range from 0 to 359.
        EXPECT_TRUE(a->rotation() >= 0 && a->rotation() < 360) << a->rotation();
        for (const PdfRect* box : {a->mediaBox(), a->cropBox(), a->bleedBox(), a->trimBox(), a->artBox()}) {
            // A number such as 1e400 is beyond a double and turns into infinity when converted
            // carelessly, and arithmetic on infinities can give NaN. All four edges of all five
            // boxes must have been kept from that.
            EXPECT_TRUE(std::isfinite(box->x1) && std::isfinite(box->y1) && std::isfinite(box->x2) &&
                        std::isfinite(box->y2));
        }
        PdfObject annots;
        // The entry may be a reference, so it is resolved through the table before its type is
        // tested.
        page->annotations()->fetch(table, &annots);
        if (annots.isArray()) {
            for (int k = 0; k < annots.getArray()->getLength(); ++k) {
                PdfObject annot;
                annots.getArray()->get(k, &annot);
                if (!annot.isDict()) continue;
                PdfObject action;
                annot.getDict()->lookup("A", &action);
                // Parsing hands over a new object that the caller must delete, or the leak check
                // fails the test. A null result needs no test, as delete ignores it.
                if (action.isDict()) delete Action::parse(&action, catalog->baseUri());
                PdfObject dest;
                annot.getDict()->lookup("Dest", &dest);
                if (!dest.isNull()) delete Action::parseDestination(&dest);
            }
        }
    }
    int outlineItems = 0;
    if (doc->outline()) walkOutline(doc->outline()->items(), 0, &outlineItems);
    if (OptionalContent* oc = doc->optionalContent()) {
        // The state itself does not matter here; asking for it makes sure each group can be read
        // after loops and duplicates in the configuration.
        for (int i = 0; i < oc->groupCount(); ++i) (void)oc->group(i)->isOn();
    }
    long long total = 0;
    char buffer[4096];
    // Goes through every object number in the table, not just those the pages use, so streams that
    // nothing refers to are decoded too.
    for (int i = 0; i < table->size(); ++i) {
        const CrossRefEntry* e = table->entry(i);
        PdfObject obj;
        // An object packed in an object stream has generation 0 by definition, so the entry's own
        // generation is used only for objects that stand directly in the file.
        table->fetch(i, e->kind == CrossRefEntryKind::Uncompressed ? e->generation : 0, &obj);
        if (!obj.isStream()) continue;
        Stream* stream = obj.getStream();
        stream->reset();
        long long streamBytes = 0;
        int got;
        // The limit is needed because a few bytes of input may claim billions of columns and rows.
        // It is tested before each read, so after short reads the last block can run past 1 MiB by
        // at most 4095 bytes. A result of zero or less ends the stream.
        while (streamBytes < (1 << 20) && (got = stream->readBlock(buffer, sizeof buffer)) > 0) {
            streamBytes += got;
        }
        stream->close();
        total += streamBytes;
    }
    return total;
}

// Holds no state of its own; each case makes its own folder and document, so cases can run alone
// or in any order.
class HostileDocumentTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileDocumentTest, OpensAndReadsCleanly) {
    const HostileCase& c = GetParam();
    qvxtest::TempDir dir;
    // The block covers building, opening, reading and also destroying the document, so an
    // allocation failure in any of these is caught below.
    try {
        auto doc = doctest::openData(dir, c.make());
        EXPECT_EQ(doc->isOk(), c.opens) << "error " << static_cast<int>(doc->errorCode());
        // For a file that rightly stays closed the test ends here: a clean failure is all that is
        // asked, and there is no catalog to read from.
        if (!doc->isOk()) return;
        if (c.pages >= 0) {
            EXPECT_EQ(doc->pageCount(), c.pages);
        }
        readEverything(doc.get());
    } catch (const MemoryException&) {
        // Every shape here is bounded before it allocates, so none may end
        // in an allocation failure: that would mean a size went unchecked.
        ADD_FAILURE() << "unexpected MemoryException";
    }
}

// Six bytes repeated 50 times give 300 bytes of input. The length 6 is needed because the second
// byte is zero.
const std::string kJunk = repeat(std::string("\x81\x00\x17\xfe\x42\x99", 6), 50);

// Each group aims at a size, count or link that a reader might trust. PredictorHugeColumns asks
// for rows of 2147483647 * 32 * 16 bits, about 137 GB and far beyond 32-bit arithmetic, while only
// 300 bytes of data exist; the TIFF case asks for 20 GB a row. Bad stream parameters, loops and
// deep nesting must still let the document open. Files without a usable catalog, with a negative
// page count or with an encryption dictionary that cannot be satisfied must not open.
// HugeStartxref holds a number that exceeds even 64 bits.
const HostileCase kCases[] = {
    // Filter parameters far outside what the data can hold.
    {"PredictorHugeColumns",
     [] { return withStream("/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 2147483647 /Colors 32 /BitsPerComponent 16 >>", kJunk); },
     true, 1},
    {"PredictorNegativeColumns",
     [] { return withStream("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns -5 /Colors -1 /BitsPerComponent 3 >>", kJunk); },
     true, 1},
    {"TiffPredictorHugeRow",
     [] { return withStream("/Filter /LZWDecode /DecodeParms << /Predictor 2 /Columns 100000 /Colors 100000 /BitsPerComponent 16 /EarlyChange 0 >>", kJunk); },
     true, 1},
    {"CcittHugeColumns",
     [] { return withStream("/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 2147483647 /Rows 2147483647 >>", kJunk); },
     true, 1},
    {"CcittNegativeColumns",
     [] { return withStream("/Filter /CCITTFaxDecode /DecodeParms << /K 5 /Columns -100 /Rows -1 >>", kJunk); },
     true, 1},
    {"DctHugeFrame", [] { return withStream("/Filter /DCTDecode", jpegHeader(65535, 65535, 4)); }, true, 1},
    {"DctNoComponents", [] { return withStream("/Filter /DCTDecode", jpegHeader(8, 8, 0)); }, true, 1},
    {"DctTooManyComponents", [] { return withStream("/Filter /DCTDecode", jpegHeader(8, 8, 10)); }, true, 1},
    {"LongFilterChain", [] { return withStream("/Filter [" + repeat(" /AHx", 3000) + "]", "4142>"); }, true, 1},
    {"RunLengthJunk", [] { return withStream("/Filter /RunLengthDecode", kJunk); }, true, 1},
    // Stream lengths.
    {"HugeLength", [] { return withStream("", "q Q", "2147483647"); }, true, 1},
    {"NegativeLength", [] { return withStream("", "q Q", "-2147483648"); }, true, 1},
    {"SelfReferringLength", [] { return withStream("", "q Q", "4 0 R"); }, true, 1},
    // Page tree.
    {"PageTreeCycleWithHugeCount",
     [] { return withObjects({{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2147483647 >>"}, {3, kPage}}); },
     true, -1},
    {"PageTreeNegativeCount",
     [] { return withObjects({{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count -2147483648 >>"}, {3, kPage}}); },
     false, -1},
    {"DeepPageTree", [] { return deepPageTree(2000); }, true, -1},
    {"InheritanceLoop",
     [] { return withObjects({{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 2 0 R /MediaBox 5 0 R /Parent 2 0 R >>"}, {3, "<< /Type /Page /Parent 2 0 R /Resources 3 0 R >>"}, {5, "5 0 R"}}); },
     true, 1},
    {"DeeplyNestedArrays",
     [] { return withObjects({{1, kCatalog}, {2, kPages}, {3, "<< /Type /Page /MediaBox " + repeat("[", 50000) + " >>"}}); },
     true, 1},
    {"NonFiniteBoxesAndRotation",
     [] { return withObjects({{1, kCatalog}, {2, kPages}, {3, "<< /Type /Page /Parent 2 0 R /MediaBox [1e400 -1e400 99999999999999999999999 -0] /CropBox [0 0 1e308 1e308] /Rotate 1e300 >>"}}); },
     true, 1},
    {"OverlongNumberInMediaBox",
     [] { return withObjects({{1, kCatalog}, {2, kPages}, {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + repeat("9", 400) + " 1] >>"}}); },
     true, 1},
    {"MostNegativeRotation",
     [] { return withObjects({{1, kCatalog}, {2, kPages}, {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Rotate -2147483648 >>"}}); },
     true, 1},
    // Outline, actions, names and optional content.
    {"OutlineCycles",
     [] { return withObjects({{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"}, {2, kPages}, {3, kPage}, {5, "<< /First 6 0 R /Last 7 0 R >>"}, {6, "<< /Title (a) /Next 7 0 R /First 6 0 R /Dest [3 0 R /XYZ 1e400 null -1e400] >>"}, {7, "<< /Title (b) /Next 6 0 R /First 5 0 R /A << /S /GoTo /D [2147483647 /FitR 1 2 3] >> >>"}}); },
     true, 1},
    {"DeepOutline", [] { return deepOutline(3000); }, true, 1},
    {"BrokenUtf16Titles",
     [] { return withObjects({{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>"}, {2, kPages}, {3, kPage}, {5, "<< /First 6 0 R >>"}, {6, "<< /Title <FEFFDC00D8> /A << /S /Launch /F << /F (x) /UF <FEFFD8> >> >> >>"}}); },
     true, 1},
    {"SelfReferringActions",
     [] { return withObjects({{1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /OpenAction 7 0 R >>"}, {2, kPages}, {3, "<< /Type /Page /Parent 2 0 R /Annots [8 0 R] /MediaBox [0 0 1 1] >>"}, {5, "<< /First 6 0 R >>"}, {6, "<< /Title (a) /A 7 0 R >>"}, {7, "<< /S /GoTo /D 7 0 R /Next 7 0 R >>"}, {8, "<< /Subtype /Link /A 7 0 R /Dest 8 0 R >>"}}); },
     true, 1},
    {"NameTreeLoop",
     [] { return withObjects({{1, "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R /EmbeddedFiles 5 0 R >> /Dests 6 0 R /Outlines 7 0 R >>"}, {2, kPages}, {3, kPage}, {5, "<< /Kids [5 0 R 6 0 R] /Names [(a) 5 0 R] >>"}, {6, "<< /a 6 0 R >>"}, {7, "<< /First 8 0 R >>"}, {8, "<< /Title (t) /Dest (a) >>"}}); },
     true, 1},
    {"OptionalContentOrderCycle",
     [] { return withObjects({{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R 11 0 R 11 0 R] /D << /Order 20 0 R /ON [10 0 R 10 0 R] /OFF 20 0 R /RBGroups [20 0 R] >> >> >>"}, {2, kPages}, {3, kPage}, {10, "<< /Type /OCG /Name (a) >>"}, {11, "<< /Type /OCG /Name <FEFFD800> >>"}, {20, "[10 0 R [20 0 R (label) 11 0 R] 20 0 R]"}}); },
     true, 1},
    {"OptionalContentDeepOrder",
     [] { return withObjects({{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R] /D << /Order 20 0 R >> >> >>"}, {2, kPages}, {3, kPage}, {10, "<< /Type /OCG /Name (a) >>"}, {20, repeat("[", 5000) + repeat("]", 5000)}}); },
     true, 1},
    // Object streams.
    {"ObjectStreamHugeCount", [] { return objectStreamDoc("/N 2147483647"); }, true, 1},
    {"ObjectStreamNegativeFirst", [] { return objectStreamDoc("/First -100"); }, true, 1},
    {"ObjectStreamExtendsItself", [] { return objectStreamDoc("/Extends 5 0 R"); }, true, 1},
    // Encryption dictionaries.
    {"EncryptHugeKeyLength",
     [] { return encrypted("<< /Filter /Standard /V 2 /R 3 /Length 2147483647 /O <00> /U <00> /P -1 >>"); },
     false, -1},
    {"EncryptHugeRevision",
     [] { return encrypted("<< /Filter /Standard /V 2147483647 /R 2147483647 /O <00> /U <00> /P -1 >>"); },
     false, -1},
    {"EncryptShortAesStrings",
     [] { return encrypted("<< /Filter /Standard /V 5 /R 6 /Length 256 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF /O <00> /U <00> /OE <00> /UE <00> /Perms <00> /P -1 >>"); },
     false, -1},
    // Cross-reference data.
    {"HugeSubsection",
     [] { return std::string("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\nxref\n0 2147483647\n0000000000 65535 f \ntrailer << /Root 1 0 R >>\nstartxref\n48\n%%EOF"); },
     false, -1},
    {"HugeObjectNumbers",
     [] { return std::string("%PDF-1.4\n2147483647 2147483647 obj\n<< /Type /Catalog /Pages 2147483647 2147483647 R >>\nendobj\n-5 0 obj << >> endobj\ntrailer << /Root 2147483647 2147483647 R /Size -1 >>\n"); },
     false, -1},
    {"HugeStartxref",
     [] { return std::string("%PDF-1.4\nstartxref\n99999999999999999999\n%%EOF"); }, false, -1},
};

INSTANTIATE_TEST_SUITE_P(Shapes, HostileDocumentTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             // The case name becomes the end of the test name, as in
                             // "Shapes/HostileDocumentTest.OpensAndReadsCleanly/DeepOutline".
                             // GoogleTest therefore needs the names to be unique and made of
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
