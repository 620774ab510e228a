// PDFDocEncoding (ISO 32000-1, Annex D) and the decoding of PDF text strings
// (outline titles, optional-content group names, embedded-file names) into
// arrays of Unicode values.
#pragma once

#include <cstdint>

#include "foundation/Memory.h"

class ByteString;

// The Unicode value of every PDFDocEncoding byte; 0 for the undefined codes
// 0x7F, 0x9F and 0xAD.
extern const uint32_t pdfDocEncodingToUnicode[256];

// Decodes a PDF text string: one that begins with the bytes 0xFE 0xFF holds
// big-endian 16-bit units after them (an odd last byte is dropped, surrogates
// are not paired); any other string maps each byte through
// pdfDocEncodingToUnicode. Returns a new array and stores its length; null
// when the length is 0.
MemArray<uint32_t> decodePdfTextString(const ByteString* text, int* length);
