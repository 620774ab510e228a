#include "ProgressPoller.h"

#include "FakeFileList.h"
#include "FileListPanel.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The converter is simulated by the pause: each pause begins the next page
// (or ends the call), so what the poller shows does not depend on timing.
TEST(ProgressPoller, PercentagesOfThePagesBegun) {
    struct Case {
        const char* name;
        int first, count, last;
        std::vector<int> pagesBegun;  // one per pause; 0 ends the call
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"ten pages", 1, 10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {"1", "10", "20", "30", "40", "50", "60", "70", "80"}},
        {"one page", 1, 1, 1, {1}, {}},
        {"range 3..5", 3, 3, 5, {3, 4, 5}, {"1", "33"}},
        {"document does not open", 1, 4, 4, {0}, {}},
        // A hand-edited range of no pages must not divide by zero.
        {"no pages", 1, 0, 5, {1, 2, 0}, {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvxtest::TempDir dir;
        qvxtest::FakeFileListView view;
        qvxtest::FakeDialogs dialogs;
        qvxtest::FakeShell shell;
        FileListPanel panel(view, dialogs, shell, dir.file("Settings.ini"),
                            [](const std::string&, const char*, const char*) { return 1; });
        view.rows.push_back({"a.pdf", "1", "1 KB", "-"});
        ProgressPollState state;
        state.firstPage = c.first;
        state.pageCount = c.count;
        state.lastPage = c.last;
        size_t step = 0;
        pollProgress(panel, state, [&] {
            if (step < c.pagesBegun.size() && c.pagesBegun[step] != 0) {
                state.counter = c.pagesBegun[step];
            } else {
                state.finished = 1;
            }
            ++step;
        });
        EXPECT_EQ(view.cellWrites, c.shown);
    }
}
