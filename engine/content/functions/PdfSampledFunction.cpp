/*
 * Turns a packed bit stream of samples into doubles in 0..1 and interpolates linearly between them
 * along every input. The constructor validates the dictionary step by step and sets ok as its last
 * act, so any early return leaves a function that isOk() rejects. It fills the grid sizes, corner
 * offsets and encode and decode pairs before readSamples() and the priming evaluate(), which
 * depend on them. Each evaluate() that misses the cache overwrites the shared cornerValues scratch
 * and the cache entry, so calls on one object must not overlap.
 */
#include "content/functions/PdfSampledFunction.h"

#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/EngineError.h"
#include "foundation/Memory.h"

namespace {

// Sampled functions interpolate over 2^m cell corners: 16 inputs at most.
constexpr int kMaxSampledInputs = 16;

// Element 5 goes to pairs[2][1]. The caller has checked that the array holds 2n elements; on false
// the pairs before the bad element are already overwritten, so the caller must give up.
bool readNumberPairs(PdfArray* array, int n, double (*pairs)[2]) {
    for (int i = 0; i < 2 * n; ++i) {
        PdfObject item;
        array->get(i, &item);
        if (!item.isNumber()) return false;
        pairs[i / 2][i % 2] = item.getNumber();
    }
    return true;
}

}  // namespace

PdfSampledFunction::PdfSampledFunction(PdfObject* object, PdfDict* dict,
                                       FunctionParseBudget* budget) {
    if (!readDomainAndRange(dict)) return;
    if (!hasRange) {
        engineError(ErrorKind::SyntaxError, -1, "Type 0 function is missing range");
        return;
    }
    if (inputCount > kMaxSampledInputs) {
        engineError(ErrorKind::SyntaxError, -1,
                    "Sampled functions with more than {0:d} inputs are unsupported",
                    kMaxSampledInputs);
        return;
    }
    const int corners = 1 << inputCount;
    cornerValues.reset(static_cast<double*>(memAllocArray(corners, sizeof(double))));
    if (!object->isStream()) {
        engineError(ErrorKind::SyntaxError, -1, "Type 0 function isn't a stream");
        return;
    }

    PdfObject array;
    dict->lookup("Size", &array);
    if (!array.isArray() || array.getArray()->getLength() != inputCount) {
        engineError(ErrorKind::SyntaxError, -1, "Function has missing or invalid size array");
        return;
    }
    // The sample count is formed in 64 bits and held to the parse's sample
    // budget before anything is allocated for it.
    int64_t count = outputCount;
    for (int i = 0; i < inputCount; ++i) {
        PdfObject item;
        array.getArray()->get(i, &item);
        if (!item.isInteger()) {
            engineError(ErrorKind::SyntaxError, -1, "Illegal value in function size array");
            return;
        }
        if (item.getInteger() <= 0) {
            engineError(ErrorKind::SyntaxError, -1,
                        "Illegal non-positive value in function size array");
            return;
        }
        sampleSize[i] = item.getInteger();
        // The product cannot overflow: count is at most 2^22 from the previous check and a size is
        // below 2^31, so it stays under 2^53.
        count *= sampleSize[i];
        if (count > budget->samplesLeft) {
            // Too large whatever the parse, or for what this parse has left.
            if (budget->samplesLeft < FunctionParseBudget::kMaxSamples) budget->cutShort = true;
            engineError(ErrorKind::SyntaxError, -1, "Sampled function is too large");
            return;
        }
    }
    // The samples stay charged to the parse even if a later check rejects the function.
    budget->samplesLeft -= count;
    samplesCounted = count;
    sampleCount = static_cast<int>(count);

    cornerOffsets.reset(static_cast<int*>(memAllocArray(corners, sizeof(int))));
    // Bit i of c picks the lower or upper neighbour along input i. With sizes 3 and 4 and two
    // outputs, c = 3 gives (1 * 3 + 1) * 2 = 8. An input of size 1 has no upper neighbour, so both
    // its corners are the same sample.
    for (int c = 0; c < corners; ++c) {
        int64_t offset = 0;
        for (int i = inputCount - 1; i >= 0; --i) {
            const int bit = sampleSize[i] == 1 ? 0 : (c >> i) & 1;
            offset = offset * sampleSize[i] + bit;
        }
        // Below sampleCount, which fits an int.
        cornerOffsets[c] = static_cast<int>(offset * outputCount);
    }

    PdfObject bits;
    dict->lookup("BitsPerSample", &bits);
    // Widths outside 1..32 would divide by zero or shift past the word.
    if (!bits.isInteger() || bits.getInteger() < 1 || bits.getInteger() > 32) {
        engineError(ErrorKind::SyntaxError, -1, "Function has missing or invalid BitsPerSample");
        return;
    }

    dict->lookup("Encode", &array);
    // An array of the wrong length counts as absent and gets the default, while a non-number in
    // one of the right length fails the function.
    if (array.isArray() && array.getArray()->getLength() == 2 * inputCount) {
        if (!readNumberPairs(array.getArray(), inputCount, encode)) {
            engineError(ErrorKind::SyntaxError, -1, "Illegal value in function encode array");
            return;
        }
    } else {
        for (int i = 0; i < inputCount; ++i) {
            encode[i][0] = 0;
            encode[i][1] = sampleSize[i] - 1;
        }
    }
    for (int i = 0; i < inputCount; ++i) {
        // An empty domain makes this infinite or NaN; evaluate() clamps the resulting position to
        // the grid.
        inputScale[i] = (encode[i][1] - encode[i][0]) / (domain[i][1] - domain[i][0]);
    }

    dict->lookup("Decode", &array);
    if (array.isArray() && array.getArray()->getLength() == 2 * outputCount) {
        if (!readNumberPairs(array.getArray(), outputCount, decode)) {
            engineError(ErrorKind::SyntaxError, -1, "Illegal value in function decode array");
            return;
        }
    } else {
        for (int i = 0; i < outputCount; ++i) {
            decode[i][0] = range[i][0];
            decode[i][1] = range[i][1];
        }
    }

    // The samples are paid for before they are read.
    if (!PageWorkBudget::payForLoad(budget->page, PageWorkBudget::Load::FunctionSamples, sampleCount)) {
        return;
    }
    // The result is ignored because a short stream still gives a usable function.
    readSamples(object, bits.getInteger());

    // Prime the cache with the domain minimum.
    double x[kMaxFunctionValues] = {};
    cache.prime(domain, inputCount, x);
    double out[kMaxFunctionValues] = {};
    evaluate(x, out);
    ok = true;
}

