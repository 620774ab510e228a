// Each decode filter over arbitrary data (JBIG2 without globals). The first
// bytes of the input choose the filter's parameters (predictors, CCITT
// options, LZW early change), the rest is the encoded data; the decoder is
// drained to its end.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "document/Stream.h"
#include "foundation/Memory.h"
#include "support/PdfValueText.h"

namespace {

// Enough output to run every decoder through many rows without letting one
// large image dominate a fuzzing run.
constexpr long long maxOutput = 16LL << 20;

// Parameters for the predictor-capable filters, from one byte.
std::string predictorParams(uint8_t b) {
    static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
    static const int bits[] = {1, 2, 4, 8, 16, 8, 8, 8};
    return " /Predictor " + std::to_string(predictors[b & 7]) + " /Colors " +
           std::to_string(1 + ((b >> 3) & 3)) + " /BitsPerComponent " +
           std::to_string(bits[(b >> 5) & 7]) + " /Columns " + std::to_string(1 + (b >> 2));
}

std::string ccittParams(const uint8_t* p) {
    const int k = static_cast<int8_t>(p[0]) % 8;
    const int columns = 1 + (p[1] | (p[2] & 7) << 8);
    std::string s = " /K " + std::to_string(k) + " /Columns " + std::to_string(columns);
    if (p[2] & 0x08) s += " /EncodedByteAlign true";
    if (p[2] & 0x10) s += " /EndOfLine true";
    if (p[2] & 0x20) s += " /EndOfBlock false /Rows " + std::to_string(1 + p[3]);
    if (p[2] & 0x40) s += " /BlackIs1 true";
    return s;
}

// Runs data (after the parameter bytes) through the named filter.
int runFilter(const char* filter, const uint8_t* data, size_t size, int paramBytes) {
    if (size < static_cast<size_t>(paramBytes) || size > (1u << 24)) return 0;
    std::string params;
    if (std::string(filter) == "CCITTFaxDecode") {
        params = ccittParams(data);
    } else if (std::string(filter) == "LZWDecode") {
        params = predictorParams(data[0]) + (data[1] & 1 ? " /EarlyChange 0" : "");
    } else if (std::string(filter) == "FlateDecode") {
        params = predictorParams(data[0]);
    } else if (std::string(filter) == "DCTDecode") {
        params = data[0] & 1 ? " /ColorTransform 0" : "";
    }
    // JBIG2 data belong to an image of a given size, which bounds what they
    // may decode: an A4 page scanned at 300 dpi here.
    const std::string image = std::string(filter) == "JBIG2Decode" ? " /Width 2480 /Height 3508" : "";
    const std::string text = std::string("<< /Filter /") + filter + image +
                             (params.empty() ? "" : " /DecodeParms <<" + params + " >>") + " >>";
    const char* bytes = reinterpret_cast<const char*>(data) + paramBytes;
    const uint32_t length = static_cast<uint32_t>(size - static_cast<size_t>(paramBytes));
    try {
        PdfObject dict;
        if (!qvxtest::parsePdfValue(text, &dict) || !dict.isDict()) return 0;
        PdfObject streamDict;
        dict.copy(&streamDict);
        Stream* top = (new MemorySourceStream(bytes, 0, length, &streamDict))->applyFilters(&dict);
        qvxfuzz::drain(top, maxOutput);
        // Decoders restart cleanly: a second pass reads the start again.
        qvxfuzz::drain(top, 1 << 16);
        delete top;
    } catch (const MemoryException&) {
    }
    return 0;
}

}  // namespace

QVX_FUZZ_TARGET(flate) { return runFilter("FlateDecode", data, size, 1); }
QVX_FUZZ_TARGET(lzw) { return runFilter("LZWDecode", data, size, 2); }
QVX_FUZZ_TARGET(ascii85) { return runFilter("ASCII85Decode", data, size, 0); }
QVX_FUZZ_TARGET(asciihex) { return runFilter("ASCIIHexDecode", data, size, 0); }
QVX_FUZZ_TARGET(runlength) { return runFilter("RunLengthDecode", data, size, 0); }
QVX_FUZZ_TARGET(ccitt) { return runFilter("CCITTFaxDecode", data, size, 4); }
QVX_FUZZ_TARGET(dct) { return runFilter("DCTDecode", data, size, 1); }
QVX_FUZZ_TARGET(jbig2) { return runFilter("JBIG2Decode", data, size, 0); }
QVX_FUZZ_TARGET(jpx) { return runFilter("JPXDecode", data, size, 0); }
