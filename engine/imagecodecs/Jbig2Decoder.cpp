/*
 * Decodes a JBIG2 stream into one page bitmap and hands it out as inverted bytes. The whole decode
 * happens in reset: processSegments runs over the globals stream, if present, then over the
 * source, so that page segments can refer to shared ones, and readBlock copies from the finished
 * page. For each segment the loop reads a header, dispatches on its type and adds up the bytes
 * taken by the different readers to find the next header. A Jbig2SegmentError costs one segment,
 * whereas a broken header or length ends the pass and keeps what was drawn.
 */
#include "imagecodecs/Jbig2Decoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/EngineError.h"
#include "foundation/Memory.h"
#include "imagecodecs/Jbig2DecoderInternal.h"

namespace {

// Pixels any one bitmap may hold when the image dictionary gives no size,
// and the ceiling of the budget whatever the dictionary says.
constexpr uint64_t kDefaultPixelBudget = uint64_t(1) << 26;
constexpr uint64_t kMaxPixelBudget = uint64_t(1) << 30;
constexpr uint64_t kMinPixelBudget = uint64_t(1) << 22;
// Referred-to segments one header may list.
constexpr uint32_t kMaxReferredSegments = 1u << 16;
// Filler bytes or end-of-data reads after which the loops over symbols,
// instances and grid cells take a segment's coded data as exhausted
// (well-formed data needs a handful at most; bitmap rows are bounded by the
// bitmap's size instead, and some encoders leave the last bytes of a
// region out).
constexpr int kMaxFillers = 256;
constexpr uint32_t kMaxEofReads = 64;

}  // namespace

// The tables are made up front because prepareTable and prepareIntegerContexts dereference them
// without a null test. Size 2 is a placeholder that is swapped for the needed size later; the
// integer tables keep their 512 entries and are just reset.
Jbig2Decoder::Jbig2Decoder(Stream* source, PdfObject* globals) : ChainedStream(source) {
    if (globals) globals->copy(&globalsObject);
    genericContexts = std::make_unique<ArithmeticContextTable>(2);
    refinementContexts = std::make_unique<ArithmeticContextTable>(2);
    for (auto& table : integerContexts) table = std::make_unique<ArithmeticContextTable>(512);
    iaidContexts = std::make_unique<ArithmeticContextTable>(2);
}

Jbig2Decoder::~Jbig2Decoder() { releaseResults(); }

// outputPos and outputEnd point into the page bitmap and storeList at one of the lists, so they
// are cleared together with what they refer to.
void Jbig2Decoder::releaseResults() {
    pageBitmap.reset();
    segments.clear();
    globalSegments.clear();
    storeList = nullptr;
    outputPos = outputEnd = nullptr;
}

void Jbig2Decoder::close() {
    releaseResults();
    ChainedStream::close();
}

int Jbig2Decoder::readBlock(char* buffer, int n) {
    if (n <= 0 || outputPos >= outputEnd) return 0;
    const int count = static_cast<int>(std::min<int64_t>(n, outputEnd - outputPos));
    // In the bitmap 1 is black, while the bytes handed out use 0 for black: 0x80 leaves as 0x7f.
    for (int i = 0; i < count; ++i) buffer[i] = static_cast<char>(outputPos[i] ^ 0xff);
    outputPos += count;
    return count;
}

std::unique_ptr<ByteString> Jbig2Decoder::postScriptFilter(int, const char*) { return nullptr; }

bool Jbig2Decoder::isBinary(bool) { return source->isBinary(true); }

uint64_t Jbig2Decoder::pixelBudget() {
    PdfDict* d = source ? source->dict() : nullptr;
    if (!d) return kDefaultPixelBudget;
    PdfObject w, h;
    d->lookup("Width", &w);
    d->lookup("Height", &h);
    if (!w.isInteger() || !h.isInteger() || w.getInteger() <= 0 || h.getInteger() <= 0)
        return kDefaultPixelBudget;
    // Room for the page itself twice over (striped pages, collective
    // bitmaps) and never less than a modest fixed amount.
    const uint64_t pixels = static_cast<uint64_t>(w.getInteger()) * static_cast<uint64_t>(h.getInteger());
    // A 1000 x 1000 image would get 2000000 and is raised to 4194304; a 2480 x 3508 page gets
    // 17399680.
    return std::clamp<uint64_t>(pixels * 2, kMinPixelBudget, kMaxPixelBudget);
}

