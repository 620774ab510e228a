// The filter factory: names and abbreviations, parameters and their
// defaults, arrays of filters, unknown filters, the bound on chain depth,
// and every Flate, LZW, ASCIIHex, ASCII85 and run-length stream of the
// pypdf corpus decoded exactly as qpdf decodes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "document/filters/FilterFactory.h"
#include "foundation/ByteString.h"
#include "support/TestPaths.h"

using filtertest::bytes;
using filtertest::decodeWithDict;
using filtertest::memorySource;
using qvxtest::parsePdfValue;

namespace {

// zlib framing around one final stored block.
std::string storedZlib(const std::string& data) {
    // data may hold at most 65535 bytes, since the block's length field has 16 bits. The length is
    // written low byte first, followed by its complement: for "hi" these are 02 00 fd ff. With the
    // two header bytes and the block's type byte, the framing adds 7 bytes, and no check value
    // follows the data.
    const int n = static_cast<int>(data.size());
    return bytes({0x78, 0x01, 0x01, n & 0xff, (n >> 8) & 0xff, ~n & 0xff, (~n >> 8) & 0xff}) +
           data;
}

std::string hexOf(const std::string& data) {
    std::string s;
    const char* digits = "0123456789ABCDEF";
    // Reading as unsigned char keeps c >> 4 within 0 to 15; a signed char above 0x7f would give a
    // negative index.
    for (unsigned char c : data) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s + ">";
}

// One table row: the stream dictionary as text, the encoded bytes, and the result that both ways
// of reading must give. The first member only labels a failure.
struct FactoryCase {
    const char* what;
    std::string dict;
    std::string data;
    std::string expected;
};

TEST(FilterFactory, BuildsChainsFromDictionaries) {
    // Two PNG rows, each a filter type byte 2 (Up) and five columns. Up adds the byte above: the
    // first row has zeros above it and gives 1s, the second gives 1 + 1 = 2s. Without prediction
    // the type bytes stay in the output, which is how a case shows that the parameters were not
    // used.
    const std::string rows = bytes({2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1});
    // When Columns falls back to 1, the same 12 bytes are six rows of a type byte and one value:
    // (2 1) (1 1) (1 1) (2 1) (1 1) (1 1). Up gives 0 + 1 = 1, the two Sub rows give 1 each, the
    // next Up gives 1 + 1 = 2, and the last two rows give 1 again.
    const std::string predicted = storedZlib(rows);
    const std::string unpredicted = bytes({1, 1, 1, 1, 1, 2, 2, 2, 2, 2});
    const std::string hi = storedZlib("hi");
    // Two inputs are packed by hand. The ASCII85 text holds fe 'a' 00 'b' 80: three times a, one
    // literal b and the run-length end marker 128. The LZW bytes are four 9-bit codes, 256
    // (clear), 65, 66 and 257 (end), which make 36 bits padded with zeros to 40. Where a case
    // expects the framed "hi" back unchanged, no filter may have been applied.
    const std::vector<FactoryCase> cases = {
        {"Flate with PNG predictor 12, 5 columns",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", predicted,
         unpredicted},
        {"abbreviations F, AHx and Fl, applied in array order", "<< /F [/AHx /Fl] >>",
         hexOf(hi), "hi"},
        {"Filter wins over F", "<< /Filter /AHx /F /Fl >>", "6869>", "hi"},
        {"DP used with F", "<< /F /Fl /DP << /Predictor 12 /Columns 5 >> >>", predicted,
         unpredicted},
        {"one parameter dictionary for an array is not used",
         "<< /Filter [/FlateDecode] /DecodeParms << /Predictor 12 /Columns 5 >> >>", predicted,
         rows},
        {"parameter array matched by position",
         "<< /Filter [/AHx /Fl] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>",
         hexOf(predicted), unpredicted},
        {"parameter array shorter than the filters",
         "<< /Filter [/Fl /AHx] /DecodeParms [null] >>", storedZlib("6869>"), "hi"},
        {"mistyped Columns falls back to 1",
         "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 5.0 >> >>", predicted,
         bytes({1, 1, 1, 2, 1, 1})},
        {"refused predictor parameters decode without prediction",
         "<< /Filter /Fl /DecodeParms << /Predictor 15 /Columns 0 >> >>", predicted, rows},
        {"unknown filter reads as empty", "<< /Filter /Foo >>", hi, ""},
        {"names are case-sensitive", "<< /Filter /flatedecode >>", hi, ""},
        {"array element that is not a name reads as empty", "<< /Filter [/FlateDecode 5] >>",
         hi, ""},
        {"empty array leaves the data", "<< /Filter [] >>", hi, hi},
        {"integer filter leaves the data", "<< /Filter 5 >>", hi, hi},
        {"no filter", "<< /Length 9 >>", hi, hi},
        {"ASCII85 and run-length by abbreviation", "<< /Filter [/A85 /RL] >>", "ra>e9J,~>",
         "aaab"},
        {"LZW by abbreviation", "<< /Filter /LZW >>", bytes({0x80, 0x10, 0x48, 0x50, 0x10}),
         "AB"},
    };
    for (const FactoryCase& c : cases) {
        const filtertest::Decoded d = decodeWithDict(c.data, c.dict);
        EXPECT_EQ(d.byChar, c.expected) << c.what;
        // The block pass runs second, on the same chain after a reset, so a filter that carries
        // state over from the character pass fails here even if its first pass was right.
        EXPECT_EQ(d.byBlock, c.expected) << c.what << " (blocks)";
    }
}

TEST(FilterFactory, NamesAndAbbreviationsPickTheirDecoder) {
    // Only the type of the stream on top is checked, so no data are needed. It is still a named
    // string, because memorySource keeps a pointer into its argument and refuses temporaries.
    const std::string empty;
    // kind is that of the stream applyFilters returns. For an array this is the last filter, since
    // each one reads from the one before it: [/A85 /DCT] gives Dct.
    struct Case {
        const char* dict;
        StreamCodecKind kind;
    };
    const Case cases[] = {
        {"<< /Filter /ASCIIHexDecode >>", StreamCodecKind::AsciiHex},
        {"<< /Filter /A85 >>", StreamCodecKind::Ascii85},
        {"<< /Filter /LZW >>", StreamCodecKind::Lzw},
        {"<< /Filter /RL >>", StreamCodecKind::RunLength},
        {"<< /Filter /CCF >>", StreamCodecKind::CcittFax},
        {"<< /Filter /DCTDecode >>", StreamCodecKind::Dct},
        {"<< /Filter /DCT >>", StreamCodecKind::Dct},
        {"<< /Filter /Fl >>", StreamCodecKind::Flate},
        {"<< /Filter [/A85 /DCT] >>", StreamCodecKind::Dct},
    };
    for (const Case& c : cases) {
        PdfObject dict;
        parsePdfValue(c.dict, &dict);
        // From here on the memory source can be reached only through top, so top is the one
        // pointer left to delete.
        Stream* top = memorySource(empty)->applyFilters(&dict);
        EXPECT_EQ(top->kind(), c.kind) << c.dict;
        delete top;
    }
}

TEST(FilterFactory, ParametersReachTheDecoders) {
    const std::string empty;
    // A null text means that postScriptFilter must return null for this dictionary.
    struct Case {
        const char* dict;
        const char* text;  // PostScript text at level 3, or null
    };
    // The text shows which parameters arrived. EarlyChange 0 is an integer and appears in it;
    // false has the wrong type, so the default stays and nothing is printed. Predictor 1 means no
    // prediction and keeps the text, while 2 and 10 need a step that the text cannot express, so
    // there is none.
    const Case cases[] = {
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
         "<< /EarlyChange 0 >> /LZWDecode filter\n"},
        {"<< /Filter /LZWDecode /DecodeParms << /EarlyChange false >> >>",
         "<< >> /LZWDecode filter\n"},
        {"<< /Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 >> >>", nullptr},
        {"<< /Filter /FlateDecode >>", "<< >> /FlateDecode filter\n"},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 1 >> >>",
         "<< >> /FlateDecode filter\n"},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 10 >> >>", nullptr},
        {"<< /Filter /Foo >>", nullptr},
    };
    for (const Case& c : cases) {
        PdfObject dict;
        parsePdfValue(c.dict, &dict);
        Stream* top = memorySource(empty)->applyFilters(&dict);
        // Level 3 is asked for because PostScript has a Flate filter only from that language level
        // on; at level 2 the Flate cases would give null for a reason unrelated to their
        // parameters.
        std::unique_ptr<ByteString> text = top->postScriptFilter(3, "");
        if (c.text) {
            // Stops the test on null, since the next line reads through the pointer.
            ASSERT_NE(text, nullptr) << c.dict;
            EXPECT_STREQ(text->cString(), c.text);
        } else {
            EXPECT_EQ(text, nullptr) << c.dict;
        }
        delete top;
    }
}

