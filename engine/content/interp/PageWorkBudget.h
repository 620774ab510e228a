// PageWorkBudget: what drawing one page may cost, so that a small crafted
// file cannot ask for unbounded time: forms that paint forms twice at each
// of 60 levels (2^60 paints), or a few hundred bytes of Flate data that
// expand to gigabytes of content or image samples.
//
// Three amounts are counted against their limits:
//   work           operators run (those of forms, Type 3 glyph procedures,
//                  pattern cells, soft-mask groups and annotation
//                  appearances run inside the page included), ten for each
//                  shown byte, and kSubContentRunWork for each form, pattern
//                  cell, soft-mask group or glyph procedure run inside the
//                  content, which costs far more than one operator (a state
//                  frame, a clip, a resource scope, a parser);
//   content bytes  the decoded bytes of content streams read;
//   image bytes    the decoded samples (and masks) of images: one image may
//                  decode to at most a size relative to what the page can
//                  show (its device pixels), never below a floor that real
//                  images stay far under, and all images of the page
//                  together to kPageImageMultiple times that (real pages
//                  paint one image XObject many times, each paint decoding
//                  it again).
// Once the work is spent the page stops: every content run ends at once and
// what was drawn is kept. Content bytes stop the content that would pass
// them, image bytes the image.
//
// The page interpreter makes one; sub-content interpreters that a device
// makes while it draws the page (PostScript pattern cells) share it.
#pragma once

#include <cstdint>

class PageWorkBudget {
public:
    // Work units of a page. Nested form paints, the dearest work for their
    // count, stop within a few seconds of a release build; the heaviest
    // pages measured use far less (forms nested 14 deep, each painting the
    // next twice: 8.9 million; a page of a million annotations: 5 million;
    // the test corpus: 0.2 million).
    static constexpr int64_t kMaxWork = int64_t(1) << 26;
    static constexpr int64_t kSubContentRunWork = 512;
    // Decoded content-stream bytes of a page.
    static constexpr int64_t kMaxContentBytes = int64_t(256) << 20;
    // Decoded bytes of one image: kImageBytesPerPixel for each device pixel
    // of the page, and never fewer than kMinImageBytes; of all the page's
    // images together, kPageImageMultiple times that.
    static constexpr int64_t kMinImageBytes = int64_t(512) << 20;
    static constexpr int64_t kImageBytesPerPixel = 64;
    static constexpr int64_t kPageImageMultiple = 16;

    // A budget for a page of devicePixels pixels (width times height in the
    // device's units).
    explicit PageWorkBudget(double devicePixels);

    // Spends work; false once the page's work is spent (this call included).
    bool spendWork(int64_t units) {
        workDone_ += units;
        return workDone_ <= kMaxWork;
    }
    bool workSpent() const { return workDone_ > kMaxWork; }

    // Content bytes still allowed; the content tokenizers count them down.
    int64_t* contentBytesLeft() { return &contentBytesLeft_; }
    // Spends image bytes when they fit; false (spending nothing) when not.
    bool spendImageBytes(int64_t bytes);

    int64_t workDone() const { return workDone_; }
    int64_t contentBytesUsed() const { return kMaxContentBytes - contentBytesLeft_; }
    int64_t imageBytesLimit() const { return imageBytesLimit_; }
    int64_t pageImageBytesLimit() const { return kPageImageMultiple * imageBytesLimit_; }
    int64_t imageBytesUsed() const { return imageBytesUsed_; }

    // True the first time only: the page's stop is reported once.
    bool takeStopReport() {
        const bool first = !stopReported_;
        stopReported_ = true;
        return first;
    }

private:
    int64_t workDone_ = 0;
    int64_t contentBytesLeft_ = kMaxContentBytes;
    int64_t imageBytesLimit_;
    int64_t imageBytesUsed_ = 0;
    bool stopReported_ = false;
};
