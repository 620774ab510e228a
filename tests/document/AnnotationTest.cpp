// Annotation records, the annotation list, and the widget appearances
// generated for forms whose "NeedAppearances" is true: the generated
// content is compared byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DocumentTestSupport.h"
#include "content/interp/PageWorkBudget.h"
#include "document/Annotation.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "document/Stream.h"
#include "foundation/EngineConfig.h"
#include "foundation/PtrList.h"
#include "support/AllocationFaults.h"
#include "support/RecordingDevice.h"

namespace {

// A one-page document whose page lists annots (the text of its "Annots"
// value) and whose catalog carries acroForm (the text of an "AcroForm"
// value, or nothing).
struct AnnotDoc {
    AnnotDoc(const std::string& annots, const std::map<int, std::string>& objects,
             const std::string& acroForm = "") {
        std::map<int, std::string> all = objects;
        all[1] = "<< /Type /Catalog /Pages 2 0 R" +
                 (acroForm.empty() ? std::string() : " /AcroForm " + acroForm) + " >>";
        all[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
        all[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots " + annots + " >>";
        opened = std::make_unique<doctest::OpenedDoc>(all);
        PdfObject annotsObj;
        doc()->catalog()->page(1)->annotations()->fetch(doc()->crossRefTable(), &annotsObj);
        list = std::make_unique<AnnotationList>(doc(), &annotsObj);
    }
    PdfDocument* doc() { return opened->doc.get(); }
    std::unique_ptr<doctest::OpenedDoc> opened;
    std::unique_ptr<AnnotationList> list;
};

std::string bufferText(const Annotation* annot) {
    const ByteString* b = annot->getAppearanceBuffer();
    return b ? std::string(b->cString(), static_cast<size_t>(b->length())) : "<none>";
}

// The content generated for one merged field and widget (object 10) with
// the form's fields fields (default: the widget alone).
std::string generated(const std::string& widget, const std::map<int, std::string>& more = {},
                      const std::string& fields = "[10 0 R]") {
    std::map<int, std::string> objects = more;
    objects[10] = widget;
    AnnotDoc d("[10 0 R]", objects, "<< /Fields " + fields + " /NeedAppearances true >>");
    if (d.list->count() != 1) return "<no annotation>";
    d.list->regenerateAppearances();
    return bufferText(d.list->annotation(0));
}

TEST(AnnotationTest, ReadsRectFlagsBorderAndAppearanceState) {
    AnnotDoc d("[10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R null 5 99 0 R]",
               {{10, "<< /Subtype /Link /Rect [10 20 5 2] /F 36 /Border [0 0 2] /C [1 0 0] >>"},
                {11, "<< /Rect [0 0 1] >>"},
                {12, "<< /Rect [0 0 1 1] /Border [0 0 2 [3 1]] /C [0.5] >>"},
                {13, "<< /Rect [0 0 1 1] /Border [0 0 2 5] >>"},
                {14,
                 "<< /Rect [0 0 1 1] /BS << /S /B /W 3 >> /Border [0 0 7] /AS /Off "
                 "/AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>"},
                {15, "<< /Rect [0 0 1 1] /AP << /N << /Yes 20 0 R >> >> >>"},
                {16, "<< /Rect [0 0 1 1] /AP << /N << /Yes 20 0 R /No 21 0 R >> >> /OC 30 0 R >>"},
                {20, "<< /Tag 20 >>"},
                {21, "<< /Tag 21 >>"}});
    ASSERT_EQ(d.list->count(), 6);  // the three-number Rect, null, 5 and a dangling ref drop out

    const Annotation* link = d.list->annotation(0);
    EXPECT_EQ(link->getSubtype()->compareCString("Link"), 0);
    EXPECT_EQ(link->getRect().x1, 5);
    EXPECT_EQ(link->getRect().y1, 2);
    EXPECT_EQ(link->getRect().x2, 10);
    EXPECT_EQ(link->getRect().y2, 20);
    EXPECT_EQ(link->getFlags(), 36);

    struct BorderCase {
        int index;
        AnnotationBorderKind kind;
        double width;
        std::vector<double> dash;
        double r, g, b;
    } cases[] = {
        {0, AnnotationBorderKind::Solid, 2, {}, 1, 0, 0},
        {1, AnnotationBorderKind::Dashed, 2, {3, 1}, 0, 0, 1},
        {2, AnnotationBorderKind::Solid, 0, {}, 0, 0, 1},
        {3, AnnotationBorderKind::Beveled, 3, {}, 0, 0, 1},
    };
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.index);
        const AnnotationBorder* border = d.list->annotation(c.index)->getBorder();
        EXPECT_EQ(border->kind, c.kind);
        EXPECT_EQ(border->width, c.width);
        const double* dash = border->dash.get();
        EXPECT_EQ(std::vector<double>(dash, dash + border->dashCount), c.dash);
        EXPECT_EQ(border->r, c.r);
        EXPECT_EQ(border->g, c.g);
        EXPECT_EQ(border->b, c.b);
    }

