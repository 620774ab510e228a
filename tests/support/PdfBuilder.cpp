/*
 * Writes PDF files byte by byte for tests, including ones that are wrong on purpose. Each object
 * added goes into the output and leaves an entry in pending; the next cross-reference section
 * writes out those entries and clears them, so objects added later form an incremental update
 * linked by /Prev. Compressed objects wait in a queue until objectStream writes them. The free
 * functions below make compressed data and small documents on top of this.
 */
#include "support/PdfBuilder.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace qvxtest {

PdfBuilder::PdfBuilder(const std::string& version, const std::string& leadingJunk)
    : out(leadingJunk), headerPos(leadingJunk.size()) {
    // The comment line of four bytes above 127 follows the PDF custom of marking the file as
    // binary.
    out += "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
}

PdfBuilder& PdfBuilder::raw(const std::string& bytes) {
    out += bytes;
    return *this;
}

void PdfBuilder::record(int number, const Entry& entry) {
    // A number recorded twice before a section keeps only its later entry.
    pending[number] = entry;
    if (number > highest) {
        highest = number;
    }
}

PdfBuilder& PdfBuilder::object(int number, const std::string& body, int generation) {
    offsets[number] = offset();
    record(number, Entry{1, offset(), generation});
    out += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body +
           "\nendobj\n";
    return *this;
}

PdfBuilder& PdfBuilder::stream(int number, const std::string& dictEntries,
                               const std::string& data, const std::string& lengthText,
                               int generation) {
    std::string dict = "<< " + dictEntries;
    // An empty text gives the true length, "none" leaves the key out, and anything else is written
    // as it stands, such as a reference "7 0 R" or a wrong number.
    if (lengthText != "none") {
        dict += " /Length " + (lengthText.empty() ? std::to_string(data.size()) : lengthText);
    }
    dict += " >>\nstream\n" + data + "\nendstream";
    return object(number, dict, generation);
}

PdfBuilder& PdfBuilder::compressed(int number, const std::string& body, int streamNumber) {
    auto& list = queued[streamNumber];
    // For a compressed object the fields mean the stream's number and the index within it. The
    // list's size before the append is that index, so the first object gets 0.
    record(number, Entry{2, static_cast<size_t>(streamNumber), static_cast<int>(list.size())});
    list.emplace_back(number, body);
    return *this;
}

PdfBuilder& PdfBuilder::objectStream(int streamNumber, const std::string& extraDict,
                                     const std::string& lengthText, int firstObjectGap) {
    std::string header;
    std::string objects(static_cast<size_t>(firstObjectGap), ' ');
    for (const auto& [number, body] : queued[streamNumber]) {
        // Offsets count from /First, the header's length. With no gap, object 5 as "<< >>" and
        // object 6 as "null" give the header "5 0 6 6 " and a newline, so /First is 9.
        header += std::to_string(number) + " " + std::to_string(objects.size()) + " ";
        objects += body + "\n";
    }
    header += "\n";
    const std::string dict = "/Type /ObjStm /N " + std::to_string(queued[streamNumber].size()) +
                             " /First " + std::to_string(header.size()) + " " + extraDict;
    // Must come after /N has been taken from the queue; a later stream of the same number then
    // starts empty.
    queued.erase(streamNumber);
    return stream(streamNumber, dict, header + objects, lengthText);
}

PdfBuilder& PdfBuilder::wrongOffset(int number, long delta) {
    // Takes effect in the next section, which adds delta to the object's entry and then forgets
    // it. The object itself stays where it is.
    offsetErrors[number] = delta;
    return *this;
}

