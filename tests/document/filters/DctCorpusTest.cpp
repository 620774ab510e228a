// The DCT images of the real-world corpus: found with qpdf's JSON view,
// their JPEG bytes taken with qpdf (and inflated where FlateDecode comes
// first), decoded by DctDecodeFilter under the
// sanitizers, and compared with djpeg where djpeg decodes them cleanly.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DctTestSupport.h"
#include "document/filters/DctDecodeFilter.h"

namespace {

// Writes the JPEG bytes of every stream whose last filter is DCTDecode (and
// whose other filters are FlateDecode) into the folder given first, and
// prints "file<TAB>ColorTransform<TAB>label" for each.
const char* kExtractScript = R"PY(
import json, os, subprocess, sys, zlib
outdir = sys.argv[1]
count = 0
for path in sys.argv[2:]:
    # Only files that name the filter in their raw bytes (keeps the run
    # short; dictionaries inside compressed object streams are missed).
    with open(path, "rb") as f:
        if b"DCT" not in f.read():
            continue
    try:
        out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path],
                             capture_output=True, timeout=30).stdout
        objects = json.loads(out)["qpdf"][1]
    except Exception:
        continue
    for key, value in objects.items():
        stream = value.get("stream") if isinstance(value, dict) else None
        if not stream:
            continue
        d = stream.get("dict", {})
        f = d.get("/Filter")
        names = f if isinstance(f, list) else [f]
        if not names or names[-1] != "/DCTDecode":
            continue
        if any(n != "/FlateDecode" for n in names[:-1]):
            continue
        params = d.get("/DecodeParms")
        if isinstance(params, list):
            params = params[-1] if params else None
        ct = -1
        if isinstance(params, dict) and isinstance(params.get("/ColorTransform"), int):
            ct = params["/ColorTransform"]
        number = key.split(":")[1].split()[0]
        data = subprocess.run(["qpdf", "--show-object=" + number, "--raw-stream-data", path],
                              capture_output=True, timeout=30).stdout
        try:
            for _ in names[:-1]:
                data = zlib.decompressobj().decompress(data)
        except zlib.error:
            continue
        count += 1
        name = os.path.join(outdir, "image%d.jpg" % count)
        with open(name, "wb") as f:
            f.write(data)
        print("%s\t%d\t%s object %s" % (name, ct, os.path.basename(path), number))
)PY";

struct DctImage {
    std::string file;
    int colorTransform;
    std::string label;
};

TEST(DctCorpus, DecodesEveryDctImage) {
    const std::string python = qvxtest::systemPython();
    if (!qvxtest::haveTool("qpdf") || python.empty() || !qvxtest::haveTool(python))
        QVX_SKIP_OR_FAIL() << "qpdf or python missing";
    const std::string index = qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv");
    if (index.empty()) QVX_SKIP_OR_FAIL() << "no corpus";

    qvxtest::TempDir dir;
    const std::string script = dir.file("extract.py");
    qvxtest::writeFile(script, kExtractScript);
    std::vector<std::string> argv = {python, script, dir.path()};
    std::istringstream lines(index);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        const std::string file = line.substr(0, line.find('\t'));
        if (!file.empty()) argv.push_back(qvxtest::corpusDir() + "/" + file);
    }
    const qvxtest::CommandResult listing = qvxtest::runCommand(argv);
    ASSERT_EQ(listing.exitCode, 0);

    std::vector<DctImage> images;
    std::istringstream rows(listing.output);
    while (std::getline(rows, line)) {
        std::istringstream fields(line);
        DctImage image;
        std::string ct;
        std::getline(fields, image.file, '\t');
        std::getline(fields, ct, '\t');
        std::getline(fields, image.label, '\t');
        image.colorTransform = std::atoi(ct.c_str());
        images.push_back(image);
    }
    ASSERT_FALSE(images.empty());

    const bool haveDjpeg = qvxtest::haveTool("djpeg");
    qvxtest::requireUnderCi(haveDjpeg, "djpeg");
    int compared = 0;
    for (const DctImage& image : images) {
        SCOPED_TRACE(image.label);
        const std::string jpeg = qvxtest::readFile(image.file);
        dcttest::Image frame;
        const std::string ours = dcttest::decode(jpeg, image.colorTransform, &frame);
        const size_t expected = static_cast<size_t>(frame.width > 0 ? frame.width : 0) *
                                static_cast<size_t>(frame.height > 0 ? frame.height : 0) *
                                static_cast<size_t>(frame.components);
        EXPECT_LE(ours.size(), expected);

        // Where djpeg decodes the image without a warning, so does this
        // decoder, and with the same samples (very large images are only
        // decoded, to keep the run short).
        if (!haveDjpeg || image.colorTransform != -1 || (frame.components != 1 && frame.components != 3)) continue;
        if (expected > 8000000) continue;
        dcttest::Image ref;
        int exitCode = -1;
        if (!dcttest::djpeg(dir, jpeg, &ref, &exitCode) || exitCode != 0) continue;
        ASSERT_EQ(ours.size(), ref.samples.size());
        EXPECT_LE(dcttest::maxDifference(ours, ref.samples), frame.components == 3 ? 3 : 2);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
