// Data encoded by Ghostscript's LZWEncode, RunLengthEncode, ASCII85Encode
// and ASCIIHexEncode filters decodes to the input.
#include <gtest/gtest.h>

#include <string>

#include "FilterTestSupport.h"
#include "document/filters/Ascii85DecodeFilter.h"
#include "document/filters/AsciiHexDecodeFilter.h"
#include "document/filters/LzwDecodeFilter.h"
#include "document/filters/RunLengthDecodeFilter.h"
#include "support/TestPaths.h"

using filtertest::memorySource;
using filtertest::readByBlock;
using filtertest::readByChar;

namespace {

// Generates one input, has a single gs run write five encodings of it to a temporary directory,
// then decodes each file and compares it with the input. The outputs table drives both halves: its
// file name is where the PostScript writes and also the key that picks the decoder. Without gs,
// the test stops before creating anything.
TEST(GhostscriptEncoded, DecodesToTheInput) {
    if (!qvxtest::haveTool("gs")) QVX_SKIP_OR_FAIL() << "no gs";
    qvxtest::TempDir dir;

    // Text, runs of every length, and pseudo-random bytes: enough codes to
    // fill the LZW table several times.
    std::string data;
    unsigned seed = 2024;
    for (int i = 0; i < 40000; ++i) {
        // Unsigned arithmetic wraps, so the fixed seed gives the same data on each run.
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) & 0xff;
        // Runs span 1 to 146 bytes: r = 29 appends 146 copies of 'D', more than the 128 one
        // run-length code can hold.
        if (r < 30)
            data.append(r * 5 + 1, static_cast<char>('A' + r % 26));
        else if (r < 60)
            data += "stream data ";
        else
            data.push_back(static_cast<char>(r));
    }
    qvxtest::writeFile(dir.file("in.bin"), data);

    struct Output {
        const char* file;
        const char* filter;  // PostScript that lays the encoder over a file
    };
    const Output outputs[] = {
        {"lzw1", "/LZWEncode filter"},
        {"lzw0", "<< /EarlyChange 0 >> /LZWEncode filter"},
        {"rl", "0 /RunLengthEncode filter"},
        {"a85", "/ASCII85Encode filter"},
        {"hex", "/ASCIIHexEncode filter"},
    };
    std::string program;
    for (const Output& o : outputs) {
        program += "/infile (" + dir.file("in.bin") + ") (r) file def\n";
        program += "/out (" + dir.file(o.file) + ") (w) file " + o.filter + " def\n";
        program += "/buf 4096 string def\n";
        // The last, short read returns false along with its bytes, so the string is written before
        // the flag is tested.
        program += "{ infile buf readstring exch out exch writestring not {exit} if } loop\n";
        // Closing the encoder flushes its buffered data and end marker.
        program += "out closefile infile closefile\n";
    }
    qvxtest::writeFile(dir.file("encode.ps"), program);
    const auto result = qvxtest::runCommand({"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE",
                                             "--permit-file-all=" + dir.path() + "/",
                                             dir.file("encode.ps")});
    ASSERT_EQ(result.exitCode, 0);

    for (const Output& o : outputs) {
        const std::string encoded = qvxtest::readFile(dir.file(o.file));
        ASSERT_FALSE(encoded.empty()) << o.file;
        const std::string name = o.file;
        Stream* source = memorySource(encoded);
        Stream* decoder;
        // The last argument must match the EarlyChange used in encoding, which defaults to 1.
        if (name == "lzw1")
            decoder = new LzwDecodeFilter(source, 1, 1, 1, 8, 1);
        else if (name == "lzw0")
            decoder = new LzwDecodeFilter(source, 1, 1, 1, 8, 0);
        else if (name == "rl")
            decoder = new RunLengthDecodeFilter(source);
        else if (name == "a85")
            decoder = new Ascii85DecodeFilter(source);
        else
            decoder = new AsciiHexDecodeFilter(source);
        // Comparing to a bool keeps a failure from printing both binary strings.
        EXPECT_EQ(readByChar(decoder) == data, true) << name;
        // This second pass needs the decoder to restart from the beginning.
        EXPECT_EQ(readByBlock(decoder, 3000) == data, true) << name << " (blocks)";
        delete decoder;
    }
}

}  // namespace