size_t PdfBuilder::xrefSection(Xref kind, const std::string& trailerEntries, int xrefStreamNumber,
                               bool autoPrev) {
    const size_t position = offset();
    if (firstSection) {
        // The first section must list object 0, the head of the free list, with generation 65535.
        pending[0] = Entry{0, 0, 65535};
    }
    if (kind == Xref::Stream) {
        // The stream lists itself, so its entry has to be in pending before the runs and the data
        // are made.
        record(xrefStreamNumber, Entry{1, position, 0});
    }
    for (auto& [number, entry] : pending) {
        auto error = offsetErrors.find(number);
        if (entry.type == 1 && error != offsetErrors.end()) {
            entry.field2 = static_cast<size_t>(static_cast<long>(entry.field2) + error->second);
        }
    }

    // Runs of consecutive object numbers.
    std::vector<std::pair<int, int>> runs;
    for (const auto& [number, entry] : pending) {
        // Entries 0, 1, 2 and 5 give the runs 0 3 and 5 1. This relies on pending being walked in
        // ascending order.
        if (!runs.empty() && runs.back().first + runs.back().second == number) {
            ++runs.back().second;
        } else {
            runs.emplace_back(number, 1);
        }
    }

    // highest is not reset between sections, so an update's /Size also covers the objects written
    // before it.
    std::string trailer = "/Size " + std::to_string(highest + 1);
    if (autoPrev && !firstSection) {
        trailer += " /Prev " + std::to_string(lastSectionOffset);
    }
    trailer += " " + trailerEntries;

    if (kind == Xref::Table) {
        out += "xref\n";
        for (const auto& [first, count] : runs) {
            out += std::to_string(first) + " " + std::to_string(count) + "\n";
            for (int n = first; n < first + count; ++n) {
                const Entry& e = pending[n];
                if (e.type == 2) {
                    throw std::logic_error("a classic table cannot hold compressed objects");
                }
                char line[32];
                // Each entry must be exactly 20 bytes, as readers find it by multiplying: 10
                // digits, a blank, 5 digits, a blank, the letter and two line-end bytes.
                std::snprintf(line, sizeof line, "%010zu %05d %c\r\n", e.field2, e.field3,
                              e.type == 1 ? 'n' : 'f');
                out += line;
            }
        }
        out += "trailer\n<< " + trailer + " >>\n";
    } else {
        std::string data;
        for (const auto& [number, e] : pending) {
            data += static_cast<char>(e.type);
            // Big-endian, with the widths that /W [1 4 2] states. An object at offset 300 with
            // generation 0 becomes 01 00 00 01 2C 00 00.
            for (int shift = 24; shift >= 0; shift -= 8) {
                data += static_cast<char>((e.field2 >> shift) & 0xff);
            }
            data += static_cast<char>((e.field3 >> 8) & 0xff);
            data += static_cast<char>(e.field3 & 0xff);
        }
        std::string index;
        for (const auto& [first, count] : runs) {
            index += std::to_string(first) + " " + std::to_string(count) + " ";
        }
        offsets[xrefStreamNumber] = position;
        out += std::to_string(xrefStreamNumber) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" +
               index + "] " + trailer + " /Length " + std::to_string(data.size()) +
               " >>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    pending.clear();
    offsetErrors.clear();
    firstSection = false;
    // The next section's /Prev points here, unless its caller turns autoPrev off.
    lastSectionOffset = position;
    return position;
}

size_t PdfBuilder::xref(Xref kind, const std::string& trailerEntries, int xrefStreamNumber,
                        bool autoPrev) {
    // xrefSection alone writes no startxref, so a test can add further sections before it ends the
    // file.
    const size_t position = xrefSection(kind, trailerEntries, xrefStreamNumber, autoPrev);
    startxref(position);
    return position;
}

PdfBuilder& PdfBuilder::startxref(size_t position) {
    out += "startxref\n" + std::to_string(position) + "\n%%EOF\n";
    return *this;
}

size_t PdfBuilder::offsetOf(int number) const {
    // An object written more than once gives its latest place, an unknown number 0.
    auto it = offsets.find(number);
    return it == offsets.end() ? 0 : it->second;
}

// Wraps data in a zlib stream without compressing it, as one final stored block. The block's
// length field has 16 bits, so data may hold at most 65535 bytes. "abc" gives the block header 01
// 03 00 FC FF, then the text, then the checksum 02 4D 01 27.
std::string storedFlate(const std::string& data) {
    std::string out = "\x78\x01";
    const size_t n = data.size();
    out += '\x01';
    out += static_cast<char>(n & 0xff);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(~n & 0xff);
    out += static_cast<char>((~n >> 8) & 0xff);
    out += data;
    unsigned a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // Adler-32: a is one plus the sum of the bytes, b the sum of the values a takes. For "abc" a
    // ends at 295 and b at 589.
    const unsigned adler = (b << 16) | a;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xff);
    return out;
}

