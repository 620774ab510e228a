// Symbol dictionaries and text regions (ITU-T T.88 6.4, 6.5, 7.4.2, 7.4.3).
#include <algorithm>
#include <vector>

#include "foundation/EngineError.h"
#include "imagecodecs/Jbig2Decoder.h"
#include "imagecodecs/Jbig2DecoderInternal.h"

namespace {

// More symbols than this in one decoding are refused: their code length
// would ask for an IAID table beyond reason.
constexpr uint32_t kMaxSymbols = 1u << 20;
// S and T are kept within this range, far outside any bitmap.
constexpr int64_t kCoordinateLimit = int64_t(1) << 40;

// With the stored value held to 2^40 in magnitude, one more step, at most a 32-bit number times 8
// strips or about 2^34, cannot overflow 64 bits. Without the clamp, a long run of large deltas
// could add up until the signed sum overflows.
int64_t clipCoordinate(int64_t v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }

// Smallest number of bits that tells n symbols apart, found by doubling: 4 symbols give 2 bits, 5
// give 3. A lone symbol, or none, still takes 1 bit with Huffman coding but 0 bits with arithmetic
// coding.
uint32_t symbolCodeLength(uint64_t n, bool huffman) {
    if (n <= 1) return huffman ? 1 : 0;
    uint32_t len = 0;
    while ((uint64_t(1) << len) < n) ++len;
    return len;
}

// Picks a standard table or the next user table.
const Jbig2HuffmanLine* chooseTable(uint32_t selector, std::initializer_list<int> standard,
                                    const std::vector<Jbig2CodeTable*>& user, size_t* nextUser) {
    // A selector past the end of the standard list asks for a user table: with the list {4, 5},
    // selectors 0 and 1 pick tables 4 and 5, while 2 and 3 take the next user table. User tables
    // are handed out in the order of the calls, so callers must ask for their tables in the order
    // of the flag fields. Null means that too few user tables were referred to.
    const size_t i = selector;
    if (i < standard.size()) return jbig2StandardTable(*(standard.begin() + i));
    if (*nextUser >= user.size()) return nullptr;
    return user[(*nextUser)++]->getLines();
}

}  // namespace

// With Huffman coding a refinement bitmap is arithmetic-coded data of its
// own (T.88 6.4.11.1, 6.5.8.2.2): its size in bytes comes next, then, from
// the next byte boundary, exactly that many bytes, after which the Huffman
// codes go on. The arithmetic decoder is held to those bytes, and what it
// leaves of them is passed over: coded data that ends without a marker
// would otherwise run on into the Huffman codes.
std::unique_ptr<Jbig2Bitmap> Jbig2Decoder::decodeHuffmanRefinement(const Jbig2HuffmanLine* sizeTable, int64_t w,
                                                                   int64_t h, int templ,
                                                                   const Jbig2Bitmap& reference, int64_t dx,
                                                                   int64_t dy, const int* atx, const int* aty) {
    int size = 0;
    huffmanDecoder.decodeInt(sizeTable, &size);
    huffmanDecoder.reset();
    // A negative size is taken as 0 bytes, since the cast to unsigned would otherwise turn it into
    // an enormous limit.
    startArithmetic(static_cast<uint64_t>(std::max(size, 0)));
    auto bitmap = decodeRefinementBitmap(w, h, templ, false, reference, dx, dy, atx, aty);
    skipArithmeticData();
    return bitmap;
}

// Reads one integer with whichever coding the segment uses; the argument for the other coding is
// ignored. A false result matters to some callers: it ends a height class when read as a delta
// width, and a strip when read as a delta S. Callers that ignore the result set the value to 0
// beforehand.
bool Jbig2Decoder::decodeIntegerValue(bool huffman, const Jbig2HuffmanLine* table, ArithmeticContextTable* cx,
                                      int* value) {
    if (huffman) return huffmanDecoder.decodeInt(table, value);
    return arithDecoder.decodeInt(value, cx);
}

