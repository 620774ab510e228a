// JBIG2 benchmark: our decoder against the reference decoder jbig2dec on the
// same embedded streams (with their globals). Both are timed in CPU time, so
// that a busy machine disturbs the figures less: ours in process (decode
// and drain), jbig2dec as a process writing its page to /dev/null (user and
// system time of the child), less the cost of starting it (the median run
// of `jbig2dec --version`).
// Each stream is decoded several rounds and the median kept; the line at
// the end gives the median ratio ours / jbig2dec over the streams.
//
//   Jbig2Bench [--rounds N] LIST
//
// LIST has one stream a line: a name, the page data file and the globals
// file (empty without), separated by tabs. bench/jbig2.sh makes it from the
// corpus and runs this pinned to one core.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "foundation/ByteString.h"
#include "imagecodecs/Jbig2Decoder.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// CPU seconds of this thread.
double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One decode through the decoder, drained; the output bytes.
size_t decodeOurs(const std::string& page, const std::string* globals) {
    PdfObject globalsObject;
    if (globals)
        globalsObject.initStream(
            new MemorySourceStream(globals->data(), 0, static_cast<uint32_t>(globals->size()), nullptr));
    else
        globalsObject.initNull();
    PdfObject dict;
    dict.initDict(static_cast<CrossRefTable*>(nullptr));
    auto* source = new MemorySourceStream(page.data(), 0, static_cast<uint32_t>(page.size()), &dict);
    Jbig2Decoder decoder(source, &globalsObject);
    decoder.reset();
    static char buffer[65536];
    size_t total = 0;
    int got;
    while ((got = decoder.readBlock(buffer, sizeof buffer)) > 0) total += static_cast<size_t>(got);
    decoder.close();
    return total;
}

// Runs a program to its end with its output sent to /dev/null; its CPU
// seconds.
double runProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double t = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "could not run %s\n", argv[0]);
        std::exit(2);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[arg + 1]));
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: Jbig2Bench [--rounds N] LIST\n");
        return 2;
    }
    std::vector<double> startup;
    for (int r = 0; r < rounds * 2; ++r) startup.push_back(runProcess({"jbig2dec", "--version"}));
    const double start = median(startup);

    std::ifstream list(argv[arg]);
    std::string line;
    std::vector<double> ratios;
    std::printf("%-48s %10s %10s %8s\n", "stream", "ours ms", "jbig2dec", "ratio");
    while (std::getline(list, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 2) continue;
        const std::string page = readFile(f[1]);
        const std::string globals = f.size() > 2 && !f[2].empty() ? readFile(f[2]) : std::string();
        const std::string* g = f.size() > 2 && !f[2].empty() ? &globals : nullptr;
        std::vector<std::string> ref = {"jbig2dec", "-e", "-q", "-t", "pbm", "-o", "/dev/null"};
        if (g) ref.push_back(f[2]);
        ref.push_back(f[1]);
        std::vector<double> ours, theirs;
        for (int r = 0; r < rounds; ++r) {
            const double t0 = threadCpu();
            decodeOurs(page, g);
            ours.push_back(threadCpu() - t0);
            theirs.push_back(std::max(runProcess(ref) - start, 1e-4));
        }
        const double o = median(ours), t = median(theirs);
        ratios.push_back(o / t);
        std::printf("%-48s %10.3f %10.3f %8.2f\n", f[0].c_str(), o * 1e3, t * 1e3, o / t);
    }
    std::printf("jbig2dec start-up %.3f ms (subtracted)\n", start * 1e3);
    std::printf("median ratio ours / jbig2dec over %zu streams: %.2f\n", ratios.size(), median(ratios));
    return 0;
}