// The budget has to be set before any segment is read, because newBitmap, addWork and
// expandPageFor test against it. Both passes point currentStream, the Huffman decoder and the MMR
// decoder at the same stream, so that they take turns on one read position.
void Jbig2Decoder::reset() {
    releaseResults();
    budget = pixelBudget();
    work = 0;

    if (globalsObject.isStream()) {
        Stream* globals = globalsObject.getStream();
        // Segments stored during this pass go to the global list, which lookupSegment searches
        // first.
        storeList = &globalSegments;
        currentStream = globals;
        globals->reset();
        huffmanDecoder.setStream(globals);
        mmrDecoder.setStream(globals);
        processSegments();
        globals->close();
    }

    storeList = &segments;
    currentStream = source;
    source->reset();
    huffmanDecoder.setStream(source);
    mmrDecoder.setStream(source);
    processSegments();

    // Without a page the output range stays null and readBlock returns 0 at once.
    if (pageBitmap) {
        outputPos = pageBitmap->getData();
        outputEnd = outputPos + pageBitmap->getDataSize();
    }
}

// ---------------------------------------------------------------------------
// Reporting and guards

void Jbig2Decoder::report(const char* message) {
    engineError(ErrorKind::SyntaxError, source ? source->position() : -1, "{0:s}", message);
}

// Does not return: the exception unwinds to processSegments, which drops the segment without
// reporting it again.
void Jbig2Decoder::fail(const char* message) {
    report(message);
    throw Jbig2SegmentError();
}

std::unique_ptr<Jbig2Bitmap> Jbig2Decoder::newBitmap(int64_t w, int64_t h) {
    // validSize runs first, so negative sizes are gone and the product cannot overflow. Testing
    // here also turns a bad size into a failed segment before the constructor could raise
    // MemoryException.
    if (!Jbig2Bitmap::validSize(w, h) || static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > budget)
        fail("Bad bitmap size in JBIG2 segment");
    return std::make_unique<Jbig2Bitmap>(0, static_cast<int>(w), static_cast<int>(h));
}

// Bytes of the current segment taken by all readers: direct reads, earlier arithmetic windows, the
// open window, and the Huffman and MMR decoders. A reader left out here would make processSegments
// skip to the wrong place.
uint64_t Jbig2Decoder::segmentBytesUsed() const {
    return static_cast<uint64_t>(segmentByteCount) + arithBytes + arithWindow.delivered() +
           huffmanDecoder.byteCounter + mmrDecoder.byteCounter;
}

void Jbig2Decoder::startArithmetic(uint64_t length) {
    // The last window's bytes move to the earlier windows' count before
    // what is left of the segment is worked out; counted in both, they held
    // each later refinement bitmap of a Huffman-coded segment to too few
    // bytes, and the Huffman codes after it were read from inside its data.
    arithBytes += arithWindow.delivered();
    // An empty window brings delivered() back to zero, so the bytes just added to arithBytes are
    // not counted a second time in used.
    arithWindow.open(currentStream, 0);
    const uint64_t used = segmentBytesUsed();
    // The window may not reach past the segment: with segmentLength 100 and 18 bytes used, it gets
    // at most 82. For an unknown length the caller's limit alone applies.
    const uint64_t limit = segmentLength == 0xffffffffu ? UINT64_MAX
                           : used < segmentLength      ? segmentLength - used
                                                       : 0;
    arithWindow.open(currentStream, std::min(limit, length));
    arithDecoder.setStream(&arithWindow);
    arithDecoder.start();
}

// Drains the window, so that its unread bytes count as used and the next reader starts right
// behind it.
void Jbig2Decoder::skipArithmeticData() {
    while (arithWindow.readChar() >= 0) {
    }
}

