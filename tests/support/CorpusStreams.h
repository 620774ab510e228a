// The streams of one filter in the real-world corpus, taken out with qpdf's
// JSON view so that a decoder can be run on their undecoded bytes.
#pragma once

#include <string>
#include <vector>

#include "support/TestPaths.h"

namespace qvxtest {

struct CorpusStream {
    std::string file;   // the stream's bytes, below the caller's folder
    std::string label;  // "document.pdf object N"
    int param = -1;     // the integer DecodeParms entry asked for, -1 when absent
};

// Every stream of the corpus whose last filter is `filter` (a name such as
// "/DCTDecode") and whose other filters are all FlateDecode (undone here),
// from the files whose raw bytes contain `marker` (which keeps the run short;
// dictionaries inside compressed object streams are missed). `paramKey` names
// an integer entry of the last filter's parameters to report ("" for none).
// False when qpdf, Debian's Python or the corpus is missing, or the listing
// fails.
bool extractCorpusStreams(const TempDir& dir, const std::string& filter, const std::string& marker,
                          const std::string& paramKey, std::vector<CorpusStream>* streams);

}  // namespace qvxtest
