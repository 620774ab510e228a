/*
 * Saves an image as an EMF or WMF file whose records paint a white rectangle and then stretch the
 * image over the whole picture. Each writer builds a body that ends with the start of the stretch
 * record and what appendDib supplies, then a tail with the end record, and last the head, which
 * needs the final sizes and counts. writeFile puts the image's stored rows between head and tail,
 * so the pixels are not copied into a buffer. Lengths must therefore count pixel bytes that body
 * does not hold.
 */
#include "imagekit/KitMetafile.h"

#include "imagekit/codecs/KitByteBuffer.h"
#include "imagekit/codecs/KitCodecs.h"

#include <cstdio>

namespace imagekit {

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kSrcCopy = 0x00CC0020;
// The reference device: 1920 x 960 pixels at 96 dpi, 508 x 254 mm.
constexpr uint32_t kDeviceWidth = 1920, kDeviceHeight = 960;
// Follows from the pixel size: 1920 / 96 = 20 inches = 508 mm and 960 / 96 = 10 inches = 254 mm.
// Change the four values together.
constexpr uint32_t kDeviceWidthMm = 508, kDeviceHeightMm = 254;

// EMF record types (MS-EMF 2.1.1).
enum : uint32_t {
    EmrHeader = 1,
    EmrEof = 14,
    EmrSetBkColor = 25,
    EmrSelectObject = 37,
    EmrCreatePen = 38,
    EmrCreateBrushIndirect = 39,
    EmrDeleteObject = 40,
    EmrRectangle = 43,
    EmrStretchDiBits = 81,
};
// Stock objects a fresh device context starts with (MS-EMF 2.1.31).
constexpr uint32_t kStockWhiteBrush = 0x80000000, kStockBlackPen = 0x80000007;

// WMF record functions (MS-WMF 2.1.1.1).
enum : uint32_t {
    MetaEof = 0x0000,
    MetaSetBkColor = 0x0201,
    MetaSetWindowOrg = 0x020B,
    MetaSetWindowExt = 0x020C,
    MetaSelectObject = 0x012D,
    MetaDeleteObject = 0x01F0,
    MetaCreatePenIndirect = 0x02FA,
    MetaCreateBrushIndirect = 0x02FC,
    MetaRectangle = 0x041B,
    MetaStretchDib = 0x0F43,
};

// width and height are the size the picture is drawn at, independent of the image's own. They must
// be positive because writeEmf stores w - 1 and h - 1 as unsigned numbers.
bool checkPicture(KitImage& image, int width, int height) {
    if (!image.isValid()) return image.fail("No image to save");
    if (width <= 0 || height <= 0) return image.fail("Invalid picture size");
    return true;
}

// Writes head, then the image's stored rows, then tail, to a new file.
bool writeFile(KitImage& image, const char* path, const KitByteBuffer& head, const KitByteBuffer& tail) {
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return image.fail("Cannot create file");
    // The rows lie in one block, bottom row first and padded, which is the layout a DIB needs, so
    // a single fwrite from stored row 0 covers them.
    size_t bits = static_cast<size_t>(image.stride()) * static_cast<size_t>(image.height());
    bool ok = head.writeTo(f) && std::fwrite(image.storedRow(0), 1, bits, f) == bits && tail.writeTo(f);
    // The file is closed even after a failed write, and a failure to flush counts as a failed
    // write.
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::remove(path);
        return image.fail("Cannot write file");
    }
    return true;
}

// The size is in bytes and includes the 8 bytes of type and size: a rectangle with 4 values takes
// 24. Each record written here also raises the count that the header reports.
void emfRecord(KitByteBuffer& b, uint32_t type, std::initializer_list<uint32_t> values, uint32_t* records) {
    b.le32(type);
    b.le32(8 + 4 * static_cast<uint32_t>(values.size()));
    for (uint32_t v : values) b.le32(v);
    ++*records;
}

// The size is in 16-bit words and includes 3 for the size and function fields: a rectangle with 4
// parameters takes 7. maxWords collects the largest record for the file header.
void wmfRecord(KitByteBuffer& b, uint32_t function, std::initializer_list<uint32_t> words, uint32_t* maxWords) {
    uint32_t size = 3 + static_cast<uint32_t>(words.size());
    b.le32(size);
    b.le16(function);
    for (uint32_t w : words) b.le16(w & 0xFFFF);
    if (size > *maxWords) *maxWords = size;
}

}  // namespace

