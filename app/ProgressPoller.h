// ProgressPoller: turns the page counter that a conversion call writes on
// its own thread (the 1-based number of the page it begins) into the row's
// percentage, until the counter reaches the range's last page or the call
// has returned. Every field is shared by the converting thread, the poller
// and the run loop, hence atomics.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class FileListPanel;

struct ProgressPollState {
    std::atomic<int> counter{0};    // page the converter last began; 0 before the first
    std::atomic<int> firstPage{1};  // first page of the range
    std::atomic<int> pageCount{0};  // pages in the range
    std::atomic<int> row{0};        // list row whose status is shown
    std::atomic<int> lastPage{0};   // last page of the range
    std::atomic<int> lastShown{0};  // counter value last shown
    std::atomic<int> finished{0};   // 1 once the conversion call has returned

    // Ready for one conversion call of row over the pages first..last
    // (count of them): nothing begun, nothing shown, not finished.
    void begin(int forRow, int first, int last, int count) {
        counter = 0;
        lastShown = 0;
        finished = 0;
        row = forRow;
        firstPage = first;
        lastPage = last;
        pageCount = count;
    }
};

// The poller's body. Each change of the counter is shown as
// (counter - firstPage) * 100 / pageCount, at least 1 and at most 99 (a
// range of no pages shows 1); between changes it calls pause (100 ms in
// the program).
void pollProgress(FileListPanel& panel, ProgressPollState& state,
                  const std::function<void()>& pause);

// pollProgress on a thread of its own for the length of one conversion
// call: started with the object (when no thread can be made, the row shows
// no percentages, only its result), and ended by finish() or the
// destructor, which mark the call finished and wait for the thread, so that
// it is gone before the row's final status is written.
class ProgressPollerThread {
public:
    ProgressPollerThread(FileListPanel& panel, ProgressPollState& state, std::function<void()> pause);
    ~ProgressPollerThread() { finish(); }
    ProgressPollerThread(const ProgressPollerThread&) = delete;
    ProgressPollerThread& operator=(const ProgressPollerThread&) = delete;
    void finish();

private:
    ProgressPollState& state_;
    std::thread thread_;
};