TEST(FilterFactory, LongFilterArraysAreBounded) {
    // kMaxFilterChainLength nested Flate layers decode; one more layer, or
    // an array of 100000 names, reads as empty (and does not recurse
    // 100000 levels deep).
    std::string data = "deep";
    std::string names;
    // Each round wraps the previous result in one more stored block, 7 bytes longer, and adds one
    // name, so the depth of the data and the length of the array stay equal.
    for (int i = 0; i < kMaxFilterChainLength; ++i) {
        data = storedZlib(data);
        names += " /Fl";
    }
    EXPECT_EQ(decodeWithDict(data, "<< /Filter [" + names + "] >>").byChar, "deep");
    // The data get the extra layer as well as the array. Each name therefore still has a valid
    // layer to decode, and the empty result can come only from the bound.
    EXPECT_EQ(decodeWithDict(storedZlib(data), "<< /Filter [" + names + " /Fl] >>").byChar, "");
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "/AHx ";
    EXPECT_EQ(decodeWithDict("41>", "<< /Filter [" + many + "] >>").byBlock, "");
}

// Passwords of the corpus files that need one (index.tsv: file, password).
std::map<std::string, std::string> corpusPasswords() {
    // Keys are paths relative to the corpus folder, such as "pypdf/" and a file name, and the
    // lookup below has to build the same form. If a file is listed twice, the later line wins.
    std::map<std::string, std::string> passwords;
    std::istringstream index(qvxtest::readFile(qvxtest::corpusDir() + "/index.tsv"));
    std::string line;
    while (std::getline(index, line)) {
        // A line without a tab has no password column and adds no entry, which the lookup treats
        // as an empty password.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const size_t tab2 = line.find('\t', tab + 1);
        // For "a.pdf", tab, "pw", tab and more text, the tabs are at 5 and 8, so 8 - 5 - 1 = 2
        // characters are taken. Without a second tab, tab2 is npos and the length becomes huge;
        // substr then stops at the end of the line.
        passwords[line.substr(0, tab)] = line.substr(tab + 1, tab2 - tab - 1);
    }
    return passwords;
}

