// Sampled, exponential, stitching and identity functions: the values of
// small functions written here, and hostile dictionaries (bad bit widths,
// overflowing sizes, short data, deep nesting, shared subfunctions fanning
// out) ending cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../ContentTestSupport.h"
#include "content/SharedRef.h"
#include "content/functions/FunctionCache.h"
#include "content/functions/PdfFunction.h"
#include "content/functions/PdfSampledFunction.h"
#include "document/CrossRefTable.h"
#include "document/PdfDocument.h"

namespace {

using contenttest::ObjectDoc;

// Parses small function objects out of in-memory documents and checks what they evaluate to, which
// ones are refused, and how parsed functions are shared and kept. Most tests write an object's
// body as text, fetch and parse it with parseObject, and evaluate it on arrays of
// kMaxFunctionValues entries; single-input tables pair inputs with expected outputs as Point rows.
// In these tests the document is declared before the function and so outlives it. The later tests
// bound nesting depth, parsing work and the memory of the functions a document keeps.
struct Point {
    double in;
    double out;
};

// Parses object 3 of a document holding only body.
RefPtr<PdfFunction> parseObject(ObjectDoc& doc, int number = 3) {
    PdfObject obj;
    doc.fetch(number, &obj);
    // An unusable function gives a null pointer, which is how the tests for refused input
    // recognise it.
    return RefPtr<PdfFunction>(PdfFunction::parse(&obj));
}

// Only the first input is set and the rest are zero. output must be below kMaxFunctionValues, and
// f must not be null.
double eval1(PdfFunction* f, double x, int output = 0) {
    double in[kMaxFunctionValues] = {x};
    double out[kMaxFunctionValues] = {};
    f->evaluate(in, out);
    return out[output];
}

// Appending one character at a time keeps zero bytes, which would end a string literal used as a C
// string. Values are ints so that 0xff can be listed without a narrowing error.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Several rows also evaluate outside the domain, where the input is clipped first: the two-sample
// function gives 1 at 2 and 0 at -1.
TEST(PdfFunction, OneInputFunctionsGiveTheirValues) {
    // The 12-bit row packs the samples 0x000, 0x800 and 0xfff into five bytes with four bits of
    // padding, so the middle one decodes to 10 * 2048 / 4095. With short data the four samples
    // read as 255, 255, 0, 0, and input 2/3 falls exactly on the third. In the stitching row the
    // bound 0.5 belongs to the second function, giving 30, and 0.75 is encoded to (0.75 - 0.5) /
    // 0.5 = 0.5, giving 35. The square root of -1 has no real value and must come out as 0.
    const struct {
        const char* name;
        std::string body;
        std::vector<Point> points;
    } cases[] = {
        {"sampled 2 samples",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8|" +
             bytes({0x00, 0xff}),
         {{0.25, 0.25}, {2, 1}, {-1, 0}, {0, 0}, {1, 1}}},
        {"sampled single sample",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [1] /BitsPerSample 8|" +
             bytes({0x80}),
         {{0, 128 / 255.0}, {0.7, 128 / 255.0}, {1, 128 / 255.0}}},
        {"sampled 12-bit with Decode",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [0 10] /Size [3] "
         "/BitsPerSample 12|" + bytes({0x00, 0x08, 0x00, 0xff, 0xf0}),
         {{0, 0}, {0.5, 10 * 2048 / 4095.0}, {1, 10}}},
        {"sampled 32-bit",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 32|" +
             bytes({0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}),
         {{0.5, 0.5}}},
        {"sampled short data reads as 0",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8|" +
             bytes({0xff, 0xff}),
         {{0, 1}, {1 / 3.0, 1}, {2 / 3.0, 0}, {1, 0}}},
        {"exponential x^N without C0 C1 Range",
         "<< /FunctionType 2 /Domain [0 1] /N 2 >>",
         {{0.5, 0.25}, {2, 1}, {-1, 0}}},
        {"exponential square root clipped at the range",
         "<< /FunctionType 2 /Domain [-1 1] /N 0.5 /Range [0 1] >>",
         {{-1, 0}, {0.25, 0.5}}},
        {"exponential with C0 C1",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0.2 1] /C1 [0.6 0] /N 1 >>",
         {{0.5, 0.4}}},
        {"stitching at bounds",
         "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
         "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> "
         "<< /FunctionType 2 /Domain [0 1] /C0 [30] /C1 [40] /N 1 >> ] >>",
         {{0.5, 30}, {1, 40}, {-3, 10}, {0.25, 15}, {0.75, 35}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectDoc doc({{3, c.body}});
        RefPtr<PdfFunction> f = parseObject(doc);
        ASSERT_TRUE(f);
        for (const Point& p : c.points) {
            // The tolerance only absorbs rounding in double arithmetic.
            EXPECT_NEAR(eval1(f.get(), p.in), p.out, 1e-9) << "at " << p.in;
        }
    }
}

TEST(PdfFunction, TwoInputSampledFunctionInterpolatesBilinearly) {
    // 2 x 2 grid, input 0 varying fastest: f(0,0)=0 f(1,0)=1 f(0,1)=2 f(1,1)=3
    // (in units of 1/255 of the decode range [0 255]).
    ObjectDoc doc({{3, "stream:/FunctionType 0 /Domain [0 1 0 1] /Range [0 255] "
                       "/Size [2 2] /BitsPerSample 8|" + bytes({0, 1, 2, 3})}});
    RefPtr<PdfFunction> f = parseObject(doc);
    ASSERT_TRUE(f);
    // Without a Decode array the samples map onto the range [0 255], so a byte's value is the
    // output itself. At (0.25, 1) the result lies a quarter of the way from 2 to 3, which is 2.25;
    // at (0.5, 0.5) it is the mean of all four samples, 1.5.
    const struct {
        double x, y, v;
    } points[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0.5, 0.5, 1.5}, {0.25, 1, 2.25}};
    for (const auto& p : points) {
        double in[kMaxFunctionValues] = {p.x, p.y};
        double out[kMaxFunctionValues] = {};
        f->evaluate(in, out);
        EXPECT_NEAR(out[0], p.v, 1e-9) << p.x << "," << p.y;
    }
}

// Each row that must fail has to give a null function, not a partly built one. The row with 16
// inputs is the one that must parse, which places the limit for sampled functions exactly between
// 16 and 17.
TEST(PdfFunction, UnusableFunctionsFailCleanly) {
    // These strings hold one Size entry or one Domain pair per input. The row with 33 inputs joins
    // domain16 twice and adds one more pair.
    std::string sizes16, sizes17;
    for (int i = 0; i < 16; ++i) sizes16 += "1 ";
    std::string domain16, domain17;
    for (int i = 0; i < 16; ++i) domain16 += "0 1 ";
    sizes17 = sizes16 + "1 ";
    domain17 = domain16 + "0 1 ";
    // A size of 65536 x 65536 gives 2^32 samples, which is 0 in 32-bit arithmetic, so a wrapped
    // product would look harmlessly small. The row with 33 bits per sample has ten bytes of data
    // where 66 bits are needed, so the width alone is the reason to refuse it.
    const struct {
        const char* name;
        std::string body;
        bool parses;
    } cases[] = {
        {"sampled with 16 inputs",
         "stream:/FunctionType 0 /Domain [" + domain16 + "] /Range [0 1] /Size [" + sizes16 +
             "] /BitsPerSample 8|x",
         true},
        {"sampled with 17 inputs",
         "stream:/FunctionType 0 /Domain [" + domain17 + "] /Range [0 1] /Size [" + sizes17 +
             "] /BitsPerSample 8|x",
         false},
        {"BitsPerSample 0",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 0|ab", false},
        {"BitsPerSample 33",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 33|abcdefghij",
         false},
        {"sample count overflowing 32 bits",
         "stream:/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] "
         "/Size [2147483647 2147483647 65536] /BitsPerSample 8|ab",
         false},
        {"sample count beyond the budget",
         "stream:/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [65536 65536] "
         "/BitsPerSample 8|ab",
         false},
        {"size of 0", "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8|a",
         false},
        {"sampled without range", "stream:/FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8|ab",
         false},
        {"sampled as a dictionary", "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] "
                                    "/BitsPerSample 8 >>",
         false},
        {"exponential Range without C0", "<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /N 1 >>",
         false},
        {"exponential C0 of 40 values",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0] /N 1 >>",
         false},
        {"exponential with two inputs", "<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", false},
        {"function type 1", "<< /FunctionType 1 /Domain [0 1] >>", false},
        {"no domain", "<< /FunctionType 2 /N 1 >>", false},
        {"33 inputs", "<< /FunctionType 2 /Domain [" + domain16 + domain16 + "0 1] /N 1 >>", false},
        {"stitching without functions", "<< /FunctionType 3 /Domain [0 1] /Functions [] "
                                        "/Bounds [] /Encode [] >>",
         false},
        {"stitching with wrong bounds",
         "<< /FunctionType 3 /Domain [0 1] /Bounds [0.2 0.4] /Encode [0 1] /Functions "
         "[<< /FunctionType 2 /Domain [0 1] /N 1 >>] >>",
         false},
        {"stitching over the identity", "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] "
                                        "/Functions [/Identity] >>",
         false},
        {"not a function", "[1 2 3]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectDoc doc({{3, c.body}});
        RefPtr<PdfFunction> f = parseObject(doc);
        EXPECT_EQ(static_cast<bool>(f), c.parses);
        // A function that was accepted must also survive an evaluation. Its value is not checked.
        if (f) {
            double in[kMaxFunctionValues] = {};
            double out[kMaxFunctionValues] = {};
            f->evaluate(in, out);
        }
    }
}

// The bare name is accepted here, at the top level, while the table above expects it to be refused
// as a subfunction of a stitching function.
TEST(PdfFunction, IdentityCopiesAllInputs) {
    PdfObject name = contenttest::value("/Identity");
    RefPtr<PdfFunction> f(PdfFunction::parse(&name));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->getKind(), PdfFunctionKind::Identity);
    double in[kMaxFunctionValues], out[kMaxFunctionValues] = {};
    // The inputs are all different and start at -3, so clipping to [0, 1] or a shifted index would
    // show in the comparison.
    for (int i = 0; i < kMaxFunctionValues; ++i) in[i] = i * 1.5 - 3;
    f->evaluate(in, out);
    for (int i = 0; i < kMaxFunctionValues; ++i) EXPECT_EQ(out[i], in[i]);
}

// A chain of stitching functions, each with one subfunction: the innermost
// exponential function is parsed at depth levels.
std::string nested(int levels) {
    std::string f = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    // Each pass wraps the previous text as a direct object, so zero levels gives the exponential
    // function alone. Bounds stays empty because k subfunctions need k - 1 bounds.
    for (int i = 0; i < levels; ++i) {
        f = "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [" + f + "] >>";
    }
    return f;
}

TEST(PdfFunction, NestingIsBoundedAtEightLevels) {
    // Both sides of the limit are tried: eight wrappers must parse and nine must not.
    for (int levels : {8, 9}) {
        ObjectDoc doc({{3, nested(levels)}});
        RefPtr<PdfFunction> f = parseObject(doc);
        EXPECT_EQ(static_cast<bool>(f), levels == 8) << levels;
    }
}

TEST(PdfFunction, SharedSubfunctionsCannotFanOutWithoutBound) {
    // Object 10 + i is a stitching function naming object 11 + i sixteen
    // times; eight levels would be 16^8 parses without a bound on the work.
    std::map<int, std::string> objects;
    // Objects 10 to 17 form the chain, and the last of them names object 18, the exponential
    // function that ends it.
    for (int i = 0; i < 8; ++i) {
        std::string functions, bounds, encode;
        for (int k = 0; k < 16; ++k) {
            functions += std::to_string(11 + i) + " 0 R ";
            // Sixteen functions need fifteen bounds, here the increasing values 1/16 to 15/16, so
            // each object is well formed and only the sharing can be refused.
            if (k > 0) bounds += std::to_string(k / 16.0) + " ";
            encode += "0 1 ";
        }
        objects[10 + i] = "<< /FunctionType 3 /Domain [0 1] /Bounds [" + bounds + "] /Encode [" +
                          encode + "] /Functions [" + functions + "] >>";
    }
    objects[18] = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    ObjectDoc doc(objects);
    // From object 10 the exponential function sits at depth 8, which the nesting limit alone
    // allows, so it takes a bound on the total work to refuse this.
    EXPECT_FALSE(parseObject(doc, 10));
    // Two levels of the same sharing stay within bounds and parse.
    EXPECT_TRUE(parseObject(doc, 16));
}

TEST(PdfFunction, CopiesShareOneFunction) {
    ObjectDoc doc({{3, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}});
    RefPtr<PdfFunction> f = parseObject(doc);
    ASSERT_TRUE(f);
    // copy gives another reference to the same object, so a change made through one pointer is
    // visible through the other. The count of 2 stands for f and g, and releasing g must leave f
    // usable.
    RefPtr<PdfFunction> g(f->copy());
    EXPECT_EQ(f.get(), g.get());
    EXPECT_EQ(f->getRefCount(), 2);
    g.reset();
    EXPECT_EQ(f->getRefCount(), 1);
}

// The functions a document keeps take at most FunctionCache::kMaxBytes:
// four sampled functions of 16 MiB each, read one after the other, do not
// all stay; the one used least recently is dropped, not the oldest.
TEST(PdfFunction, KeptFunctionsStayWithinTheirBytesLeastRecentlyUsedDroppedFirst) {
    // 2^21 one-byte samples match the Size of 2097152 written below, and the two must change
    // together. At 8 bytes for each decoded sample this makes 16 MiB.
    const std::string samples(size_t(1) << 21, '\x5a');
    std::map<int, std::string> objects = {{20, "[10 0 R 11 0 R 12 0 R 13 0 R]"}};
    for (int i = 0; i < 4; ++i) {
        // Compressing the constant data keeps the document small although each function is large
        // once decoded.
        objects[10 + i] = "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2097152] "
                          "/BitsPerSample 8 /Filter /FlateDecode|" + qvxtest::deflated(samples);
    }
    ObjectDoc doc(objects);
    PdfObject list;
    ASSERT_TRUE(doc.fetch(20, &list)->isArray());
    FunctionCache* kept = doc.doc->crossRefTable()->functionCache();
    // Parsing goes through the array element, which is still a reference, so the function can be
    // kept under its object number: use(0) is found later as {10, 0}.
    auto use = [&](int i) { return PdfFunction::parseElement(list.getArray(), i, nullptr) != nullptr; };
    ASSERT_TRUE(use(0));
    ASSERT_TRUE(use(1));
    ASSERT_TRUE(use(2));
    // find counts as a use, not just a query. The order from least to most recent becomes 11, 12,
    // 10, so reading object 13 must push out 11, whereas dropping by age would remove 10.
    EXPECT_TRUE(kept->find({10, 0}).known);  // used again: now the most recent
    ASSERT_TRUE(use(3));
    // Three of the functions fit together and the fourth does not, so the test depends on the
    // sample size as well as on kMaxBytes.
    EXPECT_LE(kept->heldBytes(), FunctionCache::kMaxBytes);
    EXPECT_FALSE(kept->find({11, 0}).known);
    for (const int number : {10, 12, 13}) EXPECT_TRUE(kept->find({number, 0}).known) << number;
}

}  // namespace
