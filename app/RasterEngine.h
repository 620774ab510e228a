// RasterEngine: the flat, handle-based call interface through which the
// converter turns the pages of one PDF file into image files. The file list
// opens a file through it to learn its page count (and whether it needs a
// password); the image run loops open the file, set numbered options from the
// user's settings, render the chosen pages one by one into files and close it.
//
// Behind each handle sit one RasterDocument (the PDF document, its raster
// device and the zoom) and the ImageWriter objects that write each page.
//
// Handles are small positive integers from a table (never an address), so
// they never collide with the negative result codes; a handle that is not
// open (0, negative, closed, never issued) answers kRasterEngineNullHandle.
// Addresses (the stop callbacks, the user data) travel in pointer-wide
// arguments. Every call answers with a small integer code; an engine belongs
// to one thread at a time, the table itself is locked.
#pragma once

#include <cstdint>

// Result codes.
constexpr int kRasterEngineDone = 1;
constexpr int kRasterEngineFileMissing = -2;      // open: no path, or no readable file there
constexpr int kRasterEngineNotOpened = -3;        // open: not a PDF, damaged beyond repair
constexpr int kRasterEnginePasswordNeeded = -4;   // open: encrypted, neither password right
constexpr int kRasterEnginePageFailed = -5;       // render: page out of range, not drawn,
                                                  // or an output name too long
constexpr int kRasterEngineStopped = -6;          // render: page written, stop requested
constexpr int kRasterEngineWriteFailed = -7;      // render: the image file was not written;
                                                  // close: the multi-page file is incomplete
constexpr int kRasterEnginePageTooLarge = -8;     // render: the page at this resolution needs
                                                  // a bitmap above 2 GiB (one allocation) or a
                                                  // side above the image writers' 131,072
                                                  // pixels; nothing is written
constexpr int kRasterEngineDiskFull = -12;        // as WriteFailed: the disk (or quota) is full
constexpr int kRasterEngineAccessDenied = -13;    // as WriteFailed: the folder may not be written
constexpr int kRasterEngineSourceChanged = -14;   // render: the page's content could not be read
                                                  // from the file any more (nothing written)
constexpr int kRasterEnginePageNoArea = -15;      // render: the page has no area to draw (its
                                                  // crop box has no width or height); nothing
                                                  // written, a multi-page file goes on
constexpr int kRasterEngineNullHandle = -10;      // any call but open: not an open handle
constexpr int kRasterEngineUnknownOption = -11;   // set option: code not in the table
constexpr int kRasterEngineOpenFailed = -99;      // open: any other failure

// Passwords are cut to this many bytes; output file names longer than this
// are refused (the render answers kRasterEnginePageFailed).
constexpr int kRasterEngineMaxPassword = 127;
constexpr int kRasterEngineMaxPath = 259;

// The option codes of setRasterEngineOption (RasterEngineOption::Format ...).
namespace RasterEngineOption {
constexpr int OutputFolder = 1;         // text
constexpr int NamePrefix = 2;           // text
constexpr int Scale = 3;                // value, percent, clamped into 10..200
constexpr int BackgroundColor = 4;      // value, accepted, no effect
constexpr int Format = 5;               // value, 1..52, else 1 (BMP)
constexpr int BitsPerPixel = 6;         // value: 1, 4, 8; anything else 24
constexpr int ResolutionX = 7;          // value, dpi, clamped into 72..1200
constexpr int ResolutionY = 8;          // value, dpi, clamped into 72..1200
constexpr int Quality = 9;              // value (the writer clamps it into 1..100)
constexpr int Compression = 10;         // value, CompressionSetting
constexpr int MultiPageTiff = 11;       // value, flag
constexpr int Grayscale = 12;           // value, flag
constexpr int ImageWidth = 13;          // value, stored when above 0
constexpr int ImageHeight = 14;         // value, stored when above 0
constexpr int Rotation = 15;            // value, degrees
constexpr int DrawText = 16;            // value, 0 draws no text
constexpr int AlternateTiffWriter = 20; // value, flag
constexpr int UserData = 40;            // value and pointer, stored when value != 0
constexpr int StopNotify = 91;          // value: a RasterEngineStopNotify
constexpr int StopQuery = 92;           // value: a RasterEngineStopQuery
constexpr int Flag93 = 93;              // value, accepted, no effect
}  // namespace RasterEngineOption

// The stop callbacks: after each written page, when both are set, the query
// is asked; when it answers 2 the notify callback gets 0 and the render
// answers kRasterEngineStopped.
using RasterEngineStopQuery = int (*)();
using RasterEngineStopNotify = void (*)(int);

// Opens a PDF file. The passwords may be null. Returns a handle above 0, or
// kRasterEngineFileMissing, kRasterEngineNotOpened,
// kRasterEnginePasswordNeeded or kRasterEngineOpenFailed; a failed open
// leaves nothing behind (no engine, no hold on the engine configuration).
// The output folder starts as the input file's folder and the name prefix as
// its name without extension.
int openRasterEngine(const char* path, const char* ownerPassword, const char* userPassword);

// Sets one option. text is the third argument, value the fourth (pointer-
// wide, so that the callback options carry an address; numbers outside the
// int range saturate), pointer the fifth. Returns kRasterEngineDone,
// kRasterEngineNullHandle or kRasterEngineUnknownOption.
int setRasterEngineOption(int handle, int code, const char* text, intptr_t value,
                          void* pointer = nullptr);

// The document's page count, or kRasterEngineNullHandle.
int getRasterEnginePageCount(int handle);

// Renders page (1-based) into "<folder><prefix><page as %05d>.<ext>", or,
// for TIF with the multi-page flag, appends it to "<folder><prefix>.tif".
// Every file is written under a temporary name in the output folder and
// renamed when complete (the multi-page file when the engine is closed,
// and only when every page but those without area went in); a failed write
// leaves nothing. Returns kRasterEngineDone, kRasterEnginePageFailed,
// kRasterEnginePageTooLarge, kRasterEnginePageNoArea, kRasterEngineStopped,
// kRasterEngineWriteFailed, kRasterEngineDiskFull, kRasterEngineAccessDenied,
// kRasterEngineSourceChanged or kRasterEngineNullHandle.
int renderRasterEnginePage(int handle, int page);

// As renderRasterEnginePage, written to "<folder><name>", with the format's
// extension appended unless the name already ends with it (compared without
// regard to case). A null or empty name is the same as
// renderRasterEnginePage; the name is ignored for a multi-page TIFF.
int renderRasterEnginePageAs(int handle, int page, const char* outputName);

// 1 when the page last rendered was drawn in part (it needed more work than
// a page may take: what was drawn before the stop was written), 0 when it
// was drawn whole or nothing was rendered yet; kRasterEngineNullHandle.
int getRasterEnginePageDrawnInPart(int handle);

// Closes the document, completes an open multi-page TIFF and frees the
// engine. Returns kRasterEngineDone; kRasterEngineWriteFailed,
// kRasterEngineDiskFull, kRasterEngineAccessDenied or
// kRasterEngineSourceChanged when the multi-page file could not be
// completed (it is removed, the engine is closed all the same); or
// kRasterEngineNullHandle.
int closeRasterEngine(int handle);

// Number of engines open now (tests check that failures leave none).
int openRasterEngineCount();
