// The JPXDecode stream: the JP2 box reader (ITU-T T.800 Annex I, with the
// colour spaces of T.801 that PDF files use), the quick header scan behind
// imageParams, and the serving of the decoded samples.
#include "imagecodecs/Jpeg2000Decoder.h"

#include <algorithm>

#include "document/filters/LookaheadStream.h"
#include "foundation/EngineError.h"
#include "imagecodecs/ArithmeticDecoder.h"

namespace {

// Packs the four characters with the first in the highest byte, the order in which readU32
// assembles a box's type field, so the constants compare directly with what was read:
// 'j','p','2','h' gives 0x6A703268. Going through unsigned char keeps a negative char from
// spreading sign bits over the other three bytes.
constexpr uint32_t boxType(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(d));
}

constexpr uint32_t kBoxJp2Header = boxType('j', 'p', '2', 'h');
constexpr uint32_t kBoxImageHeader = boxType('i', 'h', 'd', 'r');
constexpr uint32_t kBoxBitsPerComponent = boxType('b', 'p', 'c', 'c');
constexpr uint32_t kBoxColorSpec = boxType('c', 'o', 'l', 'r');
constexpr uint32_t kBoxPalette = boxType('p', 'c', 'l', 'r');
constexpr uint32_t kBoxComponentMapping = boxType('c', 'm', 'a', 'p');
constexpr uint32_t kBoxChannelDefinition = boxType('c', 'd', 'e', 'f');
constexpr uint32_t kBoxCodestream = boxType('j', 'p', '2', 'c');

