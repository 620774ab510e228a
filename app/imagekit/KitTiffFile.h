// KitTiffFile: a TIFF file open for writing, one page (TIFF directory) per
// appended kit image; closing it completes the file. Each page takes its
// compression from the image's TIFF codec option and its resolution tags from
// the image.
#pragma once

#include "KitImage.h"

#include <cstdio>
#include <string>

namespace imagekit {

struct KitTiffHandle;

class KitTiffFile {
public:
    KitTiffFile();
    ~KitTiffFile();
    KitTiffFile(const KitTiffFile&) = delete;
    KitTiffFile& operator=(const KitTiffFile&) = delete;

    // Creates the file (replacing one that exists) and keeps it open.
    bool open(const char* path);
    // Writes to a file the caller opened for writing and reading and keeps
    // open; close() leaves it open.
    bool open(FILE* file);
    bool isOpen() const { return handle_ != nullptr; }
    // Writes the image as the next page; a failure leaves the reason in the
    // image's last error.
    bool append(KitImage& image);
    // Completes and closes the file; false when the last directory could not
    // be written.
    bool close();
    int pages() const { return pages_; }
    const std::string& lastError() const { return lastError_; }

private:
    KitTiffHandle* handle_ = nullptr;
    FILE* file_ = nullptr;
    bool ownsFile_ = false;
    int pages_ = 0;
    std::string lastError_;
};

}  // namespace imagekit
