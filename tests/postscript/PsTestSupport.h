// Helpers of the PostScript output tests: small documents written here,
// a configuration object installed for a test, and Ghostscript runs of the
// files the device writes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/PdfDocument.h"
#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "support/PdfBuilder.h"
#include "support/ScopedEnv.h"
#include "support/TestPaths.h"

namespace pstest {

// One page of a written document.
struct PageSpec {
    PageSpec(std::string media = "0 0 612 792", std::string crop = "", int rotation = 0,
             std::string extra = "")
        : mediaBox(std::move(media)), cropBox(std::move(crop)), rotate(rotation),
          resources(std::move(extra)) {}
    std::string mediaBox;
    std::string cropBox;  // none when empty
    int rotate;
    std::string resources;  // extra page entry text, e.g. "/Resources << ... >>"
};

// Writes a document of the pages (with an information dictionary holding
// infoEntries when not empty) and returns its path; extraObjects are
// written as they stand, numbered from 100.
inline std::string writeDocument(const qvxtest::TempDir& dir, const std::string& name,
                                 const std::vector<PageSpec>& pages,
                                 const std::string& infoEntries = "",
                                 const std::vector<std::string>& extraObjects = {}) {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(10 + i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) +
                    " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const PageSpec& p = pages[i];
        std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.mediaBox + "]";
        if (!p.cropBox.empty()) body += " /CropBox [" + p.cropBox + "]";
        if (p.rotate) body += " /Rotate " + std::to_string(p.rotate);
        body += " " + p.resources + " >>";
        b.object(static_cast<int>(10 + i), body);
    }
    for (size_t i = 0; i < extraObjects.size(); ++i) {
        const std::string& o = extraObjects[i];
        if (o.rfind("stream:", 0) == 0) {
            const size_t bar = o.find('|');
            b.stream(static_cast<int>(100 + i), o.substr(7, bar - 7), o.substr(bar + 1));
        } else {
            b.object(static_cast<int>(100 + i), o);
        }
    }
    std::string trailer = "/Root 1 0 R";
    if (!infoEntries.empty()) {
        b.object(3, "<< " + infoEntries + " >>");
        trailer += " /Info 3 0 R";
    }
    b.xref(qvxtest::PdfBuilder::Xref::Table, trailer);
    const std::string path = dir.file(name);
    qvxtest::writeFile(path, b.data());
    return path;
}

inline std::unique_ptr<PdfDocument> openDocument(const std::string& path) {
    return std::make_unique<PdfDocument>(new ByteString(path.c_str()), nullptr, nullptr);
}

// A fresh configuration object (no configuration file) installed for the
// life of the scope; the one installed before comes back afterwards.
class ConfigScope {
public:
    ConfigScope() : home("HOME", dir.path()), config(new EngineConfig(nullptr)) {
        previous = installEngineConfig(config.get());
    }
    ~ConfigScope() { installEngineConfig(previous); }
    EngineConfig* operator->() { return config.get(); }
    EngineConfig* get() { return config.get(); }

private:
    qvxtest::TempDir dir;
    qvxtest::ScopedEnv home;
    std::unique_ptr<EngineConfig> config;
    EngineConfig* previous = nullptr;
};

// The page content of a written file (from the end of the page set-up
// and the state sync that follows it to the page trailer).
inline std::string pageBody(const std::string& ps) {
    size_t from = ps.find("%%EndPageSetup\n");
    const size_t to = ps.find("%%PageTrailer");
    if (from == std::string::npos || to == std::string::npos) return ps;
    // The state sync of the page start ends with the transfer function.
    const size_t sync = ps.find("settransfer\n", from);
    if (sync != std::string::npos && sync < to) from = sync + 12;
    return ps.substr(from, to - from);
}

inline bool haveGhostscript() { return qvxtest::haveTool("gs"); }

// Runs the file through Ghostscript on the null device; the text of the
// first PostScript error ("" when it ran clean).
inline std::string ghostscriptErrors(const std::string& path) {
    const qvxtest::CommandResult r =
        qvxtest::runCommand({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                             "-sDEVICE=nullpage", "-sstdout=%stderr", path});
    // Errors go to standard error, which runCommand drops; a failing run
    // ends with a non-zero status.
    return r.exitCode == 0 ? "" : "gs exit " + std::to_string(r.exitCode);
}

// Ghostscript's bounding box of what the file paints, as four numbers
// (empty when it fails).
inline std::vector<double> ghostscriptBoundingBox(const qvxtest::TempDir& dir,
                                                  const std::string& path) {
    // The bbox device reports on standard error; a wrapper script sends it
    // to standard output.
    const std::string script = dir.file("bbox.sh");
    qvxtest::writeFile(script, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \"$1\" 2>&1\n");
    const qvxtest::CommandResult r = qvxtest::runCommand({"sh", script, path});
    std::vector<double> box;
    const size_t at = r.output.find("%%HiResBoundingBox:");
    if (at == std::string::npos) return box;
    const char* p = r.output.c_str() + at + 19;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        box.push_back(std::strtod(p, &end));
        p = end;
    }
    return box;
}

}  // namespace pstest