// Called from decoding loops so that damaged data cannot keep them running. Four bytes beyond the
// segment are tolerated; the filler and end-of-data limits count only when the caller passes
// exhausted.
void Jbig2Decoder::checkProgress(bool exhausted) {
    const uint64_t used = segmentBytesUsed();
    const bool overrun = segmentLength != 0xffffffffu && used > static_cast<uint64_t>(segmentLength) + 4;
    if (overrun || (exhausted && (arithDecoder.fillerCount() > kMaxFillers ||
                                  huffmanDecoder.eofReads > kMaxEofReads || mmrDecoder.eofReads > kMaxEofReads)))
        fail("JBIG2 segment decodes past the end of its data");
}

// The total runs over the globals and the source together, as only reset clears it; once past the
// limit, each further call fails. With the smallest budget the limit is 4194304 * 8 + 16777216 =
// 50331648 units.
void Jbig2Decoder::addWork(uint64_t units) {
    work += units;
    if (work > budget * 8 + (uint64_t(1) << 24)) fail("JBIG2 stream decodes more than its image can hold");
}

// ---------------------------------------------------------------------------
// Byte readers

bool Jbig2Decoder::readU8(uint32_t* value) {
    const int c = currentStream->readChar();
    if (c < 0) return false;
    *value = static_cast<uint32_t>(c);
    segmentByteCount += 1;
    return true;
}

bool Jbig2Decoder::readS8(int32_t* value) {
    const int c = currentStream->readChar();
    if (c < 0) return false;
    *value = c >= 0x80 ? c - 0x100 : c;
    segmentByteCount += 1;
    return true;
}

bool Jbig2Decoder::readU16(uint32_t* value) {
    const int c0 = currentStream->readChar();
    const int c1 = currentStream->readChar();
    if (c0 < 0 || c1 < 0) return false;
    *value = (static_cast<uint32_t>(c0) << 8) | static_cast<uint32_t>(c1);
    segmentByteCount += 2;
    return true;
}

bool Jbig2Decoder::readU32(uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = currentStream->readChar();
        if (c < 0) return false;
        v = (v << 8) | static_cast<uint32_t>(c);
    }
    *value = v;
    segmentByteCount += 4;
    return true;
}

// Reads the 17 bytes that open a region segment; the order of the calls is the order of the
// fields. op can be 0 to 7, and combine ignores values above 4.
bool Jbig2Decoder::readRegionInfo(uint32_t* w, uint32_t* h, uint32_t* x, uint32_t* y, int* op) {
    uint32_t flags;
    if (!readU32(w) || !readU32(h) || !readU32(x) || !readU32(y) || !readU8(&flags)) return false;
    *op = static_cast<int>(flags & 7);
    return true;
}

// ---------------------------------------------------------------------------
// Segment lists

Jbig2Segment* Jbig2Decoder::lookupSegment(uint32_t number) {
    for (const SegmentList* list : {&globalSegments, &segments})
        for (const auto& s : *list)
            if (s->getSegmentNumber() == number) return s.get();
    return nullptr;
}

// Destroys the first match in the same order as lookupSegment, so pointers obtained from there
// become invalid. The return must follow erase directly, because erase invalidates the iterator.
void Jbig2Decoder::removeSegment(uint32_t number) {
    for (SegmentList* list : {&globalSegments, &segments}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if ((*it)->getSegmentNumber() == number) {
                list->erase(it);
                return;
            }
        }
    }
}

void Jbig2Decoder::storeSegment(Jbig2Segment* segment, uint32_t number) {
    // Ownership is taken at once, so the segment is freed even if push_back throws.
    std::unique_ptr<Jbig2Segment> owned(segment);
    owned->setSegmentNumber(number);
    storeList->push_back(std::move(owned));
}

// ---------------------------------------------------------------------------
// Segment loop

