// PostScript calculator functions: a table of programs evaluated by our
// compiler and by Ghostscript (run at test time on the same programs and
// inputs), the 32-bit integer behaviour, programs that do not compile, and
// the kept program text.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "../ContentTestSupport.h"
#include "content/SharedRef.h"
#include "content/functions/PdfCalculatorFunction.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

namespace {

// Checks calculator functions by writing a program into a one-object document, parsing that object
// and evaluating the result. calculator builds and parses, run evaluates and hands back the
// outputs, and the tests compare them with Ghostscript or with fixed values. For the comparison,
// the rows of kPrograms go through one Ghostscript process, and its output blocks are matched to
// the rows by position, so both sides must keep the table's order. Other tests cover integer
// wrapping, the stack limit, programs that must be refused and the program text a function keeps.
constexpr double kWide = 1e10;  // every output's range is [-kWide, kWide]

// A type 4 function of inputs.size() inputs and outputs outputs.
RefPtr<PdfFunction> calculator(contenttest::ObjectDoc** docOut, const std::string& program,
                               int inputs, int outputs) {
    // Inputs in the tables must stay within [-1000, 1000]. The range text repeats kWide by hand,
    // and rows that expect a clipped result, such as sqrt of -1 giving -kWide, hold only while the
    // two agree.
    std::string domain, range;
    for (int i = 0; i < inputs; ++i) domain += "-1000 1000 ";
    for (int i = 0; i < outputs; ++i) range += "-10000000000.0 10000000000.0 ";
    *docOut = new contenttest::ObjectDoc(
        {{3, "stream:/FunctionType 4 /Domain [" + domain + "] /Range [" + range + "]|" + program}});
    PdfObject obj;
    (*docOut)->fetch(3, &obj);
    // The result is null when the program does not compile. The document has been handed to the
    // caller by then, so the caller must delete it in that case too.
    return RefPtr<PdfFunction>(PdfFunction::parse(&obj));
}

// The number of inputs becomes the number of Domain pairs. A program that does not compile gives
// an empty vector, so callers that index the result must check parsed first.
std::vector<double> run(const std::string& program, const std::vector<double>& inputs,
                        int outputs, bool* parsed = nullptr) {
    contenttest::ObjectDoc* doc = nullptr;
    RefPtr<PdfFunction> f = calculator(&doc, program, static_cast<int>(inputs.size()), outputs);
    // The document has to live through evaluate. Since owner is declared after f, it is destroyed
    // first, and the function is released only after its document is gone.
    std::unique_ptr<contenttest::ObjectDoc> owner(doc);
    if (parsed) *parsed = static_cast<bool>(f);
    std::vector<double> result;
    if (!f) return result;
    // evaluate is told no sizes, so both arrays have the full length a function may use. Zeroing
    // makes unused inputs and unwritten outputs predictable.
    double in[kMaxFunctionValues] = {};
    double out[kMaxFunctionValues] = {};
    for (size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i];
    f->evaluate(in, out);
    result.assign(out, out + outputs);
    return result;
}

// Inputs are pushed in order, so the last one is on top: "{ sub 3 mul }" with 1 and 0.25 gives (1
// - 0.25) * 3 = 2.25. outputs must equal the number of values left on the stack, which are
// compared from the bottom up.
struct Program {
    const char* text;
    std::vector<double> inputs;
    int outputs;
    // Ghostscript stops with an error: our evaluation goes on and gives
    // these values (the outputs' defined defaults).
    bool gsError = false;
    std::vector<double> ours = {};
};

// Rows without gsError carry no expected value, because Ghostscript supplies it. Many programs
// start with pop to drop an input they do not need. The longest roll row, with input 0.1, goes
// from true 1 2 3 4 to true 3 4 1 2 after "4 -2 roll", then to 3 4 1 2 true after "5 -1 roll", and
// ifelse turns the boolean into 1, leaving five values.
const Program kPrograms[] = {
    // arithmetic
    {"{ 2 mul }", {0.3}, 1},
    {"{ add }", {0.25, 0.5}, 1},
    {"{ sub 3 mul }", {1, 0.25}, 1},
    {"{ pop 1 3 div }", {0}, 1},
    {"{ pop 7 2 idiv -7 2 idiv 7 -2 idiv }", {0}, 3},
    {"{ pop 7 2 mod -7 2 mod 7 -2 mod }", {0}, 3},
    {"{ dup mul sqrt }", {-0.75}, 1},
    {"{ abs } ", {-0.5}, 1},
    {"{ neg 5 neg }", {0.5}, 2},
    {"{ pop 2.7 cvi -2.7 cvi 5 cvr }", {0}, 3},
    {"{ dup ceiling exch floor }", {-1.2}, 2},
    {"{ dup truncate exch 1.7 truncate }", {-1.7}, 3},
    {"{ pop 2 10 exp 100 log 1 ln }", {0}, 3},
    {"{ pop 12 10 and 12 10 or 12 10 xor 5 not }", {0}, 4},
    // round: halves go up, as in PostScript
    {"{ round }", {2.5}, 1},
    {"{ round }", {-2.5}, 1},
    {"{ round }", {-2.6}, 1},
    {"{ round }", {0.4}, 1},
    // trigonometry in degrees
    {"{ sin }", {90}, 1},
    {"{ cos }", {60}, 1},
    {"{ pop 1 1 atan }", {0}, 1},
    {"{ pop 0 -1 atan }", {0}, 1},
    {"{ pop -1 0 atan }", {0}, 1},
    {"{ pop 1 -1 atan -1 -1 atan }", {0}, 2},
    // bitshift within 32 bits
    {"{ pop 1 4 bitshift 256 -4 bitshift 7 -1 bitshift 5 0 bitshift }", {0}, 4},
    // roll, index, copy, exch, dup
    {"{ pop 1 2 3 3 1 roll }", {0}, 3},
    {"{ pop 1 2 3 3 -1 roll }", {0}, 3},
    {"{ pop 1 2 3 0 1 roll }", {0}, 3},
    {"{ pop 1 2 3 3 4 roll }", {0}, 3},
    {"{ pop 1 2 3 2 index }", {0}, 4},
    {"{ pop 1 2 3 2 copy }", {0}, 5},
    {"{ pop 1 2 3 0 copy }", {0}, 3},
    {"{ pop 4 5 exch dup }", {0}, 3},
    // if and ifelse
    {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.5}, 1},
    {"{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }", {0.7}, 1},
    {"{ pop true { 2 } if false { 3 } if }", {0}, 1},
    {"{ pop 1 2 lt { 5 } { 6 } ifelse 1 1.0 eq { 7 } { 8 } ifelse 2 3 ne { 9 } if }", {0}, 3},
    {"{ dup 0.25 ge { dup 0.75 le { 0.5 } { 1 } ifelse } { 0 } ifelse exch pop }", {0.6}, 1},
    {"{ 0.3 lt 1 2 3 4 4 -2 roll 5 -1 roll { 1 } { 0 } ifelse }", {0.1}, 5},
    // stack errors: Ghostscript stops, we go on with defined values
    {"{ pop pop }", {0.5}, 1, true, {0}},
    {"{ exch }", {0.5}, 1, true, {0.5}},
    {"{ pop 1 0 idiv 5 0 mod }", {0}, 2, true, {0, 0}},
    {"{ sqrt }", {-1}, 1, true, {-kWide}},
    {"{ pop 0 0 atan }", {0}, 1, true, {0}},
    {"{ pop 1 2 3 5 index }", {0}, 3, true, {1, 2, 3}},
    {"{ pop 1 2 3 -1 copy }", {0}, 3, true, {1, 2, 3}},
    {"{ pop true 2 add }", {0}, 1, true, {2}},
};