// Parses the header, gathers the input symbols, decodes the new ones by classes of equal height
// and then stores the symbols picked by the export flags. Symbol IDs are indexes into one table,
// input symbols first and new ones appended as they are decoded, so a new symbol can refine an
// earlier one. Returns false after an error, and then no dictionary is stored.
bool Jbig2Decoder::readSymbolDictionarySegment(const SegmentHeader& h) {
    uint32_t flags, exported, newCount;
    int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
    int ratx[2] = {0, 0}, raty[2] = {0, 0};
    if (!readU16(&flags)) {
        report("Unexpected EOF in JBIG2 stream");
        return false;
    }
    const bool huffman = flags & 1;
    const bool refAgg = (flags >> 1) & 1;
    const uint32_t dhSel = (flags >> 2) & 3;
    const uint32_t dwSel = (flags >> 4) & 3;
    const uint32_t bmSizeSel = (flags >> 6) & 1;
    const uint32_t aggSel = (flags >> 7) & 1;
    const bool contextUsed = (flags >> 8) & 1;
    const bool contextRetained = (flags >> 9) & 1;
    const int templ = static_cast<int>((flags >> 10) & 3);
    const int refTempl = static_cast<int>((flags >> 12) & 1);
    bool ok = true;
    if (!huffman) {
        // Template 0 has four adaptive pixels, the other templates one. They belong to the
        // arithmetic-coded generic bitmaps, so a Huffman segment has no such bytes here and
        // reading them would shift the fields that follow.
        const int pairs = templ == 0 ? 4 : 1;
        for (int i = 0; i < pairs && ok; ++i) ok = readS8(&atx[i]) && readS8(&aty[i]);
    }
    if (refAgg && refTempl == 0)
        for (int i = 0; i < 2 && ok; ++i) ok = readS8(&ratx[i]) && readS8(&raty[i]);
    if (!ok || !readU32(&exported) || !readU32(&newCount)) {
        report("Unexpected EOF in JBIG2 stream");
        return false;
    }

    // Input symbols and user tables from the referred segments.
    std::vector<Jbig2Bitmap*> table;
    std::vector<Jbig2CodeTable*> userTables;
    Jbig2SymbolDictionary* lastInput = nullptr;
    uint64_t inputCount = 0;
    for (uint32_t number : h.referred) {
        Jbig2Segment* s = lookupSegment(number);
        // A reference that cannot be resolved is passed over here, whereas the text region reader
        // fails on it.
        if (!s) continue;
        if (s->getKind() == Jbig2SegmentKind::SymbolDictionary) {
            auto* dict = static_cast<Jbig2SymbolDictionary*>(s);
            inputCount += dict->getSize();
            // Leaving the loop keeps the table from growing further; the count is already over the
            // limit, so the check after the loop refuses the segment.
            if (inputCount > kMaxSymbols) break;
            // The order of the referred segments and of the symbols within them fixes the IDs that
            // the coded data use, so it must be kept.
            for (uint32_t i = 0; i < dict->getSize(); ++i) table.push_back(dict->getBitmap(i));
            // With several input dictionaries, the last one referred to supplies the contexts when
            // the flags ask for inherited ones.
            lastInput = dict;
        } else if (s->getKind() == Jbig2SegmentKind::CodeTable) {
            userTables.push_back(static_cast<Jbig2CodeTable*>(s));
        }
    }
    // The declared counts are held against what the data could code.
    const uint64_t total = inputCount + newCount;
    // A segment of known length may declare at most 64 new symbols a byte plus 64, so 100 bytes
    // allow 6464. A length of 0xffffffff means that it is unknown, and then the fixed limit alone
    // applies. The sums are in 64 bits, so a huge declared count cannot wrap around and pass.
    if (inputCount > kMaxSymbols || total > kMaxSymbols ||
        (h.dataLength != 0xffffffffu && newCount > static_cast<uint64_t>(h.dataLength) * 64 + 64) ||
        exported > total) {
        report("Too many input symbols in JBIG2 symbol dictionary");
        report("Unexpected EOF in JBIG2 stream");
        return false;
    }
    // The length covers the new symbols too, although they are not decoded yet: 3 input and 2 new
    // symbols give 3 bits from the first ID on.
    const uint32_t codeLength = symbolCodeLength(total, huffman);

    const Jbig2HuffmanLine *dhTable = nullptr, *dwTable = nullptr, *bmSizeTable = nullptr, *aggTable = nullptr;
    if (huffman) {
        size_t next = 0;
        // These four calls share the position in the user tables, so their order is part of the
        // format: height, width, bitmap size, then aggregate instances.
        dhTable = chooseTable(dhSel, {4, 5}, userTables, &next);
        dwTable = chooseTable(dwSel, {2, 3}, userTables, &next);
        bmSizeTable = chooseTable(bmSizeSel, {1}, userTables, &next);
        aggTable = chooseTable(aggSel, {1}, userTables, &next);
        if (!dhTable || !dwTable || !bmSizeTable || !aggTable) {
            report("Missing code table in JBIG2 symbol dictionary");
            return false;
        }
        huffmanDecoder.reset();
    } else {
        const ArithmeticContextTable* previous =
            contextUsed && lastInput ? lastInput->genericContexts.get() : nullptr;
        prepareGenericContexts(templ, previous);
        prepareIntegerContexts(codeLength);
        startArithmetic();
    }
    // This stands outside the arithmetic branch because refinement bitmaps are arithmetic-coded
    // even in a Huffman segment, and so need their contexts in both cases.
    if (refAgg) {
        const ArithmeticContextTable* previous =
            contextUsed && lastInput ? lastInput->refinementContexts.get() : nullptr;
        prepareRefinementContexts(refTempl, previous);
    }

    // Owns the new symbols while the table holds plain pointers to them. The bitmaps stay in place
    // when this vector grows, so those pointers remain valid until the function returns.
    std::vector<std::unique_ptr<Jbig2Bitmap>> newSymbols;
    std::vector<uint32_t> widths;
    try {
        int64_t classHeight = 0;
        while (newSymbols.size() < newCount) {
            checkProgress();
            int dh = 0;
            decodeIntegerValue(huffman, dhTable, integerContexts[IADH].get(), &dh);
            if (dh < 0 && -static_cast<int64_t>(dh) >= classHeight)
                fail("Bad delta-height value in JBIG2 symbol dictionary");
            // The height carries over from class to class. A negative delta must leave at least 1:
            // from a height of 10, a delta of -9 gives 1 and a delta of -10 has been refused
            // above.
            classHeight += dh;
            int64_t symbolWidth = 0;
            int64_t totalWidth = 0;
            widths.clear();
            for (;;) {
                checkProgress();
                // No start value is needed: a failed read leaves the loop before dw is used, and
                // that is also how a height class normally ends.
                int dw;
                if (!decodeIntegerValue(huffman, dwTable, integerContexts[IADW].get(), &dw)) break;
                if (dw < 0 && -static_cast<int64_t>(dw) >= symbolWidth) fail("Bad delta-width value in JBIG2 symbol dictionary");
                symbolWidth += dw;
                // Widths still waiting for their collective bitmap count as symbols as well, so a
                // class cannot run past the declared number in either way of coding.
                if (newSymbols.size() + widths.size() >= newCount)
                    fail("Too many symbols in JBIG2 symbol dictionary");
                // Plain Huffman symbols of a class share one bitmap that follows all their widths.
                // Nothing can be decoded yet, so just the width is noted and the total kept.
                if (huffman && !refAgg) {
                    widths.push_back(static_cast<uint32_t>(std::min<int64_t>(symbolWidth, 0x7fffffff)));
                    totalWidth += symbolWidth;
                    if (totalWidth > 0x7fffffff) fail("Bad bitmap size in JBIG2 segment");
                    continue;
                }
                std::unique_ptr<Jbig2Bitmap> symbol;
                if (refAgg) {
                    int instances = 0;
                    if (!decodeIntegerValue(huffman, aggTable, integerContexts[IAAI].get(), &instances)) break;
                    // A single instance has a short form: an ID and two offsets, with the size
                    // taken from the class height and symbol width. No strip, position or
                    // size-change codes are present, so it cannot go through the text region
                    // decoder.
                    if (instances == 1) {
                        uint32_t id;
                        int rdx = 0, rdy = 0;
                        if (huffman) {
                            id = huffmanDecoder.readBits(codeLength);
                            huffmanDecoder.decodeInt(jbig2StandardTable(15), &rdx);
                            huffmanDecoder.decodeInt(jbig2StandardTable(15), &rdy);
                        } else {
                            id = arithDecoder.decodeIAID(codeLength, iaidContexts.get());
                            arithDecoder.decodeInt(&rdx, integerContexts[IARDX].get());
                            arithDecoder.decodeInt(&rdy, integerContexts[IARDY].get());
                        }
                        // The bound is the table as filled so far, not the declared total, so a
                        // symbol cannot refer to itself or to a later one. The ID bits can express
                        // such values, as their length was derived from the total.
                        if (id >= table.size()) fail("Invalid symbol ID in JBIG2 symbol dictionary");
                        if (huffman)
                            symbol = decodeHuffmanRefinement(jbig2StandardTable(1), symbolWidth, classHeight,
                                                             refTempl, *table[id], rdx, rdy, ratx, raty);
                        else
                            symbol = decodeRefinementBitmap(symbolWidth, classHeight, refTempl, false, *table[id],
                                                            rdx, rdy, ratx, raty);
                    } else {
                        // Several instances are decoded as a small text region of the symbol's own
                        // size, with fixed standard tables in place of selected ones. The contexts
                        // prepared for the dictionary are used on from symbol to symbol.
                        TextRegionParams p;
                        p.huffman = huffman;
                        p.refine = true;
                        p.width = symbolWidth;
                        p.height = classHeight;
                        p.instances = static_cast<uint32_t>(instances);
                        p.logStrips = 0;
                        p.symbolCount = static_cast<uint32_t>(table.size());
                        p.codeLength = codeLength;
                        // The pointer is good for the call below, as the table is not appended to
                        // until the region has been decoded; an append may move its storage.
                        p.symbols = table.data();
                        p.op = 0;
                        p.corner = 1;
                        p.firstS = jbig2StandardTable(6);
                        p.deltaS = jbig2StandardTable(8);
                        p.deltaT = jbig2StandardTable(11);
                        p.rdw = p.rdh = p.rdx = p.rdy = jbig2StandardTable(15);
                        p.rsize = jbig2StandardTable(1);
                        p.refTemplate = refTempl;
                        p.refAtx[0] = ratx[0];
                        p.refAtx[1] = ratx[1];
                        p.refAty[0] = raty[0];
                        p.refAty[1] = raty[1];
                        symbol = decodeTextRegion(p);
                    }
                } else {
                    symbol = decodeGenericBitmap(false, symbolWidth, classHeight, templ, false, nullptr, atx, aty, 0);
                }
                // The plain pointer must be taken before the move, which leaves symbol empty.
                table.push_back(symbol.get());
                newSymbols.push_back(std::move(symbol));
            }
            if (huffman && !refAgg) {
                int bmSize = 0;
                huffmanDecoder.decodeInt(bmSizeTable, &bmSize);
                huffmanDecoder.reset();
                // A class without symbols still carries a size field, so this test comes after the
                // field has been read.
                if (widths.empty()) continue;
                std::unique_ptr<Jbig2Bitmap> collective;
                // A size of 0 marks uncompressed rows, whose byte count follows from the
                // dimensions; any other value is the length of the MMR-coded data.
                if (bmSize == 0) {
                    collective = newBitmap(totalWidth, classHeight);
                    collective->clearToZero();
                    uint8_t* data = collective->getData();
                    const size_t n = collective->getDataSize();
                    for (size_t i = 0; i < n; ++i) {
                        const int c = currentStream->readChar();
                        // When the data end early the remaining rows stay 0, thanks to the
                        // clearing above.
                        if (c < 0) break;
                        data[i] = static_cast<uint8_t>(c);
                        // These bytes are taken straight from the stream, so they are added to the
                        // segment's count by hand.
                        ++segmentByteCount;
                    }
                } else {
                    collective = decodeGenericBitmap(true, totalWidth, classHeight, 0, false, nullptr, atx, aty,
                                                     static_cast<uint32_t>(bmSize));
                }
                // The symbols lie side by side without gaps: widths 5, 7 and 4 are cut at x = 0, 5
                // and 12 from a bitmap 16 wide.
                int64_t x = 0;
                for (uint32_t width : widths) {
                    if (width == 0) fail("Bad bitmap size in JBIG2 segment");
                    newSymbols.emplace_back(collective->getSlice(x, 0, static_cast<int>(width),
                                                                 static_cast<int>(classHeight)));
                    table.push_back(newSymbols.back().get());
                    x += width;
                }
            }
        }

        // Export flags, in runs alternating between not exported and exported.
        auto dict = std::make_unique<Jbig2SymbolDictionary>(h.number, exported);
        // Runs cover the whole table, input symbols included, and begin with symbols not exported.
        // With 3 input and 2 new symbols, runs of 3 and 2 export just the new ones; runs of 0 and
        // 5 export all five.
        uint32_t copied = 0;
        size_t i = 0;
        bool exporting = false;
        while (i < table.size()) {
            checkProgress();
            int run = 0;
            if (huffman)
                huffmanDecoder.decodeInt(jbig2StandardTable(1), &run);
            else
                arithDecoder.decodeInt(&run, integerContexts[IAEX].get());
            // Comparing the run with what is left of the table avoids an overflowing sum, and the
            // test against the declared count keeps setBitmap within the dictionary's size.
            if (run < 0 || static_cast<uint64_t>(run) > table.size() - i ||
                (exporting && copied + static_cast<uint64_t>(run) > exported)) {
                report("Too many exported symbols in JBIG2 symbol dictionary");
                return false;
            }
            if (exporting)
                for (int k = 0; k < run; ++k) dict->setBitmap(copied++, new Jbig2Bitmap(0, *table[i + k]));
            // A run of 0 moves nothing but still flips the state, which is how a list can begin
            // with exported symbols.
            i += static_cast<size_t>(run);
            exporting = !exporting;
        }
        if (copied != exported) {
            report("Too few symbols in JBIG2 symbol dictionary");
            return false;
        }
        if (!huffman && contextRetained) {
            dict->genericContexts.reset(genericContexts->copy());
            if (refAgg) dict->refinementContexts.reset(refinementContexts->copy());
        }
        // The dictionary holds copies of its bitmaps, so it does not depend on newSymbols, which
        // is freed on return, nor on the input dictionaries.
        storeSegment(dict.release(), h.number);
    } catch (const Jbig2SegmentError&) {
        return false;
    }
    return true;
}

