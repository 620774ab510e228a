// Opening files whose page tree lives in object streams, against qpdf on the
// same file:
//   - a balanced tree of 100,000 pages packed 100 objects per object stream
//     (the way qpdf --object-streams=generate writes them);
//   - the same pages alternating between two object streams whose headers
//     also declare a quarter of a million objects each.
// Our open (cross-reference table, catalog and page list) should stay within
// a few times qpdf's "--show-npages" on the same file, process start included.
//
//   scripts/build.sh release && build/release/bench/ObjectStreamOpenBench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"

namespace {

// A PDF whose objects 3 and up sit in object streams, with a
// cross-reference stream. streamOf gives the object stream (0-based) of
// each compressed object, fillers the extra header pairs of every stream.
class Writer {
public:
    // Builds the whole file in memory. Objects go out first, and each one's offset is noted in
    // entries just before its text is appended. The cross-reference stream comes last, since it
    // needs all those offsets. compressed must not be empty, and streamOf needs an entry for each
    // of its keys, because at() throws otherwise.
    std::string build(const std::map<int, std::string>& direct,
                      const std::map<int, std::string>& compressed,
                      const std::map<int, int>& streamOf, int fillers) {
        std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        // For type 1 the field is the object's byte offset in the file. For type 2 it is the
        // number of the object stream that holds it.
        std::map<int, std::pair<int, size_t>> entries;  // number -> (type, field)
        std::map<int, int> indexIn;
        for (const auto& [number, body] : direct) {
            entries[number] = {1, out.size()};
            out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        int streamCount = 0;
        for (const auto& [number, stream] : streamOf) streamCount = std::max(streamCount, stream + 1);
        // Object streams are numbered straight after the highest compressed object, so the direct
        // objects must have lower numbers to avoid a clash.
        const int firstStream = compressed.rbegin()->first + 1;
        for (int s = 0; s < streamCount; ++s) {
            std::string header;
            std::string body;
            const int streamNumber = firstStream + s;
            int count = 0;
            bool first = true;
            // The map is walked once per stream, so pairs within a stream are in ascending object
            // number, whatever order the caller assigned them in.
            for (const auto& [number, text] : compressed) {
                if (streamOf.at(number) != s) continue;
                if (first) {
                    // Fillers repeat the first object's pair; its real pair
                    // follows them.
                    for (int i = 0; i < fillers; ++i) {
                        // Offsets count from the start of the body. Each filler adds one newline,
                        // so the fillers point at 0, 1, 2 and so on, and after 250,000 of them the
                        // first real object starts at 250,000.
                        header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
                        body += "\n";
                        ++count;
                    }
                    first = false;
                }
                entries[number] = {2, static_cast<size_t>(streamNumber)};
                indexIn[number] = count++;
                header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
                body += text + "\n";
            }
            // This newline is counted in header.size(), so /First lands exactly on the first byte
            // of the body.
            header += "\n";
            entries[streamNumber] = {1, out.size()};
            out += std::to_string(streamNumber) + " 0 obj\n<< /Type /ObjStm /N " +
                   std::to_string(count) + " /First " + std::to_string(header.size()) +
                   " /Length " + std::to_string(header.size() + body.size()) + " >>\nstream\n" +
                   header + body + "\nendstream\nendobj\n";
        }
        // The cross-reference stream takes the highest number and lists itself too, which is why
        // its entry is set before the table is serialised.
        const int xrefNumber = firstStream + streamCount;
        entries[xrefNumber] = {1, out.size()};
        std::string data;
        // Every number from 0 is written, with type 0 where no object exists. The table therefore
        // has no gaps and the dictionary needs no /Index.
        for (int n = 0; n <= xrefNumber; ++n) {
            auto it = entries.find(n);
            int type = it == entries.end() ? 0 : it->second.first;
            size_t field = it == entries.end() ? 0 : it->second.second;
            int third = type == 2 ? indexIn[n] : (n == 0 ? 65535 : 0);
            data += static_cast<char>(type);
            // Four bytes, highest first, to match the 4 in /W [1 4 2]: offset 0x12345 becomes 00
            // 01 23 45.
            for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((field >> shift) & 0xff);
            data += static_cast<char>((third >> 8) & 0xff);
            data += static_cast<char>(third & 0xff);
        }
        const size_t xrefOffset = out.size();
        out += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Size " +
               std::to_string(xrefNumber + 1) + " /Root 1 0 R /Length " +
               std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
        out += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
        return out;
    }
};

const char kPage[] = "<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] >>";

std::string pageText(int parent) {
    // The format is 56 characters and an int prints as at most 11, so the text always fits.
    char text[96];
    std::snprintf(text, sizeof text, kPage, parent);
    return text;
}

// 100,000 pages under 1,000 nodes of 100, 100 objects per object stream.
std::string balancedFile(int pages) {
    const int perNode = 100;
    // Rounds up, so a remainder gets its own node: 100,000 pages give 1,000 nodes, 250 would give
    // 3.
    const int nodes = (pages + perNode - 1) / perNode;
    std::map<int, std::string> direct, compressed;
    std::map<int, int> streamOf;
    std::string nodeKids;
    for (int n = 0; n < nodes; ++n) nodeKids += std::to_string(3 + n) + " 0 R ";
    direct[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    direct[2] = "<< /Type /Pages /Kids [" + nodeKids + "] /Count " + std::to_string(pages) + " >>";
    int index = 0;
    for (int n = 0; n < nodes; ++n) {
        // Nodes take numbers from 3 and pages follow them all. With 1,000 nodes, node 0's pages
        // start at 1003 and node 1's at 1103.
        const int firstPage = 3 + nodes + n * perNode;
        const int count = std::min(perNode, pages - n * perNode);
        std::string kids;
        for (int p = 0; p < count; ++p) kids += std::to_string(firstPage + p) + " 0 R ";
        compressed[3 + n] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                            std::to_string(count) + " >>";
        // index counts each node followed by its pages, 101 objects per full node. Node 0 and its
        // first 99 pages fill stream 0, and its last page opens stream 1.
        streamOf[3 + n] = index++ / 100;
        for (int p = 0; p < count; ++p) {
            compressed[firstPage + p] = pageText(3 + n);
            streamOf[firstPage + p] = index++ / 100;
        }
    }
    return Writer().build(direct, compressed, streamOf, 0);
}

// Pages alternating between two crowded object streams.
std::string alternatingFile(int pages) {
    std::map<int, std::string> direct, compressed;
    std::map<int, int> streamOf;
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
    direct[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    direct[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    for (int p = 0; p < pages; ++p) {
        compressed[3 + p] = pageText(2);
        // Neighbouring pages never share a stream, so a reader that keeps only the last stream
        // parsed would have to parse one again for each page.
        streamOf[3 + p] = p % 2;
    }
    return Writer().build(direct, compressed, streamOf, 250000);
}

// Returns an empty string if the file can't be opened. The process id keeps simultaneous runs from
// overwriting each other's files.
std::string writeTemp(const std::string& data, const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvxbench-" +
                       std::to_string(getpid()) + "-" + name + ".pdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
}

// Builds the file on first use and then returns the stored path, so both benchmarks read the same
// bytes. kind must be 0 or 1. After a failed write the path stays empty and the next call tries
// again.
const std::string& fileFor(int kind) {
    static std::string paths[2];
    if (paths[kind].empty()) {
        paths[kind] = kind == 0 ? writeTemp(balancedFile(100000), "balanced")
                                : writeTemp(alternatingFile(10000), "alternating");
    }
    return paths[kind];
}

void BM_OpenOurs(benchmark::State& state) {
    // Fetched before the loop, so generating the file isn't timed.
    const std::string& path = fileFor(static_cast<int>(state.range(0)));
    int pages = 0;
    for (auto _ : state) {
        PdfDocument doc(new ByteString(path.c_str()), nullptr, nullptr);
        // A failed open shows up as -1 in the pages counter, so a fast failure can't pass for a
        // fast open.
        pages = doc.isOk() ? doc.pageCount() : -1;
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
}

void BM_OpenQpdf(benchmark::State& state) {
    const std::string& path = fileFor(static_cast<int>(state.range(0)));
    // SkipWithError doesn't leave the function, hence the return before the timed loop.
    if (std::system("qpdf --version >/dev/null 2>&1") != 0) {
        state.SkipWithError("qpdf is not installed");
        return;
    }
    // The quotes keep a temporary folder with spaces in its name as one argument.
    const std::string command = "qpdf --show-npages '" + path + "' >/dev/null 2>&1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
}

}  // namespace

// Argument 0: the balanced 100,000-page file; 1: the alternating file.
BENCHMARK(BM_OpenOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenQpdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Written out rather than using BENCHMARK_MAIN, so that the temporary files can be removed once
// all benchmarks have run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int kind = 0; kind < 2; ++kind) {
        if (!fileFor(kind).empty()) std::remove(fileFor(kind).c_str());
    }
    return 0;
}
