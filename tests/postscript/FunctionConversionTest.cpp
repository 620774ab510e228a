// Every kind of PDF function written as a PostScript procedure and run by
// Ghostscript at sample points, against the engine's own evaluator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../content/ContentTestSupport.h"
#include "PsTestSupport.h"
#include "content/SharedRef.h"
#include "content/functions/PdfFunction.h"
#include "postscript/PostScriptWriter.h"

namespace {

using contenttest::ObjectDoc;

// Captures everything the writer emits for one function as a string, by pointing its output
// callback at an in-memory stdio stream. The function is only borrowed; callers keep their own
// reference to it.
std::string converted(PdfFunction* fn) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    PostScriptWriter writer;
    writer.setOutput(writeToStdioStream, stream);
    writer.convertFunction(fn);
    // The order matters: the writer must hand over its remaining text while the stream is open,
    // and buffer and size are only final once fclose has run.
    writer.flushOutput();
    std::fclose(stream);
    // The explicit size makes the copy independent of any terminator. The memory from
    // open_memstream belongs to the caller, so it is freed after copying.
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// One function with the inputs to try on it. Each inner vector in points is a single call and
// needs one number per function input.
struct FunctionCase {
    const char* what;
    std::string object;  // object 3 (or a stream, see ObjectDoc)
    std::vector<std::string> others;  // objects 4, 5, ...
    std::vector<std::vector<double>> points;
};

// Packs one 8-bit sample per value, 0 to 255. Appending character by character keeps zero bytes,
// which a C string literal would cut off.
std::string sampleBytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(FunctionConversionTest, GhostscriptAgreesWithTheEvaluatorForEveryKind) {
    QVX_REQUIRE_REFERENCE(pstest::haveGhostscript(), "gs (ghostscript)");
    // Points sit inside the domain, on its ends and sometimes outside, so clamping is compared
    // too. In the squared exponential 0.5 gives 0.25 and 0.2 + 0.25 * 0.6 = 0.35, while -1 is
    // clamped to 0 and gives 0 and 0.2. In the first stitching case 0.4 lies exactly on the bound
    // and belongs to the second function, where the reversed encoding turns it into 1; 0.39 still
    // belongs to the first and is encoded as 0.975.
    const std::vector<FunctionCase> cases = {
        {"identity", "/Identity", {}, {{0}, {0.3}, {1}}},
        {"exponential, no range", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.2] /C1 [1 0.8] /N 2 >>",
         {}, {{0}, {0.25}, {0.5}, {1}, {-1}, {2}}},
        {"exponential with range",
         "<< /FunctionType 2 /Domain [0 2] /Range [0 1] /C0 [0.1] /C1 [0.9] /N 1 >>", {},
         {{0}, {1}, {2}}},
        {"stitching of two exponentials, one reversed",
         "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 5 0 R] /Bounds [0.4] "
         "/Encode [0 1 1 0] >>",
         {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 0 0] /N 1 >>",
          "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 2 >>"},
         {{0}, {0.2}, {0.4}, {0.39}, {0.7}, {1}, {-0.5}}},
        {"nested stitching",
         "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 4 0 R] /Bounds [0.5] "
         "/Encode [0 1 0 1] >>",
         {"<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R 5 0 R] /Bounds [0.3] "
          "/Encode [0 1 1 0] >>",
          "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
         {{0.1}, {0.25}, {0.6}, {0.95}}},
        {"sampled, one input",
         "stream:/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8|" +
             sampleBytes({0, 255, 64, 128}),
         {}, {{0}, {0.1}, {0.5}, {0.77}, {1}}},
        {"sampled, two inputs, three outputs, encode and decode",
         "stream:/FunctionType 0 /Domain [0 1 0 2] /Range [0 1 0 1 -1 1] /Size [2 3] "
         "/BitsPerSample 8 /Encode [1 0 0 2] /Decode [0 1 0 0.5 -1 1]|" +
             sampleBytes({0, 10, 20, 255, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140,
                          150, 160}),
         {}, {{0, 0}, {0.3, 0.5}, {1, 2}, {0.5, 1.5}, {0.9, 0.1}}},
        {"sampled, three inputs",
         "stream:/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [2 2 2] "
         "/BitsPerSample 8|" +
             sampleBytes({0, 255, 30, 60, 90, 120, 150, 180}),
         {}, {{0.2, 0.4, 0.6}, {1, 1, 1}, {0.5, 0.5, 0.5}}},
        {"calculator with if, ifelse, integers and reals",
         "stream:/FunctionType 4 /Domain [-1 1 -1 1] /Range [-2 2 0 1]|"
         "{ 2 copy gt { sub } { add } ifelse dup abs 1 exch sub dup 0 lt { pop 0 } if 3 2 idiv cvr mul }",
         {}, {{0.5, 0.25}, {-0.5, 0.25}, {1, -1}, {0, 0}}},
        // floor gives reals, which the printer's mod, idiv and bitshift
        // refuse (the job would stop); a zero divisor too. The written
        // procedure gives what the evaluator gives instead.
        {"calculator with mod of reals from floor (a checkerboard)",
         "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [-10 10]|"
         "{ 4 mul floor exch 4 mul floor add 2 mod }",
         {}, {{0.1, 0.1}, {0.3, 0.1}, {0.8, 0.6}}},
        {"calculator with mod and idiv of integers and by zero",
         "stream:/FunctionType 4 /Domain [0 1 0 1] /Range [-100 100 -100 100 -100 100]|"
         "{ 10 mul cvi exch 10 mul cvi exch 2 copy mod 3 1 roll 2 copy idiv 3 1 roll exch pop 0 idiv }",
         {}, {{0.75, 0.3}, {0.35, 0.9}}},
        {"calculator with bitshift by a real count",
         "stream:/FunctionType 4 /Domain [0 1] /Range [-100 100]|{ 10 mul cvi 1.0 bitshift }",
         {}, {{0.5}, {0.9}}},
        {"calculator with a comment that hides text up to the line end",
         std::string("stream:/FunctionType 4 /Domain [0 1] /Range [0 10]|"
                     "{ % note\f 5 add\n 2 mul }"),
         {}, {{0.25}, {1}}},
        {"calculator with trigonometry, results clipped to the range",
         "stream:/FunctionType 4 /Domain [0 360] /Range [-1 1 -0.5 0.5 0 10]|"
         "{ dup sin exch dup cos exch 20 div }",
         {}, {{0}, {30}, {90}, {200}, {300}}},
    };
    for (const FunctionCase& c : cases) {
        // The identity case below reads points[0], so an entry without points must not get that
        // far.
        if (c.points.empty()) continue;
        // The numbering has to match the references inside the objects: the function under test is
        // 3, and others[0] becomes the target of "4 0 R".
        std::map<int, std::string> objects{{3, c.object}};
        for (size_t i = 0; i < c.others.size(); ++i) objects[static_cast<int>(4 + i)] = c.others[i];
        ObjectDoc doc(objects);
        PdfObject obj;
        doc.fetch(3, &obj);
        RefPtr<PdfFunction> fn(PdfFunction::parse(&obj));
        ASSERT_TRUE(fn) << c.what;
        const std::string procedure = converted(fn.get());
        // Identity returns as many values as it is given, so its output count comes from the point
        // and not from the function.
        const int outputs = fn->getKind() == PdfFunctionKind::Identity
                                ? static_cast<int>(c.points[0].size())
                                : fn->getValueCount();
        // The converted text leaves a procedure on the operand stack; this binds it to F so that
        // every point can call it.
        std::string program = procedure + "/F exch def\n";
        for (const auto& point : c.points) {
            // The mark lets counttomark find how many results F really left. Rolling by -1 lifts
            // the deepest one to the top, so results a b print as a, then b. The last pop removes
            // the mark, and a ";" line closes the point.
            program += "mark";
            for (double x : point) program += " " + std::to_string(x);
            program += " F counttomark { counttomark -1 roll = } repeat pop (;) =\n";
        }
        qvxtest::TempDir dir;
        const std::string path = dir.file("f.ps");
        qvxtest::writeFile(path, program);
        // The output is parsed line by line, so -q keeps the startup banner out of it. -dBATCH and
        // -dNOPAUSE let the run end without waiting for input.
        const qvxtest::CommandResult r = qvxtest::runCommand(
            {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", path});
        ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << program;
        const std::vector<std::string> lines = qvxtest::splitLines(r.output);
        // Runs on across all points of the case; each point uses up its outputs plus one separator
        // line.
        size_t line = 0;
        for (const auto& point : c.points) {
            double in[kMaxFunctionValues] = {};
            for (size_t i = 0; i < point.size(); ++i) in[i] = point[i];
            double ours[kMaxFunctionValues] = {};
            fn->evaluate(in, ours);
            for (int j = 0; j < outputs; ++j) {
                ASSERT_LT(line, lines.size()) << c.what;
                // The tolerance allows for Ghostscript's single-precision reals and their short
                // printed form. A ";" that comes too early is read as 0 and might match, but the
                // separator and line-count checks then fail.
                EXPECT_NEAR(std::strtod(lines[line].c_str(), nullptr), ours[j], 1e-4)
                    << c.what << " at point " << point[0] << " output " << j;
                ++line;
            }
            ASSERT_LT(line, lines.size()) << c.what;
            EXPECT_EQ(lines[line], ";") << c.what << ": more outputs than expected";
            ++line;
        }
    }
}

TEST(FunctionConversionTest, ExponentialAndStitchingText) {
    ObjectDoc doc({{3, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
                   {4, "<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [0.5] "
                       "/Encode [0 1 0 1] >>"}});
    PdfObject obj;
    RefPtr<PdfFunction> exp(PdfFunction::parse(doc.fetch(3, &obj)));
    ASSERT_TRUE(exp);
    // Pins the exact text. After clamping, 0 index copies the input, the copy is raised to N,
    // scaled by C1 - C0 and shifted by C0; then the roll brings the input back on top to be
    // dropped. For 0.25 the stack goes from 0.25 0.25 to a single 0.25.
    EXPECT_EQ(converted(exp.get()),
              "{ dup 0 lt { pop 0 } { dup 1 gt { pop 1 } if } ifelse\n"
              "0 index 1 exp 1 mul 0 add\n"
              "2 1 roll pop }\n");
    RefPtr<PdfFunction> st(PdfFunction::parse(doc.fetch(4, &obj)));
    ASSERT_TRUE(st);
    const std::string text = converted(st.get());
    // Both entries of Functions name object 3, yet each is expected to get a definition of its
    // own.
    const size_t def0 = text.find("/zarnFunc0_0 exch def\n");
    const size_t def1 = text.find("/zarnFunc0_1 exch def\n");
    ASSERT_NE(def0, std::string::npos);
    ASSERT_NE(def1, std::string::npos);
    EXPECT_LT(def0, def1);
    EXPECT_EQ(text.find("{ dup 0 lt"), 0u);  // the first sub-function comes first
}

// The form feed sits inside a comment that the parser ends only at the newline, leaving just "2
// mul". PostScript itself also ends comments at a form feed, so copying the source through would
// make the printer run "show 5 add".
TEST(FunctionConversionTest, CalculatorProcedureIsRebuiltNotCopied) {
    ObjectDoc doc({{3, "stream:/FunctionType 4 /Domain [0 1] /Range [0 10]|"
                       "{ % (hidden\f) show 5 add\n 2 mul }"}});
    PdfObject obj;
    RefPtr<PdfFunction> fn(PdfFunction::parse(doc.fetch(3, &obj)));
    ASSERT_TRUE(fn);
    const std::string text = converted(fn.get());
    EXPECT_EQ(text.find("{ 2 mul \n"), 0u) << text;
    EXPECT_EQ(text.find("show"), std::string::npos);
}

}  // namespace
