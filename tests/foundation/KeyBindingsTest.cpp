// Key bindings: the defaults and the "bind" and "unbind" lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigTestAccess.h"
#include "foundation/KeyBindings.h"
#include "support/TestPaths.h"

namespace {

using A = EngineConfigTestAccess;
using Binding = EngineConfigTestAccess::Binding;

// What one load leaves behind: the bindings in their stored order, and the messages reported while
// the config file was read.
struct Loaded {
    std::vector<Binding> bindings;
    std::vector<std::string> messages;
};

// Each load writes the given text to a file "rc" in a temporary directory and builds a new
// EngineConfig from it, so bindings never carry over from one load to the next. HOME points to
// another temporary directory, which keeps the home directory of whoever runs the tests out of the
// result.
class KeyBindingsTest : public ::testing::Test {
protected:
    Loaded load(const std::string& text) {
        qvxtest::writeFile(dir.file("rc"), text);
        // Has to exist before the EngineConfig, because the bad lines are reported while its
        // constructor runs.
        qvxtest::ConfigMessages recorder;
        EngineConfig c(dir.file("rc").c_str());
        return {A::bindings(c), recorder.all()};
    }
    std::string msg(const std::string& text) const {
        std::string out = text;
        const size_t at = out.find("$F");
        if (at != std::string::npos) out.replace(at, 2, dir.file("rc"));
        return out;
    }

    qvxtest::TempDir dir;
    qvxtest::TempDir home;
    // Must stay below home: members are initialized in declaration order and this one reads
    // home.path(). Destruction runs in reverse, so this object is gone before the directory it
    // names.
    qvxtest::ScopedEnv homeEnv{"HOME", home.path()};
};

// Each row is key code, modifiers, context and commands. Modifiers are bits: shift 1, ctrl 2, alt
// 4. Context 0 is "any", and 0x200 is scrLockOff. The order is part of what is tested, and later
// tests erase rows by index (9 is ctrl-home, 31 is "n" with scrLockOff), so inserting or moving a
// row here means adjusting those indexes.
const std::vector<Binding> defaults = {
    {0x2001, 0, 0, {"startSelection"}},
    {0x2101, 0, 0, {"endSelection", "followLinkNoSel"}},
    {0x2002, 0, 0, {"startPan"}},
    {0x2102, 0, 0, {"endPan"}},
    {0x2003, 0, 0, {"postPopupMenu"}},
    {0x2004, 0, 0, {"scrollUpPrevPage(16)"}},
    {0x2005, 0, 0, {"scrollDownNextPage(16)"}},
    {0x2006, 0, 0, {"scrollLeft(16)"}},
    {0x2007, 0, 0, {"scrollRight(16)"}},
    {0x1006, 2, 0, {"gotoPage(1)"}},
    {0x1006, 0, 0, {"scrollToTopLeft"}},
    {0x1007, 2, 0, {"gotoLastPage"}},
    {0x1007, 0, 0, {"scrollToBottomRight"}},
    {0x1008, 0, 0, {"pageUp"}},
    {0x1003, 0, 0, {"pageUp"}},
    {0x1005, 0, 0, {"pageUp"}},
    {0x1009, 0, 0, {"pageDown"}},
    {0x20, 0, 0, {"pageDown"}},
    {0x100A, 0, 0, {"scrollLeft(16)"}},
    {0x100B, 0, 0, {"scrollRight(16)"}},
    {0x100C, 0, 0, {"scrollUp(16)"}},
    {0x100D, 0, 0, {"scrollDown(16)"}},
    {0x6F, 0, 0, {"open"}},
    {0x4F, 0, 0, {"open"}},
    {0x72, 0, 0, {"reload"}},
    {0x52, 0, 0, {"reload"}},
    {0x66, 0, 0, {"find"}},
    {0x46, 0, 0, {"find"}},
    {0x66, 2, 0, {"find"}},
    {0x67, 2, 0, {"findNext"}},
    {0x70, 2, 0, {"print"}},
    {0x6E, 0, 0x200, {"nextPage"}},
    {0x4E, 0, 0x200, {"nextPage"}},
    {0x6E, 0, 0x100, {"nextPageNoScroll"}},
    {0x4E, 0, 0x100, {"nextPageNoScroll"}},
    {0x70, 0, 0x200, {"prevPage"}},
    {0x50, 0, 0x200, {"prevPage"}},
    {0x70, 0, 0x100, {"prevPageNoScroll"}},
    {0x50, 0, 0x100, {"prevPageNoScroll"}},
    {0x76, 0, 0, {"goForward"}},
    {0x62, 0, 0, {"goBackward"}},
    {0x67, 0, 0, {"focusToPageNum"}},
    {0x30, 0, 0, {"zoomPercent(125)"}},
    {0x2B, 0, 0, {"zoomIn"}},
    {0x2D, 0, 0, {"zoomOut"}},
    {0x7A, 0, 0, {"zoomFitPage"}},
    {0x77, 0, 0, {"zoomFitWidth"}},
    {0x66, 4, 0, {"toggleFullScreenMode"}},
    {0x6C, 2, 0, {"redraw"}},
    {0x77, 2, 0, {"closeWindow"}},
    {0x3F, 0, 0, {"about"}},
    {0x71, 0, 0, {"quit"}},
    {0x51, 0, 0, {"quit"}},
};

void expectSame(const std::vector<Binding>& got, const std::vector<Binding>& want) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, not the calling test, so
    // the caller's later checks still run.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].keyCode, want[i].keyCode) << "binding " << i + 1;
        EXPECT_EQ(got[i].modifiers, want[i].modifiers) << "binding " << i + 1;
        EXPECT_EQ(got[i].context, want[i].context) << "binding " << i + 1;
        EXPECT_EQ(got[i].commands, want[i].commands) << "binding " << i + 1;
    }
}

