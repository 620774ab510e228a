// ScanScratch: the working blocks of a fill (the path's points in device
// space, its segments and snapping rules, the scanner's row index, crossings,
// fill positions, loops and tiles), kept by their owner (the Rasterizer)
// from one fill to the next, so that drawing a page of millions of small
// paths does not allocate and free them for every path.
//
// A user leases a block for its life and hands it back when done; a block
// grown past its owner's limit (kKeptBlockBytes unless the owner sets
// another) is freed then instead of kept. A block leased while another
// user holds it (no kept block) is simply a new one.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/Memory.h"
#include "raster/scan/FlattenedPath.h"
#include "raster/scan/RasterPath.h"
#include "raster/scan/SpanScanner.h"

// One kept block and the elements it has room for.
template <class T>
struct KeptBlock {
    MemArray<T> block;
    int capacity = 0;
    // The most bytes a block handed back may hold and be kept.
    int64_t limit = kKeptBlockBytes;

    // Moves the kept block (if any) into block and capacity, which hold
    // none.
    void lease(MemArray<T>& to, int& toCapacity) {
        to = std::move(block);
        toCapacity = capacity;
        capacity = 0;
    }
    // Takes block back when it is small enough and larger than the one kept
    // meanwhile; otherwise it is freed. Leaves block empty.
    void giveBack(MemArray<T>& from, int& fromCapacity) {
        const bool keep = from && int64_t(fromCapacity) * int64_t(sizeof(T)) <= limit &&
                          fromCapacity > capacity;
        if (keep) {
            block = std::move(from);
            capacity = fromCapacity;
        }
        from.reset();
        fromCapacity = 0;
    }
    int64_t bytes() const { return int64_t(capacity) * int64_t(sizeof(T)); }
};

struct ScanScratch {
    KeptBlock<RasterPoint> points;
    KeptBlock<FlattenedSegment> segments;
    KeptBlock<FlattenedPath::SnapRule> rules;
    KeptBlock<int> rowIndex;
    KeptBlock<int> fillPositions;
    KeptBlock<SpanCrossing> crossings;
    KeptBlock<ScanLoop> loops;
    KeptBlock<uint8_t> tile;
    KeptBlock<ScanTileRow> tileRows;
    KeptBlock<ScanSegmentRows> segmentRows;

    // The most bytes each kept block may hold: those a stroke's outline is
    // flattened into (its segments and snapping rules) outlineBytes, the
    // others bytes.
    void setBlockLimit(int64_t bytes, int64_t outlineBytes) {
        points.limit = rowIndex.limit = fillPositions.limit = crossings.limit = loops.limit =
            tile.limit = tileRows.limit = segmentRows.limit = bytes;
        segments.limit = rules.limit = outlineBytes;
    }

    // What the kept blocks hold, in bytes.
    int64_t keptBytes() const {
        return points.bytes() + segments.bytes() + rules.bytes() + rowIndex.bytes() +
               fillPositions.bytes() + crossings.bytes() + loops.bytes() + tile.bytes() +
               tileRows.bytes() + segmentRows.bytes();
    }
};

// A block leased from a KeptBlock (or of its own when there is none) for a
// scope, handed back at its end, also when an exception leaves the scope.
template <class T>
class ScratchLease {
public:
    explicit ScratchLease(KeptBlock<T>* from) : kept(from) {
        if (kept) kept->lease(block, capacity);
    }
    ~ScratchLease() {
        if (kept) kept->giveBack(block, capacity);
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;

    // Room for at least n elements; what the block held is not kept.
    T* room(int n) {
        if (n > capacity) {
            block.reset(static_cast<T*>(memAllocArray(n, static_cast<int>(sizeof(T)))));
            capacity = n;
        }
        return block.get();
    }

private:
    KeptBlock<T>* kept;
    MemArray<T> block;
    int capacity = 0;
};
