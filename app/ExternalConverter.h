// The external image converter: a shared module of ours ("kestrova5.so"
// beside the executable) that writes the 34 image formats the converter does
// not encode itself. It exports one C entry, "kestrova5", taking a
// command-line style argument vector:
//   "kestrova.dll" "convert" INPUT.tif [-compress METHOD] [-density XxY]
//   -quality N OUTPUT
// and answering 0 when OUTPUT was written. The output's extension names the
// format. The image writer hands each page over as a temporary TIFF (CCITT
// Group 4 for 1-bit pages, LZW otherwise) created exclusively (mode 0600) in
// $TMPDIR and deleted after the call.
//
// The module is loaded once, before the first conversion, and freed at the
// end; without it the pages of those formats fail.
#pragma once

#include <string>
#include <vector>

// The module's file name and its entry point's name.
constexpr const char* kImageConverterModuleName = "kestrova5.so";
constexpr const char* kImageConverterEntryName = "kestrova5";

using ImageConverterEntry = int (*)(int argc, char** argv);

// Loads the module from the executable's folder. 1 when it was loaded now
// (its entry may still be missing); 0 when a module is already loaded or
// loading fails.
int loadImageConverterLibrary();
// The same from a folder given with its trailing '/' (tests).
int loadImageConverterLibraryFrom(const std::string& folder);
// Frees the module when one is loaded.
void unloadImageConverterLibrary();
// The entry of the loaded module, or null.
ImageConverterEntry imageConverterEntry();
// Puts another entry in place of the module's (tests); returns the old one.
ImageConverterEntry replaceImageConverterEntry(ImageConverterEntry entry);

// The argument vector of one hand-off: compression is the user's
// CompressionSetting, fixedSize whether an output width and height are set.
std::vector<std::string> imageConverterArguments(int formatCode, int compression, bool fixedSize,
                                                 int xDpi, int yDpi, int quality,
                                                 const std::string& inputPath,
                                                 const std::string& outputPath);