// An empty config file must give exactly the built-in bindings, in order and without a message.
TEST_F(KeyBindingsTest, DefaultsInTableOrder) {
    ASSERT_EQ(defaults.size(), static_cast<size_t>(defaultKeyBindingCount));
    Loaded loaded = load("");
    expectSame(loaded.bindings, defaults);
    EXPECT_TRUE(loaded.messages.empty());
}

TEST_F(KeyBindingsTest, RebindMovesToTheEnd) {
    Loaded loaded = load("bind ctrl-home any gotoPage(2)\n");
    // A bind with the same key, modifiers and context drops the old entry and appends the new one,
    // so the total stays 53. Row 9 is ctrl-home; once it is erased, plain home moves up into its
    // place, which the last check confirms was left alone.
    std::vector<Binding> want = defaults;
    want.erase(want.begin() + 9);
    want.push_back({0x1006, 2, 0, {"gotoPage(2)"}});
    expectSame(loaded.bindings, want);
    EXPECT_EQ(loaded.bindings[9].commands, std::vector<std::string>{"scrollToTopLeft"});
}

// One line each; the binding it leaves last (or the count and the message).
struct BindCase {
    const char* line;
    int count;            // bindings afterwards
    Binding last;         // the last binding afterwards
    std::string message;  // "" for none
};

