// The standard security handler: reading the Encrypt dictionary, checking
// passwords, and decrypting real files that qpdf encrypts at test time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "SecurityTestSupport.h"
#include "document/security/DecryptingStream.h"
#include "document/security/KeyDerivation.h"
#include "document/security/Sha256.h"
#include "document/security/StandardSecurityHandler.h"
#include "foundation/ByteString.h"
#include "support/PdfBuilder.h"
#include "support/PdfValueText.h"
#include "support/TestPaths.h"

namespace {

using qvxtest::parsePdfValue;

// 64 equal hex digits make 32 equal bytes: hex32('a') is 32 times 0xaa. That is the length of "O"
// and "U" before revision 5, and of "OE" and "UE" in it.
std::string hex32(char c) {
    return "<" + std::string(64, c) + ">";
}

// 96 digits make 48 bytes, the length of "O" and "U" in revision 5: a 32-byte hash and two 8-byte
// salts.
std::string hex48(char c) {
    return "<" + std::string(96, c) + ">";
}

// A handler over an Encrypt dictionary written as text, with an optional
// trailer text.
std::unique_ptr<StandardSecurityHandler> handlerFor(const std::string& encrypt,
                                                    const std::string& trailer = "") {
    // Both parsed objects are local and end with this call, so the tests rely on the handler's
    // constructor having taken what it needs from them.
    PdfObject enc;
    EXPECT_TRUE(parsePdfValue(encrypt, &enc)) << encrypt;
    PdfObject tr;
    if (!trailer.empty()) {
        EXPECT_TRUE(parsePdfValue(trailer, &tr)) << trailer;
    }
    // Without trailer text, tr is not a dictionary and the handler gets a null trailer.
    return std::make_unique<StandardSecurityHandler>(nullptr, &enc, tr.isDict() ? tr.getDict() : nullptr);
}

// ---- Reading the Encrypt dictionary --------------------------------------

struct DictCase {
    const char* what;
    std::string entries;  // inside << >>, "Filter" added
    // When ok is false, the version, key length and cipher of the row are not compared; such a row
    // checks the refusal alone.
    bool ok;
    // What the handler reports, which can differ from /V: the accepted /V 4 rows expect 2.
    int version;
    // In bytes, while the dictionary's own /Length is in bits: 128 there means 16 here.
    int keyLength;
    CipherKind cipher;
};

// Feeds one dictionary per row to a new handler and checks which combinations of version,
// revision, crypt filter and string length are accepted, and the key length and cipher that
// follow. Key lengths above the limit are cut, as 256 bits to 16 bytes, and a missing one means 5
// bytes.
TEST(SecurityStandardHandlerDict, CombinationsAndKeyLengths) {
    const std::string ou = " /O " + hex32('a') + " /U " + hex32('b') + " /P -4";
    const std::string ou5 = " /O " + hex48('a') + " /U " + hex48('b') + " /OE " + hex32('c') + " /UE " +
                            hex32('d') + " /P -4";
    // Leaves two dictionaries open, so a row that uses it has to add the method name and then
    // close both with ">> >>".
    const std::string cf = " /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM ";
    const DictCase cases[] = {
        {"V2 R3 128", "/V 2 /R 3 /Length 128" + ou, true, 2, 16, CipherKind::Rc4},
        {"V2 R3 40", "/V 2 /R 3 /Length 40" + ou, true, 2, 5, CipherKind::Rc4},
        {"V2 R3 no Length", "/V 2 /R 3" + ou, true, 2, 5, CipherKind::Rc4},
        {"V2 R3 256 clamped", "/V 2 /R 3 /Length 256" + ou, true, 2, 16, CipherKind::Rc4},
        {"V2 R3 negative", "/V 2 /R 3 /Length -64" + ou, true, 2, 16, CipherKind::Rc4},
        {"R2 ignores Length", "/V 1 /R 2 /Length 128" + ou, true, 1, 5, CipherKind::Rc4},
        {"V4 AESV2", "/V 4 /R 4 /Length 128" + ou + cf + "/AESV2 /Length 16 >> >>", true, 2, 16,
         CipherKind::Aes128},
        {"V4 AESV2 bits clamped", "/V 4 /R 4" + ou + cf + "/AESV2 /Length 128 >> >>", true, 2, 16,
         CipherKind::Aes128},
        {"V4 V2 filter", "/V 4 /R 4 /Length 128" + ou + cf + "/V2 /Length 16 >> >>", true, 2, 16,
         CipherKind::Rc4},
        {"V4 mixed filters", "/V 4 /R 4" + ou + " /StmF /StdCF /StrF /Identity /CF << /StdCF << /CFM /AESV2 >> >>",
         false, 4, 0, CipherKind::Rc4},
        {"V4 without CF", "/V 4 /R 4 /StmF /StdCF /StrF /StdCF" + ou, false, 4, 0, CipherKind::Rc4},
        {"V4 unknown CFM", "/V 4 /R 4" + ou + cf + "/None >> >>", false, 4, 0, CipherKind::Rc4},
        {"V5 R5 AESV3", "/V 5 /R 5 /Length 256" + ou5 + cf + "/AESV3 /Length 32 >> >>", true, 5, 32,
         CipherKind::Aes256},
        {"V5 R5 AESV3 short Length", "/V 5 /R 5 /Length 128" + ou5 + cf + "/AESV3 >> >>", true, 5, 32,
         CipherKind::Aes256},
        {"AESV3 with R4", "/V 5 /R 4" + ou + cf + "/AESV3 /Length 32 >> >>", false, 5, 0, CipherKind::Rc4},
        {"R6", "/V 5 /R 6 /Length 256" + ou5 + cf + "/AESV3 /Length 32 >> >>", false, 5, 0, CipherKind::Rc4},
        {"R5 with 32-byte O", "/V 5 /R 5" + ou + " /OE " + hex32('c') + " /UE " + hex32('d') + cf +
         "/AESV3 >> >>", false, 5, 0, CipherKind::Rc4},
        {"R3 with 48-byte O", "/V 2 /R 3" + ou5, false, 2, 0, CipherKind::Rc4},
        {"V3", "/V 3 /R 3" + ou, false, 3, 0, CipherKind::Rc4},
        {"V missing", "/R 3" + ou, false, 0, 0, CipherKind::Rc4},
        {"O not a string", "/V 2 /R 3 /O 5 /U " + hex32('b') + " /P -4", false, 0, 0, CipherKind::Rc4},
        // A key length of 0 would key RC4 with nothing: refused.
        {"Length 0", "/V 2 /R 3 /Length 0" + ou, false, 2, 0, CipherKind::Rc4},
        {"Length 7", "/V 2 /R 3 /Length 7" + ou, false, 2, 0, CipherKind::Rc4},
        {"crypt filter Length 0", "/V 4 /R 4 /Length 128" + ou + cf + "/V2 /Length 0 >> >>", false, 2, 0,
         CipherKind::Rc4},
    };
    for (const DictCase& c : cases) {
        auto h = handlerFor("<< /Filter /Standard " + c.entries + " >>");
        EXPECT_EQ(h->isOk(), c.ok) << c.what;
        // A refused dictionary must not pass for one that needs no decryption, or encrypted data
        // would be read as plain.
        EXPECT_FALSE(h->needsNoDecryption()) << c.what;
        if (c.ok) {
            EXPECT_EQ(h->encryptionVersion(), c.version) << c.what;
            EXPECT_EQ(h->fileKeyLength(), c.keyLength) << c.what;
            EXPECT_EQ(h->cipher(), c.cipher) << c.what;
            EXPECT_EQ(h->permissionFlags(), -4) << c.what;
            // No trailer was given, yet the file identifier is there; the later test on it shows
            // that it is empty when the trailer has no /ID.
            ASSERT_NE(h->fileId(), nullptr) << c.what;
        } else {
            // Not ok: no password ever fits.
            ByteString empty("");
            // Null and empty passwords are both tried, since unlock treats a missing user password
            // as the empty one.
            EXPECT_FALSE(h->unlock(nullptr, nullptr)) << c.what;
            EXPECT_FALSE(h->unlock(&empty, &empty)) << c.what;
        }
    }
}

// With Identity for both streams and strings nothing is encrypted, even though /CF still describes
// a cipher. isOk is false here as for a refused dictionary, so a caller has to ask
// needsNoDecryption to tell the two apart. Identity for strings alone is refused, as the "V4 mixed
// filters" row shows.
TEST(SecurityStandardHandlerDict, IdentityFiltersMeanNoDecryption) {
    const std::string ou = " /O " + hex32('a') + " /U " + hex32('b') + " /P -4";
    auto h = handlerFor("<< /Filter /Standard /V 4 /R 4" + ou +
                        " /StmF /Identity /StrF /Identity /CF << /StdCF << /CFM /AESV2 >> >> >>");
    EXPECT_TRUE(h->needsNoDecryption());
    EXPECT_FALSE(h->isOk());
}

// The metadata flag is honoured for /V 4 and ignored for /V 2, where it stays true. The file
// identifier is the first string of the trailer's /ID array, and an empty string, not null, when
// there is none.
TEST(SecurityStandardHandlerDict, EncryptMetadataAndFileId) {
    const std::string ou = " /O " + hex32('a') + " /U " + hex32('b') + " /P -4";
    auto v4 = handlerFor("<< /Filter /Standard /V 4 /R 4" + ou +
                         " /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> /EncryptMetadata false >>");
    EXPECT_FALSE(v4->encryptMetadataFlag());
    auto v2 = handlerFor("<< /Filter /Standard /V 2 /R 3" + ou + " /EncryptMetadata false >>");
    EXPECT_TRUE(v2->encryptMetadataFlag());

    auto withId = handlerFor("<< /Filter /Standard /V 2 /R 3" + ou + " >>",
                             "<< /ID [ <0102030405> <ffff> ] /Size 3 >>");
    ASSERT_NE(withId->fileId(), nullptr);
    // The first /ID string has 5 bytes and the second 2, so the length alone shows which was
    // taken.
    EXPECT_EQ(withId->fileId()->length(), 5);
    EXPECT_EQ(std::memcmp(withId->fileId()->cString(), "\x01\x02\x03\x04\x05", 5), 0);
    auto noId = handlerFor("<< /Filter /Standard /V 2 /R 3" + ou + " >>", "<< /Size 3 >>");
    ASSERT_NE(noId->fileId(), nullptr);
    EXPECT_EQ(noId->fileId()->length(), 0);
}

// The filter has to be the name /Standard: another name, no filter, or a string with the same
// letters gives no handler. The first case has no /O or /U and still gets one, so a non-null
// result does not mean that isOk is true.
TEST(SecurityStandardHandlerDict, CreateOnlyForTheStandardFilter) {
    const char* cases[] = {"<< /Filter /Standard /V 2 /R 3 >>", "<< /Filter /Adobe.PubSec /V 2 >>",
                           "<< /V 2 /R 3 >>", "<< /Filter (Standard) >>"};
    // The bound is fixed and just index 0 is expected to succeed, so a new case needs a larger
    // bound and a place after the first.
    for (int i = 0; i < 4; ++i) {
        PdfObject enc;
        ASSERT_TRUE(parsePdfValue(cases[i], &enc));
        const std::unique_ptr<SecurityHandler> h = SecurityHandler::create(nullptr, &enc, nullptr);
        EXPECT_EQ(h != nullptr, i == 0) << cases[i];
    }
    // An Encrypt entry that is not a dictionary gives null too.
    PdfObject notDict;
    notDict.initInteger(3);
    EXPECT_EQ(SecurityHandler::create(nullptr, &notDict, nullptr), nullptr);
}

// A GUI that offers passwords from a list; unlock asks it at most three
// times after the first attempt.
class ListRequester : public PasswordRequester {
public:
    explicit ListRequester(std::vector<std::string> list) : list_(std::move(list)) {}
    std::unique_ptr<ByteString> requestPassword() override {
        // Counts the call even when the list has run out, so asked is the number of requests, not
        // of passwords given.
        ++asked;
        if (next_ >= list_.size()) {
            // Null stands for a user who gives up.
            return nullptr;
        }
        return std::make_unique<ByteString>(list_[next_++].c_str());
    }
    int asked = 0;

private:
    std::vector<std::string> list_;
    size_t next_ = 0;
};

// ---- Revision 5 built by hand --------------------------------------------

// "U", "UE" of a revision-5 dictionary for a user password, with fixed
// salts; "O" and "OE" for an owner password over that "U".
std::string r5Dict(const std::string& user, const std::string& owner) {
    // Cuts to the 127 bytes that count in revision 5, so a dictionary made for a longer password
    // opens with its first 127 bytes.
    auto truncated = [](const std::string& p) { return p.substr(0, 127); };
    auto toHex = [](const uint8_t* d, size_t n) {
        static const char digits[] = "0123456789abcdef";
        std::string s = "<";
        for (size_t i = 0; i < n; ++i) {
            s += digits[d[i] >> 4];
            s += digits[d[i] & 15];
        }
        return s + ">";
    };
    uint8_t u[48];
    // The first 32 bytes of "U" are the SHA-256 of the password and the 8-byte validation salt.
    // The same salt is then stored at offset 32 and the key salt at offset 40, where a reader
    // finds them.
    std::string m = truncated(user) + "uvalsalt";
    sha256Digest(reinterpret_cast<const uint8_t*>(m.data()), static_cast<int>(m.size()), u);
    std::memcpy(u + 32, "uvalsaltukeysalt", 16);
    uint8_t o[48];
    // The owner hash also covers all 48 bytes of "U", so u has to be complete, salts included,
    // before this step.
    m = truncated(owner) + "ovalsalt" + std::string(reinterpret_cast<const char*>(u), 48);
    sha256Digest(reinterpret_cast<const uint8_t*>(m.data()), static_cast<int>(m.size()), o);
    std::memcpy(o + 32, "ovalsaltokeysalt", 16);
    // "OE" and "UE" are filler, not an encrypted file key. Passwords can be checked against this
    // dictionary, but the resulting key is only good for comparing with another key from the same
    // dictionary.
    return "<< /Filter /Standard /V 5 /R 5 /Length 256 /P -1028 /O " + toHex(o, 48) + " /U " + toHex(u, 48) +
           " /OE " + hex32('1') + " /UE " + hex32('2') +
           " /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV3 /Length 32 >> >> >>";
}

// Unlocks the same handler several times in a row; each call has to judge its own passwords and
// set the owner flag anew, without leaning on an earlier success.
TEST(SecurityStandardHandlerKeys, Revision5Passwords) {
    // Owner password only (empty user password): a missing user password is
    // the empty one, so the file opens without a password.
    auto h = handlerFor(r5Dict("", "secret"));
    ASSERT_TRUE(h->isOk());
    EXPECT_TRUE(h->unlock(nullptr, nullptr));
    // The empty user password opened the file, so the owner flag stays false although an owner
    // password exists.
    EXPECT_FALSE(h->ownerPasswordOk());
    ByteString empty("");
    EXPECT_TRUE(h->unlock(nullptr, &empty));
    ByteString owner("secret");
    EXPECT_TRUE(h->unlock(&owner, nullptr));
    EXPECT_TRUE(h->ownerPasswordOk());

    // Only the first 127 bytes of a password count.
    const std::string longPassword = std::string(127, 'x') + std::string(73, 'y');
    // The password has 200 bytes: 127 times x, then 73 times y. The full one and its first 127
    // bytes must open the file; 126 bytes must not.
    auto lh = handlerFor(r5Dict(longPassword, "o"));
    ByteString full(longPassword.c_str());
    ByteString cut(longPassword.substr(0, 127).c_str());
    ByteString shorter(longPassword.substr(0, 126).c_str());
    EXPECT_TRUE(lh->unlock(nullptr, &full));
    uint8_t keyFull[32];
    // Copied before the next unlock, which works on the same handler; without a copy the
    // comparison could end up comparing the key with itself.
    std::memcpy(keyFull, lh->fileKey(), 32);
    EXPECT_TRUE(lh->unlock(nullptr, &cut));
    EXPECT_EQ(std::memcmp(keyFull, lh->fileKey(), 32), 0);
    EXPECT_FALSE(lh->unlock(nullptr, &shorter));
    EXPECT_FALSE(lh->unlock(nullptr, nullptr));
}

// Both passwords are missing at the start and the user password is not empty, so the first attempt
// fails and the handler turns to the requester.
TEST(SecurityStandardHandlerKeys, RequestsFurtherPasswordsAtMostThreeTimes) {
    // The right password comes fifth. With a limit of three, only a, b and c are taken and unlock
    // fails.
    ListRequester giveUp({"a", "b", "c", "d", "secret"});
    PdfObject enc;
    ASSERT_TRUE(parsePdfValue(r5Dict("secret", "owner"), &enc));
    StandardSecurityHandler h(nullptr, &enc, nullptr, &giveUp);
    EXPECT_FALSE(h.unlock(nullptr, nullptr));
    EXPECT_EQ(giveUp.asked, 3);

    // The second answer fits, and asking stops there: two requests, not three.
    ListRequester second({"wrong", "secret"});
    StandardSecurityHandler h2(nullptr, &enc, nullptr, &second);
    EXPECT_TRUE(h2.unlock(nullptr, nullptr));
    EXPECT_EQ(second.asked, 2);
    // The requested password is tried as owner and as user password.
    ListRequester owner({"owner"});
    // The requester goes in by raw pointer and is declared before the handler, so it outlives it.
    StandardSecurityHandler h3(nullptr, &enc, nullptr, &owner);
    EXPECT_TRUE(h3.unlock(nullptr, nullptr));
    EXPECT_TRUE(h3.ownerPasswordOk());
}

// Checks that deriveFileKey itself refuses unusable input, apart from the checks made on the
// dictionary: a 3-byte string where 32 are needed, a key length of 0, 32-byte strings where 48 are
// needed, and the value 6 as first argument.
TEST(SecurityStandardHandlerKeys, DeriveFileKeyRefusesShortStrings) {
    ByteString shortKey("abc");
    ByteString ok32(std::string(32, 'a').c_str());
    uint8_t key[32];
    // Starts as true, so the check after the first call proves that a refusal clears it.
    bool owner = true;
    EXPECT_FALSE(deriveFileKey(3, 16, &shortKey, &ok32, nullptr, nullptr, -4, nullptr, nullptr, nullptr, key,
                               true, &owner));
    EXPECT_FALSE(owner);
    EXPECT_FALSE(deriveFileKey(3, 0, &ok32, &ok32, nullptr, nullptr, -4, nullptr, nullptr, nullptr, key, true,
                               &owner));
    EXPECT_FALSE(deriveFileKey(5, 32, &ok32, &ok32, &ok32, &ok32, -4, nullptr, nullptr, nullptr, key, true,
                               &owner));
    EXPECT_FALSE(deriveFileKey(6, 32, &ok32, &ok32, &ok32, &ok32, -4, nullptr, nullptr, nullptr, key, true,
                               &owner));
}

// ---- Real files encrypted by qpdf ----------------------------------------

// The two content streams of the test file: one with binary bytes and a
// length that is not a multiple of 16, one of exactly three AES blocks.
const std::string& contentA() {
    // The binary part is given with its length of 5; taken as a plain literal, it would end at the
    // leading zero byte.
    static const std::string s = std::string("q 1 0 0 RG 10 10 m 190 190 l S Q\n% binary: ") +
                                 std::string("\x00\x01\xfe\xff\x80", 5) + "\n0 0 1 rg 5 5 20 20 re f\n";
    return s;
}

const std::string& contentB() {
    static const std::string s = "0 1 0 RG 0 0 m 200 200 l S %%%%%%%%%%%%%%%%%%%%%\n";
    return s;
}

// A one-page file with two content streams. Their order in /Contents matters: the test matches the
// first stream qpdf lists with contentA and the second with contentB.
std::string plainPdf() {
    qvxtest::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents [ 4 0 R 5 0 R ] >>");
    b.stream(4, "", contentA());
    b.stream(5, "", contentB());
    b.xref(qvxtest::PdfBuilder::Xref::Table, "/Root 1 0 R");
    return b.data();
}

struct QpdfMode {
    const char* name;
    // Element 0 is the user password and element 1 the owner password; the test reads them by
    // index. The key length and further options follow.
    std::vector<std::string> encrypt;  // between --encrypt and --
    // When false, the test ends after checking that no password opens the file, and the fields
    // below are not compared.
    bool supported;
    int effectiveVersion;
    int keyLength;
    CipherKind cipher;
};

// GoogleTest finds this by argument-dependent lookup and prints the mode's name in place of the
// raw bytes of the struct.
void PrintTo(const QpdfMode& mode, std::ostream* os) {
    *os << mode.name;
}

// Returns the output without the exit code. A failed run shows up later, when the expected text is
// not found or does not parse.
std::string qpdfOut(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qvxtest::runCommand(argv).output;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// Offset of object n from qpdf's cross-reference listing, or npos.
size_t objectOffset(const std::string& listing, int n) {
    // The line break in front keeps object 5 from matching inside "15/0". The listing gets one as
    // well, so that an entry on its first line is found.
    const std::string key = "\n" + std::to_string(n) + "/0: uncompressed; offset = ";
    size_t at = ("\n" + listing).find(key);
    if (at == std::string::npos) {
        return std::string::npos;
    }
    // at counts in the text with the added line break, one more than in listing, hence the -1. For
    // at = 0 the unsigned sum still comes out right, as key.size() - 1. stoul stops at the first
    // character that is not a digit.
    return std::stoul(listing.substr(at - 1 + key.size()));
}

// The encrypted bytes of stream object n, read from the file at the offset
// qpdf lists, with the stream's /Length (stored in the clear).
std::string rawStreamBytes(const std::string& pdf, size_t offset) {
    // An offset of npos, from an object that was not listed, finds nothing and gives the empty
    // string, which the caller asserts against.
    size_t dictAt = pdf.find("<<", offset);
    if (offset >= pdf.size() || dictAt == std::string::npos) {
        return "";
    }
    PdfObject dict;
    // The 200 bytes are a window that has to hold the whole dictionary; what comes after its
    // closing >> is not part of the value.
    if (!parsePdfValue(pdf.substr(dictAt, 200), &dict) || !dict.isDict()) {
        return "";
    }
    PdfObject length;
    dict.getDict()->lookup("Length", &length);
    size_t start = pdf.find("stream", dictAt);
    if (!length.isInteger() || start == std::string::npos) {
        return "";
    }
    // Steps over the six letters of "stream" and the line end, CR LF or LF. Being one byte off
    // would shift the cipher data and spoil the decryption.
    start += 6;
    if (pdf[start] == '\r') {
        ++start;
    }
    if (pdf[start] == '\n') {
        ++start;
    }
    // /Length is that of the encrypted data, so for AES it includes the initialization vector and
    // the padding.
    return pdf.substr(start, static_cast<size_t>(length.getInteger()));
}

// Call it after a successful unlock, since it uses the handler's file key. The object number has
// to be the one in the encrypted file, because it enters the object key for RC4 and AES-128; the
// generation is taken as 0.
std::string decryptWith(StandardSecurityHandler* h, const std::string& raw, int number) {
    // Not deleted here: the decrypting stream owns its source and deletes it.
    auto* source = new qvxsectest::StringSource(raw);
    DecryptingStream s(source, h->fileKey(), h->cipher(), h->fileKeyLength(), number, 0);
    std::string out;
    s.reset();
    for (int c; (c = s.readChar()) >= 0;) {
        out += static_cast<char>(c);
    }
    return out;
}

class SecurityQpdfFiles : public ::testing::TestWithParam<QpdfMode> {};

// Encrypts the plain file with qpdf in one mode, then compares the handler with qpdf at each
// stage: the dictionary values, which passwords open the file, the file key, and finally the
// decrypted content streams. qpdf's printed output supplies the trailer, the offsets and the
// object numbers, so no PDF reader of the program is needed.
TEST_P(SecurityQpdfFiles, PasswordsAndStreamData) {
    if (!qvxtest::haveTool("qpdf")) {
        QVX_SKIP_OR_FAIL() << "qpdf not installed";
    }
    const QpdfMode& mode = GetParam();
    qvxtest::TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    const std::string enc = dir.file("enc.pdf");
    qvxtest::writeFile(plain, plainPdf());
    // Uncompressed streams let the decrypted bytes be compared directly with the written content.
    // Without object streams, each object has an offset of its own for objectOffset to find. qpdf
    // refuses the weak ciphers unless told to allow them.
    std::vector<std::string> args = {"--allow-weak-crypto", "--compress-streams=n", "--object-streams=disable",
                                     "--encrypt"};
    args.insert(args.end(), mode.encrypt.begin(), mode.encrypt.end());
    args.push_back("--");
    args.push_back(plain);
    args.push_back(enc);
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(qvxtest::runCommand(argv).exitCode, 0) << mode.name;
    const std::string pdf = qvxtest::readFile(enc);
    const std::string userPassword = mode.encrypt[0];
    const std::string ownerPassword = mode.encrypt[1];

    // One qpdf run shows the file key, the cross-reference offsets, the
    // trailer and the page contents; a second the Encrypt dictionary.
    const std::string shown = qpdfOut({"--password=" + ownerPassword, "--show-encryption", "--show-encryption-key",
                                       "--show-xref", "--show-object=trailer", "--show-pages", enc});
    // The trailer is the first dictionary that starts a line in the combined output.
    size_t trailerAt = shown.find("\n<<");
    ASSERT_NE(trailerAt, std::string::npos);
    PdfObject trailer;
    ASSERT_TRUE(parsePdfValue(shown.substr(trailerAt + 1), &trailer));
    ASSERT_TRUE(trailer.isDict());
    PdfObject encryptRef;
    // The raw lookup keeps the reference itself. Its object number is needed to ask qpdf for the
    // Encrypt dictionary, as there is no cross-reference table here to resolve it.
    trailer.getDict()->lookupRaw("Encrypt", &encryptRef);
    ASSERT_TRUE(encryptRef.isRef());
    PdfObject encrypt;
    ASSERT_TRUE(parsePdfValue(qpdfOut({"--password=" + ownerPassword,
                                         "--show-object=" + std::to_string(encryptRef.getRefNumber()), enc}),
                                &encrypt));
    // Goes through the factory, not the constructor, so that the filter check is covered too. The
    // trailer supplies the file identifier for the key.
    std::unique_ptr<SecurityHandler> generic(SecurityHandler::create(nullptr, &encrypt, trailer.getDict()));
    ASSERT_NE(generic, nullptr);
    // The cast is valid because the filter is /Standard. generic keeps the ownership; h must not
    // outlive it.
    auto* h = static_cast<StandardSecurityHandler*>(generic.get());

    ByteString user(userPassword.c_str());
    ByteString owner(ownerPassword.c_str());
    ByteString wrong("wrong");
    if (!mode.supported) {
        // Revision 6: not supported, so no password opens it.
        EXPECT_FALSE(h->unlock(nullptr, &user));
        EXPECT_FALSE(h->unlock(&owner, nullptr));
        EXPECT_FALSE(h->unlock(nullptr, nullptr));
        return;
    }
    ASSERT_TRUE(h->isOk());
    EXPECT_EQ(h->encryptionVersion(), mode.effectiveVersion);
    EXPECT_EQ(h->fileKeyLength(), mode.keyLength);
    EXPECT_EQ(h->cipher(), mode.cipher);

    // Comes before the first success, so the refusal cannot be hidden by a key already found.
    EXPECT_FALSE(h->unlock(&wrong, &wrong));
    if (userPassword.empty()) {
        // Owner password only: opens without a password.
        EXPECT_TRUE(h->unlock(nullptr, nullptr));
    } else {
        EXPECT_FALSE(h->unlock(nullptr, nullptr));
    }
    // The order matters: the owner password sets the flag, and the user password afterwards has to
    // clear it again. The last call also shows that a wrong owner password does not stop the user
    // password from being tried.
    EXPECT_TRUE(h->unlock(&owner, nullptr));
    EXPECT_TRUE(h->ownerPasswordOk());
    EXPECT_TRUE(h->unlock(&wrong, &user));
    EXPECT_FALSE(h->ownerPasswordOk());

    // The file key agrees with qpdf's.
    size_t at = shown.find("Encryption key = ");
    ASSERT_NE(at, std::string::npos);
    // 17 is the length of "Encryption key = "; the first word after it is the key in hex.
    std::string qpdfKey = words(shown.substr(at + 17))[0];
    static const char digits[] = "0123456789abcdef";
    std::string ourKey;
    for (int i = 0; i < h->fileKeyLength(); ++i) {
        // High half of the byte first, in lower case, to match qpdf's text. The key compared here
        // comes from the last unlock, the one with the user password.
        ourKey += digits[h->fileKey()[i] >> 4];
        ourKey += digits[h->fileKey()[i] & 15];
    }
    EXPECT_EQ(ourKey, qpdfKey);

    // Both content streams decrypt to the data that was written.
    size_t contentAt = shown.find("content:");
    ASSERT_NE(contentAt, std::string::npos);
    // Each stream is listed as "N G R", three words, so the object numbers are words 0 and 3 and
    // two streams need at least six words.
    std::vector<std::string> w = words(shown.substr(contentAt + 8));
    ASSERT_GE(w.size(), 6u);
    const std::string* expected[2] = {&contentA(), &contentB()};
    for (int i = 0; i < 2; ++i) {
        // The number is read from the listing and not assumed to be 4 or 5, since qpdf may number
        // the objects anew.
        int number = std::stoi(w[3 * i]);
        std::string raw = rawStreamBytes(pdf, objectOffset(shown, number));
        ASSERT_FALSE(raw.empty()) << "object " << number;
        // Makes sure the file really was encrypted; plain bytes here would make the next check
        // mean little.
        EXPECT_NE(raw, *expected[i]);
        EXPECT_EQ(decryptWith(h, raw, number), *expected[i]) << mode.name << " object " << number;
    }
}

// One row per test. In the owner_only rows the user password is empty, which leads to the branch
// that opens the file without a password.
const QpdfMode kModes[] = {
    {"rc4_40", {"user", "owner", "40"}, true, 1, 5, CipherKind::Rc4},
    {"rc4_128", {"user", "owner", "128", "--use-aes=n"}, true, 2, 16, CipherKind::Rc4},
    {"rc4_128_v4", {"user", "owner", "128", "--use-aes=n", "--force-V4"}, true, 2, 16, CipherKind::Rc4},
    {"aes_128", {"user", "owner", "128", "--use-aes=y"}, true, 2, 16, CipherKind::Aes128},
    // "EncryptMetadata" false enters the key computation.
    {"aes_128_cleartext_metadata", {"user", "owner", "128", "--use-aes=y", "--cleartext-metadata"}, true, 2, 16,
     CipherKind::Aes128},
    {"aes_256_r5", {"user", "owner", "256", "--force-R5"}, true, 5, 32, CipherKind::Aes256},
    {"aes_256_r6", {"user", "owner", "256"}, false, 5, 32, CipherKind::Aes256},
    {"owner_only_rc4_40", {"", "owner", "40"}, true, 1, 5, CipherKind::Rc4},
    {"owner_only_rc4_128", {"", "owner", "128", "--use-aes=n"}, true, 2, 16, CipherKind::Rc4},
    {"owner_only_aes_128", {"", "owner", "128", "--use-aes=y"}, true, 2, 16, CipherKind::Aes128},
    {"owner_only_aes_256_r5", {"", "owner", "256", "--force-R5"}, true, 5, 32, CipherKind::Aes256},
};

// The name becomes part of the test name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Modes, SecurityQpdfFiles, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<QpdfMode>& info) { return info.param.name; });

TEST(SecurityQpdfFilesExtra, LongUserPasswordCountsOnlyFirst32Bytes) {
    // deriveFileKey pads or cuts every password to 32 bytes: the long
    // password and its first 32 bytes give the same key on the same file.
    if (!qvxtest::haveTool("qpdf")) {
        QVX_SKIP_OR_FAIL() << "qpdf not installed";
    }
    qvxtest::TempDir dir;
    qvxtest::writeFile(dir.file("plain.pdf"), plainPdf());
    // 40 characters, 8 more than count.
    const std::string longPassword = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    ASSERT_EQ(qvxtest::runCommand({"qpdf", "--allow-weak-crypto", "--encrypt", longPassword, "owner", "128",
                                   "--use-aes=n", "--", dir.file("plain.pdf"), dir.file("enc.pdf")})
                  .exitCode,
              0);
    PdfObject trailer, encrypt;
    ASSERT_TRUE(parsePdfValue(qpdfOut({"--password=owner", "--show-object=trailer", dir.file("enc.pdf")}),
                                &trailer));
    PdfObject ref;
    trailer.getDict()->lookupRaw("Encrypt", &ref);
    ASSERT_TRUE(parsePdfValue(
        qpdfOut({"--password=owner", "--show-object=" + std::to_string(ref.getRefNumber()), dir.file("enc.pdf")}),
        &encrypt));
    // The trailer is passed because the file identifier in it enters the key; without it even the
    // right password would fail.
    StandardSecurityHandler h(nullptr, &encrypt, trailer.getDict());
    ByteString first32(longPassword.substr(0, 32).c_str());
    ByteString first31(longPassword.substr(0, 31).c_str());
    EXPECT_TRUE(h.unlock(nullptr, &first32));
    // With 31 characters the 32nd byte comes from the padding and not from the password's '5', so
    // the key differs.
    EXPECT_FALSE(h.unlock(nullptr, &first31));
}

}  // namespace
