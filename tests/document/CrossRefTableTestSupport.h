// Helpers of the cross-reference table suites: a table over PDF bytes held
// in memory or in a file, reading a stream's decoded data, and a canonical
// text of a PDF value for structural comparisons.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/CrossRefTable.h"
#include "document/FileSourceStream.h"
#include "document/MemorySourceStream.h"
#include "document/PdfObject.h"
#include "document/PdfObjectParser.h"
#include "document/PdfTokenizer.h"
#include "document/Stream.h"
#include "document/security/SecurityHandler.h"
#include "foundation/ByteString.h"
#include "support/PdfValueText.h"

namespace xreftest {

// Moves the start of the PDF data to the "%PDF-" header (when it lies within
// the first 1024 bytes), as the document does before it builds the table.
inline void findHeader(SourceStream* source) {
    char buffer[1024];
    source->reset();
    int n = source->readBlock(buffer, static_cast<int>(sizeof buffer));
    for (int i = 0; i + 5 <= n && i <= 1018; ++i) {
        if (std::string(buffer + i, 5) == "%PDF-") {
            source->moveStart(i);
            break;
        }
    }
    source->reset();
}

// A table over PDF bytes in memory.
class MemoryPdf {
public:
    explicit MemoryPdf(std::string bytes, bool repair = false) : data(std::move(bytes)) {
        source.reset(new MemorySourceStream(data.data(), 0, static_cast<uint32_t>(data.size()),
                                            nullptr));
        findHeader(source.get());
        table = std::make_unique<CrossRefTable>(source.get(), repair);
    }
    CrossRefTable* operator->() { return table.get(); }
    CrossRefTable* get() { return table.get(); }

    std::string data;
    std::unique_ptr<MemorySourceStream> source;
    std::unique_ptr<CrossRefTable> table;
};

// A table over a PDF file, built as the document builds it: a second attempt
// with the repair scan when the first fails or has no usable catalog.
class FilePdf {
public:
    explicit FilePdf(const std::string& path) {
        file = std::fopen(path.c_str(), "rb");
        if (!file) {
            return;
        }
        source.reset(new FileSourceStream(file, 0, false, 0, nullptr));
        findHeader(source.get());
        table = std::make_unique<CrossRefTable>(source.get(), false);
        PdfObject catalog;
        if (table->isOk()) {
            table->fetch(table->rootNumber(), table->rootGeneration(), &catalog);
        }
        if (!table->isOk() || !catalog.isDict()) {
            repaired = true;
            table.reset();
            table = std::make_unique<CrossRefTable>(source.get(), true);
        }
    }
    ~FilePdf() {
        table.reset();
        source.reset();
        if (file) {
            std::fclose(file);
        }
    }
    FilePdf(const FilePdf&) = delete;
    FilePdf& operator=(const FilePdf&) = delete;

    CrossRefTable* operator->() { return table.get(); }
    CrossRefTable* get() { return table.get(); }

    // Unlocks an encrypted file through the standard security handler, as
    // the document does. True when the file is not encrypted or a password
    // fits.
    bool unlock(const std::string& ownerPassword, const std::string& userPassword) {
        PdfObject encrypt;
        table->trailer()->getDict()->lookup("Encrypt", &encrypt);
        if (!encrypt.isDict()) {
            return true;
        }
        std::unique_ptr<SecurityHandler> handler(
            SecurityHandler::create(nullptr, &encrypt, table->trailer()->getDict()));
        if (!handler) {
            return false;
        }
        if (handler->needsNoDecryption()) {
            return true;
        }
        ByteString owner(ownerPassword.c_str());
        ByteString user(userPassword.c_str());
        if (!handler->unlock(ownerPassword.empty() ? nullptr : &owner,
                             userPassword.empty() ? nullptr : &user)) {
            return false;
        }
        table->setEncryption(handler->permissionFlags(), handler->ownerPasswordOk(),
                             handler->fileKey(), handler->fileKeyLength(),
                             handler->encryptionVersion(), handler->cipher(), handler->ownerKey(),
                             handler->userKey(), handler->fileId());
        return true;
    }

