#include "content/interp/PageWorkBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "document/security/CipherKind.h"
#include "document/security/DecryptingStream.h"

PageWorkBudget::PageWorkBudget(double devicePixels, double resolution) {
    // Computed in floating point: a page of absurd size (or not a number)
    // gets the floor, a huge one no more than an int64 holds.
    const double pixels = std::fabs(devicePixels);
    pagePixels_ = pixels >= 1 ? pixels : 1;
    // Above the reference resolution a pixel or crossing counts less, so
    // that the page stops nearer where it does at the reference, by the
    // page's pixels against a letter page's at the reference (a smaller
    // page pays what the letter page would), but never by more than the
    // time a whole budget takes may grow with the resolution:
    //  - a crossing, by the resolution's growth (its rows grow as the
    //    resolution, and each costs what it did);
    //  - a pixel, by the cube root of the resolution's growth: the bitmap
    //    grows as the square, leaves the processor's caches, and each
    //    pixel then costs up to twice what it does at the reference, so a
    //    whole budget takes at most about that many times the cube root's
    //    growth as long (three times at 600 dpi), never more than the
    //    resolution's growth.
    // At the reference and below (and for a resolution that is not a
    // number) each costs what it takes, whatever the page's size. A scale
    // never falls below kMinScale (past 64 times the reference
    // resolution), so that no resolution makes work free.
    if (resolution > kReferenceResolution) {
        constexpr double kMinScale = 1.0 / 64;
        const double linear = std::max(kMinScale, kReferenceResolution / resolution);
        const double ofArea = kReferencePixels / pagePixels_;
        areaScale_ = std::min(1.0, std::max(ofArea, std::cbrt(linear)));
        lengthScale_ = std::min(1.0, std::max(std::sqrt(ofArea), linear));
    }
    const double wanted = pixels * double(kImageBytesPerPixel);
    imageBytesLimit_ = kMinImageBytes;
    if (wanted > double(imageBytesLimit_)) {
        imageBytesLimit_ = wanted < 1.0e17 ? int64_t(wanted) : int64_t(1.0e17);
    }
}

int64_t PageWorkBudget::unitsOf(int64_t count, int64_t perWork, int64_t* carry) {
    const int64_t added = count > 0 ? count : 0;
    // A count near the top of int64 (a saturated size) is charged whole.
    if (added > INT64_MAX - *carry) return added / perWork;
    const int64_t total = *carry + added;
    *carry = total % perWork;
    return total / perWork;
}

bool PageWorkBudget::spendFraction(Kind kind, double units) {
    // In floating point: a huge count never overflows, and fractions of a
    // unit carry over to the next charge.
    if (!(units > 0)) return !workSpent();
    const double total = units + carry_;
    const double whole = std::floor(total);
    carry_ = total - whole;
    return spendWork(kind, whole < double(kMaxWork) ? int64_t(whole) : kMaxWork + 1);
}

void PageWorkBudget::spendPixels(int64_t pixels) {
    if (pixels > 0) spendFraction(Kind::Pixels, pixelWorkOf(pixels));
}

bool PageWorkBudget::spendAffordablePixels(int64_t pixels) {
    if (!affordsPixels(pixels)) {
        giveUp();
        return false;
    }
    return pixels <= 0 || spendFraction(Kind::Pixels, pixelWorkOf(pixels));
}

double PageWorkBudget::scanWorkOf(int64_t rows, int64_t crossings, double crossingWork,
                                  double rowWork) const {
    const double units = (double(std::max<int64_t>(rows, 0)) * rowWork +
                          double(std::max<int64_t>(crossings, 0)) * crossingWork) *
                         lengthScale_;
    return units;
}

bool PageWorkBudget::spendSteppedRows(int64_t rows, double weight) {
    const double units = double(std::max<int64_t>(rows, 0)) * kRowWork * weight;
    if (units > double(workLeft())) {
        giveUp();
        return false;
    }
    return spendFraction(Kind::Scan, units);
}

bool PageWorkBudget::spendScan(int64_t rows, int64_t crossings, double crossingWork, double rowWork) {
    const double units = scanWorkOf(rows, crossings, crossingWork, rowWork);
    if (units > double(workLeft())) {
        giveUp();
        return false;
    }
    return spendFraction(Kind::Scan, units);
}

