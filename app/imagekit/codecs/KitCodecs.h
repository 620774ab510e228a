// The kit's file codecs, one per format family; each writes or reads an open
// file and reports failures through the image's last-error text.
#pragma once

#include "imagekit/KitImage.h"
#include "imagekit/codecs/PngRows.h"

#include <cstdio>

namespace imagekit {

bool encodeBmp(KitImage& image, FILE* file);
bool decodeBmp(KitImage& image, FILE* file);
bool encodePng(KitImage& image, FILE* file);

bool encodePngWith(KitImage& image, FILE* file, const PngSettings& settings);
bool encodeJpeg(KitImage& image, FILE* file);
bool encodeGif(KitImage& image, FILE* file);
bool encodeTiff(KitImage& image, FILE* file);
bool encodeIco(KitImage& image, FILE* file);
bool encodeTga(KitImage& image, FILE* file);
bool encodePcx(KitImage& image, FILE* file);
bool encodeWbmp(KitImage& image, FILE* file);
bool encodeJpeg2000(KitImage& image, FILE* file, bool codeStream);
bool encodePgx(KitImage& image, FILE* file);
bool encodePnm(KitImage& image, FILE* file);
bool encodeRas(KitImage& image, FILE* file);
bool encodeJbig(KitImage& image, FILE* file);
bool SkaEncoder(KitImage& image, FILE* file);
bool SkaDecoder(KitImage& image, FILE* file);

class KitByteBuffer;
// The BITMAPINFOHEADER (with the given height field) and colour table of the
// image, as BMP files, icons and metafile records carry them.
void appendDib(const KitImage& image, int heightField, KitByteBuffer& out);

// Row y (from the top) as 8-bit RGB triples, or as 8-bit grey levels
// (ITU-R BT.601 luminance), into out.
void rowAsRgb(const KitImage& image, int y, uint8_t* out);
void rowAsGrey(const KitImage& image, int y, uint8_t* out);
// Row y as packed bits, most significant bit first, a set bit for a dark
// pixel (luminance below 128) when darkIsOne, for a light one otherwise.
void rowAsBits(const KitImage& image, int y, bool darkIsOne, uint8_t* out);
// Row y as one palette index per byte (depths of 8 bits or fewer).
void rowAsIndices(const KitImage& image, int y, uint8_t* out);

}  // namespace imagekit