bool Jbig2Decoder::readSegmentHeader(SegmentHeader* header) {
    if (!readU32(&header->number)) return false;  // the end of the data
    uint32_t flags, countByte;
    if (!readU8(&flags) || !readU8(&countByte)) {
        report("Unexpected EOF in JBIG2 stream");
        return false;
    }
    header->type = flags & 0x3f;
    uint32_t count = countByte >> 5;
    // In the long form the count fills the low 29 bits of four bytes: e0 00 00 09 gives 9. The
    // retention bits then need (9 + 8) / 8 = 2 bytes, which are read just to get past them.
    if (count == 7) {
        uint32_t b1, b2, b3;
        if (!readU8(&b1) || !readU8(&b2) || !readU8(&b3)) {
            report("Unexpected EOF in JBIG2 stream");
            return false;
        }
        count = ((countByte << 24) | (b1 << 16) | (b2 << 8) | b3) & 0x1fffffff;
        if (count > kMaxReferredSegments) {
            report("Too many referred-to segments in JBIG2 segment header");
            return false;
        }
        // One retention bit for this segment and one per referred segment.
        for (uint32_t i = 0; i < (count + 8) / 8; ++i) {
            uint32_t ignored;
            if (!readU8(&ignored)) {
                report("Unexpected EOF in JBIG2 stream");
                return false;
            }
        }
    }
    // The same header object serves every segment, so the previous list must go.
    header->referred.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n;
        bool ok;
        // The width of a reference depends on this segment's own number: one byte up to 256, two
        // up to 65536, four above.
        if (header->number <= 256)
            ok = readU8(&n);
        else if (header->number <= 65536)
            ok = readU16(&n);
        else
            ok = readU32(&n);
        if (!ok) {
            report("Unexpected EOF in JBIG2 stream");
            return false;
        }
        header->referred.push_back(n);
    }
    uint32_t page;
    // The page number is read only to advance the stream; bit 0x40 selects four bytes instead of
    // one.
    const bool pageOk = (flags & 0x40) ? readU32(&page) : readU8(&page);
    if (!pageOk || !readU32(&header->dataLength)) {
        report("Unexpected EOF in JBIG2 stream");
        return false;
    }
    return true;
}

void Jbig2Decoder::processSegments() {
    SegmentHeader header;
    for (;;) {
        segmentByteCount = 0;
        // No limit applies while the header is read, since its length is not part of the segment's
        // data length.
        segmentLength = 0xffffffffu;
        if (!readSegmentHeader(&header)) return;
        const uint32_t type = header.type;
        // Region readers end up in placeRegion, which uses pageBitmap without a null test, so they
        // must not run before a page exists.
        if (!pageBitmap && ((type >= 4 && type <= 7) || (type >= 20 && type <= 43))) {
            report("First JBIG2 segment associated with a page must be a page information segment");
            return;
        }
        // The counters restart behind the header, so that their sum can be compared with
        // dataLength.
        segmentByteCount = 0;
        segmentLength = header.dataLength;
        arithDecoder.resetByteCount();
        arithWindow.open(currentStream, 0);
        arithBytes = 0;
        huffmanDecoder.byteCounter = 0;
        huffmanDecoder.eofReads = 0;
        mmrDecoder.byteCounter = 0;
        mmrDecoder.eofReads = 0;

        bool keepGoing = true;
        bool failed = false;
        try {
            keepGoing = dispatchSegment(header);
        } catch (const Jbig2SegmentError&) {
            failed = true;  // reported where it was found; the segment is dropped
        }
        if (!keepGoing) return;
        const bool unknownLength = header.dataLength == 0xffffffffu;
        // A generic region of unknown length has to find its own end, so after a success the
        // stream already stands at the next header. Other types with this length fail the check
        // below.
        if (unknownLength && type == 38) {
            if (failed) return;  // nothing tells where the next segment starts
            continue;
        }
        const uint64_t used = segmentBytesUsed();
        // Leftover bytes are normal, above all after a failed segment: with 100 bytes and 92 used,
        // 8 are skipped. More than 65536 left over is taken as a corrupt length and ends the pass.
        if (used > header.dataLength || header.dataLength - used > 65536) {
            report("Invalid segment length in JBIG2 stream");
            return;
        }
        skipSegmentData(static_cast<uint32_t>(header.dataLength - used));
    }
}