bool writeEmf(KitImage& image, const char* path, int width, int height) {
    if (!checkPicture(image, width, height)) return false;
    KitByteBuffer dib;
    appendDib(image, image.height(), dib);
    uint64_t bits = static_cast<uint64_t>(image.stride()) * static_cast<uint64_t>(image.height());
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);

    // Header: 88 bytes, the pixel-format extension (12) and the micrometre
    // extension (8), then the description "www" and two NULs in UTF-16.
    constexpr uint32_t kHeaderFixed = 108;
    constexpr uint32_t kDescriptionChars = 5;
    constexpr uint32_t kHeaderSize = kHeaderFixed + 12;   // description padded to 4 bytes
    KitByteBuffer body;
    // Starts at 1 for the header, which is itself a record but is written last.
    uint32_t records = 1;
    emfRecord(body, EmrSetBkColor, {kWhite}, &records);
    emfRecord(body, EmrCreatePen, {1, 0, 1, 0, kWhite}, &records);   // handle 1: solid, width 1, white
    emfRecord(body, EmrSelectObject, {1}, &records);
    emfRecord(body, EmrCreateBrushIndirect, {2, 0, kWhite, 0}, &records);   // handle 2: solid white
    emfRecord(body, EmrSelectObject, {2}, &records);
    emfRecord(body, EmrRectangle, {0, 0, w, h}, &records);
    // The stock pen and brush go back in first, so that handles 1 and 2 are no longer selected
    // when they are deleted.
    emfRecord(body, EmrSelectObject, {kStockBlackPen}, &records);
    emfRecord(body, EmrSelectObject, {kStockWhiteBrush}, &records);
    emfRecord(body, EmrDeleteObject, {1}, &records);
    emfRecord(body, EmrDeleteObject, {2}, &records);
    // 80 is the fixed part of the stretch record, 20 fields of 4 bytes. Both sums are taken before
    // that record is added to body, or it would be counted twice; the 20 is the end record.
    uint64_t stretchSize = 80 + dib.size() + bits;
    uint64_t total = kHeaderSize + body.size() + stretchSize + 20;
    // The format's size fields have 32 bits. Testing here makes the casts below exact and refuses
    // the image before a file is created.
    if (total > 0xFFFFFFFFu) return image.fail("Image too large for EMF");
    body.le32(EmrStretchDiBits);
    body.le32(static_cast<uint32_t>(stretchSize));
    body.le32(0), body.le32(0), body.le32(w - 1), body.le32(h - 1);   // bounds, inclusive
    body.le32(0), body.le32(0);                                          // destination x, y
    body.le32(0), body.le32(0);                                          // source x, y
    body.le32(static_cast<uint32_t>(image.width())), body.le32(static_cast<uint32_t>(image.height()));
    // Offsets count from the start of the record: the bitmap header follows the fixed part, and
    // the pixels follow the header.
    body.le32(80);
    body.le32(static_cast<uint32_t>(dib.size()));
    body.le32(80 + static_cast<uint32_t>(dib.size()));
    body.le32(static_cast<uint32_t>(bits));
    body.le32(0);          // DIB_RGB_COLORS
    body.le32(kSrcCopy);
    body.le32(w), body.le32(h);
    body.append(dib.data(), dib.size());
    // Counted by hand, as this record does not go through emfRecord.
    ++records;
    KitByteBuffer tail;
    // Takes 8 + 3 * 4 = 20 bytes, and its last value repeats that size. It must precede the head,
    // which stores the final count: 13 records.
    emfRecord(tail, EmrEof, {0, 16, 20}, &records);

    KitByteBuffer head;
    head.le32(EmrHeader);
    head.le32(kHeaderSize);
    head.le32(0), head.le32(0), head.le32(w - 1), head.le32(h - 1);   // bounds
    head.le32(0), head.le32(0);
    head.le32(static_cast<uint32_t>(emfFrameEdge(width))), head.le32(static_cast<uint32_t>(emfFrameEdge(height)));
    head.le32(0x464D4520);   // " EMF"
    head.le32(0x00010000);
    head.le32(static_cast<uint32_t>(total));
    head.le32(records);
    head.le16(3);            // handles: the table's unused entry 0, the pen and the brush
    head.le16(0);
    head.le32(kDescriptionChars);
    head.le32(kHeaderFixed);
    head.le32(0);            // no palette entries
    head.le32(kDeviceWidth), head.le32(kDeviceHeight);
    head.le32(kDeviceWidthMm), head.le32(kDeviceHeightMm);
    head.le32(0), head.le32(0), head.le32(0);   // no pixel format, no OpenGL
    head.le32(kDeviceWidthMm * 1000), head.le32(kDeviceHeightMm * 1000);
    for (char c : {'w', 'w', 'w', '\0', '\0'}) head.le16(static_cast<uint32_t>(c));
    // The five characters take 10 bytes, so 120 - 108 - 10 = 2 zero bytes complete the header.
    head.zeros(kHeaderSize - kHeaderFixed - 2 * kDescriptionChars);
    head.append(body.data(), body.size());
    return writeFile(image, path, head, tail);
}