PdfSampledFunction::~PdfSampledFunction() = default;

// Reads up to sampleCount samples. The array grows with the data actually
// read, so a stream shorter than its "Size" claims costs only what it holds;
// the samples it lacks read as 0.
bool PdfSampledFunction::readSamples(PdfObject* object, int bitsPerSample) {
    Stream* stream = object->getStream();
    const double sampleScale = 1.0 / (static_cast<double>(uint64_t(1) << bitsPerSample) - 1.0);
    int capacity = 0;
    uint64_t buffer = 0;
    int bufferBits = 0;
    stream->reset();
    while (samplesRead < sampleCount) {
        // Samples are packed high bit first with no padding between them. At 12 bits, the first
        // takes two bytes and leaves 4 bits, so the second needs one more byte. At most 31 + 8 =
        // 39 bits are ever pending, well within the buffer.
        while (bufferBits < bitsPerSample) {
            const int c = stream->readChar();
            if (c < 0) {
                stream->close();
                return false;
            }
            buffer = (buffer << 8) | static_cast<uint64_t>(c);
            bufferBits += 8;
        }
        bufferBits -= bitsPerSample;
        const uint64_t value = (buffer >> bufferBits) & ((uint64_t(1) << bitsPerSample) - 1);
        buffer &= (uint64_t(1) << bufferBits) - 1;
        if (samplesRead == capacity) {
            const int64_t grown = capacity == 0 ? 256 : int64_t(capacity) * 2;
            // Doubling is capped at the total: 300 samples grow the array to 256, then to 300.
            capacity = static_cast<int>(grown < sampleCount ? grown : sampleCount);
            memReallocInto(samples, capacity);
        }
        samples[samplesRead++] = static_cast<double>(value) * sampleScale;
    }
    stream->close();
    return true;
}

void PdfSampledFunction::evaluate(const double* in, double* out) {
    if (cache.find(in, inputCount, out, outputCount)) return;

    int e[kMaxFunctionValues];
    double f0[kMaxFunctionValues];
    double f1[kMaxFunctionValues];
    for (int i = 0; i < inputCount; ++i) {
        double x = (in[i] - domain[i][0]) * inputScale[i] + encode[i][0];
        const double top = sampleSize[i] - 1;
        // The negated test also sends NaN to 0, which keeps the cast to int below defined.
        if (!(x > 0)) x = 0;
        if (x > top) x = top;
        e[i] = static_cast<int>(x);
        // The last grid point belongs to the cell before it, so that its upper corner exists: with
        // size 4, x = 3 gives e = 2 and f1 = 1.
        if (e[i] == sampleSize[i] - 1 && sampleSize[i] > 1) e[i] = sampleSize[i] - 2;
        f1[i] = x - e[i];
        f0[i] = 1 - f1[i];
    }
    int64_t base = 0;
    // The first input varies fastest, and the outputs of one grid point lie side by side.
    for (int i = inputCount - 1; i >= 0; --i) base = base * sampleSize[i] + e[i];
    base *= outputCount;

    const int corners = 1 << inputCount;
    for (int j = 0; j < outputCount; ++j) {
        for (int c = 0; c < corners; ++c) {
            cornerValues[c] = getSample(static_cast<int>(base + cornerOffsets[c] + j));
        }
        // Each pass blends neighbours that differ only in input i and halves the list, so two
        // inputs go from 4 values to 2 to 1. Working in place is sound because k >> 1 never passes
        // a value still to be read.
        for (int i = 0, length = corners; i < inputCount; ++i, length >>= 1) {
            for (int k = 0; k < length; k += 2) {
                cornerValues[k >> 1] = f0[i] * cornerValues[k] + f1[i] * cornerValues[k + 1];
            }
        }
        out[j] = clipToRange(j, decode[j][0] + (decode[j][1] - decode[j][0]) * cornerValues[0]);
    }
    // The inputs are read again after out is written, so in and out must not overlap, or results
    // would be stored as the cache key.
    cache.store(in, inputCount, out, outputCount);
}