// Runs every program in one Ghostscript process; one block per program:
// "#i" then either "ERR" or the stack from bottom to top.
std::vector<std::vector<std::string>> ghostscript(const std::vector<Program>& programs) {
    std::ostringstream ps;
    // The classic locale guarantees a point as decimal separator and no digit grouping, both of
    // which PostScript needs to read the numbers.
    ps.imbue(std::locale::classic());
    for (size_t i = 0; i < programs.size(); ++i) {
        // clear removes whatever the previous program left, including the operands of one that
        // stopped halfway. The marker line is printed before the program runs, so a failing
        // program still gets its own block.
        ps << "clear (#" << i << ") = ";
        for (double in : programs[i].inputs) ps << std::fixed << in << ' ';
        // The program's own braces make it a procedure, which stopped runs, leaving true if an
        // error ended it. Otherwise the whole stack is gathered into an array whose element 0 is
        // the bottom, and == prints one element per line.
        ps << programs[i].text << " stopped { (ERR) = } { count array astore { == } forall } ifelse\n";
    }
    ps << "clear\n";
    qvxtest::TempDir dir;
    const std::string path = dir.file("programs.ps");
    qvxtest::writeFile(path, ps.str());
    // -q keeps the startup text out of the output, and -dBATCH makes the process end after the
    // file instead of waiting for more input.
    const qvxtest::CommandResult r =
        qvxtest::runCommand({"gs", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-q", path});
    std::vector<std::vector<std::string>> blocks;
    for (const std::string& line : qvxtest::splitLines(r.output)) {
        // A marker opens a new block and later lines belong to it. Lines before the first marker
        // are ignored.
        if (!line.empty() && line[0] == '#') {
            blocks.emplace_back();
        } else if (!blocks.empty()) {
            blocks.back().push_back(line);
        }
    }
    return blocks;
}

// Text that does not start with a number leaves v as NaN, since from_chars does not touch its
// result on failure. EXPECT_NEAR fails on a NaN, so bad output cannot pass as a value.
double number(const std::string& text) {
    double v = std::nan("");
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

TEST(PdfCalculatorFunction, ProgramsGiveGhostscriptsValues) {
    QVX_REQUIRE_REFERENCE(qvxtest::haveTool("gs"), "gs (ghostscript)");
    const std::vector<Program> programs(std::begin(kPrograms), std::end(kPrograms));
    const auto reference = ghostscript(programs);
    // Blocks are matched to programs by index alone, so a different count would pair programs with
    // the wrong results.
    ASSERT_EQ(reference.size(), programs.size()) << "Ghostscript gave no stack for every program";
    for (size_t i = 0; i < programs.size(); ++i) {
        const Program& p = programs[i];
        SCOPED_TRACE(p.text);
        bool parsed = false;
        const std::vector<double> ours = run(p.text, p.inputs, p.outputs, &parsed);
        // This must stop the test, because ours is empty after a failed parse and is indexed
        // below.
        ASSERT_TRUE(parsed);
        const std::vector<std::string>& gs = reference[i];
        if (p.gsError) {
            ASSERT_EQ(gs.size(), 1u);
            EXPECT_EQ(gs[0], "ERR");
            // The row's ours list must hold at least outputs values, as it is read without a size
            // check.
            for (int k = 0; k < p.outputs; ++k) EXPECT_DOUBLE_EQ(ours[k], p.ours[k]) << k;
            continue;
        }
        ASSERT_EQ(gs.size(), static_cast<size_t>(p.outputs));
        for (int k = 0; k < p.outputs; ++k) {
            // Ghostscript computes reals in single precision.
            const double expected = number(gs[k]);
            // The tolerance is about 1e-5 near zero and grows with the value: for an expected 1024
            // it is about 0.01.
            EXPECT_NEAR(ours[k], expected, 1e-5 * (1 + std::fabs(expected))) << k << ": " << gs[k];
        }
    }
}

// Integers are 32 bits wide here (Ghostscript's are 64): results wrap, and
// the most negative integer keeps its value where it has no counterpart.
TEST(PdfCalculatorFunction, IntegersWrapInThirtyTwoBits) {
    // Shift counts count modulo 32, so 1 shifted by 33 gives 1 << 1 = 2. Right shifts fill with
    // zeros: -8 is 0xFFFFFFF8, and one place right is 0x7FFFFFFC, or 2147483644. 65536 * 65536 is
    // 2^32, whose low 32 bits are 0. The token 4294967296 reads as a real, for which idiv leaves 0
    // while div still gives the true half.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"{ pop 1 31 bitshift }", -2147483648.0},
        {"{ pop -8 -1 bitshift }", 2147483644.0},
        {"{ pop 1 33 bitshift }", 2.0},
        {"{ pop 2147483647 1 add }", -2147483648.0},
        {"{ pop -2147483648 abs }", -2147483648.0},
        {"{ pop -2147483648 neg }", -2147483648.0},
        {"{ pop -2147483648 -1 idiv }", -2147483648.0},
        {"{ pop -2147483648 -1 mod }", 0.0},
        {"{ pop 65536 65536 mul }", 0.0},
        // An integer token beyond 32 bits reads as a real.
        {"{ pop 4294967296 2 idiv }", 0.0},
        {"{ pop 4294967296 2 div }", 2147483648.0},
        // Beyond a double: infinite, clipped to the range.
        {"{ pop 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000 }",
         1e10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool parsed = false;
        const std::vector<double> out = run(c.text, {0}, 1, &parsed);
        ASSERT_TRUE(parsed);
        // Exact comparison works because each expected value is representable as a double.
        EXPECT_EQ(out[0], c.value);
    }
}

// The input is popped first, so the numbers alone fill the stack. One output takes the top value:
// 100 shows that the 101st push was ignored and that the overflow did not end the evaluation.
TEST(PdfCalculatorFunction, StackOverflowDropsThe101stValue) {
    std::string program = "{ pop";
    for (int i = 1; i <= 101; ++i) program += " " + std::to_string(i);
    program += " }";
    EXPECT_EQ(run(program, {0}, 1), std::vector<double>{100});
}

TEST(PdfCalculatorFunction, MalformedProgramsFail) {
    // deep nests 200 conditionals and must be refused, deepOk nests 100 and must compile. The
    // limit lies somewhere between and is not pinned here.
    std::string deep, deepOk;
    for (int i = 0; i < 200; ++i) deep += "true { ";
    for (int i = 0; i < 200; ++i) deep += "} if ";
    for (int i = 0; i < 100; ++i) deepOk += "true { ";
    deepOk += "7 ";
    for (int i = 0; i < 100; ++i) deepOk += "} if ";
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {"{ true { 2 } if }", true},
        {"{ { 2 } { 3 } if }", false},
        {"{ 1 { 2 } ifelse }", false},
        {"{ { 2 } }", false},
        {"{ foo }", false},
        {"{ 1e10 }", false},
        {"{ 3 4", false},
        {"3 4 }", false},
        {"", false},
        {"{ pop " + deepOk + "}", true},
        {"{ pop " + deep + "}", false},
    };
    for (const auto& c : cases) {
        bool parsed = false;
        // Only the parse outcome matters here, though run also evaluates the programs that
        // compile.
        run(c.text, {0}, 1, &parsed);
        EXPECT_EQ(parsed, c.parses) << c.text.substr(0, 40);
    }
    // Compiling is not enough: the 7 is pushed only if all 100 nested conditionals are entered.
    EXPECT_EQ(run("{ pop " + deepOk + "}", {0}, 1), std::vector<double>{7});
}

TEST(PdfCalculatorFunction, KeepsTheProgramTextItRead) {
    // The CRLF and both comments must come back byte for byte, while the text after the closing
    // brace must not. The comments also must not disturb the evaluation, which gives 0.25 * 2 =
    // 0.5.
    const std::string text = "{ % scale\r\n  2 mul\n  % and clip\n}";
    contenttest::ObjectDoc* doc = nullptr;
    RefPtr<PdfFunction> f = calculator(&doc, text + "\n trailing", 1, 1);
    std::unique_ptr<contenttest::ObjectDoc> owner(doc);
    ASSERT_TRUE(f);
    // The cast relies on calculator having written a type 4 function.
    const ByteString* code = static_cast<PdfCalculatorFunction*>(f.get())->getCodeString();
    EXPECT_EQ(std::string(code->cString(), code->length()), text);
    double in[kMaxFunctionValues] = {0.25}, out[kMaxFunctionValues] = {};
    f->evaluate(in, out);
    EXPECT_EQ(out[0], 0.5);
}

}  // namespace

namespace {

// With no inputs every evaluation has the same (empty) inputs: the cache
// must still compute the first one.
TEST(PdfCalculatorFunction, FunctionWithoutInputsIsComputed) {
    // run zeroes its output array, so 3 and 4 can appear only if the program was really evaluated.
    EXPECT_EQ(run("{ 3 4 }", {}, 2), (std::vector<double>{3, 4}));
}

}  // namespace