// Every line starts again from the 53 defaults. A count of 54 means a binding was added and 52
// that one was removed. 53 means that a binding was replaced, that an unbind matched nothing, or
// that the line was rejected; the last binding and the message tell these apart.
TEST_F(KeyBindingsTest, BindAndUnbindLines) {
    // The last default, "Q" for quit. It stays last when a line is rejected, matches nothing or
    // removes an earlier row; only "unbind Q any" uncovers the "q" row before it.
    const Binding quitQ = defaults.back();
    // Function keys count up from 0x1100, so f29 is 0x1100 + 28 = 0x111C. Mouse buttons are added
    // to 0x2000 for a press and 0x2100 for a release, so mousePress32 is 0x2020. In "ctrl--" the
    // second dash is the key, whereas "shift-" has no key and is rejected. A leading zero is
    // accepted in mousePress01 but not in f01. Contexts must match exactly: "unbind n any" finds
    // nothing, silently, since both "n" defaults have a scroll lock context.
    const std::vector<BindCase> cases = {
        {"bind x any a b c", 54, {'x', 0, 0, {"a", "b", "c"}}, ""},
        {"bind ctrl-shift-x any a", 54, {'x', 3, 0, {"a"}}, ""},
        {"bind shift-ctrl-alt-ctrl-x any a", 54, {'x', 7, 0, {"a"}}, ""},
        {"bind ctrl-- any a", 54, {'-', 2, 0, {"a"}}, ""},
        {"bind f any a", 53, {'f', 0, 0, {"a"}}, ""},  // replaces default 27
        {"bind f1 any a", 54, {0x1100, 0, 0, {"a"}}, ""},
        {"bind f9 any a", 54, {0x1108, 0, 0, {"a"}}, ""},
        {"bind f10 any a", 54, {0x1109, 0, 0, {"a"}}, ""},
        {"bind f29 any a", 54, {0x111C, 0, 0, {"a"}}, ""},
        {"bind f35 any a", 54, {0x1122, 0, 0, {"a"}}, ""},
        {"bind tab any a", 54, {0x1000, 0, 0, {"a"}}, ""},
        {"bind return any a", 54, {0x1001, 0, 0, {"a"}}, ""},
        {"bind enter any a", 54, {0x1002, 0, 0, {"a"}}, ""},
        {"bind insert any a", 54, {0x1004, 0, 0, {"a"}}, ""},
        {"bind mousePress32 any a", 54, {0x2020, 0, 0, {"a"}}, ""},
        {"bind mouseRelease9 any a", 54, {0x2109, 0, 0, {"a"}}, ""},
        {"bind mousePress01 any a", 53, {0x2001, 0, 0, {"a"}}, ""},  // same as mousePress1
        {"bind space any a", 53, {0x20, 0, 0, {"a"}}, ""},           // same as default 18
        {"bind x window,continuous a", 54, {'x', 0, 0x6, {"a"}}, ""},
        {"bind x fullScreen,window,continuous,singlePage,overLink,offLink,outline,mainWin,"
         "scrLockOn,scrLockOff a",
         54,
         {'x', 0, 0x3FF, {"a"}},
         ""},
        {"bind q scrLockOff a", 54, {'q', 0, 0x200, {"a"}}, ""},  // differs from q any
        {"unbind n any", 53, quitQ, ""},
        {"unbind n scrLockOff", 52, quitQ, ""},
        {"unbind f1 any", 53, quitQ, ""},
        {"unbind F1 any", 53, quitQ, "Bad key/modifier in 'unbind' config file command ($F:1)"},
        {"unbind Q any", 52, {0x71, 0, 0, {"quit"}}, ""},
        {"bind a any", 53, quitQ, "Bad 'bind' config file command ($F:1)"},
        {"bind", 53, quitQ, "Bad 'bind' config file command ($F:1)"},
        {"unbind a any x", 53, quitQ, "Bad 'unbind' config file command ($F:1)"},
        {"unbind a", 53, quitQ, "Bad 'unbind' config file command ($F:1)"},
        {"bind shift- any a", 53, quitQ, "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind f36 any a", 53, quitQ, "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind f0 any a", 53, quitQ, "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind f01 any a", 53, quitQ, "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind mousePress33 any a", 53, quitQ,
         "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind mousePress0 any a", 53, quitQ,
         "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind mousePress001 any a", 53, quitQ,
         "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind Home any a", 53, quitQ, "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"bind \xE9 any a", 53, quitQ, "Bad key/modifier in 'bind' config file command ($F:1)"},
        {"unbind xy any", 53, quitQ, "Bad key/modifier in 'unbind' config file command ($F:1)"},
        {"bind x window, a", 53, quitQ, "Bad context in 'bind' config file command ($F:1)"},
        {"bind x any,window a", 53, quitQ, "Bad context in 'bind' config file command ($F:1)"},
        {"bind x ,window a", 53, quitQ, "Bad context in 'bind' config file command ($F:1)"},
        {"bind x window,,continuous a", 53, quitQ,
         "Bad context in 'bind' config file command ($F:1)"},
        {"bind x fullScreenX a", 53, quitQ, "Bad context in 'bind' config file command ($F:1)"},
        {"bind x window;continuous a", 53, quitQ,
         "Bad context in 'bind' config file command ($F:1)"},
        {"bind x \"\" a", 53, quitQ, "Bad context in 'bind' config file command ($F:1)"},
        {"unbind x Any", 53, quitQ, "Bad context in 'unbind' config file command ($F:1)"},
    };
    for (const BindCase& k : cases) {
        SCOPED_TRACE(k.line);
        Loaded loaded = load(std::string(k.line) + "\n");
        ASSERT_EQ(static_cast<int>(loaded.bindings.size()), k.count);
        // Compares one-element lists, so a failure reports "binding 1" although it concerns the
        // last one; the trace above names the config line.
        expectSame({loaded.bindings.back()}, {k.last});
        if (k.message.empty()) {
            EXPECT_TRUE(loaded.messages.empty());
        } else {
            // A rejected line must yield this one message and no other.
            EXPECT_EQ(loaded.messages, std::vector<std::string>{msg(k.message)});
        }
    }
}

TEST_F(KeyBindingsTest, UnbindRemovesOnlyTheFirstSameBinding) {
    // The first line removes row 31. The second finds no match, as the remaining "n" row has
    // context 0x100 and "N" is a different key, and it gives no message. The third then appends a
    // new binding instead of replacing one.
    Loaded loaded = load("unbind n scrLockOff\nunbind n scrLockOff\nbind n scrLockOff x\n");
    std::vector<Binding> want = defaults;
    want.erase(want.begin() + 31);
    want.push_back({'n', 0, 0x200, {"x"}});
    expectSame(loaded.bindings, want);
    EXPECT_TRUE(loaded.messages.empty());
}

}  // namespace
