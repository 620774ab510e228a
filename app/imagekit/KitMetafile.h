// Windows metafiles holding one page picture, written without a Windows
// graphics device: a white rectangle over the picture area, then the image
// as a DIB stretched over it (SRCCOPY). Coordinates are pixels of a fixed
// 96-dpi reference device, so the files do not depend on a screen.
//
// EMF (MS-EMF): header with bounds, a frame in 0.01 mm and the reference
//   device; background colour, pen and brush, rectangle, EMR_STRETCHDIBITS,
//   end of file.
// WMF (MS-WMF): Aldus placeable header (bounding box, 96 units per inch),
//   metafile header, window origin and extent, background colour, pen and
//   brush, rectangle, META_STRETCHDIB, end of file.
#pragma once

#include "imagekit/KitImage.h"

namespace imagekit {

constexpr int kMetafileDpi = 96;

// The image is stretched over width x height reference pixels. False, with
// the reason in the image's last error, when the file cannot be written or
// the size cannot be stated in the format (WMF coordinates are 16-bit).
bool writeEmf(KitImage& image, const char* path, int width, int height);
bool writeWmf(KitImage& image, const char* path, int width, int height);

// The EMF frame edge, in 0.01 mm, of a size in reference pixels (truncated).
inline int emfFrameEdge(int pixels) { return static_cast<int>(int64_t{pixels} * 2540 / kMetafileDpi); }

}  // namespace imagekit