    const char* states[] = {"Off", "Off", "Off", "Off", "Yes", "Off"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(d.list->annotation(i)->getAppearanceState()->compareCString(states[i]), 0) << i;
    }
    // The state's entry is the appearance: Off under "AS" Off.
    EXPECT_EQ(d.list->annotation(3)->getAppearance()->getRefNumber(), 21);
    EXPECT_EQ(d.list->annotation(4)->getAppearance()->getRefNumber(), 20);
    EXPECT_TRUE(d.list->annotation(5)->getAppearance()->isNone());
    EXPECT_TRUE(d.list->annotation(5)->getOptionalContent()->isRef());
    // Fetching the appearance resolves the state's entry; none stays none.
    for (const auto& [index, tag] : {std::pair{3, 21}, std::pair{4, 20}, std::pair{5, 0}}) {
        PdfObject fetched, value;
        d.list->annotation(index)->fetchAppearance(&fetched);
        if (tag == 0) {
            EXPECT_FALSE(fetched.isDict()) << index;
            continue;
        }
        ASSERT_TRUE(fetched.isDict()) << index;
        EXPECT_EQ(fetched.getDict()->lookup("Tag", &value)->getInteger(), tag) << index;
    }

    const ObjectRef ref14 = {14, 0}, missing = {99, 0};
    EXPECT_EQ(d.list->findByRef(&ref14), d.list->annotation(3));
    EXPECT_EQ(d.list->findByRef(&missing), nullptr);
}

// An "Annots" array that names one annotation thousands of times: every
// entry is drawn, but the annotation is read once (all entries share its
// record), its appearance stream is fetched once for all uses, and the
// catalog's scan for attached files takes a repeated file attachment once.
TEST(AnnotationTest, RepeatedReferencesShareOneAnnotation) {
    constexpr int kRepeats = 20000;
    std::string annots = "[";
    for (int i = 0; i < kRepeats; ++i) annots += "10 0 R ";
    annots += "11 0 R 11 0 R]";
    AnnotDoc d(annots,
               {{10, "<< /Subtype /Square /Rect [10 10 20 20] /AP << /N 12 0 R >> >>"},
                {11, "<< /Subtype /FileAttachment /Rect [30 30 40 40] /FS << /Type /Filespec "
                     "/F (a.txt) /EF << /F 13 0 R >> >> >>"},
                {12, "<< /BBox [0 0 10 10] /Length 23 >>\nstream\n0 0 1 rg 0 0 10 10 re f\n"
                     "endstream"},
                {13, "<< /Length 8 >>\nstream\nattached\nendstream"}});
    ASSERT_EQ(d.list->count(), kRepeats + 2);
    const Annotation* square = d.list->annotation(0);
    const Annotation* attachment = d.list->annotation(kRepeats);
    EXPECT_NE(square, attachment);
    int sharing = 0;
    for (int i = 0; i < kRepeats; ++i) sharing += d.list->annotation(i) == square;
    EXPECT_EQ(sharing, kRepeats);
    EXPECT_EQ(d.list->annotation(kRepeats + 1), attachment);

    EXPECT_EQ(d.doc()->catalog()->embeddedFiles().size(), 1u);

    qvxtest::RecordingDevice device;
    d.doc()->catalog()->page(1)->draw(&device, 72, 72, 0, false, true, false, nullptr, nullptr);
    EXPECT_EQ(device.only({"fill"}).size(), size_t(kRepeats));
}

TEST(AnnotationTest, DirectAnnotationsMatchOnlyTheirOwnDictionary) {
    AnnotDoc d("[<< /Rect [0 0 1 1] >> << /Rect [0 0 2 2] >>]", {});
    ASSERT_EQ(d.list->count(), 2);
    const ObjectRef direct = {-1, -1};
    EXPECT_EQ(d.list->findByRef(&direct), nullptr);
    EXPECT_EQ(d.list->findByDict(d.list->annotation(1)->getDict()), d.list->annotation(1));
}

const char* const kCheckBoxFrame =
    "1.00 g\n0 0 20.00 20.00 re f\n1.00 w\n0.00 G\n0.50 0.50 19.00 19.00 re s\n"
    "1.00 1.00 18.00 18.00 re W n\n";

const char* const kRadioDot =
    "0.00 g\n14.00 10.00 m\n14.00 12.21 12.21 14.00 10.00 14.00 c\n"
    "7.79 14.00 6.00 12.21 6.00 10.00 c\n6.00 7.79 7.79 6.00 10.00 6.00 c\n"
    "12.21 6.00 14.00 7.79 14.00 10.00 c\nf\n";

struct FieldCase {
    const char* name;
    std::string widget;
    std::string expected;
};

TEST(AnnotationTest, GeneratesFieldAppearancesByteForByte) {
    EngineConfig config(nullptr);  // keeps the standard fonts' width tables built
    const std::string radio =
        "<< /Subtype /Widget /FT /Btn /Ff 32768 /Rect [0 0 20 20] /Border [0 0 0] "
        "/MK << /BC [0] >> /AP << /N << /On 20 0 R /Off 20 0 R >> >> ";
    const FieldCase cases[] = {
        {"check box on",
         "<< /Subtype /Widget /FT /Btn /Rect [0 0 20 20] /MK << /BG [1] /BC [0] >> /V /Yes "
         "/DA (/ZaDb 0 Tf 0 g) >>",
         std::string(kCheckBoxFrame) +
             "q\nBT\n/ZaDb 18.00 Tf 0 g 1 0 0 1 5.50 2.80 Tm\n(3) Tj\nET\nQ\n"},
        {"check box off",
         "<< /Subtype /Widget /FT /Btn /Rect [0 0 20 20] /MK << /BG [1] /BC [0] >> "
         "/V /Off >>",
         kCheckBoxFrame},
        {"check box Helv forced to ZapfDingbats",
         "<< /FT /Btn /Rect [0 0 20 20] /V /Yes /DA (/Helv 10 Tf) >>",
         "q\nBT\n/ZaDb 10 Tf 1 0 0 1 7.50 6.00 Tm\n(3) Tj\nET\nQ\n"},
        {"text field", "<< /FT /Tx /Rect [0 0 100 20] /DA (/Helv 12 Tf 0 g) /V (Hi) >>",
         "/Tx BMC\nq\nBT\n/Helv 12 Tf 0 g 1 0 0 1 3.00 5.20 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        {"automatic size bound by the font's widths",
         "<< /FT /Tx /Q 1 /Rect [0 0 100 20] /DA (/Helv 0 Tf) /V (WWWWWWWWWW) "
         "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
         "/Tx BMC\nq\nBT\n/Helv 9.00 Tf 1 0 0 1 7.52 6.40 Tm\n(WWWWWWWWWW) Tj\nET\nQ\nEMC\n"},
        {"comb",
         "<< /FT /Tx /Ff 16777216 /MaxLen 10 /Rect [0 0 100 20] /DA (/Cour 0 Tf) /V (abc) >>",
         "/Tx BMC\nq\nBT\n/Cour 9.00 Tf 1 0 0 1 3.00 6.40 Tm\n(a) Tj\n9.80 0 Td\n(b) Tj\n"
         "9.80 0 Td\n(c) Tj\nET\nQ\nEMC\n"},
        {"comb right",
         "<< /FT /Tx /Ff 16777216 /MaxLen 5 /Q 2 /Rect [0 0 52 20] /DA (/Cour 8 Tf) /V (ab) >>",
         "/Tx BMC\nq\nBT\n/Cour 8 Tf 1 0 0 1 33.00 6.80 Tm\n(a) Tj\n10.00 0 Td\n(b) "
         "Tj\nET\nQ\nEMC\n"},
        {"multi-line", "<< /FT /Tx /Ff 4096 /Rect [0 0 40 50] /DA (/Helv 10 Tf) /V (AAAA BBBB) >>",
         "/Tx BMC\nq\nBT\n/Helv 10 Tf 1 0 0 1 0 47.00 Tm\n3.00 -10.00 Td\n(AAAA) Tj\n"
         "0.00 -10.00 Td\n(BBBB) Tj\nET\nQ\nEMC\n"},
        {"multi-line with matrix and blank line",
         "<< /FT /Tx /Ff 4096 /Rect [0 0 40 50] /DA (1 0 0 1 5 5 Tm /Helv 10 Tf) /V (A\n\nB) >>",
         "/Tx BMC\nq\nBT\n1 0 0 1 0 47.00 Tm /Helv 10 Tf 3.00 -10.00 Td\n(A) Tj\n"
         "0.00 -10.00 Td\n() Tj\n0.00 -10.00 Td\n(B) Tj\nET\nQ\nEMC\n"},
        {"rotated 90 and escaped",
         "<< /FT /Tx /Rect [0 0 20 100] /MK << /R 90 >> /DA (/Helv 12 Tf) /V (a\\(b) >>",
         "/Tx BMC\nq\n0 1 -1 0 20.00 0 cm\nBT\n/Helv 12 Tf 1 0 0 1 3.00 5.20 Tm\n(a\\(b) Tj\n"
         "ET\nQ\nEMC\n"},
        {"UTF-16", "<< /FT /Tx /Rect [0 0 100 20] /DA (/Helv 12 Tf) /V <FEFF004100E90410> >>",
         "/Tx BMC\nq\nBT\n/Helv 12 Tf 1 0 0 1 3.00 5.20 Tm\n(A\\351?) Tj\nET\nQ\nEMC\n"},
        {"empty text in a narrow field: no width bound",
         "<< /FT /Tx /Rect [0 0 3 20] /DA (/Helv 0 Tf) /V () >>",
         "/Tx BMC\nq\nBT\n/Helv 18.00 Tf 1 0 0 1 3.00 2.80 Tm\n() Tj\nET\nQ\nEMC\n"},
        {"narrow field: automatic size kept at 0",
         "<< /FT /Tx /Rect [0 0 3 20] /DA (/Helv 0 Tf) /V (x) >>",
         "/Tx BMC\nq\nBT\n/Helv 0.00 Tf 1 0 0 1 3.00 10.00 Tm\n(x) Tj\nET\nQ\nEMC\n"},
        {"huge field: automatic size clamped",
         "<< /FT /Tx /Rect [0 0 100000 100000] /Border [0 0 0] /DA (/Helv 0 Tf) /V () >>",
         "/Tx BMC\nq\nBT\n/Helv 10000.00 Tf 1 0 0 1 2.00 46000.00 Tm\n() Tj\nET\nQ\nEMC\n"},
        {"no DA", "<< /FT /Ch /Ff 131072 /Rect [0 0 100 20] /V (x) >>",
         "/Tx BMC\nq\nBT\n1 0 0 1 3.00 2.80 Tm\n(x) Tj\nET\nQ\nEMC\n"},
        {"text field without value", "<< /FT /Tx /Rect [0 0 10 10] /MK << /BG [0 0 1] >> >>",
         "0.00 0.00 1.00 rg\n0 0 10.00 10.00 re f\n1.00 w\n0.00 0.00 1.00 RG\n"
         "0.50 0.50 9.00 9.00 re s\n1.00 1.00 8.00 8.00 re W n\n"},
        {"list box",
         "<< /FT /Ch /Rect [0 0 50 30] /DA (/Helv 10 Tf) /Opt [(a) (b) (c) [(x) (d)] (e)] "
         "/TI 2 /V [(d)] >>",
         "q\nBT\n/Helv 10 Tf 1 0 0 1 3.00 19.00 Tm\n(c) Tj\nET\nQ\n"
         "q\n0 g f\n1.00 6.00 48.00 11.00 re f\nBT\n/Helv 10 Tf 1 0 0 1 3.00 8.00 Tm\n1 g\n(d) Tj\n"
         "ET\nQ\nq\nBT\n/Helv 10 Tf 1 0 0 1 3.00 -3.00 Tm\n(e) Tj\nET\nQ\n"},
        {"list box with a negative top index",
         "<< /FT /Ch /Rect [0 0 50 12] /DA (/Helv 10 Tf) /Opt [(a)] /TI -3 >>",
         "q\nBT\n/Helv 10 Tf 1 0 0 1 3.00 1.00 Tm\n(a) Tj\nET\nQ\n"},
        {"signature, beveled",
         "<< /FT /Sig /Rect [0 0 40 20] /BS << /S /B /W 2 >> /MK << /BC [0.2 0.4 0.6] >> >>",
         "0.60 0.70 0.80 rg\n0 0 m\n0 20.00 l\n40.00 20.00 l\n38.00 18.00 l\n2.00 18.00 l\n"
         "2.00 2.00 l\nf\n0.10 0.20 0.30 rg\n0 0 m\n40.00 0 l\n40.00 20.00 l\n38.00 18.00 l\n"
         "38.00 2.00 l\n2.00 2.00 l\nf\n2.00 2.00 36.00 16.00 re W n\n"},
        {"inset CMYK",
         "<< /FT /Sig /Rect [0 0 40 20] /BS << /S /I /W 2 >> /MK << /BC [0 0 0 1] >> >>",
         "0.50 0.50 0.50 1.00 k\n0 0 m\n0 20.00 l\n40.00 20.00 l\n38.00 18.00 l\n2.00 18.00 l\n"
         "2.00 2.00 l\nf\n0.00 0.00 0.00 0.50 k\n0 0 m\n40.00 0 l\n40.00 20.00 l\n38.00 18.00 l\n"
         "38.00 2.00 l\n2.00 2.00 l\nf\n2.00 2.00 36.00 16.00 re W n\n"},
        {"dashed",
         "<< /FT /Sig /Rect [0 0 10 10] /BS << /S /D /D [3 1] >> /MK << /BC [1 0 0] >> >>",
         "[ 3.00 1.00] 0 d\n1.00 w\n1.00 0.00 0.00 RG\n0.50 0.50 9.00 9.00 re s\n"
         "1.00 1.00 8.00 8.00 re W n\n"},
        {"underlined", "<< /FT /Sig /Rect [0 0 10 10] /BS << /S /U >> /MK << /BC [0] >> >>",
         "1.00 w\n0.00 G\n0 0 m 10.00 0 l s\n1.00 1.00 8.00 8.00 re W n\n"},
        {"beveled radio circle",
         "<< /FT /Btn /Ff 32768 /Rect [0 0 20 20] /BS << /S /B /W 2 >> /MK << /BC [0] >> >>",
         "checked piecewise below"},
        {"radio on", radio + "/V /On >>", kRadioDot},
        {"radio with value and state Off", radio + "/V /Off /AS /Off >>", ""},
        {"radio on whatever its state", radio + "/V /On /AS /Off >>", kRadioDot},
        {"unknown field type", "<< /Rect [0 0 10 10] >>", ""},
        {"not a widget", "<< /Subtype /Link /FT /Tx /V (x) /Rect [0 0 10 10] >>", "<none>"},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = generated(c.widget, {{20, "<< >>"}});
        if (std::string(c.name) == "beveled radio circle") {
            // Only the start of the circle is spelled out here.
            EXPECT_EQ(got.substr(0, 7), "1.00 w\n");
            EXPECT_NE(got.find("0.50 G\n"), std::string::npos);  // lighter upper-left arc
            EXPECT_NE(got.find("S\n"), std::string::npos);
            EXPECT_EQ(got.find(" re W n"), std::string::npos);  // no clip after a circle
            continue;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(AnnotationTest, GeneratedStreamDictionaryAndResources) {
    std::map<int, std::string> objects;
    objects[10] = "<< /FT /Tx /Rect [10 10 110 30] /V (Hi) /DA (/Helv 12 Tf) /DR 11 0 R >>";
    objects[11] = "<< /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    AnnotDoc d("[10 0 R]", objects, "<< /Fields [10 0 R] /NeedAppearances true >>");
    d.list->regenerateAppearances();
    Annotation* annot = d.list->annotation(0);
    ASSERT_TRUE(annot->getAppearance()->isStream());
    PdfDict* dict = annot->getAppearance()->getStream()->dict();
    ASSERT_EQ(dict->getLength(), 4);
    const char* keys[] = {"Length", "Subtype", "BBox", "Resources"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(dict->keyAt(i), keys[i]);
    PdfObject obj;
    EXPECT_EQ(dict->lookup("Length", &obj)->getInteger(), annot->getAppearanceBuffer()->length());
    EXPECT_TRUE(dict->lookup("Subtype", &obj)->isName("Form"));
    ASSERT_TRUE(dict->lookup("BBox", &obj)->isArray());
    PdfObject item;
    EXPECT_EQ(obj.getArray()->get(2, &item)->getNumber(), 100);
    EXPECT_EQ(obj.getArray()->get(3, &item)->getNumber(), 20);
    // With the font known, the width bound of an automatic size uses its
    // widths: the stream reads its bytes back.
    Stream* stream = annot->getAppearance()->getStream();
    stream->reset();
    std::string read;
    for (int c; (c = stream->readChar()) >= 0;) read += static_cast<char>(c);
    EXPECT_EQ(read, bufferText(annot));
}

TEST(AnnotationTest, FieldTreeInheritanceAndOwnOnStates) {
    // A check box of two widgets whose value names the second widget's on
    // state: only that widget is drawn checked. "DA" and "V" come from the
    // parent field, "FT" from the form.
    std::map<int, std::string> objects = {
        {10, "<< /Kids [11 0 R 12 0 R] /V /B /DA (/ZaDb 10 Tf) >>"},
        {11,
         "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 20 20] /AP << /N << /A 20 0 R /Off 20 0 R "
         ">> >> >>"},
        {12,
         "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 20 20] /AP << /N << /B 20 0 R /Off 20 0 R "
         ">> >> >>"},
        {20, "<< >>"}};
    AnnotDoc d("[11 0 R 12 0 R]", objects, "<< /Fields [10 0 R] /NeedAppearances true /FT /Btn >>");
    d.list->regenerateAppearances();
    EXPECT_EQ(bufferText(d.list->annotation(0)), "");
    EXPECT_EQ(bufferText(d.list->annotation(1)),
              "q\nBT\n/ZaDb 10 Tf 1 0 0 1 7.50 6.00 Tm\n(3) Tj\nET\nQ\n");
}

const char* const kSmallFieldText =
    "/Tx BMC\nq\nBT\n/F 1 Tf 1 0 0 1 3.00 4.60 Tm\n(x) Tj\nET\nQ\nEMC\n";

std::map<int, std::string> doublingTree() {
    std::map<int, std::string> objects;
    for (int n = 10; n < 40; ++n) {
        const std::string next = std::to_string(n + 1) + " 0 R";
        objects[n] = "<< /Kids [" + next + " " + next + "] >>";
    }
    objects[40] =
        "<< /Subtype /Widget /FT /Tx /V (x) /Rect [0 0 10 10] /DA (/F 1 Tf) /Parent 39 0 R >>";
    return objects;
}

// The form's field tree is walked once for the document, and each widget
// is generated once per list, however often the tree reaches it: from the
// field dictionary of its last reach, as a walk that generated it at every
// reach would end with.
TEST(AnnotationTest, WidgetReachedManyTimesIsGeneratedOnce) {
    constexpr int kRepeats = 5000;
    std::string repeated = "[";
    for (int i = 0; i < kRepeats; ++i) repeated += "10 0 R ";
    repeated += "]";
    const std::string widget = "<< /Subtype /Widget /FT /Tx /V (x) /Rect [0 0 10 10] /DA (/F 1 Tf)";
    const std::map<int, std::string> parents = {
        {10, widget + " >>"},
        {11, "<< /Kids [10 0 R] /FT /Tx /V (a) /DA (/F 1 Tf) >>"},
        {12, "<< /Kids [10 0 R] /FT /Tx /V (b) /DA (/F 1 Tf) >>"}};
    auto shown = [](const std::string& value) {
        std::string text = kSmallFieldText;
        return text.replace(text.find("(x)"), 3, "(" + value + ")");
    };
    struct ReachCase {
        const char* name;
        std::map<int, std::string> objects;
        std::string fields;
        std::string expected;
    } cases[] = {
        {"listed many times", {{10, widget + " >>"}}, repeated, kSmallFieldText},
        // A widget without "Parent" takes the entries of the parent that
        // lists it; listed by two, the last one counts.
        {"two parents, b last", parents, "[11 0 R 12 0 R]", shown("b")},
        {"two parents, a last", parents, "[12 0 R 11 0 R]", shown("a")},
        // Reached from its parent and again at the top, where no parent
        // passes it on: its own entries count.
        {"parent, then the top",
         {{10, widget + " >>"}, {11, "<< /Kids [10 0 R] /V (a) /DA (/G 2 Tf) >>"}},
         "[11 0 R 10 0 R]",
         kSmallFieldText},
    };
    for (const ReachCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotDoc d("[10 0 R]", c.objects, "<< /Fields " + c.fields + " /NeedAppearances true >>");
        ASSERT_EQ(d.list->count(), 1);
        d.list->regenerateAppearances();
        EXPECT_EQ(d.list->annotation(0)->generationCount(), 1);
        EXPECT_EQ(bufferText(d.list->annotation(0)), c.expected);
    }
}

// Fields 100, 101, ... each the only kid of the one before, levels deep,
// with widget 12 below the last.
std::map<int, std::string> deepChain(int levels) {
    std::map<int, std::string> objects;
    for (int i = 0; i < levels; ++i) {
        const int kid = i + 1 < levels ? 101 + i : 12;
        objects[100 + i] = "<< /Kids [" + std::to_string(kid) + " 0 R] >>";
    }
    objects[12] = "<< /Subtype /Widget /FT /Tx /V (x) /Rect [0 0 10 10] /DA (/F 1 Tf) >>";
    return objects;
}

// The widgets of a form measure their text with the fonts of the form's
// resources, built once for the document: the work of each further widget,
// counted in allocations, does not grow with the number of fonts the
// resources hold.
TEST(AnnotationTest, WidgetsShareTheFormsFonts) {
    EngineConfig config(nullptr);  // the standard fonts' widths
    auto perWidget = [](int fonts) {
        std::map<int, std::string> objects;
        std::string dr = "<< /Font << ";
        for (int i = 0; i < fonts; ++i) {
            dr += "/F" + std::to_string(i) + " " + std::to_string(50 + i) + " 0 R ";
            objects[50 + i] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        }
        dr += ">> >>";
        auto allocations = [&](int widgets) {
            std::string refs;
            for (int i = 0; i < widgets; ++i) {
                refs += std::to_string(10 + i) + " 0 R ";
                objects[10 + i] =
                    "<< /Subtype /Widget /FT /Tx /V (x) /Rect [0 0 50 20] /DA (/F0 10 Tf) >>";
            }
            AnnotDoc d("[" + refs + "]", objects,
                       "<< /Fields [" + refs + "] /NeedAppearances true /DR " + dr + " >>");
            return qvxtest::countAllocations([&] { d.list->regenerateAppearances(); });
        };
        return (allocations(21) - allocations(1)) / 20;
    };
    const long oneFont = perWidget(1), eightFonts = perWidget(8);
    EXPECT_GT(oneFont, 0);
    EXPECT_EQ(eightFonts, oneFont);
}

// A generated appearance costs the page the text it lays out, every pass
// over it counted (a single line is measured and written, a comb written,
// lines of an automatic size broken at each size tried) and each line
// written, beyond the visit and a set-up of its own; the charge is made
// before the text is laid out, and a page with too little work left gets no
// generated appearance: the stored one stays, and the rest of the page's
// work is given up.
TEST(AnnotationTest, GeneratedAppearancesAreChargedByTheTextTheyLayOut) {
    EngineConfig config(nullptr);  // the standard fonts' widths
    const std::string dr = " /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
                           "/BaseFont /Helvetica >> >> >>";
    std::string words;
    while (words.size() < 20000) words += "words of a value ";
    words.resize(20000);
    // 10,000 lines of one letter each (20,000 bytes once read).
    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += "a\\r";
    const std::string over(Annotation::maxFieldTextBytes + 1000, 'a');
    // What each line, comb cell or list row written counts for; a comb
    // counts at most 16,384 cells.
    const int64_t line = PageWorkBudget::kLaidOutLineBytes;
    struct Case {
        const char* name;
        std::string entries;
        int64_t laidOut;
    };
    const Case cases[] = {
        {"single line", "/FT /Tx /DA (/Helv 12 Tf) /V (" + words + ")", 2 * 20000},
        {"comb", "/FT /Tx /Ff 16777216 /MaxLen 30000 /DA (/Helv 12 Tf) /V (" + words + ")",
         20000 + 16384 * line},
        {"lines of a set size", "/FT /Tx /Ff 4096 /DA (/Helv 12 Tf) /V (" + lines + ")",
         2 * 20000 + 10000 * line},
        {"lines of an automatic size", "/FT /Tx /Ff 4096 /DA (/Helv 0 Tf) /V (" + lines + ")",
         21 * 20000 + 10000 * line},
        {"more than is laid out", "/FT /Tx /DA (/Helv 12 Tf) /V (" + over + ")",
         2 * int64_t(Annotation::maxFieldTextBytes)},
        {"list box", "/FT /Ch /DA (/Helv 12 Tf) /Opt [(one) (three)] /V (one)", 2 * 8 + 2 * line},
        {"check box off", "/FT /Btn /V /Off", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<int, std::string> objects = {
            {10, "<< /Subtype /Widget /Rect [0 0 300 100] /AP << /N 11 0 R >> " + c.entries +
                     " >>"},
            {11, "<< /Length 0 >>\nstream\n\nendstream"}};
        const std::string form = "<< /Fields [10 0 R] /NeedAppearances true" + dr + " >>";
        const int64_t charge = PageWorkBudget::kVisitWork +
                               PageWorkBudget::kGeneratedAppearanceWork +
                               c.laidOut / PageWorkBudget::kLaidOutBytesPerWork;
        {
            AnnotDoc d("[10 0 R]", objects, form);
            PageWorkBudget budget(200.0 * 200.0);
            EXPECT_TRUE(d.list->regenerateAppearance(d.list->annotation(0), &budget));
            EXPECT_EQ(budget.workDone(), charge);
            EXPECT_NE(d.list->annotation(0)->getAppearanceBuffer(), nullptr);
        }
        AnnotDoc d("[10 0 R]", objects, form);
        PageWorkBudget budget(200.0 * 200.0);
        budget.spendWork(PageWorkBudget::kMaxWork - (charge - 1));
        EXPECT_FALSE(d.list->regenerateAppearance(d.list->annotation(0), &budget));
        EXPECT_TRUE(budget.workSpent());
        Annotation* annot = d.list->annotation(0);
        EXPECT_EQ(annot->getAppearanceBuffer(), nullptr);
        EXPECT_TRUE(annot->getAppearance()->isRef());
    }
}

TEST(AnnotationTest, HostileFieldTreesEndCleanly) {
    const std::string widget = "<< /Subtype /Widget /FT /Tx /V (x) /Rect [0 0 10 10] /DA (/F 1 Tf)";
    struct TreeCase {
        const char* name;
        std::map<int, std::string> objects;
        std::string fields;
        std::string annots;
        std::string expectedFirst;
    } cases[] = {
        // Kids that lead back to an ancestor.
        {"Kids cycle",
         {{10, "<< /Kids [11 0 R] >>"},
          {11, "<< /Kids [10 0 R 12 0 R] >>"},
          {12, widget + " /Parent 11 0 R >>"}},
         "[10 0 R]",
         "[12 0 R]",
         kSmallFieldText},
        // A "Parent" chain that loops: inherited lookups still end.
        {"Parent cycle",
         {{12, "<< /Subtype /Widget /Rect [0 0 10 10] /Parent 13 0 R >>"},
          {13, "<< /Parent 14 0 R >>"},
          {14, "<< /Parent 13 0 R >>"}},
         "[12 0 R]",
         "[12 0 R]",
         ""},
        // A direct field must not take the first direct widget of the page.
        {"direct field", {}, "[" + widget + " >>]", "[" + widget + " /V (y) >>]", "<none>"},
        // Thirty levels that each list the next level twice: each level is
        // walked once instead of 2^30 steps.
        {"doubling Kids", doublingTree(), "[10 0 R]", "[40 0 R]", kSmallFieldText},
        // Fields held directly that list the array holding them, twice at
        // every level: the shared array is walked once instead of 2^64
        // times. The widget takes the entries of the field that lists it.
        {"direct fields sharing their Kids",
         {{12, "<< /Subtype /Widget /Rect [0 0 10 10] >>"},
          {50,
           "[<< /Kids 50 0 R /FT /Tx >> << /Kids 50 0 R /FT /Tx >> 12 0 R]"}},
         "[<< /Kids 50 0 R /FT /Tx /V (x) /DA (/F 1 Tf) >>]",
         "[12 0 R]",
         kSmallFieldText},
        // A chain of fields far deeper than a form has: the walk stops at
        // its depth bound and the widget at the bottom keeps its own
        // appearance.
        {"deep chain", deepChain(100000), "[100 0 R]", "[12 0 R]", "<none>"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotDoc d(c.annots, c.objects, "<< /Fields " + c.fields + " /NeedAppearances true >>");
        ASSERT_EQ(d.list->count(), 1);
        d.list->regenerateAppearances();
        EXPECT_EQ(bufferText(d.list->annotation(0)), c.expectedFirst);
    }
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Words, bytes long.
std::string manyWords(size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i) text += "word" + std::to_string(i % 97) + " ";
    text.resize(bytes);
    return text;
}

// Text of n lines, each "a", as a PDF string's contents.
std::string linesOfA(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "a\\n";
    return text;
}

// A field's text far longer than its widget could show is laid out up to a
// bound: a field's first maxFieldTextBytes bytes, and at most maxFieldLines
// lines of a multi-line text, cells of a comb or rows of a list box. What is
// written is what the text cut to that bound gives. Below the bound, lines
// and rows that fall below the box are still written (the form's bounding
// box clips them; text output reads them).
TEST(AnnotationTest, HugeFieldTextIsLaidOutUpToABound) {
    EngineConfig config(nullptr);  // the standard fonts' widths
    const int lines = Annotation::maxFieldLines, bytes = Annotation::maxFieldTextBytes;
    const std::string dr =
        " /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    const std::string multiline = "<< /FT /Tx /Ff 4096 /Rect [0 0 100 50] /DA (/Helv 10 Tf)" + dr;
    const std::string comb =
        "<< /FT /Tx /Ff 16777216 /MaxLen 5 /Rect [0 0 100 20] /DA (/Helv 0 Tf)" + dr;
    const std::string autoSize = "<< /FT /Tx /Ff 4096 /Rect [0 0 100 50] /DA (/Helv 0 Tf)" + dr;
    const std::string single = "<< /FT /Tx /Rect [0 0 100 20] /DA (/Helv 10 Tf)" + dr;
    auto options = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "(option " + std::to_string(i) + ") ";
        return text;
    };
    const std::string list = "<< /FT /Ch /Rect [0 0 100 50] /DA (/Helv 10 Tf)" + dr + " /Opt [";
    const std::string words = manyWords(size_t(bytes) * 2);
    struct HugeCase {
        const char* name;
        std::string widget;
        std::string cut;  // the same widget with its text cut to the bound
        int shown;        // strings shown, or -1 when not counted
    } cases[] = {
        {"multi-line", multiline + " /V (" + linesOfA(lines + 100) + ") >>",
         multiline + " /V (" + linesOfA(lines) + ") >>", lines},
        {"comb", comb + " /V (" + std::string(lines + 100, '7') + ") >>",
         comb + " /V (" + std::string(lines, '7') + ") >>", lines},
        {"list box", list + options(lines + 100) + "] >>", list + options(lines) + "] >>", lines},
        {"multi-line, automatic size", autoSize + " /V (" + words + ") >>",
         autoSize + " /V (" + words.substr(0, size_t(bytes)) + ") >>", -1},
        {"single line", single + " /V (" + std::string(size_t(bytes) * 3 / 2, 'x') + ") >>",
         single + " /V (" + std::string(size_t(bytes), 'x') + ") >>", 1},
        // A real list: every row, 47 of them below the box.
        {"list box of 50 options", list + options(50) + "] >>", "", 50},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = generated(c.widget);
        if (c.shown >= 0) {
            EXPECT_EQ(occurrences(got, ") Tj\n"), c.shown);
        }
        if (!c.cut.empty()) {
            EXPECT_TRUE(got == generated(c.cut));
        }
    }
}

// A list box whose value is an array: each option is looked up among the
// values once, so that the work of a box of n options and n values,
// counted in allocations, grows with n rather than n squared.
TEST(AnnotationTest, ListBoxSelectionIsLookedUpOnce) {
    auto allocationsWith = [](int n) {
        std::string options, values;
        for (int i = 0; i < n; ++i) {
            options += "(o" + std::to_string(i) + ") ";
            if (i % 2) values += "(o" + std::to_string(i) + ") ";
        }
        AnnotDoc d("[10 0 R]",
                   {{10, "<< /FT /Ch /Rect [0 0 100 50] /DA (/Helv 10 Tf) /Opt [" + options +
                             "] /V [" + values + "] >>"}},
                   "<< /Fields [10 0 R] /NeedAppearances true >>");
        return qvxtest::countAllocations([&] { d.list->regenerateAppearances(); });
    };
    const long small = allocationsWith(100), large = allocationsWith(2000);
    EXPECT_LT(large, 40 * small) << small << " allocations for 100 options, " << large
                                 << " for 2000";
}

TEST(AnnotationTest, BreaksLinesAtSpacesAndLineEnds) {
    struct BreakCase {
        const char* text;
        double wMax;
        std::vector<std::string> lines;
    } cases[] = {
        {"AAAA BBBB", 27, {"AAAA", "BBBB"}},  // overflows at the first B
        {"AAAAAAAA", 17, {"AAAA", "AAAA"}},   // no space: split after the overflow
        {"A\n\nB", 100, {"A", "", "B"}},      // blank line survives
        {"A\r\nB\rC", 100, {"A", "B", "C"}},
        {"AB", -1, {"A", "B"}},  // never an empty line on overflow
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ByteString text(c.text);
        std::vector<std::string> lines;
        for (int pos = 0; pos < text.length();) {
            int end, next;
            double width;
            Annotation::breakTextLine(&text, pos, nullptr, 10, c.wMax, &end, &width, &next);
            lines.emplace_back(c.text + pos, static_cast<size_t>(end - pos));
            EXPECT_EQ(width, 5.0 * (end - pos));
            ASSERT_GT(next, pos);
            pos = next;
        }
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