double PageWorkBudget::piecesWorkOf(int64_t pieces) {
    auto beyond = [pieces](int64_t from) { return double(std::max<int64_t>(pieces - from, 0)); };
    return beyond(0) * kPieceWork + beyond(kLargePathPieces) * kLargePathPieceWork +
           beyond(kHugePathPieces) * kHugePathPieceWork;
}

int64_t PageWorkBudget::affordablePieces() const {
    // The inverse of piecesWorkOf, tier by tier.
    double left = double(workLeft());
    const double large = double(kLargePathPieces) * kPieceWork;
    const double huge = double(kHugePathPieces - kLargePathPieces) * (kPieceWork + kLargePathPieceWork);
    double pieces;
    if (left <= large) {
        pieces = left / kPieceWork;
    } else if (left <= large + huge) {
        pieces = double(kLargePathPieces) + (left - large) / (kPieceWork + kLargePathPieceWork);
    } else {
        pieces = double(kHugePathPieces) +
                 (left - large - huge) / (kPieceWork + kLargePathPieceWork + kHugePathPieceWork);
    }
    return pieces < double(kMaxPathPieces) ? int64_t(pieces) : kMaxPathPieces;
}

bool PageWorkBudget::spendPieces(int64_t pieces) {
    if (pieces > affordablePieces()) {
        giveUp();
        return false;
    }
    return spendFraction(Kind::Pieces, piecesWorkOf(pieces));
}

bool PageWorkBudget::spendSortedPieces(int64_t pieces) {
    const double units = double(std::max<int64_t>(pieces, 0)) * kSortedPieceWork;
    if (units > double(workLeft())) {
        giveUp();
        return false;
    }
    return spendFraction(Kind::Pieces, units);
}

bool PageWorkBudget::spendFunctionEvaluations(int64_t evaluations, int64_t steps) {
    if (evaluations <= 0) return !workSpent();
    // Each evaluation costs at least a step; the product saturates above
    // what any page may spend.
    const int64_t each = steps > 1 ? steps : 1;
    const int64_t cap = (kMaxWork + 1) * kFunctionStepsPerWork;
    const int64_t total = evaluations > cap / each ? cap : evaluations * each;
    return spendWork(Kind::Functions, (total + kFunctionStepsPerWork - 1) / kFunctionStepsPerWork);
}

int64_t PageWorkBudget::spendAnnotations(int64_t entries) {
    if (entries <= 0) return 0;
    const int64_t affordable = workLeft() / kAnnotationWork;
    const int64_t read = entries < affordable ? entries : affordable;
    spendWork(read * kAnnotationWork);
    return read;
}

bool PageWorkBudget::spendParsedObjects(int64_t parsedTotal) {
    if (parsedSeen_ < 0 || parsedTotal < parsedSeen_) {
        parsedSeen_ = parsedTotal;
        return !workSpent();
    }
    const int64_t parsed = parsedTotal - parsedSeen_;
    parsedSeen_ = parsedTotal;
    return spendWork(Kind::Objects, unitsOf(parsed, kObjectBytesPerWork, &parsedCarry_));
}

bool PageWorkBudget::spendGeneratedAppearance(int64_t laidOutBytes) {
    const int64_t bytes = laidOutBytes > 0 ? laidOutBytes : 0;
    return spendAffordable(Kind::Appearances, kGeneratedAppearanceWork + bytes / kLaidOutBytesPerWork);
}

bool PageWorkBudget::spendLaidOutBytes(int64_t bytes) {
    return spendAffordable(Kind::Appearances, unitsOf(bytes, kLaidOutBytesPerWork, &laidOutCarry_));
}

PageWorkBudget::Kind PageWorkBudget::kindOf(Load load) {
    switch (load) {
        case Load::FunctionObject:
        case Load::FunctionProgramBytes:
        case Load::FunctionSamples:
        case Load::KeptFunction:
        case Load::WrittenFunctionSamples:
        case Load::MeshVertices:
        case Load::MeshPatches:
            return Kind::Functions;
        case Load::MaskClipPixels:
        case Load::MaskClipRectangles:
        case Load::WrittenPathPoints:
        case Load::WrittenFontProgramBytes:
            return Kind::Output;
        case Load::StrokeOutlinePoints:
        case Load::DashWalkPieces:
        case Load::ShadingPiecePoints:
        case Load::ShadingAngles:
            return Kind::Pieces;
        case Load::UnpackedSamples:
        case Load::ColourTableEntries:
        case Load::CoefficientVisits:
            return Kind::Images;
        default:
            return Kind::Text;
    }
}

