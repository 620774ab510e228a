// Raster PostScript and EPS: one page image as a PostScript program of
// language level 1, 2 or 3 (PostScript Language Reference, 3rd ed.), drawn
// over its bounding box at the page's resolution.
//
// Level 1 writes the samples as hexadecimal text read by readhexstring
// (image for grey, colorimage for colour). Levels 2 and 3 write an image
// dictionary whose data source is currentfile through ASCII85Decode and the
// chosen compression: RunLengthDecode ("RLE"), LZWDecode ("LZW"), DCTDecode
// ("JPEG"), CCITTFaxDecode ("Fax", bilevel pages) and, at level 3,
// FlateDecode ("Zip"). The text encoders are the engine's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct RasterPostScriptPage {
    int width = 0;
    int height = 0;
    int components = 3;          // 1 grey, 3 RGB
    int bitsPerComponent = 8;    // 8, or 1 for a bilevel grey page
    std::vector<uint8_t> samples;  // rows from the top, each padded to a whole byte
    double xDpi = 72, yDpi = 72;
    // Data already compressed by the caller, with its decode filter: a JPEG
    // stream for "DCTDecode", CCITT Group 4 data for "CCITTFaxDecode".
    std::string encodedFilter;
    std::string encoded;
};

// Writes the page; compression is the method name of the argument vector
// ("None", "RLE", "LZW", "Zip", or the filter of encoded data). A method the
// level lacks falls back to RunLengthDecode (level 1: none). False when the
// page is empty or the file cannot be written.
bool writeRasterPostScript(FILE* out, const RasterPostScriptPage& page, int level, bool eps,
                           const std::string& compression);

// LZW data as LZWDecode reads it with EarlyChange 1 (ISO 32000-1, 7.4.4).
std::string lzwEncode(const uint8_t* data, size_t size);
