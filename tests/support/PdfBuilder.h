// PdfBuilder: writes small PDF files for tests, byte by byte under the
// test's control: objects by number, stream objects, object streams, classic
// cross-reference tables and cross-reference streams, incremental updates
// (each section links to the previous one with "Prev"), leading junk before
// the header, and deliberately wrong data (wrong offsets, any "Length" text,
// raw bytes anywhere).
//
// Offsets written into cross-reference data count from the "%PDF-" header,
// as readers expect, even when junk precedes it.
//
//   qvxtest::PdfBuilder b;
//   b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
//   b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
//   b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
//   std::string pdf = b.data();
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qvxtest {

class PdfBuilder {
public:
    enum class Xref { Table, Stream };

    // Writes leadingJunk, then "%PDF-<version>" and a binary comment line.
    explicit PdfBuilder(const std::string& version = "1.7", const std::string& leadingJunk = "");

    // Appends bytes as they are.
    PdfBuilder& raw(const std::string& bytes);
    // "N G obj\n<body>\nendobj\n"; the object enters the next section.
    PdfBuilder& object(int number, const std::string& body, int generation = 0);
    // A stream object "<< dictEntries /Length L >>\nstream\n<data>\nendstream".
    // L is the data's length unless lengthText is given (e.g. "9 0 R", "-1";
    // "none" writes no Length at all).
    PdfBuilder& stream(int number, const std::string& dictEntries, const std::string& data,
                       const std::string& lengthText = "", int generation = 0);
    // Queues an object for object stream streamNumber (see objectStream).
    PdfBuilder& compressed(int number, const std::string& body, int streamNumber);
    // Writes object stream streamNumber with the objects queued for it (not
    // compressed: the header, then the objects one per line). extraDict is
    // added to its dictionary; lengthText as for stream(). firstObjectGap
    // bytes of blanks are left between the header and the first object
    // (the header's offsets count them).
    PdfBuilder& objectStream(int streamNumber, const std::string& extraDict = "",
                             const std::string& lengthText = "", int firstObjectGap = 0);
    // The next section records the offset of object number moved by delta.
    PdfBuilder& wrongOffset(int number, long delta);

    // Writes a cross-reference section for every object written since the
    // previous section (object 0 too in the first one), with "/Size", a
    // "/Prev" to the previous section (when autoPrev) and trailerEntries;
    // for Xref::Stream the section is object xrefStreamNumber. Returns the
    // section's offset. xref() also writes "startxref" and "%%EOF".
    size_t xrefSection(Xref kind, const std::string& trailerEntries, int xrefStreamNumber = 0,
                       bool autoPrev = true);
    size_t xref(Xref kind, const std::string& trailerEntries, int xrefStreamNumber = 0,
                bool autoPrev = true);
    // "startxref\n<offset>\n%%EOF\n".
    PdfBuilder& startxref(size_t offset);

    // Offset of an object (from the header) as last written.
    size_t offsetOf(int number) const;
    // Current end, counted from the header.
    size_t offset() const { return out.size() - headerPos; }
    // The offset of the last section written.
    size_t lastSection() const { return lastSectionOffset; }
    const std::string& data() const { return out; }

private:
    struct Entry {
        int type;  // 0 free, 1 uncompressed, 2 compressed
        size_t field2;
        int field3;
    };

    void record(int number, const Entry& entry);

    std::string out;
    size_t headerPos;
    std::map<int, Entry> pending;              // entries of the next section
    std::map<int, size_t> offsets;             // objects written so far
    std::map<int, long> offsetErrors;          // deliberate errors
    std::map<int, std::vector<std::pair<int, std::string>>> queued;  // object streams
    int highest = 0;
    bool firstSection = true;
    size_t lastSectionOffset = 0;
};

// data as a zlib stream of one stored deflate block (RFC 1950/1951), so that
// a Flate-coded stream needs no compressor; data under 64 KiB.
std::string storedFlate(const std::string& data);

// data as a zlib stream, deflated (for fixtures of a few megabytes of
// repeated text that expand from a few kilobytes).
std::string deflated(const std::string& data);

// An image of side x side pixels in a DeviceN space of two colorants
// whose tint transform into DeviceRGB is a sampled function of 16 x 16
// samples, object functionNumber: the image's dictionary entries and
// samples (its colorants rising across and down), and the function's.
struct DeviceNImage {
    std::string imageDict, imageData, functionDict, functionData;
};
DeviceNImage deviceNImage(int side, int functionNumber);

// count zero bytes as `layers` zlib streams, one inside the other (the data
// of a stream with that many FlateDecode filters): a few hundred bytes can
// stand for gigabytes. Built without deflating every byte; count must be a
// multiple of 1 MiB.
std::string deflatedZeros(uint64_t count, int layers);

// Writes objects by number, each a stream when its text starts with
// "stream:" followed by its dictionary entries, a newline and its data.
void addObjects(PdfBuilder& b, const std::map<int, std::string>& objects);

// A document of one page (object 3) of the media box size ("W H") with
// the resources (a dictionary's text) and content (object 4); extra holds
// further objects by number (from 10 up), as addObjects writes them.
std::string onePagePdf(const std::string& size, const std::string& resources,
                       const std::string& content,
                       const std::map<int, std::string>& extra = {});

}  // namespace qvxtest