// False stops the pass. Types 4, 20, 36 and 40 are the standard's intermediate regions and pass
// false; the immediate ones, lossless or not, share a call that passes true.
bool Jbig2Decoder::dispatchSegment(const SegmentHeader& h) {
    switch (h.type) {
        case 0: return readSymbolDictionarySegment(h);
        case 4: readTextRegionSegment(h, false); break;
        case 6:
        case 7: readTextRegionSegment(h, true); break;
        case 16: readPatternDictionarySegment(h); break;
        case 20: readHalftoneRegionSegment(h, false); break;
        case 22:
        case 23: readHalftoneRegionSegment(h, true); break;
        case 36: readGenericRegionSegment(h, false); break;
        case 38:
        case 39: readGenericRegionSegment(h, true); break;
        case 40: readRefinementRegionSegment(h, false); break;
        case 42:
        case 43: readRefinementRegionSegment(h, true); break;
        case 48: readPageInformation(); break;
        case 50: readEndOfStripe(); break;
        case 52:
        case 62: skipSegmentData(h.dataLength); break;
        case 53: readCodeTableSegment(h); break;
        default: {
            report("Unknown segment type in JBIG2 stream");
            for (uint32_t i = 0; i < h.dataLength; ++i) {
                if (currentStream->readChar() < 0) {
                    report("Unexpected EOF in JBIG2 stream");
                    return false;
                }
                ++segmentByteCount;
            }
            break;
        }
    }
    return true;
}

// Skipped bytes are counted, so processSegments does not skip them again. Running out of data ends
// the skip silently.
void Jbig2Decoder::skipSegmentData(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (currentStream->readChar() < 0) return;
        ++segmentByteCount;
    }
}

