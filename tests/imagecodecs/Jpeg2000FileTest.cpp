// The JP2 box reader, the header scan behind imageParams and the layout of
// the served samples, on files written by the tests themselves; header values
// compared with opj_dump; JP2 files wrapped in PDFs by img2pdf decode through
// the filter chain to the same samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Jpeg2000TestSupport.h"
#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "document/CrossRefTable.h"
#include "support/TestPaths.h"

namespace {

using jpxtest::box;
using jpxtest::CodestreamShape;
using jpxtest::codestream;
using jpxtest::colrEnumerated;
using jpxtest::ihdr;
using jpxtest::jp2;

// Keeps the bytes alone and drops the ok flag, so a refused file shows up here only through its
// bytes; tests that must tell refusal from wrong samples call jpxtest::decode and look at ok as
// well.
std::string serve(const std::string& data) { return jpxtest::decode(data).bytes; }

// The starting values are also what the nothing_found case of ImageParamsScan expects: data
// without a recognisable header must leave 0 bits and no layout.
struct Params {
    int bits = 0;
    StreamColorLayout layout = StreamColorLayout::None;
};

Params imageParamsOf(const std::string& data) {
    // The decoder is asked straight after construction, with no reset() before it, so the answer
    // has to come from a scan of the headers and not from a decoded image.
    Jpeg2000Decoder decoder(
        new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
    Params p;
    decoder.imageParams(&p.bits, &p.layout);
    return p;
}

// Each shape is served twice, bare and inside a JP2 file, and must give the same literal bytes.
// The shapes here carry no coefficient data of their own, so every unsigned sample comes out as
// the level shift, half its range, which makes the expected strings computable by hand: 0x80 at 8
// bits, 0x8000 at 16.
TEST(Jpeg2000Serving, RowsAreBytePackedInComponentOrder) {
    struct Case {
        const char* name;
        CodestreamShape shape;
        std::string expected;
    };
    CodestreamShape bilevel;
    bilevel.width = 10;
    bilevel.height = 2;
    bilevel.ssiz = 0;  // 1 bit: every sample 1 after the level shift
    CodestreamShape rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.components = 3;
    CodestreamShape gray16;
    gray16.width = 2;
    gray16.height = 1;
    // The SIZ depth byte holds the depth minus one, so 15 means 16 bits. The level shift is then
    // 0x8000, and its two different bytes show the order in which a sample is served.
    gray16.ssiz = 15;
    CodestreamShape signed8;
    signed8.width = 3;
    signed8.height = 1;
    // The top bit marks signed samples and the low seven hold the depth minus one: 0x87 is signed,
    // 8 bits. Signed components get no level shift, hence zeros in the expected row instead of
    // 0x80.
    signed8.ssiz = 0x87;
    // The image covers columns 3 to 7 and rows 1 to 3. On a tile grid starting at 0, the edges at
    // column 5 and row 2 cut it into two by two tiles of unequal size. The served picture is still
    // 5 x 3, so 15 bytes.
    CodestreamShape tiled;  // four tiles, offsets and two levels
    tiled.width = 5;
    tiled.height = 3;
    tiled.xo = 3;
    tiled.yo = 1;
    tiled.tileWidth = 5;
    tiled.tileHeight = 2;
    tiled.levels = 2;
    CodestreamShape toEoc;  // the last tile-part's length is 0: read to EOC
    toEoc.psotZero = true;
    CodestreamShape manyComponents;  // 300 components: COC and QCC name them in 16 bits
    manyComponents.width = 2;
    manyComponents.height = 1;
    manyComponents.components = 300;
    // The index 0x012b is 299, the last of components 0 to 299. A reader taking one byte would see
    // component 1 and then misread every field behind it. The two-byte form applies from 257
    // components on.
    manyComponents.mainHeaderExtra =
        std::string("\xff\x53\x00\x0a\x01\x2b\x00\x01\x04\x04\x00\x01", 12) +  // COC 299
        std::string("\xff\x5d\x00\x06\x01\x2b\x40\x48", 8) +                      // QCC 299
        std::string("\xff\x5e\x00\x05\x00\x00\x03", 7);                            // RGN: noted only
    // Lengths follow from width x height x components: the default shape is 8 x 4 with one 8-bit
    // component, so 32 bytes, and the 300 components of a 2 x 1 image give 600. Only the bilevel
    // case has padding, 10 bits filling 2 bytes in each row.
    const Case cases[] = {
        {"read_to_eoc", toEoc, std::string(32, '\x80')},
        {"three_hundred_components", manyComponents, std::string(600, '\x80')},
        // 10 one-bit samples: two bytes a row, the last 6 bits zero.
        {"bilevel", bilevel, std::string("\xff\xc0\xff\xc0", 4)},
        {"rgb", rgb, std::string(6, '\x80')},
        {"gray16_high_byte_first", gray16, std::string("\x80\x00\x80\x00", 4)},
        {"signed8", signed8, std::string(3, '\0')},
        {"tiles_with_offsets", tiled, std::string(15, '\x80')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = codestream(c.shape);
        EXPECT_EQ(serve(stream), c.expected);
        // The same code stream inside a JP2 file gives the same bytes.
        const std::string file =
            jp2(ihdr(c.shape.width, c.shape.height, c.shape.components, c.shape.ssiz) + colrEnumerated(17),
                stream);
        // The image header is built from the same shape, because a component count that disagrees
        // with the code stream gets a file refused. Grey (17) is declared even for the three- and
        // 300-component shapes, so this also pins that the declared colour space does not alter
        // the bytes.
        EXPECT_EQ(serve(file), c.expected);
    }
}

TEST(Jpeg2000Serving, ReadsAlikeThroughTheFilterFactory) {
    const std::string stream = codestream(CodestreamShape());
    // A null object stands in for the decode parameters: the filter name alone has to select the
    // decoder.
    PdfObject dict;
    dict.initNull();
    Stream* source = new MemorySourceStream(stream.data(), 0, static_cast<uint32_t>(stream.size()), nullptr);
    const std::unique_ptr<Stream> top = source->createDecoder("JPXDecode", source, &dict);
    ASSERT_EQ(top->kind(), StreamCodecKind::Jpx);
    top->reset();
    // Peeking must not consume: the block read after it still returns all 32 bytes. The value is
    // 0x80 and not a negative char, which keeps sample bytes distinct from the -1 that marks the
    // end.
    EXPECT_EQ(top->peekChar(), 0x80);
    char buffer[64];
    // Asking for more than is left gives a short count, here 32 of 64, and the next single read
    // then reports the end.
    EXPECT_EQ(top->readBlock(buffer, 64), 32);
    EXPECT_EQ(top->readChar(), -1);
    EXPECT_EQ(top->postScriptFilter(2, ""), nullptr);
    top->close();
    // A second reset decodes again.
    top->reset();
    EXPECT_EQ(top->readBlock(buffer, 64), 32);
    top->close();
}

// A packet header whose last byte is 0xFF is followed by its stuffing byte
// and then the EPH marker: both are passed over, and the code-block data
// read after them are those of the same packet written without EPH.
TEST(Jpeg2000Serving, EphAfterHeaderEndingInFF) {
    jpxtest::BitWriter header;
    header.bits(1, 1);      // packet not empty
    header.bits(1, 1);      // included
    header.bits(1, 1);      // zero bit-planes 0
    header.bits(2, 2);      // two coding passes
    header.bits(0xfe, 8);   // Lblock 3 + 7
    // The length field is Lblock plus the whole part of log2 of the pass count wide: 10 + 1 = 11
    // bits for two passes. A different pass count or Lblock needs another width here.
    header.bits(255, 11);   // 255 bytes of data
    const std::string head = header.finish();
    // The fields add up to 3 + 2 + 8 + 11 = 24 bits, giving the bytes F7 F0 FF. The low eight bits
    // of the length fill the last byte with ones; changing any field shifts this alignment, and
    // the test would no longer reach the stuffing case.
    ASSERT_EQ(head.back(), '\xff');
    std::string body;
    // The remainder stays between 0 and 250, so the body holds no 0xFF byte and nothing in it can
    // look like a marker.
    for (int i = 0; i < 255; ++i) body.push_back(static_cast<char>((i * 37) % 251));
    CodestreamShape withEph;
    // This bit of the coding style announces EPH markers after packet headers. The other stream
    // leaves it unset and has only the stuffing byte between header and body.
    withEph.scod = 4;
    withEph.packets = head + std::string("\0\xff\x92", 3) + body;
    CodestreamShape without;
    without.packets = head + std::string("\0", 1) + body;
    const jpxtest::Decoded a = jpxtest::decode(codestream(withEph));
    const jpxtest::Decoded b = jpxtest::decode(codestream(without));
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_NE(a.bytes, std::string(32, '\x80'));  // the data did decode into something
}

TEST(Jpeg2000Boxes, HeaderBoxesAndTheirFaults) {
    const std::string stream = codestream(CodestreamShape());
    const std::string eight(32, '\x80');
    std::string bpcc = box("bpcc", std::string("\x07", 1));
    std::string palette;  // 2 entries, 1 column of 8 bits
    jpxtest::put16(palette, 2);
    // One column of depth byte 7, that is 8 bits, with the entries 0x10 and 0x20. Neither equals
    // the 0x80 expected below, so a palette that was applied would change the served bytes.
    palette += std::string("\x01\x07\x10\x20", 4);
    std::string cdef;
    jpxtest::put16(cdef, 1);
    cdef += std::string("\0\0\0\0\0\1", 6);
    // Method 1 (enumerated), precedence 0 and approximation 0, then space 14, CIELab, without its
    // optional range and offset fields. One stray byte more, as in lab_bad_length, is neither the
    // short nor the full form and is refused.
    std::string lab = std::string("\x01\x00\x00", 3);
    jpxtest::put32(lab, 14);
    // Method 2 announces an ICC profile, but the 20 bytes are no valid one: decoding the samples
    // must not depend on the profile being usable.
    std::string icc = std::string("\x02\x00\x00", 3) + std::string(20, 'x');
    struct Case {
        const char* name;
        std::string file;
        bool decodes;
    };
    // A depth byte of 0xff in the image header defers the depths to the bpcc box, which must
    // follow that header and hold one byte per component. The last case uses length 1, which moves
    // the real length into the next eight bytes; there it is 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"plain", jp2(ihdr(8, 4, 1, 7) + colrEnumerated(17), stream), true},
        {"bits_per_component_box", jp2(ihdr(8, 4, 1, 0xff) + bpcc + colrEnumerated(17), stream), true},
        {"palette_read_not_applied",
         jp2(ihdr(8, 4, 1, 7) + colrEnumerated(16) + box("pclr", palette) +
                 box("cmap", std::string("\0\0\1\0", 4)) + box("cdef", cdef),
             stream),
         true},
        {"lab_defaults", jp2(ihdr(8, 4, 1, 7) + box("colr", lab), stream), true},
        {"icc_only_still_decodes", jp2(ihdr(8, 4, 1, 7) + box("colr", icc), stream), true},
        {"no_image_header_still_decodes", jp2(colrEnumerated(17), stream), true},
        {"bpcc_before_ihdr", jp2(bpcc + ihdr(8, 4, 1, 7), stream), false},
        {"bpcc_wrong_length", jp2(ihdr(8, 4, 1, 0xff) + box("bpcc", "\x07\x07"), stream), false},
        {"compression_not_7", jp2(ihdr(8, 4, 1, 7, 6) + colrEnumerated(17), stream), false},
        {"refused_enumerated_space", jp2(ihdr(8, 4, 1, 7) + colrEnumerated(5), stream), false},
        {"lab_bad_length", jp2(ihdr(8, 4, 1, 7) + box("colr", lab + "x"), stream), false},
        {"components_differ_from_siz", jp2(ihdr(8, 4, 3, 7) + colrEnumerated(16), stream), false},
        {"ends_inside_a_box", jp2(ihdr(8, 4, 1, 7), stream).substr(0, 60), false},
        {"no_codestream_box", box("jP  ", std::string("\x0d\x0a\x87\x0a", 4)) +
                                  box("jp2h", ihdr(8, 4, 1, 7)),
         false},
        {"box_beyond_32_bits", std::string("\0\0\0\1jp2c\0\0\0\1\0\0\0\0", 16) + stream, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Decoded d = jpxtest::decode(c.file);
        EXPECT_EQ(d.ok, c.decodes);
        // A refused file must serve nothing at all, so partial output fails the case even when ok
        // is rightly false.
        EXPECT_EQ(d.bytes, c.decodes ? eight : std::string());
    }
}

TEST(Jpeg2000Boxes, ColourSpecificationOfHighestPrecedenceIsKept) {
    const std::string stream = codestream(CodestreamShape());
    struct Case {
        const char* name;
        std::string header;
        uint32_t space;
    };
    std::string lab = std::string("\x01\x00\x00", 3);
    jpxtest::put32(lab, 14);
    // A later box replaces the kept one only when its precedence is strictly higher. Precedence is
    // a signed byte: -1 is stored as 0xff, and read as unsigned it would be 255 and wrongly beat
    // 0.
    const Case cases[] = {
        {"later_higher_precedence_wins", colrEnumerated(17, 0) + colrEnumerated(16, 1), 16},
        {"equal_precedence_keeps_first", colrEnumerated(17, 0) + colrEnumerated(16, 0), 17},
        {"negative_precedence_loses", colrEnumerated(12, 0) + colrEnumerated(16, -1), 12},
        {"lab", box("colr", lab), 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = jp2(ihdr(8, 4, 1, 7) + c.header, stream);
        Jpeg2000Decoder decoder(
            new MemorySourceStream(file.data(), 0, static_cast<uint32_t>(file.size()), nullptr));
        // The colour specification is looked at after reset(), which reads the boxes, and before
        // close().
        decoder.reset();
        ASSERT_TRUE(decoder.haveColorSpec());
        EXPECT_EQ(decoder.colorSpec().enumeratedSpace, c.space);
        if (c.space == 14) {
            // With the Lab parameters left out, the decoder must fill in the defaults for 8-bit
            // samples: ranges 100, 255 and 255, offsets 0, 2^7 = 128 and 2^6 + 2^5 = 96, and the
            // illuminant D50, whose code is those three characters in ASCII.
            const Jpeg2000ColorSpec& s = decoder.colorSpec();
            EXPECT_EQ(std::vector<uint32_t>({s.RL, s.OL, s.RA, s.OA, s.RB, s.OB, s.IL}),
                      std::vector<uint32_t>({100, 0, 255, 128, 255, 96, 0x00443530}));
        }
        decoder.close();
    }
}

// The scan reports what the headers declare without reconciling them: an sRGB box over a
// one-component stream still yields Rgb. Without boxes the layout follows the component count, so
// four give Cmyk. The depth byte loses its sign bit and gains one: 0x87 becomes 7 + 1 = 8.
TEST(Jpeg2000Boxes, ImageParamsScan) {
    CodestreamShape cmyk;
    cmyk.components = 4;
    const std::string gray = codestream(CodestreamShape());
    struct Case {
        const char* name;
        std::string data;
        int bits;
        StreamColorLayout layout;
    };
    const Case cases[] = {
        {"srgb_depth_7", jp2(ihdr(8, 4, 1, 7) + colrEnumerated(16), gray), 8, StreamColorLayout::Rgb},
        {"bare_four_components", codestream(cmyk), 8, StreamColorLayout::Cmyk},
        {"signed_depth_byte", jp2(ihdr(8, 4, 1, 0x87) + colrEnumerated(17), gray), 8,
         StreamColorLayout::Gray},
        {"cmyk_box", jp2(ihdr(8, 4, 1, 7) + colrEnumerated(12), gray), 8, StreamColorLayout::Cmyk},
        {"precedence", jp2(ihdr(8, 4, 1, 7) + colrEnumerated(17, 0) + colrEnumerated(12, 2), gray), 8,
         StreamColorLayout::Cmyk},
        {"nothing_found", std::string("garbage"), 0, StreamColorLayout::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Params p = imageParamsOf(c.data);
        EXPECT_EQ(p.bits, c.bits);
        EXPECT_EQ(p.layout, c.layout);
    }
}

// ---- outside references ----

// Header values of opj_dump for files made by opj_compress.
TEST(Jpeg2000Reference, HeaderValuesMatchOpjDump) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress, opj_dump");
    struct Case {
        const char* name;
        int components, depth;
        bool isSigned;
        std::vector<std::string> args;
    };
    // The grey case moves the image to 5,3 and the tile grid to 2,1, so all offsets differ and a
    // swapped pair shows. The picture then ends at 46,36, and tiles of 20 x 16 give 3 across (44 /
    // 20 rounded up) and 3 down (35 / 16 rounded up).
    const Case cases[] = {
        {"gray", 1, 8, false, {"-n", "3", "-d", "5,3", "-t", "20,16", "-T", "2,1"}},
        {"rgb16", 3, 12, false, {"-b", "16,32", "-p", "RPCL", "-r", "8,1"}},
        {"signed", 1, 16, true, {"-I", "-n", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Picture picture = jpxtest::makePicture(41, 33, c.components, c.depth, c.isSigned);
        qvxtest::TempDir dir;
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        // Raw input has no header, so -F has to repeat the size, component count, depth and sign
        // that makePicture was given.
        std::vector<std::string> argv = {"opj_compress", "-i", dir.file("in.raw"), "-o", dir.file("a.jp2"), "-F",
                                         "41,33," + std::to_string(c.components) + "," +
                                             std::to_string(c.depth) + (c.isSigned ? ",s" : ",u")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0);
        const std::string dump = qvxtest::runCommand({"opj_dump", "-i", dir.file("a.jp2")}).output;
        const std::string data = qvxtest::readFile(dir.file("a.jp2"));
        Jpeg2000Decoder decoder(
            new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()), nullptr));
        decoder.reset();
        ASSERT_TRUE(decoder.decoded());
        const Jpeg2000Image& im = decoder.image();
        // Depth and sign are taken from the defaults of component 0, the coding parameters below
        // from the first tile and its first component; further tiles and components are not
        // compared. The quantisation byte packs two values: the low five bits are the style, the
        // top three the guard bits.
        const Jpeg2000TileComponent& tc = *im.defaults[0];
        const Jpeg2000Tile& tile = im.tiles[0];
        const Jpeg2000TileComponent& t0 = *tile.tileComponents[0];
        // What opj_dump prints, line by line, as this decoder read it.
        const std::vector<std::string> expected = {
            "x0=" + std::to_string(im.XOsiz) + ", y0=" + std::to_string(im.YOsiz),
            "x1=" + std::to_string(im.Xsiz) + ", y1=" + std::to_string(im.Ysiz),
            "numcomps=" + std::to_string(im.componentCount),
            "prec=" + std::to_string(tc.bitDepth),
            "sgnd=" + std::to_string(tc.isSigned ? 1 : 0),
            "tx0=" + std::to_string(im.XTOsiz) + ", ty0=" + std::to_string(im.YTOsiz),
            "tdx=" + std::to_string(im.XTsiz) + ", tdy=" + std::to_string(im.YTsiz),
            "tw=" + std::to_string(im.tilesAcross) + ", th=" + std::to_string(im.tilesDown),
            // printed with %#x: 0, 0x1, 0x2 ...
            std::string("prg=") + (tile.progressionOrder ? "0x" : "") + std::to_string(tile.progressionOrder),
            "numlayers=" + std::to_string(tile.layerCount),
            "mct=" + std::to_string(tile.multipleComponentTransform),
            "numresolutions=" + std::to_string(t0.decompositionLevels + 1),
            "cblkw=2^" + std::to_string(t0.codeBlockWidthExponent),
            "cblkh=2^" + std::to_string(t0.codeBlockHeightExponent),
            "qmfbid=" + std::to_string(t0.transform),
            "qntsty=" + std::to_string(t0.quantisationStyle & 0x1f),
            "numgbits=" + std::to_string(t0.quantisationStyle >> 5),
        };
        // Searching for substrings keeps the check independent of the indentation and of other
        // lines in the dump. A mismatch names the missing entry.
        for (const std::string& line : expected) EXPECT_NE(dump.find(line), std::string::npos) << line;
        // The box table: opj_dump names the colour space it read.
        ASSERT_TRUE(decoder.haveColorSpec());
        EXPECT_EQ(decoder.colorSpec().enumeratedSpace, c.components == 3 ? 16u : 17u);
        EXPECT_EQ(decoder.componentCount(), static_cast<uint32_t>(c.components));
        // Width and height are those of the image area, not of the reference grid: in the grey
        // case Xsiz is 46, but 46 - 5 = 41 columns are served.
        EXPECT_EQ(decoder.width(), 41u);
        EXPECT_EQ(decoder.height(), 33u);
        decoder.close();
    }
}

// Opacity channels named by a channel definition box (type 1, or 2 for
// premultiplied opacity) are not served: the samples of a PDF image are the
// data's colour channels, so a grey image with its opacity (as one corpus
// file has, at 16 bits) serves grey alone. A channel reaches its component
// directly or through a component mapping box that uses it as it is; one
// made from a palette is left alone, and so is a file whose every channel
// is opacity. Code streams by opj_compress, wrapped here with the boxes;
// the served samples are the chosen components of the coded picture.
TEST(Jpeg2000Serving, OpacityChannelsAreNotServed) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress");
    // Type 0 is a colour channel, 1 opacity and 2 premultiplied opacity. Association 0 refers to
    // the whole image, and numbers from 1 name the colour the channel carries.
    auto channels = [](std::vector<std::vector<uint32_t>> list) {
        std::string p;
        jpxtest::put16(p, static_cast<uint32_t>(list.size()));
        for (const auto& ch : list)
            for (uint32_t v : ch) jpxtest::put16(p, v);  // index, type, association
        return box("cdef", p);
    };
    // The position of an entry in the list is the channel number that the channel definitions
    // refer to; mapping type 0 uses the component as it is, 1 goes through a palette.
    auto mapping = [](std::vector<std::vector<uint32_t>> list) {
        std::string p;
        for (const auto& m : list) {  // component, mapping type, palette column
            jpxtest::put16(p, m[0]);
            p.push_back(static_cast<char>(m[1]));
            p.push_back(static_cast<char>(m[2]));
        }
        return box("cmap", p);
    };
    struct Case {
        const char* name;
        int components, depth;
        std::string boxes;
        std::vector<uint32_t> served;
    };
    // In mapped_directly, channel 0 comes from component 1 and channel 1 from component 0. Channel
    // 1 is the opacity, so component 0 is dropped and component 1 is served; taking channel
    // numbers for component numbers would give the opposite.
    const Case cases[] = {
        {"grey_and_opacity_16", 2, 16, channels({{0, 0, 1}, {1, 1, 0}}), {0}},
        {"premultiplied_opacity_first", 2, 8, channels({{0, 2, 0}, {1, 0, 1}}), {1}},
        {"rgb_and_opacity", 4, 8, channels({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}}), {0, 1, 2}},
        {"colour_channels_only", 2, 8, channels({{0, 0, 1}, {1, 0, 2}}), {0, 1}},
        {"no_channel_definition", 2, 8, "", {0, 1}},
        {"every_channel_opacity", 2, 8, channels({{0, 1, 0}, {1, 1, 0}}), {0, 1}},
        {"mapped_directly", 2, 8, mapping({{1, 0, 0}, {0, 0, 0}}) + channels({{0, 0, 1}, {1, 1, 0}}), {1}},
        {"mapped_through_a_palette", 2, 8, mapping({{0, 0, 0}, {1, 1, 0}}) + channels({{0, 0, 1}, {1, 1, 0}}),
         {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Picture picture = jpxtest::makePicture(23, 17, c.components, c.depth, false);
        qvxtest::TempDir dir;
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        ASSERT_EQ(qvxtest::runCommand({"opj_compress", "-i", dir.file("in.raw"), "-o", dir.file("a.j2k"), "-F",
                                       "23,17," + std::to_string(c.components) + "," + std::to_string(c.depth) + ",u",
                                       "-n", "3"})
                      .exitCode,
                  0);
        const std::string file =
            jp2(ihdr(23, 17, c.components, c.depth - 1) + colrEnumerated(c.components == 4 ? 16 : 17) + c.boxes,
                qvxtest::readFile(dir.file("a.j2k")));
        const jpxtest::Decoded d = jpxtest::decode(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.served, c.served);
        // The coder runs without a rate or the irreversible transform, so the samples must match
        // exactly. They are interleaved by pixel, and dropping a component closes the gap:
        // rgb_and_opacity takes three of every four samples.
        std::vector<int32_t> expected;
        for (size_t i = 0; i < size_t{23} * 17; ++i)
            for (uint32_t k : c.served) expected.push_back(picture.samples[i * c.components + k]);
        EXPECT_EQ(jpxtest::unpack(d), expected);
        // Depths above 8 bits take two bytes a sample: 23 x 17 = 391 grey samples at 16 bits make
        // 782 bytes.
        EXPECT_EQ(d.bytes.size(), expected.size() * (c.depth > 8 ? 2 : 1));
    }
}

// Reading in blocks gives the bytes that reading byte by byte gives, for
// block sizes that end inside pixels and samples, on images that are served
// whole pixels at a time (8 and 16 bits, across tiles, with an opacity
// channel left out) and on one that is not (12 bits, packed).
TEST(Jpeg2000Serving, BlocksOfAnySizeGiveTheBytesOfSingleReads) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg(), "opj_compress");
    struct Case {
        const char* name;
        int components, depth;
        std::vector<std::string> args;
        std::string boxes;  // a JP2 file with these header boxes, else a code stream
    };
    std::string opacity;
    jpxtest::put16(opacity, 2);
    // Two entries of index, type and association: channel 0 is colour 1, channel 1 is opacity for
    // the whole image.
    for (uint32_t v : {0u, 0u, 1u, 1u, 1u, 0u}) jpxtest::put16(opacity, v);
    // Rows of grey12 take 37 x 12 = 444 bits, padded to 56 bytes, so samples straddle byte
    // boundaries and each row ends with four filler bits. Blocks must carry that packing across
    // their ends.
    const Case cases[] = {
        {"rgb8_tiles", 3, 8, {"-t", "16,12", "-d", "3,2", "-n", "3"}, ""},
        {"grey16", 1, 16, {"-n", "3"}, ""},
        {"grey_and_opacity16", 2, 16, {"-n", "3"}, box("cdef", opacity)},
        {"grey12", 1, 12, {"-n", "3"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Picture picture = jpxtest::makePicture(37, 23, c.components, c.depth, false);
        qvxtest::TempDir dir;
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        std::vector<std::string> argv = {"opj_compress", "-i", dir.file("in.raw"), "-o", dir.file("a.j2k"), "-F",
                                         "37,23," + std::to_string(c.components) + "," + std::to_string(c.depth) + ",u"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0);
        std::string file = qvxtest::readFile(dir.file("a.j2k"));
        if (!c.boxes.empty())
            file = jp2(ihdr(37, 23, c.components, c.depth - 1) + colrEnumerated(17) + c.boxes, file);
        const std::string expected = serve(file);
        // An empty reference would equal the empty result of a decoder that serves nothing, and
        // the comparison below would prove nothing.
        ASSERT_FALSE(expected.empty());
        // The small sizes split three-byte pixels and two-byte samples, while 4096 exceeds the
        // largest image here, 37 x 23 x 3 = 2553 bytes, and so asks for everything at once.
        for (int size : {1, 2, 3, 5, 7, 64, 4096}) {
            Jpeg2000Decoder decoder(
                new MemorySourceStream(file.data(), 0, static_cast<uint32_t>(file.size()), nullptr));
            decoder.reset();
            std::string got;
            std::vector<char> block(static_cast<size_t>(size));
            // Single reads in between, so that blocks start anywhere.
            for (int n; (n = decoder.readBlock(block.data(), size)) > 0;) {
                got.append(block.data(), static_cast<size_t>(n));
                // This extra byte shifts the start of the next block. With blocks of 3 on rgb8,
                // the second block starts at offset 4, one byte into the second pixel, whereas
                // blocks alone would stay aligned to pixels.
                const int ch = decoder.readChar();
                if (ch < 0) break;
                got.push_back(static_cast<char>(ch));
            }
            EXPECT_EQ(got, expected) << "blocks of " << size;
            decoder.close();
        }
    }
}

// img2pdf wraps a JP2 file in a PDF as a JPXDecode image; the document
// reader's filter chain gives the samples that the file itself gives.
TEST(Jpeg2000Reference, Img2pdfImagesDecodeThroughTheFilter) {
    QVX_REQUIRE_REFERENCE(jpxtest::haveOpenJpeg() && qvxtest::haveTool("img2pdf"),
                          "opj_compress, img2pdf");
    struct Case {
        const char* name;
        int components;
        std::vector<std::string> args;
    };
    // The second case is lossy, which does no harm: the PDF route is compared with this decoder's
    // own output for the file, not with the original picture.
    const Case cases[] = {
        {"gray_reversible", 1, {}},
        {"rgb_irreversible", 3, {"-I", "-r", "20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const jpxtest::Picture picture = jpxtest::makePicture(57, 43, c.components, 8, false);
        qvxtest::TempDir dir;
        qvxtest::writeFile(dir.file("in.raw"), jpxtest::rawPlanar(picture));
        std::vector<std::string> argv = {"opj_compress", "-i", dir.file("in.raw"), "-o", dir.file("a.jp2"),
                                         "-F", "57,43," + std::to_string(c.components) + ",8,u"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0);
        ASSERT_EQ(qvxtest::runCommand({"img2pdf", "-o", dir.file("a.pdf"), dir.file("a.jp2")}).exitCode, 0);
        const std::string direct = serve(qvxtest::readFile(dir.file("a.jp2")));
        ASSERT_EQ(direct.size(), size_t{57} * 43 * c.components);

        PdfDocument doc(new ByteString(dir.file("a.pdf").c_str()), nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(doc.isOk());
        int found = 0;
        // Object 0 heads the free list of a PDF cross-reference table and is no real object, so
        // the search starts at 1.
        for (int n = 1; n < doc.crossRefTable()->size(); ++n) {
            PdfObject obj;
            doc.crossRefTable()->fetch(n, 0, &obj);
            if (obj.isStream() && obj.getStream()->kind() == StreamCodecKind::Jpx) {
                Stream* s = obj.getStream();
                int bits = 0;
                StreamColorLayout layout = StreamColorLayout::None;
                // The parameters are asked for before reset(), as in imageParamsOf, but here
                // through the stream that the document built from the image's dictionary.
                s->imageParams(&bits, &layout);
                EXPECT_EQ(bits, 8);
                EXPECT_EQ(layout, c.components == 3 ? StreamColorLayout::Rgb : StreamColorLayout::Gray);
                s->reset();
                std::string through;
                // Bytes arrive as 0 to 255, so a sample of 0xFF does not end the loop; only the
                // negative end value does.
                for (int ch; (ch = s->readChar()) >= 0;) through.push_back(static_cast<char>(ch));
                s->close();
                EXPECT_EQ(through, direct);
                ++found;
            }
            // The stream pointer was obtained from this object, so the object is released only
            // after the last use of the stream.
            obj.free();
        }
        // Without this count the test would pass on a document in which no JPX stream was
        // recognised, since the checks inside the loop would not run.
        EXPECT_EQ(found, 1);
    }
}

}  // namespace
