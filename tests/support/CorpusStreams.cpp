/*
 * Collects the undecoded bytes of chosen streams from the corpus documents. The C++ side checks
 * its tools, reads the file names from the corpus index and passes them to a Python script that it
 * writes into the caller's folder. The script saves each matching stream there and prints one
 * tab-separated row for it, and the rows are then parsed into CorpusStream values. Nothing is
 * appended to the caller's list until the script has exited with 0.
 */
#include "support/CorpusStreams.h"

#include <cstdlib>
#include <sstream>

namespace qvxtest {

namespace {

// Only the filters before the last are undone, so FlateDecode followed by DCTDecode means one
// inflate, and the JPEG bytes are kept. A document that qpdf cannot list, or a stream that does
// not inflate, is passed over without failing the run; each qpdf call may use 30 seconds of
// processor time.
const char* kExtractScript = R"PY(
import json, os, subprocess, sys, zlib
outdir, filt, marker, key = sys.argv[1:5]
count = 0
for path in sys.argv[5:]:
    with open(path, "rb") as f:
        if marker.encode() not in f.read():
            continue
    try:
        out = subprocess.run(["prlimit", "--cpu=30", "--", "qpdf", "--json=2", "--json-key=qpdf", path],
                             capture_output=True).stdout
        objects = json.loads(out)["qpdf"][1]
    except Exception:
        continue
    for name, value in objects.items():
        stream = value.get("stream") if isinstance(value, dict) else None
        if not stream:
            continue
        d = stream.get("dict", {})
        f = d.get("/Filter")
        names = f if isinstance(f, list) else [f]
        if not names or names[-1] != filt:
            continue
        if any(n != "/FlateDecode" for n in names[:-1]):
            continue
        params = d.get("/DecodeParms")
        if isinstance(params, list):
            params = params[-1] if params else None
        param = -1
        if key and isinstance(params, dict) and isinstance(params.get("/" + key), int):
            param = params["/" + key]
        number = name.split(":")[1].split()[0]
        data = subprocess.run(["prlimit", "--cpu=30", "--", "qpdf", "--show-object=" + number,
                               "--raw-stream-data", path], capture_output=True).stdout
        try:
            for _ in names[:-1]:
                data = zlib.decompressobj().decompress(data)
        except zlib.error:
            continue
        count += 1
        out = os.path.join(outdir, "stream%d" % count)
        with open(out, "wb") as f:
            f.write(data)
        print("%s\t%d\t%s object %s" % (out, param, os.path.basename(path), number))
)PY";

}  // namespace

bool extractCorpusStreams(const TempDir& dir, const std::string& filter, const std::string& marker,
                          const std::string& paramKey, std::vector<CorpusStream>* streams) {
    const std::string python = systemPython();
    if (!haveTool("qpdf") || python.empty() || !haveTool(python)) return false;
    const std::string index = readFile(corpusDir() + "/index.tsv");
    if (index.empty()) return false;
    const std::string script = dir.file("extract-streams.py");
    writeFile(script, kExtractScript);
    // The order must match sys.argv[1:5] in the script, with the documents after it.
    std::vector<std::string> argv = {python, script, dir.path(), filter, marker, paramKey};
    std::istringstream lines(index);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        const std::string file = line.substr(0, line.find('\t'));
        if (!file.empty()) argv.push_back(corpusDir() + "/" + file);
    }
    const CommandResult listing = runCommand(argv);
    if (listing.exitCode != 0) return false;
    std::istringstream rows(listing.output);
    while (std::getline(rows, line)) {
        // A row holds path, parameter and label, whereas CorpusStream takes the label second.
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() < 3) continue;
        streams->push_back({fields[0], fields[2], std::atoi(fields[1].c_str())});
    }
    return true;
}

}  // namespace qvxtest