// Enumerated colour spaces that a "colr" box may name.
bool acceptedEnumeratedSpace(uint32_t cs) {
    // Of these, 14 is the one that may bring parameters of its own, which readColorSpecBox reads.
    // A false here makes that method fail the box, and readBoxes then gives up the stream.
    switch (cs) {
    case 0: case 1: case 3: case 4: case 9: case 11: case 12: case 13: case 14:
    case 16: case 17: case 18: case 20: case 21: case 22: case 23: case 24:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Boxes and markers are read through boxInput_, a lookahead wrapper over the same source, so that
// the first byte can be tested without consuming it.
Jpeg2000Decoder::Jpeg2000Decoder(Stream* source)
    : ChainedStream(source, false), boxInput_(std::make_unique<LookaheadStream>(source, 2)) {}

Jpeg2000Decoder::~Jpeg2000Decoder() {
    close();
}

// Drops the decoded tiles and clears decoded_, so fillReadBuffer has nothing to serve until the
// next decode. Swapping the transform buffers with empty vectors gives their memory back, which
// clear() alone need not do.
void Jpeg2000Decoder::releaseImage() {
    image_.tiles.clear();
    image_.defaults.clear();
    image_.tilesAcross = image_.tilesDown = 0;
    image_.componentCount = 0;
    sampleBytes_ = 0;
    std::vector<int64_t>().swap(transformBuffer64_);
    std::vector<double>().swap(transformBuffer97_);
    decoded_ = false;
}

// Clearing resetHeld_ is what makes the next reset decode again instead of rewinding. The colour
// specification and the image size are left as they are here; reset clears those itself.
void Jpeg2000Decoder::close() {
    bitsPerComponent_.clear();
    componentCount_ = 0;
    palette_ = Jpeg2000Palette();
    havePalette_ = false;
    componentMapping_ = Jpeg2000ComponentMapping();
    haveComponentMapping_ = false;
    channelDefinition_ = Jpeg2000ChannelDefinition();
    haveChannelDefinition_ = false;
    releaseImage();
    resetHeld_ = false;
    readBuffer_ = 0;
    readBufferBits_ = 0;
    boxInput_->close();
}

void Jpeg2000Decoder::reset() {
    // A reset that follows a reset without a close in between serves the
    // image decoded then from its first sample again (or, when that reset
    // failed, again nothing): a caller may look at the first byte before it
    // hands the stream on, without the image being decoded twice.
    if (resetHeld_) {
        rewindOutput();
        return;
    }
    // Everything from an earlier decode has to go before the boxes are read, because readBoxes
    // only sets the have... flags and never clears those of the palette, mapping and channel
    // boxes.
    close();
    haveColorSpec_ = false;
    colorSpec_ = Jpeg2000ColorSpec();
    width_ = height_ = 0;
    boxInput_->reset();
    // readBoxes also returns true when the boxes simply run out, so the tile check is what catches
    // a stream in which no code stream was found.
    decoded_ = readBoxes() && !image_.tiles.empty();
    if (!decoded_) releaseImage();
    // Set after a failed decode too, so a repeated reset does not go through the same bad data
    // again.
    resetHeld_ = true;
    rewindOutput();
}

// Puts the output position at the image offset (XOsiz, YOsiz), since positions are on the
// reference grid and not counted from zero, and works out which serving path applies. It depends
// on decoded_ and image_ being final, so reset calls it last.
void Jpeg2000Decoder::rewindOutput() {
    outputX_ = image_.XOsiz;
    outputY_ = image_.YOsiz;
    outputComponent_ = 0;
    readBuffer_ = 0;
    readBufferBits_ = 0;
    // Must come before the depths are gathered, as servingDepths_ runs parallel to
    // servedComponents_.
    chooseServedComponents();
    // Serving from row pointers needs every component unsubsampled, in
    // every tile set up with a sample array.
    unitSampling_ = decoded_;
    servingDepths_.clear();
    for (uint32_t c : servedComponents_) servingDepths_.push_back(image_.defaults[c]->bitDepth);
    for (const auto& tc : image_.defaults)
        if (tc->XRsiz != 1 || tc->YRsiz != 1) unitSampling_ = false;
    for (const Jpeg2000Tile& tile : image_.tiles) {
        if (!unitSampling_) break;
        if (tile.tileComponents.size() != image_.componentCount) unitSampling_ = false;
        for (const auto& tc : tile.tileComponents)
            if (!tc->samples) unitSampling_ = false;
    }
    // A row number the output position does not reach, so the first access sees a mismatch and
    // calls loadServingSpan instead of using row pointers from an earlier image.
    spanY_ = UINT32_MAX;
    spanX0_ = spanX1_ = 0;
    // Bytes per sample for the direct copy in readBlock; 0 turns that path off. Depths 8,8,8 give
    // 1 and 16,16,16 give 2, while 8,8,16 or 12,12,12 stay at 0 and go through the bit buffer.
    blockBytes_ = 0;
    if (unitSampling_ && !servingDepths_.empty()) {
        const uint32_t depth = servingDepths_[0];
        bool same = depth == 8 || depth == 16;
        for (uint32_t d : servingDepths_) same = same && d == depth;
        if (same) blockBytes_ = depth / 8;
    }
}

// The components served: the code stream's components less those that the
// channel definition marks as opacity (plain or premultiplied). A PDF image
// takes its colour components from the JPEG 2000 data's colour channels
// (ISO 32000-1, 7.4.9), and a soft mask carried in the data is not used, so
// an opacity channel served among them would shift every later sample. A
// channel reaches a component directly, or through a component mapping box
// that uses the component as it is; channels made from a palette are left
// alone. When every component would go, all are served.
void Jpeg2000Decoder::chooseServedComponents() {
    servedComponents_.clear();
    if (!decoded_) return;
    // One flag per code stream component. With four components and a definition that gives channel
    // 3 type 1, opacity[3] is set and components 0, 1 and 2 are served.
    std::vector<bool> opacity(image_.componentCount, false);
    if (haveChannelDefinition_) {
        for (const Jpeg2000ChannelDefinition::Channel& ch : channelDefinition_.channels) {
            if (ch.type != 1 && ch.type != 2) continue;
            uint32_t component = ch.index;
            if (haveComponentMapping_) {
                // A channel number beyond the mapping reaches no component, so it hides none.
                if (ch.index >= componentMapping_.channels.size()) continue;
                const Jpeg2000ComponentMapping::Channel& m = componentMapping_.channels[ch.index];
                if (m.mappingType != 0) continue;
                component = m.component;
            }
            // The component number comes from the file and may exceed what the code stream holds,
            // hence the check before indexing.
            if (component < opacity.size()) opacity[component] = true;
        }
    }
    for (uint32_t c = 0; c < image_.componentCount; ++c)
        if (!opacity[c]) servedComponents_.push_back(c);
    if (servedComponents_.empty())
        for (uint32_t c = 0; c < image_.componentCount; ++c) servedComponents_.push_back(c);
}

std::unique_ptr<ByteString> Jpeg2000Decoder::postScriptFilter(int, const char*) { return nullptr; }

bool Jpeg2000Decoder::isBinary(bool) { return source->isBinary(true); }

// ---- byte readers ----

bool Jpeg2000Decoder::readU8(uint32_t* value) {
    const int c = boxInput_->readChar();
    if (c < 0) return false;
    *value = static_cast<uint32_t>(c);
    return true;
}

// Two's complement by hand: 0x7f stays 127, 0x80 becomes -128 and 0xff becomes -1.
bool Jpeg2000Decoder::readS8(int* value) {
    uint32_t v;
    if (!readU8(&v)) return false;
    *value = v >= 0x80 ? static_cast<int>(v) - 256 : static_cast<int>(v);
    return true;
}

bool Jpeg2000Decoder::readU16(uint32_t* value) {
    uint32_t a, b;
    if (!readU8(&a) || !readU8(&b)) return false;
    *value = (a << 8) | b;
    return true;
}

bool Jpeg2000Decoder::readU32(uint32_t* value) {
    uint32_t a, b;
    if (!readU16(&a) || !readU16(&b)) return false;
    *value = (a << 16) | b;
    return true;
}

// Reads n bytes, high byte first; n = 0 consumes nothing and gives 0.
bool Jpeg2000Decoder::readNBytes(uint32_t n, bool isSigned, int32_t* value) {
    // Values wider than 32 bits keep their low 32 bits.
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t b;
        if (!readU8(&b)) return false;
        v = (v << 8) | b;
    }
    // Fills the bits above the value with its sign. For n = 1 and the byte 0xF0, top is 0x80 and
    // the OR sets everything above bit 7, giving -16. From n = 8 up the 64-bit value is already
    // full, and for larger n the shift would exceed its width.
    if (isSigned && n > 0 && n < 8) {
        const uint64_t top = uint64_t{1} << (8 * n - 1);
        if (v & top) v |= ~((top << 1) - 1);
    }
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool Jpeg2000Decoder::skipBytes(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (boxInput_->readChar() < 0) return false;
    return true;
}

// ---- boxes ----

bool Jpeg2000Decoder::readBoxHeader(uint32_t* type, uint32_t* boxLength, uint32_t* dataLength) {
    uint32_t lbox;
    if (!readU32(&lbox) || !readU32(type)) return false;
    // A length of 1 announces a 64-bit length after the type, making the header 16 bytes instead
    // of 8. An ordinary length of 20 leaves 12 data bytes. A length of 0 marks a box running to
    // the end of the stream and is passed on as 0, the value readBoxes also gives readCodestream
    // for a bare code stream.
    if (lbox == 1) {
        uint32_t high, low;
        if (!readU32(&high) || !readU32(&low)) return false;
        if (high != 0) {
            engineError(ErrorKind::SyntaxError, position(),
                        "JPX stream contains a box larger than 2^32 bytes");
            return false;
        }
        *boxLength = low;
        *dataLength = low - 16;
    } else if (lbox == 0) {
        *boxLength = 0;
        *dataLength = 0;
    } else {
        *boxLength = lbox;
        *dataLength = lbox - 8;
    }
    return true;
}

bool Jpeg2000Decoder::readBoxes() {
    haveImageHeader_ = false;
    // A code stream opens with a marker, whose first byte is 0xff, while a wrapped file opens with
    // a box length. Peeking leaves the byte in place for readCodestream.
    if (boxInput_->peekChar() == 0xff) {
        engineError(ErrorKind::SyntaxWarning, position(),
                    "Naked JPEG 2000 codestream, missing JP2/JPX wrapper");
        if (!readCodestream(0)) return false;
        // With no header boxes to read, the component count, depths and size are taken from the
        // code stream's own header. The size is the grid extent less the image offset: Xsiz 110
        // with XOsiz 10 gives a width of 100.
        componentCount_ = image_.componentCount;
        bitsPerComponent_.clear();
        for (uint32_t c = 0; c < componentCount_; ++c)
            bitsPerComponent_.push_back(image_.defaults[c]->bitDepth);
        width_ = image_.Xsiz - image_.XOsiz;
        height_ = image_.Ysiz - image_.YOsiz;
        return true;
    }

    auto eof = [this]() {
        engineError(ErrorKind::SyntaxError, position(), "Unexpected EOF in JPX stream");
        return false;
    };

    uint32_t type, boxLength, dataLength;
    while (readBoxHeader(&type, &boxLength, &dataLength)) {
        // This box is only a container. Its contents are not skipped, so the boxes inside it come
        // up as the next headers of the same loop.
        if (type == kBoxJp2Header) {
            continue;
        } else if (type == kBoxImageHeader) {
            uint32_t h, w, nc, depth, compression, unk, ipr;
            if (!readU32(&h) || !readU32(&w) || !readU16(&nc) || !readU8(&depth) ||
                !readU8(&compression) || !readU8(&unk) || !readU8(&ipr))
                return eof();
            // Any other compression type ends the reading, after which reset releases the image
            // and serves nothing.
            if (compression != 7) {
                engineError(ErrorKind::SyntaxError, position(),
                            "Unknown compression type in JPX stream");
                return false;
            }
            height_ = h;
            width_ = w;
            componentCount_ = nc;
            // One depth byte stands for all components until a bits per component box replaces the
            // entries one by one; that is why the latter must come after this box.
            bitsPerComponent_.assign(nc, depth);
            haveImageHeader_ = true;
        } else if (type == kBoxBitsPerComponent) {
            if (!haveImageHeader_) {
                engineError(ErrorKind::SyntaxError, position(),
                            "Found bits per component box before image header box in JPX stream");
                return false;
            }
            // The box holds one byte per component, so its length has to equal the count from the
            // image header, which is also the size of the vector filled below.
            if (dataLength != componentCount_) {
                engineError(ErrorKind::SyntaxError, position(),
                            "Invalid bits per component box in JPX stream");
                return false;
            }
            for (uint32_t i = 0; i < componentCount_; ++i)
                if (!readU8(&bitsPerComponent_[i])) return eof();
        } else if (type == kBoxColorSpec) {
            if (!readColorSpecBox(dataLength)) return false;
        } else if (type == kBoxPalette) {
            uint32_t entries, columns;
            if (!readU16(&entries) || !readU8(&columns)) return eof();
            // Built in a local and moved into palette_ at the end, so havePalette_ is set only for
            // a palette that was read in full.
            Jpeg2000Palette palette;
            palette.entryCount = entries;
            palette.columnCount = columns;
            for (uint32_t c = 0; c < columns; ++c) {
                uint32_t d;
                if (!readU8(&d)) return eof();
                // The byte holds the depth less one, with the sign in the top bit, and adding one
                // keeps that bit: 7 becomes 8 bits unsigned, 0x87 becomes 0x88, 8 bits signed.
                palette.depths.push_back(d + 1);
            }
            // The entries grow as they are read, so a short box costs no
            // more than its own bytes.
            for (uint32_t e = 0; e < entries; ++e) {
                for (uint32_t c = 0; c < columns; ++c) {
                    const uint32_t d = palette.depths[c];
                    int32_t v;
                    // Each entry takes whole bytes: a depth of 8 reads one, a depth of 12 reads
                    // (12 + 7) / 8 = 2. Entries are stored row by row, so column c of entry e is
                    // at e * columnCount + c.
                    if (!readNBytes(((d & 0x7f) + 7) / 8, (d & 0x80) != 0, &v)) return eof();
                    palette.entries.push_back(v);
                }
            }
            palette_ = std::move(palette);
            havePalette_ = true;
        } else if (type == kBoxComponentMapping) {
            Jpeg2000ComponentMapping mapping;
            // A channel takes 4 bytes, two for the component and one each for the mapping type and
            // the palette column, so 12 data bytes describe 3 channels.
            const uint32_t n = dataLength / 4;
            for (uint32_t i = 0; i < n; ++i) {
                Jpeg2000ComponentMapping::Channel ch;
                if (!readU16(&ch.component) || !readU8(&ch.mappingType) ||
                    !readU8(&ch.paletteColumn))
                    return eof();
                mapping.channels.push_back(ch);
            }
            componentMapping_ = std::move(mapping);
            haveComponentMapping_ = true;
        } else if (type == kBoxChannelDefinition) {
            // Here the count is stored in the box itself, followed by 6 bytes per channel.
            uint32_t n;
            if (!readU16(&n)) return eof();
            Jpeg2000ChannelDefinition def;
            for (uint32_t i = 0; i < n; ++i) {
                Jpeg2000ChannelDefinition::Channel ch;
                if (!readU16(&ch.index) || !readU16(&ch.type) || !readU16(&ch.association))
                    return eof();
                def.channels.push_back(ch);
            }
            channelDefinition_ = std::move(def);
            haveChannelDefinition_ = true;
        } else if (type == kBoxCodestream) {
            // A missing header or colour box is reported but does not stop the decoding, as the
            // code stream carries its own size and depths.
            if (bitsPerComponent_.empty())
                engineError(ErrorKind::SyntaxError, position(),
                            "JPX stream is missing the image header box");
            if (!haveColorSpec_)
                engineError(ErrorKind::SyntaxError, position(),
                            "JPX stream has no supported colour box");
            // A further code stream box replaces the image of the one before it, so the old tiles
            // must go first.
            releaseImage();
            if (!readCodestream(dataLength)) return false;
        } else {
            // Box types not handled above are passed over by their length, which keeps the reader
            // on the next header.
            if (!skipBytes(dataLength)) return eof();
        }
    }
    return true;
}

// Reads one colour box and keeps it if it outranks the one held. A false return makes readBoxes
// abandon the whole stream.
bool Jpeg2000Decoder::readColorSpecBox(uint32_t dataLength) {
    auto fail = [this]() {
        engineError(ErrorKind::SyntaxError, position(), "Error in JPX colour box");
        return false;
    };
    Jpeg2000ColorSpec colour;
    uint32_t approximation;
    if (!readU8(&colour.method) || !readS8(&colour.precedence) || !readU8(&approximation))
        return fail();
    if (colour.method == 1) {
        if (!readU32(&colour.enumeratedSpace)) return fail();
        if (!acceptedEnumeratedSpace(colour.enumeratedSpace)) return fail();
        if (colour.enumeratedSpace == 14) {
            // The length tells whether parameters are present: 3 bytes of fixed fields and 4 of
            // the space number make 7, and seven 4-byte parameters bring it to 35. At 7 the
            // defaults below are filled in; other lengths are an error.
            if (dataLength == 35) {
                if (!readU32(&colour.RL) || !readU32(&colour.OL) || !readU32(&colour.RA) ||
                    !readU32(&colour.OA) || !readU32(&colour.RB) || !readU32(&colour.OB) ||
                    !readU32(&colour.IL))
                    return fail();
            } else if (dataLength == 7) {
                colour.RL = 100;
                colour.OL = 0;
                colour.RA = 255;
                colour.OA = 128;
                colour.RB = 255;
                colour.OB = 96;
                colour.IL = 0x00443530;
            } else {
                return fail();
            }
        }
        // The highest precedence wins, and on a tie the box read first stays, because the
        // comparison is strict.
        if (!haveColorSpec_ || colour.precedence > colorSpec_.precedence) {
            colorSpec_ = colour;
            haveColorSpec_ = true;
        }
        return true;
    }
    // Other methods are skipped without touching haveColorSpec_, so a stream with only such boxes
    // gets the missing colour box message in readBoxes. The length is tested first because the
    // subtraction is unsigned and would wrap below 3.
    if (dataLength < 3 || !skipBytes(dataLength - 3)) return fail();
    return true;
}

// ---- the quick scan ----

void Jpeg2000Decoder::imageParams(int* bitsPerComponent, StreamColorLayout* layout) {
    bool haveBits = false, haveLayout = false;
    int bestPrecedence = 0;
    boxInput_->reset();
    if (boxInput_->peekChar() == 0xff) {
        readCodestreamParams(bitsPerComponent, layout);
        boxInput_->close();
        return;
    }
    uint32_t type, boxLength, dataLength;
    while (readBoxHeader(&type, &boxLength, &dataLength)) {
        if (type == kBoxJp2Header) continue;
        if (type == kBoxImageHeader) {
            uint32_t h, w, nc, depth, a, b, c;
            if (readU32(&h) && readU32(&w) && readU16(&nc) && readU8(&depth) && readU8(&a) &&
                readU8(&b) && readU8(&c)) {
                *bitsPerComponent = static_cast<int>((depth & 0x7f) + 1);
                haveBits = true;
            }
        } else if (type == kBoxColorSpec) {
            int method, precedence, approximation;
            // A short read needs no handling of its own: the next readBoxHeader fails too and ends
            // the loop.
            if (!readS8(&method) || !readS8(&precedence) || !readS8(&approximation)) continue;
            if (method == 1) {
                uint32_t cs;
                if (!readU32(&cs)) continue;
                StreamColorLayout found = StreamColorLayout::None;
                if (cs == 0 || cs == 17) found = StreamColorLayout::Gray;
                else if (cs == 12) found = StreamColorLayout::Cmyk;
                else if (cs == 16 || cs == 20 || cs == 21) found = StreamColorLayout::Rgb;
                // The same ranking as in readColorSpecBox, but a space with no matching layout is
                // not counted, so a lower-ranked box that does map to one can still be used.
                if (found != StreamColorLayout::None && (!haveLayout || precedence > bestPrecedence)) {
                    *layout = found;
                    haveLayout = true;
                    bestPrecedence = precedence;
                }
                // Seven bytes are already consumed, the three fixed fields and the space number;
                // the rest is skipped to reach the next box.
                if (dataLength > 7) skipBytes(dataLength - 7);
            } else if (dataLength > 3) {
                skipBytes(dataLength - 3);
            }
        } else if (type == kBoxCodestream) {
            // The code stream is consulted if either answer is still missing. It then sets the
            // depth again even if the image header gave one. The scan stops here, before any coded
            // data.
            if (!(haveBits && haveLayout)) readCodestreamParams(bitsPerComponent, layout);
            break;
        } else if (!skipBytes(dataLength)) {
            break;
        }
    }
    boxInput_->close();
}

void Jpeg2000Decoder::readCodestreamParams(int* bitsPerComponent, StreamColorLayout* layout) {
    uint32_t code, segmentLength;
    while (readMarkerHeader(&code, &segmentLength)) {
        // 0x51 is the second byte of the SIZ marker, which carries the image size and component
        // data. Other segments are skipped; their length counts its own two bytes, hence the 2
        // taken off.
        if (code != 0x51) {
            if (segmentLength > 2 && !skipBytes(segmentLength - 2)) return;
            continue;
        }
        uint32_t rsiz, v[8], csiz, ssiz;
        bool ok = readU16(&rsiz);
        // The eight 32-bit size and offset fields are read only to get past them. Once one read
        // fails, ok stops the later ones.
        for (uint32_t& x : v) ok = ok && readU32(&x);
        ok = ok && readU16(&csiz) && readU8(&ssiz);
        if (ok) {
            *bitsPerComponent = static_cast<int>((ssiz & 0x7f) + 1);
            if (csiz == 1) *layout = StreamColorLayout::Gray;
            else if (csiz == 3) *layout = StreamColorLayout::Rgb;
            else if (csiz == 4) *layout = StreamColorLayout::Cmyk;
        }
        return;
    }
}

// ---- serving ----

// The row pointers of every component of the tile under the output
// position, for images none of whose components is subsampled: each tile
// then holds its area's samples at the same positions in every component.
void Jpeg2000Decoder::loadServingSpan() {
    // Tiles are counted from the tile grid's origin: with XTOsiz 0 and XTsiz 256, column 300 falls
    // in tile column 1.
    const uint32_t tileX = (outputX_ - image_.XTOsiz) / image_.XTsiz;
    const uint32_t tileY = (outputY_ - image_.YTOsiz) / image_.YTsiz;
    const Jpeg2000Tile& tile = image_.tiles[static_cast<size_t>(tileY) * image_.tilesAcross + tileX];
    spanRows_.resize(servedComponents_.size());
    for (size_t i = 0; i < servedComponents_.size(); ++i) {
        const Jpeg2000TileComponent& tc = *tile.tileComponents[servedComponents_[i]];
        // Points at the first sample of the row in the tile. Without subsampling that sample lies
        // at tile.x0, so callers index by outputX_ - spanX0_.
        spanRows_[i] = tc.samples.get() + static_cast<size_t>(outputY_ - tc.y0) * tc.rowLength;
    }
    spanX0_ = tile.x0;
    spanX1_ = tile.x1;
    spanY_ = outputY_;
}

// Packs samples until at least one whole byte is waiting, which takes eight samples at a depth of
// 1. Callers come here with fewer than 8 bits left, so at most 7 old bits precede each new sample.
// Past the last row it returns with the buffer unchanged.
void Jpeg2000Decoder::fillReadBuffer() {
    if (!decoded_) return;
    do {
        if (outputY_ >= image_.Ysiz) return;
        if (unitSampling_) {
            if (outputY_ != spanY_ || outputX_ >= spanX1_ || outputX_ < spanX0_) loadServingSpan();
            const uint32_t bits = servingDepths_[outputComponent_];
            const int32_t sample = spanRows_[outputComponent_][outputX_ - spanX0_];
            appendSample(sample, bits);
            // In a do-while loop this jumps to the condition, so the loop still ends once 8 bits
            // are there.
            continue;
        }
        const uint32_t tileX = (outputX_ - image_.XTOsiz) / image_.XTsiz;
        const uint32_t tileY = (outputY_ - image_.YTOsiz) / image_.YTsiz;
        const Jpeg2000Tile& tile =
            image_.tiles[static_cast<size_t>(tileY) * image_.tilesAcross + tileX];
        const Jpeg2000TileComponent& tc = *tile.tileComponents[servedComponents_[outputComponent_]];
        // The sample's place in its tile-component, counted from the
        // tile-component's own origin and kept inside it (a tile origin that
        // is no multiple of the subsampling, a tile cut by the image offset).
        const uint32_t cx = static_cast<uint32_t>((uint64_t{outputX_} + tc.XRsiz - 1) / tc.XRsiz);
        const uint32_t cy = static_cast<uint32_t>((uint64_t{outputY_} + tc.YRsiz - 1) / tc.YRsiz);
        const uint32_t w = tc.x1 - tc.x0, h = tc.y1 - tc.y0;
        uint32_t tx = cx > tc.x0 ? cx - tc.x0 : 0;
        uint32_t ty = cy > tc.y0 ? cy - tc.y0 : 0;
        // Keeps the index inside the tile-component. In the case above, a tile 4 columns wide
        // holds only 2 samples per row, so index 2 for the last column becomes 1.
        if (tx >= w) tx = w ? w - 1 : 0;
        if (ty >= h) ty = h ? h - 1 : 0;
        const uint32_t bits = tc.bitDepth;
        // An empty tile-component yields zeros, so the row keeps its length and later samples stay
        // in place.
        const int32_t sample =
            (w && h) ? tc.samples[static_cast<size_t>(ty) * tc.rowLength + tx] : 0;

        appendSample(sample, bits);
    } while (readBufferBits_ < 8);
}

// Appends a sample of the given bit count and advances the output position;
// a completed row is padded to a byte boundary.
void Jpeg2000Decoder::appendSample(int32_t sample, uint32_t bits) {
    bool rowComplete = false;
    // Components advance fastest, then columns, then rows. The caller must have fetched the sample
    // beforehand, since the position it came from is gone after this step.
    if (++outputComponent_ == servedComponents_.size()) {
        outputComponent_ = 0;
        if (++outputX_ == image_.Xsiz) {
            outputX_ = image_.XOsiz;
            ++outputY_;
            rowComplete = true;
        }
    }
    // Cuts off the sign bits above the depth, which would otherwise overwrite the bits already
    // waiting: -1 at 8 bits goes in as 0xff.
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    readBuffer_ = (readBuffer_ << bits) | (static_cast<uint64_t>(static_cast<uint32_t>(sample)) & mask);
    readBufferBits_ += bits;
    if (rowComplete && (readBufferBits_ & 7)) {
        // Three 4-bit samples make a row of 12 bits, so 4 zero bits are added and the next row
        // starts on a new byte.
        const uint32_t pad = 8 - (readBufferBits_ & 7);
        readBuffer_ <<= pad;
        readBufferBits_ += pad;
    }
}

// The bytes readChar would give, whole pixels at a time where every served
// sample is 8 or 16 bits and no component is subsampled: straight from the
// tile rows, with no bit packing to do (such rows end on byte boundaries).
int Jpeg2000Decoder::readBlock(char* buffer, int n) {
    int count = 0;
    const uint32_t components = static_cast<uint32_t>(servedComponents_.size());
    const uint32_t pixelBytes = components * blockBytes_;
    while (count < n) {
        // The direct path starts only on a pixel boundary with an empty bit buffer and room for a
        // whole pixel. blockBytes_ is nonzero only when some component is served, so the division
        // by pixelBytes below cannot be by zero.
        if (blockBytes_ && readBufferBits_ == 0 && outputComponent_ == 0 && outputY_ < image_.Ysiz &&
            static_cast<uint32_t>(n - count) >= pixelBytes) {
            if (outputY_ != spanY_ || outputX_ >= spanX1_ || outputX_ < spanX0_) loadServingSpan();
            // Stops at the tile's right edge or at the last whole pixel that fits, whichever comes
            // first. Both limits are at least 1 here, so each pass makes progress.
            const uint32_t pixels =
                std::min(spanX1_ - outputX_, static_cast<uint32_t>(n - count) / pixelBytes);
            const uint32_t from = outputX_ - spanX0_;
            unsigned char* out = reinterpret_cast<unsigned char*>(buffer + count);
            if (blockBytes_ == 1 && components == 1) {
                const int32_t* row = spanRows_[0] + from;
                for (uint32_t i = 0; i < pixels; ++i) out[i] = static_cast<unsigned char>(row[i]);
            } else if (blockBytes_ == 1 && components == 3) {
                const int32_t* r = spanRows_[0] + from;
                const int32_t* g = spanRows_[1] + from;
                const int32_t* b = spanRows_[2] + from;
                for (uint32_t i = 0; i < pixels; ++i) {
                    out[3 * i] = static_cast<unsigned char>(r[i]);
                    out[3 * i + 1] = static_cast<unsigned char>(g[i]);
                    out[3 * i + 2] = static_cast<unsigned char>(b[i]);
                }
            } else {
                for (uint32_t i = 0; i < pixels; ++i)
                    for (uint32_t c = 0; c < components; ++c) {
                        const uint32_t v = static_cast<uint32_t>(spanRows_[c][from + i]);
                        // High byte first, the same order in which readChar takes a 16-bit sample
                        // out of the bit buffer.
                        if (blockBytes_ == 2) {
                            *out++ = static_cast<unsigned char>(v >> 8);
                            *out++ = static_cast<unsigned char>(v);
                        } else {
                            *out++ = static_cast<unsigned char>(v);
                        }
                    }
            }
            count += static_cast<int>(pixels * pixelBytes);
            outputX_ += pixels;
            // Moving to the next row makes outputY_ differ from spanY_, so the row pointers are
            // reloaded before the next copy.
            if (outputX_ == image_.Xsiz) {
                outputX_ = image_.XOsiz;
                ++outputY_;
            }
            continue;
        }
        // Handles part pixels and all other formats. For 8-bit RGB and n = 7, two pixels are
        // copied directly and the seventh byte comes from here; the next call then fetches the
        // other two bytes of that pixel this way before it can copy again.
        const int c = readChar();
        if (c < 0) break;
        buffer[count++] = static_cast<char>(c);
    }
    return count;
}

int Jpeg2000Decoder::readChar() {
    if (readBufferBits_ < 8) fillReadBuffer();
    if (readBufferBits_ == 0) return -1;
    // Fewer than 8 bits left after filling means no more samples; they go out as the high bits of
    // a last byte, so 10110 becomes 10110000.
    if (readBufferBits_ < 8) {
        const int c = static_cast<int>((readBuffer_ << (8 - readBufferBits_)) & 0xff);
        readBufferBits_ = 0;
        readBuffer_ = 0;
        return c;
    }
    readBufferBits_ -= 8;
    const int c = static_cast<int>((readBuffer_ >> readBufferBits_) & 0xff);
    // Clears the bits just handed out, leaving only the waiting ones in the buffer.
    readBuffer_ &= (uint64_t{1} << readBufferBits_) - 1;
    return c;
}

// Gives the byte readChar would return next without taking it. Filling the buffer does move the
// output position on, so a readBlock after a peek first drains these bits through readChar.
int Jpeg2000Decoder::peekChar() {
    if (readBufferBits_ < 8) fillReadBuffer();
    if (readBufferBits_ == 0) return -1;
    if (readBufferBits_ < 8) return static_cast<int>((readBuffer_ << (8 - readBufferBits_)) & 0xff);
    return static_cast<int>((readBuffer_ >> (readBufferBits_ - 8)) & 0xff);
}