    FILE* file = nullptr;
    std::unique_ptr<FileSourceStream> source;
    std::unique_ptr<CrossRefTable> table;
    bool repaired = false;
};

// The decoded data of a stream, at most limit bytes.
inline std::string streamData(Stream* s, size_t limit = 64u << 20) {
    std::string data;
    s->reset();
    char buffer[4096];
    int n;
    while (data.size() < limit && (n = s->readBlock(buffer, static_cast<int>(sizeof buffer))) > 0) {
        data.append(buffer, static_cast<size_t>(n));
    }
    s->close();
    return data;
}

// How canonical() writes references and stream dictionaries.
struct CanonicalOptions {
    // When set, references are written as the object they map to (a number
    // not in the map as "?"): for files whose objects were renumbered.
    const std::map<int, std::pair<int, int>>* refMap = nullptr;
    // Leaves out "Length", "Filter" and "DecodeParms" of stream
    // dictionaries (a rewritten file stores its streams differently).
    bool skipCoding = false;
};

// A canonical text of a value: numbers with four decimals (Integer and Real
// alike), strings in hexadecimal, dictionary keys sorted, references
// unresolved, streams as their dictionary.
inline std::string canonical(const PdfObject& o, const CanonicalOptions& options = {},
                             bool streamDict = false) {
    char number[64];
    switch (o.getKind()) {
        case PdfObjectKind::Boolean:
            return o.getBoolean() ? "true" : "false";
        case PdfObjectKind::Integer:
        case PdfObjectKind::Real:
            std::snprintf(number, sizeof number, "%.4f", o.getNumber());
            return number;
        case PdfObjectKind::String: {
            std::string hex = "<";
            const ByteString* s = o.getString();
            for (int i = 0; i < s->length(); ++i) {
                std::snprintf(number, sizeof number, "%02x",
                              static_cast<unsigned char>(s->byteAt(i)));
                hex += number;
            }
            return hex + ">";
        }
        case PdfObjectKind::Name:
            return std::string("/") + o.getName();
        case PdfObjectKind::Null:
            return "null";
        case PdfObjectKind::Array: {
            std::string text = "[";
            for (int i = 0; i < o.getArray()->getLength(); ++i) {
                PdfObject e;
                o.getArray()->getRaw(i, &e);
                text += " " + canonical(e, options);
            }
            return text + " ]";
        }
        case PdfObjectKind::Dictionary: {
            std::vector<std::pair<std::string, std::string>> pairs;
            PdfDict* d = o.getDict();
            for (int i = 0; i < d->getLength(); ++i) {
                PdfObject v;
                d->valueRawAt(i, &v);
                const std::string k = d->keyAt(i);
                if (streamDict && options.skipCoding &&
                    (k == "Length" || k == "Filter" || k == "DecodeParms")) {
                    continue;
                }
                pairs.emplace_back(k, canonical(v, options));
            }
            std::sort(pairs.begin(), pairs.end());
            std::string text = "<<";
            for (const auto& [k, v] : pairs) {
                text += " /" + k + " " + v;
            }
            return text + " >>";
        }
        case PdfObjectKind::Stream: {
            PdfObject dict;
            dict.initDict(o.getStream()->dict());
            return "stream " + canonical(dict, options, true);
        }
        case PdfObjectKind::Ref:
            if (options.refMap) {
                auto it = options.refMap->find(o.getRefNumber());
                if (it == options.refMap->end()) {
                    return "? R";
                }
                return std::to_string(it->second.first) + " " +
                       std::to_string(it->second.second) + " R";
            }
            return std::to_string(o.getRefNumber()) + " " + std::to_string(o.getRefGeneration()) +
                   " R";
        default:
            return o.kindName();
    }
}

// Parses one value from text (no table, no streams).
inline std::string canonicalOfText(const std::string& text) {
    PdfObject o;
    qvxtest::parsePdfValue(text, &o);
    return canonical(o);
}

// The canonical text of object n (Null when it cannot be fetched).
inline std::string fetched(CrossRefTable* table, int n, int generation = 0) {
    PdfObject o;
    table->fetch(n, generation, &o);
    return canonical(o);
}

}  // namespace xreftest
