// The eexec writer: Type 1 eexec encryption, hex lines of 64 digits, and
// binary output with NULs.

#include "CffTestBuilder.h"

#include "fontfile/EexecWriter.h"
#include "support/Type1Programs.h"

#include <gtest/gtest.h>

#include <string>

using qvxtest::eexecDecrypt;

TEST(EexecWriterTest, HexLinesAndBinaryBytes) {
    std::string out;
    auto sink = [](void* s, const char* d, int n) { static_cast<std::string*>(s)->append(d, static_cast<size_t>(n)); };
    EexecWriter w(sink, &out, 1);
    const std::string text(40, 'a');
    w.writeText(text.c_str());
    ASSERT_EQ(80u + 1u, out.size());
    EXPECT_EQ('\n', out[64]);
    EXPECT_EQ(16, w.column);
    // Decoding the hex digits gives back the text.
    std::string digits;
    for (char c : out) {
        if (c != '\n') digits += c;
    }
    std::string cipher;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        cipher += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(text, eexecDecrypt(cipher));
    // Binary: bytes as they are, NULs included.
    std::string bin;
    EexecWriter b(sink, &bin, 0);
    b.writeBytes("\0x\0", 3);
    EXPECT_EQ(std::string("\0x\0", 3), eexecDecrypt(bin));
}