bool writeWmf(KitImage& image, const char* path, int width, int height) {
    if (!checkPicture(image, width, height)) return false;
    // Sizes are stored in signed 16-bit words, which end at 32767.
    if (width > 32767 || height > 32767 || image.width() > 32767 || image.height() > 32767) {
        return image.fail("Image too large for WMF");
    }
    KitByteBuffer dib;
    appendDib(image, image.height(), dib);
    uint64_t bits = static_cast<uint64_t>(image.stride()) * static_cast<uint64_t>(image.height());
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);

    uint32_t maxWords = 0;
    KitByteBuffer body;
    wmfRecord(body, MetaSetWindowOrg, {0, 0}, &maxWords);   // y, x
    // Parameters stand in the reverse order of the matching GDI call, so height comes before
    // width.
    wmfRecord(body, MetaSetWindowExt, {h, w}, &maxWords);
    // A 32-bit colour is split into two words, low word first.
    wmfRecord(body, MetaSetBkColor, {kWhite & 0xFFFF, kWhite >> 16}, &maxWords);
    // WMF records do not name a handle: a new object takes the lowest free slot, so creation order
    // makes the pen 0 and the brush 1.
    wmfRecord(body, MetaCreatePenIndirect, {0, 1, 0, kWhite & 0xFFFF, kWhite >> 16}, &maxWords);   // object 0
    wmfRecord(body, MetaSelectObject, {0}, &maxWords);
    wmfRecord(body, MetaCreateBrushIndirect, {0, kWhite & 0xFFFF, kWhite >> 16, 0}, &maxWords);   // object 1
    wmfRecord(body, MetaSelectObject, {1}, &maxWords);
    wmfRecord(body, MetaRectangle, {h, w, 0, 0}, &maxWords);   // bottom, right, top, left
    wmfRecord(body, MetaDeleteObject, {0}, &maxWords);
    wmfRecord(body, MetaDeleteObject, {1}, &maxWords);
    uint64_t stretchBytes = 28 + dib.size() + bits;
    // Record lengths are counted in words, so an odd number of bytes could not be expressed.
    if (stretchBytes % 2) return image.fail("Invalid DIB size");
    uint64_t stretchWords = stretchBytes / 2;
    // Adds the 9-word file header and the 3-word end record. The 22-byte placeable header in front
    // is not part of this length.
    uint64_t totalWords = 9 + body.size() / 2 + stretchWords + 3;
    if (totalWords > 0xFFFFFFFFu) return image.fail("Image too large for WMF");
    body.le32(static_cast<uint32_t>(stretchWords));
    body.le16(MetaStretchDib);
    body.le32(kSrcCopy);
    body.le16(0);   // DIB_RGB_COLORS
    body.le16(static_cast<uint32_t>(image.height())), body.le16(static_cast<uint32_t>(image.width()));
    body.le16(0), body.le16(0);   // source y, x
    body.le16(h), body.le16(w);   // destination height, width
    body.le16(0), body.le16(0);   // destination y, x
    body.append(dib.data(), dib.size());
    // The stretch record bypasses wmfRecord, so its length is compared by hand; this has to happen
    // before the head stores maxWords.
    if (stretchWords > maxWords) maxWords = static_cast<uint32_t>(stretchWords);
    KitByteBuffer tail;
    wmfRecord(tail, MetaEof, {}, &maxWords);

    KitByteBuffer head;
    head.le32(0x9AC6CDD7);   // placeable header key
    head.le16(0);
    head.le16(0), head.le16(0), head.le16(w), head.le16(h);   // bounding box
    head.le16(kMetafileDpi);                                  // units per inch
    head.le32(0);
    uint32_t checksum = 0;
    // XORs the ten 16-bit words written so far, so it must follow them and precede the checksum
    // field itself.
    for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint32_t>(head.data()[i] | head.data()[i + 1] << 8);
    head.le16(checksum);
    head.le16(1);        // in a file
    head.le16(9);        // header words
    head.le16(0x0300);
    head.le32(static_cast<uint32_t>(totalWords));
    head.le16(2);        // objects: pen and brush
    head.le32(maxWords);
    head.le16(0);
    head.append(body.data(), body.size());
    return writeFile(image, path, head, tail);
}

}  // namespace imagekit
