// ProgressPoller: turns the page counter that a conversion call writes on
// its own thread (the 1-based number of the page it begins) into the row's
// percentage, until the counter reaches the range's last page or the call
// has returned. Every field is shared by the converting thread, the poller
// and the run loop, hence atomics.
#pragma once

#include <atomic>
#include <functional>

class FileListPanel;

struct ProgressPollState {
    std::atomic<int> counter{0};    // page the converter last began; 0 before the first
    std::atomic<int> firstPage{1};  // first page of the range
    std::atomic<int> pageCount{0};  // pages in the range
    std::atomic<int> row{0};        // list row whose status is shown
    std::atomic<int> lastPage{0};   // last page of the range
    std::atomic<int> lastShown{0};  // counter value last shown
    std::atomic<int> finished{0};   // 1 once the conversion call has returned
};

// The poller's body. Each change of the counter is shown as
// (counter - firstPage) * 100 / pageCount, at least 1 and at most 99 (a
// range of no pages shows 1); between changes it calls pause (100 ms in
// the program).
void pollProgress(FileListPanel& panel, ProgressPollState& state,
                  const std::function<void()>& pause);