double PageWorkBudget::loadWorkOf(Load load, int64_t count) {
    const double n = double(std::max<int64_t>(count, 0));
    switch (load) {
        case Load::FontMade: return n * double(kFontMadeWork);
        case Load::FontLookup: return n * double(kFontLoadWork);
        case Load::FontProgramBytes: return n / double(kFontProgramBytesPerWork);
        case Load::ScaledFont: return n * double(kScaledFontWork);
        case Load::GlyphLoad: return n * double(kGlyphLoadWork);
        case Load::GlyphOutline: return n * double(kGlyphOutlineWork);
        case Load::GlyphPoints: return n * kGlyphPointWork;
        case Load::GlyphComponents: return n * double(kGlyphComponentWork);
        case Load::GlyphLoaderPoints: return n * double(kGlyphLoaderPointWork);
        case Load::GlyphLoaderSquaredPoints: return n / double(kGlyphLoaderSquaredPointsPerWork);
        case Load::RenderedGlyphPixels: return n / double(kRenderedGlyphPixelsPerWork);
        case Load::RenderedGlyphPointPixels: return n / double(kRenderedGlyphPointPixelsPerWork);
        case Load::RenderedGlyphCellWalks: return n / double(kRenderedGlyphCellWalksPerWork);
        case Load::FunctionObject: return n * double(kFunctionObjectWork);
        case Load::FunctionProgramBytes: return n / double(kFunctionProgramBytesPerWork);
        case Load::FunctionSamples:
        case Load::WrittenFunctionSamples: return n / double(kFunctionSamplesPerWork);
        case Load::KeptFunction: return n * double(kKeptFunctionWork);
        case Load::MeshVertices: return n * double(kMeshVertexWork);
        case Load::MeshPatches: return n * double(kMeshPatchWork);
        case Load::MaskClipPixels: return n / double(kMaskClipPixelsPerWork);
        case Load::MaskClipRectangles: return n * double(kMaskClipRectangleWork);
        case Load::KeptTextBytes: return n / double(kKeptTextBytesPerWork);
        case Load::TextClipPoints: return n * double(kTextClipPointWork);
        case Load::FontUseSteps: return n / double(kFontUseStepsPerWork);
        case Load::StrokeOutlinePoints: return n / double(kStrokeOutlinePointsPerWork);
        case Load::WrittenPathPoints: return n * kWrittenPathPointWork;
        case Load::WrittenFontProgramBytes: return n / double(kWrittenFontProgramBytesPerWork);
        case Load::DashWalkPieces: return n / double(kDashWalkPiecesPerWork);
        case Load::ShadingPiecePoints: return n / double(kShadingPiecePointsPerWork);
        case Load::ShadingAngles: return n / double(kShadingAnglesPerWork);
        case Load::UnpackedSamples:
            return n * double(kUnpackedSampleWeight) / double(kImageBytesPerWork);
        case Load::ColourTableEntries: return n / double(kColourTableEntriesPerWork);
        case Load::CoefficientVisits: return n / double(kCoefficientVisitsPerWork);
    }
    return n;
}

bool PageWorkBudget::payForLoad(Load load, int64_t count) {
    // In floating point: a saturated count never wraps, and fractions of a
    // unit carry to the next charge.
    if (loadWorkOf(load, count) > double(workLeft())) {
        giveUp();
        return false;
    }
    return spendFraction(kindOf(load), loadWorkOf(load, count));
}

int64_t PageWorkBudget::affordableLoads(Load load) const {
    const double each = loadWorkOf(load, 1);
    const double affordable = double(workLeft()) / each;
    return affordable < 9.0e18 ? int64_t(affordable) : INT64_MAX;
}

bool PageWorkBudget::spendAffordable(Kind kind, int64_t work) {
    if (work > workLeft()) {
        giveUp();
        return false;
    }
    return spendWork(kind, work);
}

