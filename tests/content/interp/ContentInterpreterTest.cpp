// The run loop and the dispatcher: operand counts and kinds, the operand
// stack limit, unknown operators inside and outside compatibility sections,
// state saves, content arrays, device flushes and the abort callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/interp/ContentInterpreter.h"
#include "document/Catalog.h"
#include "document/Page.h"
#include "InterpTestSupport.h"

namespace {

using interptest::PageDoc;
using interptest::contentLines;

// Runs short content streams and checks which calls reach a recording device, and in what order.
// Most tests wrap the content in a PageDoc, run it with trace and look at the recorded calls,
// either as full lines or filtered by operation. The abort test instead drives a
// ContentInterpreter directly, because it has to pass its own callback and counting device.
struct DispatchCase {
    const char* name;
    std::string content;
    std::vector<std::string> expected;  // the device calls of the content
};

// The trailing space lets an operator follow directly: 3 gives "1 2 3 ".
std::string numbersFrom1To(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + " ";
    return s;
}

TEST(ContentInterpreterTest, DispatcherCases) {
    // Of 40 numbers the first 33 stay on the operand stack, and m takes the last two, 32 and 33.
    // Five operands exceed what sc accepts, so it is skipped and only the initial black set by cs
    // is reported. In "7 foo w 3 w" the 7 goes with foo, which leaves the first w without an
    // operand. A Q without a matching q still notifies the device but changes no state.
    const std::vector<DispatchCase> cases = {
        {"six numbers to cm", "2 0 0 2 5 5 cm",
         {"onMatrixChange [2 0 0 2 5 5] ctm=[2 0 0 2 5 5]"}},
        {"too few operands skip the operator", "2 0 cm 3 w", {"onLineWidthChange 3"}},
        {"extra operands: the last ones are used", "9 9 2 0 0 2 5 5 cm",
         {"onMatrixChange [2 0 0 2 5 5] ctm=[2 0 0 2 5 5]"}},
        {"too many for an at-most row", "/DeviceRGB cs 1 2 3 4 5 sc",
         {"onFillColorSpaceChange DeviceRGB", "onFillColorChange DeviceRGB[0 0 0]"}},
        {"wrong operand kinds", "(x) w 1.5 J /a j 2 j", {"onLineJoinChange 2"}},
        {"operands beyond 33 are dropped", numbersFrom1To(40) + "m 0 0 l S",
         {"stroke path=[m 32 33 l 0 0] stroke=DeviceGray[0] alpha=1 blend=Normal width=1 "
          "cap=0 join=0 miter=10 dash=[] phase=0 clip=[0 0 200 100]"}},
        {"an unknown operator drops its operands", "7 foo w 3 w", {"onLineWidthChange 3"}},
        {"unknown operators inside BX/EX", "BX 5 foo bar EX 4 w", {"onLineWidthChange 4"}},
        {"two EX after one BX", "BX EX EX 6 foo 4 w", {"onLineWidthChange 4"}},
        {"leftover operands at the end", "0 0 10 10 re f 1 2",
         {"fill path=[m 0 0 l 10 0 l 10 10 l 0 10 l 0 0 h] fill=DeviceGray[0] alpha=1 "
          "blend=Normal clip=[0 0 200 100]"}},
        {"Q without q", "Q 3 w", {"onStateRestored", "onLineWidthChange 3"}},
        {"Q restores what q saved, the second Q nothing", "q 5 w Q Q 1 1 m 2 2 l S",
         {"onStateSaved", "onLineWidthChange 5", "onStateRestored", "onStateRestored",
          "stroke path=[m 1 1 l 2 2] stroke=DeviceGray[0] alpha=1 blend=Normal width=1 cap=0 "
          "join=0 miter=10 dash=[] phase=0 clip=[0 0 200 100]"}},
        {"the path survives Q", "0 0 m q 5 5 l Q S",
         {"onStateSaved", "onStateRestored",
          "stroke path=[m 0 0 l 5 5] stroke=DeviceGray[0] alpha=1 blend=Normal width=1 cap=0 "
          "join=0 miter=10 dash=[] phase=0 clip=[0 0 200 100]"}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        PageDoc page(c.content);
        ASSERT_TRUE(page.doc->isOk());
        // The whole list is compared, so an extra call or a changed order fails as well.
        EXPECT_EQ(contentLines(*page.trace()), c.expected);
    }
}

TEST(ContentInterpreterTest, ContentArraysRunAsOneStreamOrNotAtAll) {
    // The rectangle's four operands are split between objects 10 and 11, so a fill appears only if
    // the operand stack survives the step from one stream to the next.
    const std::map<int, std::string> parts = {{10, "stream:|0 0 10 "}, {11, "stream:|10 re f"},
                                              {12, "<< /Not /AStream >>"}};
    PageDoc joined("", "", parts, "[10 0 R 11 0 R]");
    EXPECT_EQ(joined.trace()->only({"fill"}).size(), 1u);
    // One element that is no stream: nothing runs, not even the first.
    PageDoc broken("", "", parts, "[10 0 R 11 0 R 12 0 R]");
    auto device = broken.trace();
    // A normal run flushes at its end, so the missing flush shows that the run never started. The
    // null contents below differ: they count as an empty run and flush once.
    EXPECT_TRUE(device->only({"fill", "flush"}).empty());
    PageDoc none("", "", {}, "null");
    EXPECT_EQ(none.trace()->only({"flush"}).size(), 1u);
}

TEST(ContentInterpreterTest, NestedSavesBeyondTheLimitAreIgnoredInPairs) {
    std::string content;
    // The last 100 saves exceed the limit. The width is then set at the deepest level, where it
    // must not leak out.
    for (int i = 0; i < kMaxSaveDepth + 100; ++i) content += "q ";
    content += "2 w ";
    for (int i = 0; i < kMaxSaveDepth + 100; ++i) content += "Q ";
    content += "0 0 m 1 1 l S";
    PageDoc page(content);
    auto device = page.trace();
    // The saves and restores the device hears balance (plus the page's own).
    EXPECT_EQ(device->only({"onStateSaved"}).size(), static_cast<size_t>(kMaxSaveDepth) + 1);
    // An unmatched Q would still notify the device, so if the 100 ignored saves were not paired
    // with the first 100 restores, this count would be 100 too high.
    EXPECT_EQ(device->only({"onStateRestored"}).size(), static_cast<size_t>(kMaxSaveDepth) + 1);
    const auto strokes = device->only({"stroke"});
    ASSERT_EQ(strokes.size(), 1u);
    // Width 1 is the initial value; a 2 here would mean that the outermost state was not restored.
    EXPECT_NE(strokes[0].line.find(" width=1 "), std::string::npos);
}

// 45000 operators, one stroke for every three: the flushes come after
// operators 19999 and 39999 and at the end of the contents.
TEST(ContentInterpreterTest, FlushesAfterTwentyThousandOperatorsAndAtTheEnd) {
    std::string content;
    for (int i = 0; i < 15000; ++i) content += "0 0 m 1 1 l S\n";
    PageDoc page(content);
    auto device = page.trace();
    std::vector<int> strokesBeforeFlush;
    int strokes = 0;
    for (const auto& call : device->calls) {
        if (call.op == "stroke") ++strokes;
        if (call.op == "flush") strokesBeforeFlush.push_back(strokes);
    }
    // Every third operator is a stroke: 19999 / 3 gives 6666 complete groups and 39999 / 3 gives
    // 13333. The last flush comes after all 15000.
    EXPECT_EQ(strokesBeforeFlush, (std::vector<int>{6666, 13333, 15000}));
}

// Counts strokes instead of recording them.
struct StrokeCounter : qvxtest::RecordingDevice {
    StrokeCounter() : RecordingDevice(false) {}
    // The base class is not called, so no list of calls grows over thousands of strokes.
    void stroke(GraphicsState*) override { ++strokes; }
    size_t strokes = 0;
};

// Travels through the interpreter as an untyped pointer, so it and the device it points to must
// outlive the run.
struct AbortProbe {
    StrokeCounter* device;
    size_t strokesToStop;
    int calls = 0;
};

int abortWhenEnoughStrokes(void* data) {
    auto* probe = static_cast<AbortProbe*>(data);
    ++probe->calls;
    // The callback is not asked after every stroke, so the count can jump past the threshold;
    // testing for equality could miss it.
    return probe->device->strokes >= probe->strokesToStop ? 1 : 0;
}

// The callback is asked every ten or so operators and a nonzero answer ends
// the run; it is still asked after the first device flush.
TEST(ContentInterpreterTest, AbortCallbackStopsTheRun) {
    std::string content;
    for (int i = 0; i < 15000; ++i) content += "0 0 m 1 1 l S\n";
    PageDoc page(content);
    Page* p = page.doc->catalog()->page(1);
    // Five strokes are 15 operators, well before the first flush. 10000 strokes are 30000
    // operators, between the flushes after 19999 and 39999.
    for (size_t stopAt : {size_t{5}, size_t{10000}}) {
        SCOPED_TRACE(stopAt);
        StrokeCounter device;
        AbortProbe probe{&device, stopAt};
        {
            // The inner scope destroys the interpreter before the counters are read, while the
            // device and the probe are still alive.
            ContentInterpreter interpreter(page.doc.get(), &device, 1, p->resources(), 72, 72,
                                           p->cropBox(), nullptr, 0, abortWhenEnoughStrokes,
                                           &probe);
            PdfObject contents;
            p->contents()->fetch(page.doc->crossRefTable(), &contents);
            interpreter.interpret(&contents, true);
        }
        const size_t strokes = device.strokes;
        EXPECT_GE(strokes, stopAt);
        // Ten operators contain at most four strokes, so a margin of five allows for one interval
        // between two calls of the callback.
        EXPECT_LE(strokes, stopAt + 5);
        EXPECT_GT(probe.calls, 0);
    }
}

}  // namespace
