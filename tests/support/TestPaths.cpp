/*
 * Finds the shared data, makes scratch space, runs outside programs and cuts the corpus index into
 * test cases. runPython() and haveFontTools() both go through runCommand(), which forks and execs
 * without a shell. For the corpus, readFile() loads the index, splitLines() and splitTabs() take
 * it apart, corpusFiles() turns the rows into records and groupOf() picks one group's share. An
 * index that cannot be read passes through this chain as an empty list, not as an error.
 */
#include "support/TestPaths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvxtest {

std::string corpusDir() { return std::string(QVX_SHARED_DIR) + "/corpus"; }
std::string sharedDataDir() { return std::string(QVX_SHARED_DIR) + "/data"; }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvxtest-XXXXXX";
    // mkdtemp() writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

// An exitCode of -1 covers an empty argv, a failed pipe() or fork(), and a program ended by a
// signal; a program that could not be executed gives 127.
CommandResult runCommand(const std::vector<std::string>& argv, bool withErrors) {
    CommandResult result;
    if (argv.empty()) return result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return result;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(withErrors ? fds[1] : devnull, 2);
            dup2(devnull, 0);
        }
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its write end, or read() would never see the end of the output. Reading
    // comes before waitpid() because a child blocked on a full pipe could not exit.
    close(fds[1]);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool haveTool(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    // An unset PATH falls back to two usual folders, while an empty one finds nothing. Empty
    // entries are passed over, not taken as the current folder.
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

namespace {

bool variableSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "false") != 0 && std::strcmp(v, "0") != 0;
}

}  // namespace

bool inCi() { return variableSet("CI"); }

bool missingReferencesAllowed() {
    return !inCi() && variableSet("QVX_ALLOW_MISSING_REFERENCES");
}

void requireReference(bool present, const std::string& what) {
    if (present) return;
    if (missingReferencesAllowed()) {
        std::printf("note: reference missing, checks against it left out: %s\n", what.c_str());
        return;
    }
    ADD_FAILURE() << "reference missing: " << what
                  << " (set QVX_ALLOW_MISSING_REFERENCES=1 to go on without it)";
}

std::string systemPython() { return "/usr/bin/python3"; }

bool runPython(const std::string& program, const std::vector<std::string>& args,
               std::string* out) {
    std::vector<std::string> argv = {systemPython(), "-c", program};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult r = runCommand(argv);
    *out = r.output;
    return r.exitCode == 0;
}

bool haveFontTools() {
    // -1 means not asked yet; once known, the answer is kept and later calls start no Python.
    static int known = -1;
    if (known < 0) {
        CommandResult r = runCommand(
            {systemPython(), "-c", "import fontTools.ttLib, fontTools.cffLib, fontTools.t1Lib"});
        known = r.exitCode == 0 ? 1 : 0;
    }
    return known == 1;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::vector<CorpusFile> corpusFiles() {
    std::vector<CorpusFile> files;
    const std::vector<std::string> lines = splitLines(readFile(corpusDir() + "/index.tsv"));
    // The first line is passed over as the header. Rows without a password field or a path are
    // dropped, and a page count that is missing, negative or not a number becomes 0.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = splitTabs(lines[i]);
        if (fields.size() < 2 || fields[0].empty()) continue;
        const int declared = fields.size() >= 3 ? std::atoi(fields[2].c_str()) : 0;
        files.push_back({fields[0], fields[1], declared > 0 ? declared : 0});
    }
    return files;
}

namespace {

// Every groups-th row of all, from row group.
template <typename T>
std::vector<T> groupOf(const std::vector<T>& all, int group, int groups) {
    std::vector<T> rows;
    if (group < 0 || groups <= 0) return rows;
    // With 3 groups, group 1 of 8 rows gets rows 1, 4 and 7 (counted from 0).
    for (size_t i = static_cast<size_t>(group); i < all.size(); i += static_cast<size_t>(groups)) {
        rows.push_back(all[i]);
    }
    return rows;
}

}  // namespace

std::vector<CorpusFile> corpusFilesOfGroup(int group, int groups) {
    return groupOf(corpusFiles(), group, groups);
}

std::vector<CorpusPageRun> corpusPageRunsOfGroup(int group, int groups, int pagesPerRun) {
    const int step = pagesPerRun > 0 ? pagesPerRun : 1;
    std::vector<CorpusPageRun> all;
    for (const CorpusFile& file : corpusFiles()) {
        for (int first = 1;; first += step) {
            // Ten declared pages in steps of 4 give the runs 1-4, 5-8 and 9-0; eight give 1-4 and
            // 5-0. A file with 0 declared pages still gets one run, 1-0.
            const bool lastRun = first + step > file.declaredPages;
            all.push_back({file, first, lastRun ? 0 : first + step - 1});
            if (lastRun) break;
        }
    }
    return groupOf(all, group, groups);
}

std::string testNameOf(std::string text) {
    for (char& c : text) {
        // isalnum() is undefined for negative values other than EOF, which a plain char may hold,
        // hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace qvxtest
