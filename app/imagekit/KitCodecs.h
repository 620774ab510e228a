// The kit's file codecs, one per format family; each writes or reads an open
// file and reports failures through the image's last-error text.
#pragma once

#include "KitImage.h"

#include <cstdio>

namespace imagekit {

bool encodeBmp(KitImage& image, FILE* file);
bool decodeBmp(KitImage& image, FILE* file);
bool encodePng(KitImage& image, FILE* file);
bool encodeJpeg(KitImage& image, FILE* file);
bool encodeGif(KitImage& image, FILE* file);
bool encodeTiff(KitImage& image, FILE* file);

// The image's pixels as top-down rows of 8-bit RGB, or of 8-bit grey when
// grey is true (for grey images); one row at a time into out.
void rowAsRgb(const KitImage& image, int y, uint8_t* out);
void rowAsGrey(const KitImage& image, int y, uint8_t* out);

}  // namespace imagekit