namespace {

// Deflates in into a raw deflate stream (no zlib wrapper), flushing as asked.
std::string deflateChunk(z_stream* z, const std::string& in, int flush) {
    std::string out;
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z->avail_in = static_cast<uInt>(in.size());
    char buffer[1 << 16];
    do {
        z->next_out = reinterpret_cast<Bytef*>(buffer);
        z->avail_out = sizeof buffer;
        deflate(z, flush);
        // A buffer filled to the end may mean that more output waits, so the loop goes on until
        // deflate leaves room in it.
        out.append(buffer, sizeof buffer - z->avail_out);
    } while (z->avail_out == 0 || z->avail_in > 0);
    return out;
}

std::string zlibWrapped(const std::string& raw, uint32_t adler) {
    std::string out = "\x78\xda" + raw;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xff);
    return out;
}

}  // namespace

DeviceNImage deviceNImage(int side, int functionNumber) {
    DeviceNImage out;
    out.imageDict = "/Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
                    std::to_string(side) +
                    " /BitsPerComponent 8 /ColorSpace [/DeviceN [/A /B] /DeviceRGB " +
                    std::to_string(functionNumber) + " 0 R]";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Component A grows from left to right and B from top to bottom; with side 4 the steps
            // are 0, 63, 127 and 191.
            out.imageData += static_cast<char>(x * 255 / side);
            out.imageData += static_cast<char>(y * 255 / side);
        }
    }
    out.functionDict = "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [16 16] "
                       "/BitsPerSample 8";
    // Three output bytes for each of the 16 by 16 samples, 768 in all. As 37 is odd, the pattern
    // runs through all 256 values before it repeats.
    for (int i = 0; i < 3 * 16 * 16; ++i) out.functionData += static_cast<char>((i * 37 + 11) & 255);
    return out;
}

std::string deflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    // compress2 has set size to the bytes it really wrote, less than or equal to the bound.
    packed.resize(size);
    return packed;
}

std::string deflatedZeros(uint64_t count, int layers) {
    // After a full flush the compressor starts afresh, so every 1 MiB chunk
    // of zeros after the first deflates to the same bytes.
    const uint64_t chunk = 1 << 20;
    z_stream z{};
    // Negative window bits ask for raw deflate; zlibWrapped adds the header and checksum
    // afterwards, since the whole is pieced together from chunks.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(chunk, '\0');
    const std::string first = deflateChunk(&z, zeros, Z_FULL_FLUSH);
    const std::string repeat = deflateChunk(&z, zeros, Z_FULL_FLUSH);
    const std::string end = deflateChunk(&z, "", Z_FINISH);
    deflateEnd(&z);
    std::string raw = first;
    // count should be a multiple of 1 MiB and not zero, because whole chunks are written while the
    // checksum uses count itself. For 3 MiB this is first, two repeats and end, with 720 as the
    // checksum's upper half.
    for (uint64_t i = 1; i < count / chunk; ++i) raw += repeat;
    raw += end;
    // Adler-32 of zeros: the first sum stays 1, the second grows by one a byte.
    std::string data = zlibWrapped(raw, static_cast<uint32_t>((count % 65521) << 16 | 1));
    // The first layer is already there, so layers = 1 adds nothing; each further one deflates the
    // previous result whole.
    for (int i = 1; i < layers; ++i) {
        uLongf size = compressBound(data.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
        packed.resize(size);
        data = std::move(packed);
    }
    return data;
}

void addObjects(PdfBuilder& b, const std::map<int, std::string>& objects) {
    for (const auto& [number, body] : objects) {
        // A body of "stream:", dictionary entries, a newline and data becomes a stream object. The
        // newline must be there, as it parts the entries from the data.
        if (body.rfind("stream:", 0) == 0) {
            const size_t newline = body.find('\n');
            b.stream(number, body.substr(7, newline - 7), body.substr(newline + 1));
        } else {
            b.object(number, body);
        }
    }
}

std::string onePagePdf(const std::string& size, const std::string& resources,
                       const std::string& content, const std::map<int, std::string>& extra) {
    // Objects 1 to 4 are the catalog, page tree, page and contents, so extra should number its
    // objects from 5. size is the page's width and height, as in "200 100".
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Resources " +
                    resources + " /Contents 4 0 R >>");
    b.stream(4, "", content);
    addObjects(b, extra);
    b.xref(PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

}  // namespace qvxtest