// Reads the region's parameters, tables and symbols, and leaves the decoding to decodeTextRegion.
// A truncated header is reported and ends the call here, but failures raised through fail are not
// caught in this function and go on to its caller.
void Jbig2Decoder::readTextRegionSegment(const SegmentHeader& h, bool immediate) {
    uint32_t w, ht, x, y, flags, hflags = 0, instances;
    int op;
    TextRegionParams p;
    if (!readRegionInfo(&w, &ht, &x, &y, &op) || !readU16(&flags)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    p.huffman = flags & 1;
    p.refine = (flags >> 1) & 1;
    p.logStrips = (flags >> 2) & 3;
    p.corner = static_cast<int>((flags >> 4) & 3);
    p.transposed = (flags >> 6) & 1;
    p.op = static_cast<int>((flags >> 7) & 3);
    p.defaultPixel = static_cast<int>((flags >> 9) & 1);
    p.sOffset = static_cast<int>((flags >> 10) & 0x1f);
    // The field is a signed 5-bit number: 15 stays 15, 16 becomes -16 and 31 becomes -1.
    if (p.sOffset >= 16) p.sOffset -= 32;
    p.refTemplate = static_cast<int>((flags >> 15) & 1);
    // The Huffman flags stand between the region flags and the adaptive pixels, so they must be
    // read at this point.
    bool ok = !p.huffman || readU16(&hflags);
    if (ok && p.refine && p.refTemplate == 0)
        for (int i = 0; i < 2 && ok; ++i) ok = readS8(&p.refAtx[i]) && readS8(&p.refAty[i]);
    if (!ok || !readU32(&instances)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
    }
    p.instances = instances;
    p.width = w;
    p.height = ht;

    std::vector<Jbig2Bitmap*> table;
    std::vector<Jbig2CodeTable*> userTables;
    for (uint32_t number : h.referred) {
        Jbig2Segment* s = lookupSegment(number);
        if (!s) fail("Invalid segment reference in JBIG2 text region");
        if (s->getKind() == Jbig2SegmentKind::SymbolDictionary) {
            auto* dict = static_cast<Jbig2SymbolDictionary*>(s);
            if (table.size() + dict->getSize() > kMaxSymbols) fail("Too many symbols in JBIG2 text region");
            for (uint32_t i = 0; i < dict->getSize(); ++i) table.push_back(dict->getBitmap(i));
        } else if (s->getKind() == Jbig2SegmentKind::CodeTable) {
            userTables.push_back(static_cast<Jbig2CodeTable*>(s));
        }
    }
    p.symbolCount = static_cast<uint32_t>(table.size());
    p.symbols = table.data();
    p.codeLength = symbolCodeLength(table.size(), p.huffman);

    std::vector<Jbig2HuffmanLine> symbolCodes;
    if (p.huffman) {
        size_t next = 0;
        // As in the symbol dictionary, the order of these calls decides which user table serves
        // which field. The size-table flag is one bit wide, the others two.
        p.firstS = chooseTable(hflags & 3, {6, 7}, userTables, &next);
        p.deltaS = chooseTable((hflags >> 2) & 3, {8, 9, 10}, userTables, &next);
        p.deltaT = chooseTable((hflags >> 4) & 3, {11, 12, 13}, userTables, &next);
        p.rdw = chooseTable((hflags >> 6) & 3, {14, 15}, userTables, &next);
        p.rdh = chooseTable((hflags >> 8) & 3, {14, 15}, userTables, &next);
        p.rdx = chooseTable((hflags >> 10) & 3, {14, 15}, userTables, &next);
        p.rdy = chooseTable((hflags >> 12) & 3, {14, 15}, userTables, &next);
        p.rsize = chooseTable((hflags >> 14) & 1, {1}, userTables, &next);
        if (!p.firstS || !p.deltaS || !p.deltaT || !p.rdw || !p.rdh || !p.rdx || !p.rdy || !p.rsize)
            fail("Missing code table in JBIG2 text region");

        // The symbol ID code table, itself coded with run codes.
        huffmanDecoder.reset();
        std::vector<Jbig2HuffmanLine> runCodes(36);
        // Codes 0 to 31 are plain code lengths. The last three are repeats with extra bits added
        // to a base: 0x103 with 2 bits means 3 to 6 copies of the previous length, 0x203 with 3
        // bits 3 to 10 zeros, and 0x20b with 7 bits 11 to 138 zeros.
        for (uint32_t i = 0; i < 35; ++i) {
            const uint32_t len = huffmanDecoder.readBits(4);
            int32_t value = static_cast<int32_t>(i);
            int32_t range = 0;
            if (i == 32) value = 0x103, range = 2;
            if (i == 33) value = 0x203, range = 3;
            if (i == 34) value = 0x20b, range = 7;
            runCodes[i] = {value, len, range, 0};
        }
        runCodes[35] = {0, 0, jbig2HuffmanEot, 0};
        Jbig2HuffmanDecoder::buildTable(runCodes.data(), 35);
        symbolCodes.resize(table.size() + 1);
        // The value holds the symbol ID, which is what decoding a symbol code returns; the prefix
        // lengths are filled in below.
        for (size_t i = 0; i < table.size(); ++i) symbolCodes[i] = {static_cast<int32_t>(i), 0, 0, 0};
        size_t i = 0;
        uint32_t previous = 0;
        while (i < table.size()) {
            checkProgress();
            int v = 0;
            if (!huffmanDecoder.decodeInt(runCodes.data(), &v)) fail("Bad symbol ID table in JBIG2 text region");
            // The amount above 0x200 is the number of zero lengths: 0x20a gives 10. The larger
            // range must be tested first, as these values would also pass the test for 0x101. The
            // bound on i cuts off a repeat that runs past the last symbol.
            if (v >= 0x201) {
                for (int k = 0; k < v - 0x200 && i < table.size(); ++k) symbolCodes[i++].prefixLength = 0;
                previous = 0;
            } else if (v >= 0x101) {
                for (int k = 0; k < v - 0x100 && i < table.size(); ++k) symbolCodes[i++].prefixLength = previous;
            } else {
                previous = static_cast<uint32_t>(v);
                symbolCodes[i++].prefixLength = previous;
            }
        }
        symbolCodes[table.size()] = {0, 0, jbig2HuffmanEot, 0};
        Jbig2HuffmanDecoder::buildTable(symbolCodes.data(), static_cast<uint32_t>(table.size()));
        huffmanDecoder.reset();
        // p borrows this storage, so symbolCodes is declared outside the branch to outlive the
        // decodeTextRegion call.
        p.symbolCodes = symbolCodes.data();
    } else {
        prepareIntegerContexts(p.codeLength);
        startArithmetic();
    }
    if (p.refine) prepareRefinementContexts(p.refTemplate, nullptr);

    auto region = decodeTextRegion(p);
    if (immediate)
        placeRegion(std::move(region), x, y, op);
    else
        storeSegment(region.release(), h.number);
}

// Works strip by strip: each strip moves T and the first S on from the previous strip, then
// instances follow along S until a delta S fails to decode. The integer and refinement contexts,
// or the Huffman tables, must be ready before the call. It serves both text segments and aggregate
// symbols.
std::unique_ptr<Jbig2Bitmap> Jbig2Decoder::decodeTextRegion(const TextRegionParams& p) {
    auto region = newBitmap(p.width, p.height);
    if (p.defaultPixel)
        region->clearToOne();
    else
        region->clearToZero();
    const int64_t strips = int64_t(1) << p.logStrips;
    // A count far beyond what the region can show comes from damaged data;
    // decoding stops there (every instance counts, placed or not).
    const uint64_t instanceLimit = std::max<uint64_t>(static_cast<uint64_t>(p.width) * p.height, 65536);
    // A 10 by 10 region that declares four billion instances stops at 65536, while a larger region
    // may have one instance per pixel.
    const uint32_t instanceCount = static_cast<uint32_t>(std::min<uint64_t>(p.instances, instanceLimit));
    int v = 0;
    decodeIntegerValue(p.huffman, p.deltaT, integerContexts[IADT].get(), &v);
    // The first value is negated and counted in strips: with strips of 4 rows, a value of 2 starts
    // at T = -8, and a first strip delta of 3 then leads to T = 4.
    int64_t stripT = -static_cast<int64_t>(v) * strips;
    int64_t firstS = 0;
    uint32_t instances = 0;
    while (instances < instanceCount) {
        checkProgress();
        v = 0;
        decodeIntegerValue(p.huffman, p.deltaT, integerContexts[IADT].get(), &v);
        stripT = clipCoordinate(stripT + static_cast<int64_t>(v) * strips);
        v = 0;
        decodeIntegerValue(p.huffman, p.firstS, integerContexts[IAFS].get(), &v);
        // A strip starts relative to the first S of the strip before it, not to where that strip
        // ended, so firstS is kept apart from the running s.
        firstS = clipCoordinate(firstS + v);
        int64_t s = firstS;
        for (;;) {
            checkProgress();
            addWork(1);
            int64_t tOffset = 0;
            if (strips > 1) {
                if (p.huffman) {
                    tOffset = huffmanDecoder.readBits(p.logStrips);
                } else {
                    int t = 0;
                    arithDecoder.decodeInt(&t, integerContexts[IAIT].get());
                    tOffset = t;
                }
            }
            const int64_t t = clipCoordinate(stripT + tOffset);
            uint32_t id;
            if (p.symbolCodes) {
                int value = -1;
                // A failed code becomes the largest 32-bit number, which lies above the symbol
                // count and so takes the path for invalid IDs.
                id = huffmanDecoder.decodeInt(p.symbolCodes, &value) && value >= 0 ? static_cast<uint32_t>(value)
                                                                                  : 0xffffffffu;
            } else if (p.huffman) {
                id = huffmanDecoder.readBits(p.codeLength);
            } else {
                id = arithDecoder.decodeIAID(p.codeLength, iaidContexts.get());
            }
            if (id >= p.symbolCount) {
                // An invalid ID draws nothing and leaves s alone, but the instance still counts
                // and its delta S is still read below.
                report("Invalid symbol number in JBIG2 text region");
            } else {
                int refine = 0;
                if (p.refine) {
                    if (p.huffman) {
                        refine = static_cast<int>(huffmanDecoder.readBit());
                    } else {
                        arithDecoder.decodeInt(&refine, integerContexts[IARI].get());
                    }
                }
                const Jbig2Bitmap* symbol = p.symbols[id];
                std::unique_ptr<Jbig2Bitmap> refined;
                if (refine) {
                    int rdw = 0, rdh = 0, rdx = 0, rdy = 0;
                    if (p.huffman) {
                        huffmanDecoder.decodeInt(p.rdw, &rdw);
                        huffmanDecoder.decodeInt(p.rdh, &rdh);
                        huffmanDecoder.decodeInt(p.rdx, &rdx);
                        huffmanDecoder.decodeInt(p.rdy, &rdy);
                    } else {
                        arithDecoder.decodeInt(&rdw, integerContexts[IARDW].get());
                        arithDecoder.decodeInt(&rdh, integerContexts[IARDH].get());
                        arithDecoder.decodeInt(&rdx, integerContexts[IARDX].get());
                        arithDecoder.decodeInt(&rdy, integerContexts[IARDY].get());
                    }
                    // Floor division by 2 of the size changes, in 64 bits.
                    const int64_t refDx = (static_cast<int64_t>(rdw) >> 1) + rdx;
                    // The shift rounds down for negative changes too: -3 gives -2, where a
                    // division would give -1 and shift the reference by a pixel.
                    const int64_t refDy = (static_cast<int64_t>(rdh) >> 1) + rdy;
                    const int64_t refW = static_cast<int64_t>(symbol->getWidth()) + rdw;
                    const int64_t refH = static_cast<int64_t>(symbol->getHeight()) + rdh;
                    if (p.huffman)
                        refined = decodeHuffmanRefinement(p.rsize, refW, refH, p.refTemplate, *symbol, refDx, refDy,
                                                          p.refAtx, p.refAty);
                    else
                        refined = decodeRefinementBitmap(refW, refH, p.refTemplate, false, *symbol, refDx, refDy,
                                                         p.refAtx, p.refAty);
                    // The refined bitmap lives for this instance alone; the symbol in the table
                    // stays unchanged for later instances.
                    symbol = refined.get();
                }
                // One less than the size, as positions name pixels: a symbol 20 wide at s = 100
                // ends at 119. With a delta S of 3 and an offset of -1 the next one starts at 121.
                const int64_t bw = symbol->getWidth() - 1;
                const int64_t bh = symbol->getHeight() - 1;
                addWork(symbol->getDataSize());
                if (!p.transposed) {
                    // For corners 0 and 2, t is the bottom row: with t = 50 and a height of 10 the
                    // top row is 41. Left and right corners need no distinction here, since s is
                    // the left edge before it is advanced in both cases.
                    const int64_t top = (p.corner == 0 || p.corner == 2) ? t - bh : t;
                    region->combine(*symbol, s, top, p.op);
                    s = clipCoordinate(s + bw);
                } else {
                    // Transposed, S runs downwards and T across, so the corner now decides whether
                    // t names the left or the right column.
                    const int64_t left = (p.corner == 0 || p.corner == 1) ? t : t - bw;
                    region->combine(*symbol, left, s, p.op);
                    s = clipCoordinate(s + bh);
                }
            }
            ++instances;
            int ds;
            // The delta is read even after the last instance, before the count is tested, so that
            // the code ending the strip is consumed. An aggregate symbol is followed by more coded
            // data, which would otherwise be read from the wrong place.
            if (!decodeIntegerValue(p.huffman, p.deltaS, integerContexts[IADS].get(), &ds)) break;
            s = clipCoordinate(s + ds + p.sOffset);
            if (instances >= instanceCount) break;
        }
    }
    return region;
}
