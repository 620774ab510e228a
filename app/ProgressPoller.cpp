/*
 * Polls a page counter that another thread advances and turns each new value into a list row's
 * percentage. begin() has to run before the thread starts: with lastPage still equal to counter
 * the loop ends at once.
 */
#include "ProgressPoller.h"

#include "FileListPanel.h"

#include <cstdint>
#include <system_error>
#include <utility>

void pollProgress(FileListPanel& panel, ProgressPollState& state,
                  const std::function<void()>& pause) {
    while (state.counter != state.lastPage && !state.finished) {
        int counter = state.counter;
        if (counter == state.lastShown) {
            if (pause) pause();
            continue;
        }
        int64_t count = state.pageCount;
        // For a range starting at page 11 with 4 pages, counter 13 gives (13 - 11) * 100 / 4 = 50.
        int64_t percent = count > 0 ? (int64_t{counter} - state.firstPage) * 100 / count : 1;
        if (percent < 1) percent = 1;
        if (percent > 99) percent = 99;
        panel.setStatus(state.row, static_cast<int>(percent));
        state.lastShown = state.counter.load();
    }
}

ProgressPollerThread::ProgressPollerThread(FileListPanel& panel, ProgressPollState& state,
                                           std::function<void()> pause)
    : state_(state) {
    try {
        thread_ = std::thread([&panel, &state, pause = std::move(pause)] { pollProgress(panel, state, pause); });
    } catch (const std::system_error&) {
        // Without a poller the row shows no percentages, only its result.
    }
}

void ProgressPollerThread::finish() {
    state_.finished = 1;
    // Joining makes the thread non-joinable, so the destructor's call after an explicit finish()
    // does nothing.
    if (thread_.joinable()) thread_.join();
}