void PageWorkBudget::spendOutputBytes(int64_t bytes) {
    spendWork(Kind::Output, unitsOf(bytes, kOutputBytesPerWork, &outputCarry_));
}

int64_t PageWorkBudget::imageDecoderWeight(StreamCodecKind kind) {
    switch (kind) {
        case StreamCodecKind::AsciiHex: return 12;
        case StreamCodecKind::Ascii85: return 9;
        case StreamCodecKind::Flate: return 4;
        case StreamCodecKind::RunLength: return 3;
        case StreamCodecKind::Dct: return 3;
        case StreamCodecKind::Lzw: return 13;
        case StreamCodecKind::CcittFax: return 81;
        case StreamCodecKind::Jbig2: return 116;
        case StreamCodecKind::Jpx: return 171;
        default: return 0;
    }
}

int64_t PageWorkBudget::imageDecryptionWeight(CipherKind cipher) {
    switch (cipher) {
        case CipherKind::Rc4: return kRc4ImageByteWeight;
        case CipherKind::Aes128: return kAes128ImageByteWeight;
        case CipherKind::Aes256: return kAes256ImageByteWeight;
    }
    return kAes256ImageByteWeight;
}

int64_t PageWorkBudget::imageWork(Stream* data, bool inContent, int64_t bytes, int64_t rows) {
    // The chain from the decoder the image reads down to the file (or, in
    // place, to the content stream, whose own decoding makes the bytes the
    // image reads): each decoder is taken to make as many bytes as the
    // image's, but one below an ASCII coding, which makes that coding's
    // text: two bytes for each the hexadecimal coding makes, five for four
    // the base-85 one makes (an inline image in hexadecimal within Flate
    // content is inflated two bytes to each of its own). Only a compressing
    // decoder below another makes more than that, which is not counted.
    // The walk is bounded: a chain is as long as its stream's filter list.
    double weight = double(kStoredImageByteWeight);
    double below = 1;  // bytes the decoder at hand makes for each image byte
    int depth = 0;
    for (Stream* s = data; s && depth < 64; s = s->nextStream(), ++depth) {
        const StreamCodecKind kind = s->kind();
        weight += below * double(imageDecoderWeight(kind));
        if (kind == StreamCodecKind::AsciiHex) below *= 2;
        if (kind == StreamCodecKind::Ascii85) below *= 1.25;
    }
    bytes = bytes > 0 ? bytes : 0;
    rows = rows > 0 ? rows : 0;
    // In an encrypted file the stream below all the decoders is the
    // decrypting one. It decrypts the stored bytes: as many as the
    // stream's "Length" says when written in place and fewer than the
    // image's, else taken as the image's.
    double decrypted = 0;
    Stream* undecoded = data ? data->undecodedStream() : nullptr;
    if (auto* decrypting = dynamic_cast<DecryptingStream*>(undecoded)) {
        double stored = double(bytes);
        PdfObject length;
        PdfDict* dict = decrypting->dict();
        if (dict && dict->lookupRaw("Length", &length)->isInteger() && length.getInteger() >= 0 &&
            double(length.getInteger()) < stored) {
            stored = double(length.getInteger());
        }
        decrypted = stored * double(imageDecryptionWeight(decrypting->cipher()));
    }
    // At most a page's work: the caller refuses what passes it.
    const double decoding = (double(bytes) * weight + decrypted) / double(kImageBytesPerWork);
    const double work = double(kImageDrawWork + (inContent ? 0 : kImageStreamOpenWork)) +
                        decoding + double(rows / kImageRowsPerWork);
    return work < double(kMaxWork) ? int64_t(work) : kMaxWork + 1;
}

bool PageWorkBudget::spendImage(int64_t bytes, int64_t work) {
    if (bytes < 0 || bytes > imageBytesLimit_ ||
        bytes > pageImageBytesLimit() - imageBytesUsed_) {
        noteStop(Stop::ImageBytes);
        return false;
    }
    if (work > workLeft()) {
        noteStop(Stop::Work);
        return false;
    }
    imageBytesUsed_ += bytes;
    spendWork(Kind::Images, work);
    return true;
}