TEST(FilterCorpus, DecodesLikeQpdf) {
    if (!qvxtest::haveTool("qpdf") || !qvxtest::haveTool(qvxtest::systemPython()))
        QVX_SKIP_OR_FAIL() << "needs qpdf and python3";
    const std::string folder = qvxtest::corpusDir() + "/pypdf";
    if (!std::filesystem::is_directory(folder)) QVX_SKIP_OR_FAIL() << "no corpus";
    const auto passwords = corpusPasswords();
    qvxtest::TempDir dir;

    // qpdf's JSON gives every stream's dictionary, its raw bytes and its
    // decoded bytes (one run per file and decode level, all at once); for
    // streams beyond plain Flate the decoded bytes are taken from
    // qpdf --show-object=N --filtered-stream-data.
    std::vector<std::string> argv = {qvxtest::systemPython(), "-c", R"PY(
import base64, json, os, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

out = sys.argv[1]
supported = {'/FlateDecode', '/Fl', '/LZWDecode', '/LZW', '/ASCIIHexDecode', '/AHx',
             '/ASCII85Decode', '/A85', '/RunLengthDecode', '/RL'}
args = sys.argv[2:]
manifest = open(os.path.join(out, 'manifest'), 'w')
pool = ThreadPoolExecutor(max_workers=os.cpu_count() or 2)
def run(argv):
    return pool.submit(subprocess.run, argv, capture_output=True)
files = [(args[i], args[i + 1]) for i in range(0, len(args), 2)]
json_args = ['--json', '--json-key=qpdf', '--json-stream-data=inline']
def qpdf(password):
    return ['qpdf'] + (['--password=' + password] if password else [])
# Every qpdf run is started at once; the results are taken in file order.
jobs = [(run(qpdf(pw) + json_args + ['--decode-level=none', path]),
         run(qpdf(pw) + json_args + ['--decode-level=specialized', path])) for path, pw in files]
pending = []
count = 0
for (path, password), (raw_job, filtered_job) in zip(files, jobs):
    base = qpdf(password)
    raw = raw_job.result()
    filtered = filtered_job.result()
    if not raw.stdout:
        print('skip-file\t' + path, file=manifest)
        continue
    objects = json.loads(raw.stdout)['qpdf'][1]
    decoded = json.loads(filtered.stdout)['qpdf'][1]

    def resolve(v, depth=0):
        if isinstance(v, str) and v.endswith(' R') and depth < 10:
            target = objects.get('obj:' + v, {})
            return resolve(target.get('value'), depth + 1)
        return v

    def pdf(v):
        v = resolve(v)
        if v is None:
            return 'null'
        if v is True:
            return 'true'
        if v is False:
            return 'false'
        if isinstance(v, (int, float)):
            return repr(v)
        if isinstance(v, str):
            return v if v.startswith('/') else '()'
        if isinstance(v, list):
            return '[' + ' '.join(pdf(x) for x in v) + ']'
        return '<<' + ''.join(' %s %s' % (k, pdf(x)) for k, x in v.items()) + ' >>'

    for key, obj in objects.items():
        if 'stream' not in obj:
            continue
        d = obj['stream']['dict']
        f = resolve(d.get('/Filter'))
        names = [f] if isinstance(f, str) else [resolve(x) for x in (f or [])]
        if not names or not all(n in supported for n in names):
            continue
        number = key.split(':')[1].split()[0]
        generation = key.split()[1]
        entry = decoded[key]['stream']
        if '/Filter' in entry['dict']:
            print('skip-stream\t%s\t%s\tqpdf cannot decode it' % (path, number), file=manifest)
            continue
        count += 1
        open(os.path.join(out, '%d.raw' % count), 'wb').write(
            base64.b64decode(obj['stream'].get('data', '')))
        # Beyond plain Flate, take the bytes that --show-object prints.
        if names != ['/FlateDecode'] or '/DecodeParms' in d:
            pending.append((count, run(base + ['--show-object=%s,%s' % (number, generation),
                                               '--filtered-stream-data', path])))
        else:
            open(os.path.join(out, '%d.out' % count), 'wb').write(
                base64.b64decode(entry.get('data', '')))
        dict_text = '<< /Filter %s' % pdf(d.get('/Filter'))
        if '/DecodeParms' in d:
            dict_text += ' /DecodeParms %s' % pdf(d['/DecodeParms'])
        print('stream\t%d\t%s\t%s\t%s >>' % (count, path, number, dict_text), file=manifest)
for n, job in pending:
    open(os.path.join(out, '%d.out' % n), 'wb').write(job.result().stdout)
manifest.close()
pool.shutdown()
)PY",
                                     dir.path()};
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path().filename());
    // A directory is listed in no particular order. Sorting gives the streams the same numbers on
    // each run over the same files, so a failure can be found again.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        argv.push_back(folder + "/" + f);
        const auto p = passwords.find("pypdf/" + f);
        // The script takes its arguments in pairs, path and then password. A file without a
        // password still needs an empty string, or all later pairs would shift by one.
        argv.push_back(p == passwords.end() ? "" : p->second);
    }
    // A script that fails may leave the manifest missing or half written, so the test stops here
    // instead of comparing what happens to be there.
    ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0);

    std::istringstream manifest(qvxtest::readFile(dir.file("manifest")));
    std::string line;
    int streams = 0;
    std::map<std::string, int> filterNames;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        // A stream line has five fields: the word stream, a running number, the path, the object
        // number and the dictionary text. Lines for skipped files have two fields and those for
        // skipped streams four, so neither gets past this test.
        if (fields.size() != 5 || fields[0] != "stream") continue;
        // The running number names a pair of files: for stream 12, 12.raw holds the encoded bytes
        // and 12.out what qpdf made of them.
        const std::string raw = qvxtest::readFile(dir.file(fields[1] + ".raw"));
        const std::string expected = qvxtest::readFile(dir.file(fields[1] + ".out"));
        // The script has rebuilt this dictionary from the filter and its parameters alone, with
        // references already replaced by their values, so it can be parsed without the document it
        // came from.
        const filtertest::Decoded d = decodeWithDict(raw, fields[4]);
        // The strings are compared inside EXPECT_TRUE so that a mismatch prints the place and the
        // two sizes, not whole binary streams.
        EXPECT_TRUE(d.byBlock == expected)
            << fields[2] << " object " << fields[3] << " " << fields[4] << ": "
            << d.byBlock.size() << " bytes, qpdf " << expected.size();
        EXPECT_TRUE(d.byChar == expected) << fields[2] << " object " << fields[3];
        // These are searched as parts of the dictionary text: "/LZW" matches the long and the
        // short name, while "/Flate" does not match the abbreviation /Fl. A stream with several
        // filters counts once for each name found.
        for (const char* name : {"/Flate", "/LZW", "/ASCIIHex", "/ASCII85", "/RunLength", "Parms"})
            if (fields[4].find(name) != std::string::npos) ++filterNames[name];
        ++streams;
    }
    // If each manifest line were skipped, the loop would compare nothing and the test would pass;
    // this check and the ones below rule that out.
    EXPECT_GT(streams, 0);
    // The corpus holds streams of every kind except ASCIIHex.
    for (const char* name : {"/Flate", "/LZW", "/ASCII85", "/RunLength"})
        EXPECT_GT(filterNames[name], 0) << name;
}

}  // namespace
