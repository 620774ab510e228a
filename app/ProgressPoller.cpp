#include "ProgressPoller.h"

#include "FileListPanel.h"

#include <cstdint>

void pollProgress(FileListPanel& panel, ProgressPollState& state,
                  const std::function<void()>& pause) {
    while (state.counter != state.lastPage && !state.finished) {
        int counter = state.counter;
        if (counter == state.lastShown) {
            if (pause) pause();
            continue;
        }
        int64_t count = state.pageCount;
        int64_t percent = count > 0 ? (int64_t{counter} - state.firstPage) * 100 / count : 1;
        if (percent < 1) percent = 1;
        if (percent > 99) percent = 99;
        panel.setStatus(state.row, static_cast<int>(percent));
        state.lastShown = state.counter.load();
    }
}
