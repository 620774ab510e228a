// PDF functions (the calculator included), colour spaces and shadings over
// arbitrary objects. The input is PDF text: a value, or a dictionary followed
// by "stream" and the stream's data (filters applied as the dictionary says);
// references go nowhere. Each object is then evaluated at a spread of inputs.
#include <cstring>
#include <memory>
#include <string>

#include "FuzzTarget.h"

#include "content/SharedRef.h"
#include "content/color/ColorSpace.h"
#include "content/color/ColorValue.h"
#include "content/functions/PdfFunction.h"
#include "content/shading/Shading.h"
#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "foundation/Memory.h"

namespace {

// Parses the input into out; data must outlive out (a stream reads from it).
bool objectFromInput(const uint8_t* data, size_t size, PdfObject* out) {
    const char* text = reinterpret_cast<const char*>(data);
    const std::string whole(text, size);
    // The first "stream" anywhere in the input splits it, even one inside a string or a name. The
    // parser's source ends just before it, so the parser cannot run on into the stream data.
    const size_t keyword = whole.find("stream");
    const size_t valueLength = keyword == std::string::npos ? size : keyword;
    PdfObjectParser parser(
        nullptr,
        new PdfTokenizer(nullptr, std::make_unique<MemorySourceStream>(text, 0, static_cast<uint32_t>(valueLength),
                                                         nullptr)),
        false);
    parser.parseObject(out);
    // Without the keyword the input is a plain value, and anything but an error or the end of the
    // input is accepted. With it, only a dictionary will do.
    if (keyword == std::string::npos) return !out->isError() && !out->isEndOfFile();
    if (!out->isDict()) return false;
    // The dictionary's value moves into the stream.
    size_t start = keyword + 6;
    // Skips one CR, one LF or a CR LF pair after the keyword. In "<<>>stream\r\nAB" the keyword is
    // at 4, start goes from 10 to 12, and the stream holds the two bytes "AB". If nothing follows
    // the keyword, start equals size and the stream is empty.
    if (start < size && data[start] == '\r') ++start;
    if (start < size && data[start] == '\n') ++start;
    // The bottom stream and the filter chain each get their own copy of the dictionary, so out
    // still holds it until it is freed below and refilled with the outermost stream.
    PdfObject dict;
    out->copy(&dict);
    Stream* bottom = new MemorySourceStream(text, static_cast<uint32_t>(start),
                                            static_cast<uint32_t>(size - start), &dict);
    PdfObject filters;
    out->copy(&filters);
    Stream* top = bottom->applyFilters(&filters);
    out->free();
    out->initStream(top);
    return true;
}

}  // namespace

QVX_FUZZ_TARGET(function) {
    if (size > (1u << 20)) return 0;
    try {
        PdfObject obj;
        if (!objectFromInput(data, size, &obj)) return 0;
        RefPtr<PdfFunction> f(PdfFunction::parse(&obj));
        if (!f || !f->isOk()) return 0;
        double in[kMaxFunctionValues] = {};
        double out[kMaxFunctionValues];
        // Takes 17 samples from the minimum to the maximum of each domain, all inputs moving
        // together. For a domain of [-1 1], step 4 gives -1 + 2 * 4 / 16 = -0.5.
        for (int step = 0; step <= 16; ++step) {
            for (int i = 0; i < f->getInputCount(); ++i)
                in[i] = f->getDomainMin(i) + (f->getDomainMax(i) - f->getDomainMin(i)) * step / 16.0;
            f->evaluate(in, out);
        }
        // One more call with a huge but finite first input; any other inputs keep the domain
        // maximum left by the last step.
        in[0] = 1e300;
        f->evaluate(in, out);
    } catch (const MemoryException&) {
    }
    return 0;
}

QVX_FUZZ_TARGET(colorspace) {
    if (size > (1u << 20)) return 0;
    try {
        PdfObject obj;
        if (!objectFromInput(data, size, &obj)) return 0;
        RefPtr<ColorSpace> cs(ColorSpace::parse(&obj));
        if (!cs) return 0;
        ColorValue color;
        cs->getDefaultColor(&color);
        for (int step = 0; step <= 8; ++step) {
            // Components go from half below zero to half above one in quarters: step 0 gives -0.5,
            // step 2 gives 0, step 6 gives 1 and step 8 gives 1.5. The conversions thus also meet
            // values outside the usual range. The second bound keeps the index inside the array.
            for (int i = 0; i < cs->getComponentCount() && i < kMaxColorComponents; ++i)
                color.components[i] = kColorComponentOne * step / 4 - kColorComponentOne / 2;
            GrayColor gray;
            RgbColor rgb;
            CmykColor cmyk;
            cs->getGray(color, &gray);
            cs->getRgb(color, &rgb);
            cs->getCmyk(color, &cmyk);
        }
        double low[kMaxColorComponents], range[kMaxColorComponents];
        cs->getDefaultRanges(low, range, 255);
    } catch (const MemoryException&) {
    }
    return 0;
}

QVX_FUZZ_TARGET(shading) {
    if (size > (1u << 20)) return 0;
    try {
        PdfObject obj;
        if (!objectFromInput(data, size, &obj)) return 0;
        // A shading is only parsed and released; this target asks nothing more of it.
        RefPtr<Shading> shading(Shading::parse(&obj));
    } catch (const MemoryException&) {
    }
    return 0;
}
