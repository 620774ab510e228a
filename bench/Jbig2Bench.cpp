// JBIG2 benchmark: our decoder against the reference decoder jbig2dec on the
// same embedded streams (with their globals). Both are timed in CPU time, so
// that a busy machine disturbs the figures less: ours in process (decode
// and drain), jbig2dec as a process writing its page to /dev/null (user and
// system time of the child), less what jbig2dec takes for an empty page.
// Each stream is decoded several rounds, ours and jbig2dec in turn on the
// same core, and the lower quartile of each kept; a stream that jbig2dec
// rejects with a fatal error is listed but left out. The line at the end
// gives the median ratio ours / jbig2dec over the streams.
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
#include <spawn.h>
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

// Rounds of a stream go on until jbig2dec has spent this many CPU seconds
// on it, up to kMaxRounds.
constexpr double kMinSpent = 2.0;
constexpr int kMaxRounds = 400;

double lowerQuartile(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 4];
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
// seconds (user and system). With errors, the program's standard error is
// kept there.
double runProcess(const std::vector<std::string>& args, std::string* errors = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (errors && pipe(pipeFds) != 0) {
        std::fprintf(stderr, "pipe failed\n");
        std::exit(2);
    }
    // Spawned, not forked: a fork would leave this process's own pages
    // copy-on-write, and the faults that follow would be charged to our
    // decoder's next run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "could not run %s\n", argv[0]);
        std::exit(2);
    }
    if (errors) {
        close(pipeFds[1]);
        char chunk[4096];
        ssize_t got;
        while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0) errors->append(chunk, static_cast<size_t>(got));
        close(pipeFds[0]);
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

// The smallest embedded JBIG2 stream: a page information segment of a
// 1 x 1 page and the end of the page. jbig2dec on it costs what every run
// costs (loading, reading files, writing a page), which is what is taken
// off its figures.
std::string writeEmptyPage(const std::string& path) {
    static const unsigned char data[] = {
        0, 0, 0, 0, 0x30, 0, 1, 0, 0, 0, 19,                // segment 0: page information, 19 bytes
        0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 1 x 1, no resolution, flags 0
        0, 0,                                               // no striping
        0, 0, 0, 1, 0x31, 0, 1, 0, 0, 0, 0};                // segment 1: end of page
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), sizeof data);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[arg + 1]));
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: Jbig2Bench [--rounds N] LIST\n");
        return 2;
    }
    char emptyTemplate[] = "/tmp/jbig2bench-XXXXXX";
    const int emptyFd = mkstemp(emptyTemplate);
    if (emptyFd < 0) {
        std::fprintf(stderr, "cannot create a temporary file\n");
        return 2;
    }
    close(emptyFd);
    const std::string empty = writeEmptyPage(emptyTemplate);
    const std::vector<std::string> baseline = {"jbig2dec", "-e", "-q", "-t", "pbm", "-o", "/dev/null", empty};

    std::ifstream list(argv[arg]);
    std::string line;
    std::vector<double> ratios;
    double startLow = 1e9;
    std::printf("%-56s %10s %10s %8s\n", "stream", "ours ms", "jbig2dec", "ratio");
    while (std::getline(list, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 2 || f[1].empty()) continue;
        const std::string page = readFile(f[1]);
        const std::string globals = f.size() > 2 && !f[2].empty() ? readFile(f[2]) : std::string();
        const std::string* g = f.size() > 2 && !f[2].empty() ? &globals : nullptr;
        std::vector<std::string> ref = {"jbig2dec", "-e", "-t", "pbm", "-o", "/dev/null"};
        if (g) ref.push_back(f[2]);
        ref.push_back(f[1]);
        // A stream jbig2dec gives up on measures nothing comparable.
        std::string errors;
        runProcess(ref, &errors);
        if (errors.find("FATAL") != std::string::npos) {
            std::printf("%-56s %10s %10s %8s\n", f[0].c_str(), "-", "fails", "-");
            continue;
        }
        ref.insert(ref.begin() + 2, "-q");
        // Each round runs the three in turn, on this one core. The lower
        // quartile of each over the rounds stands for a quiet run: the
        // least of a process's CPU times is a rare outlier of its start-up
        // and swings by more than a small stream costs; the quartile holds
        // still, and only many rounds find it for a small stream.
        std::vector<double> ours, theirs, starts;
        double spent = 0;
        for (int r = 0; r < rounds || (spent < kMinSpent && r < kMaxRounds); ++r) {
            const double t0 = threadCpu();
            decodeOurs(page, g);
            ours.push_back(threadCpu() - t0);
            const double t = runProcess(ref);
            theirs.push_back(t);
            starts.push_back(runProcess(baseline));
            spent += t;
        }
        const double o = lowerQuartile(ours), start = lowerQuartile(starts);
        startLow = std::min(startLow, start);
        const double t = std::max(lowerQuartile(theirs) - start, 1e-5);
        ratios.push_back(o / t);
        std::printf("%-56s %10.3f %10.3f %8.2f\n", f[0].c_str(), o * 1e3, t * 1e3, o / t);
    }
    unlink(empty.c_str());
    std::printf("jbig2dec on an empty page %.3f ms (least over the streams; each subtracts its own)\n", startLow * 1e3);
    std::printf("median ratio ours / jbig2dec over %zu streams: %.2f\n", ratios.size(), median(ratios));
    return 0;
}