void Jbig2Decoder::readPageInformation() {
    uint32_t w, h, xres, yres, flags, striping;
    if (!readU32(&w) || !readU32(&h) || !readU32(&xres) || !readU32(&yres) || !readU8(&flags) ||
        !readU16(&striping)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    pageWidth = w;
    pageHeight = h;
    pageDefaultPixel = (flags >> 2) & 1;
    // A height of 0xffffffff means open: the page starts with the largest stripe height, the low
    // 15 bits of striping, and expandPageFor enlarges it later.
    initialPageHeight = h == 0xffffffffu ? (striping & 0x7fff) : h;
    // The old page goes before newBitmap may fail, so that later regions cannot be drawn on a page
    // they do not belong to.
    pageBitmap.reset();
    auto page = newBitmap(pageWidth, initialPageHeight);
    if (pageDefaultPixel)
        page->clearToOne();
    else
        page->clearToZero();
    pageBitmap = std::move(page);
    pageUntouched = true;
}

void Jbig2Decoder::readEndOfStripe() {
    // The row that ends the stripe: a page of open height is at least as
    // high as the stripes that have ended.
    uint32_t row;
    if (!readU32(&row)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    // Row 99 asks for a height of at least 100.
    if (pageBitmap && pageHeight == 0xffffffffu) expandPageFor(row, 1);
}

void Jbig2Decoder::expandPageFor(uint32_t y, uint32_t h) {
    if (!pageBitmap || pageHeight != 0xffffffffu) return;
    // Added in 64 bits, as y + h can exceed 32 bits. The page only grows, and new rows take the
    // default pixel.
    const uint64_t bottom = static_cast<uint64_t>(y) + h;
    if (bottom <= initialPageHeight || bottom <= static_cast<uint64_t>(pageBitmap->getHeight())) return;
    // Reported without failing: the page keeps its height and combine clips whatever lies below
    // it.
    if (bottom > 0x7fffffff || bottom * static_cast<uint64_t>(pageBitmap->getWidth()) > budget) {
        report("JBIG2 striped page grows beyond its image");
        return;
    }
    pageBitmap->expand(static_cast<int>(bottom), pageDefaultPixel);
}

void Jbig2Decoder::placeRegion(std::unique_ptr<Jbig2Bitmap> region, uint32_t x, uint32_t y, int op) {
    // Must come before combine, which would otherwise cut off rows below the present height. The
    // region is freed on return.
    expandPageFor(y, static_cast<uint32_t>(region->getHeight()));
    pageBitmap->combine(*region, x, y, op);
    pageUntouched = false;
}

// ---------------------------------------------------------------------------
// Context tables

void Jbig2Decoder::prepareTable(std::unique_ptr<ArithmeticContextTable>* table, int size,
                                const ArithmeticContextTable* previous) {
    // Statistics carry over only from a table of the same size; otherwise the contexts start
    // fresh. Storage is reused where the size fits. Note the two resets: table->reset replaces the
    // owned object, (*table)->reset clears its contents.
    if (previous && previous->size() == size) {
        if ((*table)->size() == size)
            (*table)->copyFrom(*previous);
        else
            table->reset(previous->copy());
    } else if ((*table)->size() == size) {
        (*table)->reset();
    } else {
        *table = std::make_unique<ArithmeticContextTable>(size);
    }
}

void Jbig2Decoder::prepareGenericContexts(int templ, const ArithmeticContextTable* previous) {
    // One entry per context value: 16 context bits for template 0, 13 for template 1 and 10 for
    // templates 2 and 3. The mask keeps the index in range.
    static const int sizes[4] = {1 << 16, 1 << 13, 1 << 10, 1 << 10};
    prepareTable(&genericContexts, sizes[templ & 3], previous);
}

void Jbig2Decoder::prepareRefinementContexts(int templ, const ArithmeticContextTable* previous) {
    prepareTable(&refinementContexts, (templ & 1) ? 1 << 10 : 1 << 13, previous);
}

void Jbig2Decoder::prepareIntegerContexts(uint32_t codeLength) {
    for (auto& table : integerContexts) table->reset();
    // A code length of 5 gives 64 entries. codeLength may be at most 29, or the shift leaves the
    // range of int.
    const int size = 1 << (codeLength + 1);
    if (iaidContexts->size() == size)
        iaidContexts->reset();
    else
        iaidContexts = std::make_unique<ArithmeticContextTable>(size);
}

// ---------------------------------------------------------------------------
// Code table segments (user Huffman tables, T.88 7.4.13)

void Jbig2Decoder::readCodeTableSegment(const SegmentHeader& h) {
    uint32_t flags, lowU, highU;
    if (!readU8(&flags) || !readU32(&lowU) || !readU32(&highU)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    // The bounds are signed, so 0xffffffff is -1; 64 bits then let current pass the 32-bit range
    // without overflow.
    const int64_t low = static_cast<int32_t>(lowU);
    const int64_t high = static_cast<int32_t>(highU);
    const bool oob = flags & 1;
    // Flags 0x35 mean an out-of-band line, prefix lengths of 3 bits and range lengths of 4 bits.
    const uint32_t prefixSize = ((flags >> 1) & 7) + 1;
    const uint32_t rangeSize = ((flags >> 4) & 7) + 1;
    huffmanDecoder.reset();
    std::vector<Jbig2HuffmanLine> lines;
    int64_t current = low;
    // With low 0 and high 10, range lengths 3 and 1 give lines for 0 to 7 and 8 to 9, and current
    // reaches 10.
    while (current < high) {
        // Each line covers at least one value, and the lines cannot outnumber
        // the bits the segment holds.
        if (lines.size() > static_cast<size_t>(h.dataLength) * 8 / (prefixSize + rangeSize) + 1)
            fail("Bad JBIG2 code table");
        checkProgress();
        Jbig2HuffmanLine line;
        line.value = static_cast<int32_t>(current);
        line.prefixLength = huffmanDecoder.readBits(prefixSize);
        line.rangeLength = static_cast<int32_t>(huffmanDecoder.readBits(rangeSize));
        line.prefixCode = 0;
        // rangeSize can be 8, so up to 255 may be read; the test keeps the shift below valid.
        if (line.rangeLength >= 32) fail("Bad JBIG2 code table");
        lines.push_back(line);
        current += int64_t(1) << line.rangeLength;
    }
    // The prefix lengths of the lower range, the upper range and the optional out-of-band line
    // follow in this order in the data, so these pushes cannot be swapped. The last entry marks
    // the end and is left out of the count passed to buildTable.
    lines.push_back({static_cast<int32_t>(low - 1), huffmanDecoder.readBits(prefixSize), jbig2HuffmanLow, 0});
    lines.push_back({static_cast<int32_t>(high), huffmanDecoder.readBits(prefixSize), 32, 0});
    if (oob) lines.push_back({0, huffmanDecoder.readBits(prefixSize), jbig2HuffmanOob, 0});
    lines.push_back({0, 0, jbig2HuffmanEot, 0});
    Jbig2HuffmanDecoder::buildTable(lines.data(), static_cast<uint32_t>(lines.size() - 1));
    storeSegment(new Jbig2CodeTable(0, std::move(lines)), h.number);
}
