// Type 1 font programs for tests: a program split into its clear text,
// binary encrypted part and trailer, the eexec cipher of the Adobe Type 1
// Font Format (section 7.2, key 55665) both ways, damaged forms of a
// program of the kinds found in broken files, and small programs that a
// test writes whole, charstrings included.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvxtest {

// The three parts of a Type 1 font file with a binary encrypted part: the
// clear text up to and including the line end after "eexec", the encrypted
// bytes, and the trailer from the zeros on. All empty when the text has no
// such parts.
struct Type1Parts {
    std::string clear, binary, trailer;
};
Type1Parts splitType1(const std::string& t1);

std::string eexecDecrypt(const std::string& cipher);
std::string eexecEncrypt(const std::string& plain);
// The eexec cipher of plain (whose first bytes are the cipher's random
// bytes) with those first bytes chosen anew so that the cipher starts with
// prefix: the same private part, its cipher starting with bytes that look
// like white space or hexadecimal digits.
std::string eexecEncryptStartingWith(const std::string& plain, const std::string& prefix);
// The same cipher with another key (4330 for charstrings, section 7.3).
std::string type1Decrypt(const std::string& cipher, unsigned key);
std::string type1Encrypt(const std::string& plain, unsigned key);

enum class Type1Damage {
    None,
    // The encrypted bytes cut at half their length.
    CipherCut,
    // Half the CharStrings entries gone from the decrypted text (the entry
    // where the cut falls left unfinished), the end kept, encrypted again.
    CharStringsCut,
    // The same within the Subrs array.
    SubrsCut,
    // The encrypted part ends right after the letters of "closefile".
    EndsAtCloseFile,
    // The clear text cut at half its length, as a wrong Length1 gives.
    ClearTextCut,
    // The bytes of every Subrs entry re-encoded as UTF-8 (each byte above
    // 0x7f becomes two), their counts kept, as a copy of the program made
    // as text would leave them.
    SubrsReencoded,
};

// The parts of a program with the damage done (the trailer and the clear
// text keep their roles: Length1 is the clear text's length, Length2 the
// encrypted part's).
Type1Parts damageType1(const Type1Parts& whole, Type1Damage damage);

// A charstring written from text: integers and the names of the Type 1
// operators (hstem, vstem, rlineto, rrcurveto, closepath, callsubr,
// return, hsbw, endchar, rmoveto, hmoveto, vmoveto, hlineto, vlineto,
// vhcurveto, hvcurveto, dotsection, seac, div, callothersubr, pop,
// setcurrentpoint), under lenIV zero bytes encrypted with the charstring
// key 4330 (section 7.3), or as it stands when lenIV is negative.
std::string type1Charstring(const std::string& text, int lenIV = 4);

// The Subrs 0 to 3 that flex and hint replacement call (section 8.3).
extern const char* const type1StandardSubrs[4];

// A square from x0 to x1 and 100 to 700 high, as a subroutine.
std::string type1SquareSubr(int x0, int x1);

// Subrs 0 to 3, the square as 4 and new hints as 5, for the glyphs of
// type1FlexAndHintGlyphs: ".notdef", "A" the square of Subrs 4 with its
// hints replaced through Subrs 5, "B" a box whose lower edge is a flex.
std::vector<std::string> type1FlexAndHintSubrs(const std::string& square);
extern const std::vector<std::pair<std::string, std::string>> type1FlexAndHintGlyphs;

// "/Subrs <n> array" and a "dup <i> <count> RD <bytes> NP" line per
// charstring text, which leave /Subrs and the array for the text after
// them to define ("ND").
std::string type1SubrsBlock(const std::vector<std::string>& subrs, int lenIV = 4);

// A small program as a test writes it.
struct Type1ProgramText {
    std::string fontName = "QvxTest";
    std::string fontMatrix = "[0.001 0 0 0.001 0 0]";
    std::string fontBBox = "{0 0 1000 1000}";
    std::string encoding = "StandardEncoding";  // what follows "/Encoding "
    // Lines of the Private dictionary before the Subrs (BlueValues, ...).
    std::string privateEntries = "/BlueValues [] def\n";
    int lenIV = 4;  // a "/lenIV" line is written when it is not 4
    std::vector<std::string> subrs;  // charstring texts; no Subrs when empty
    // Program text between the Subrs and the CharStrings.
    std::string afterSubrs;
    std::vector<std::pair<std::string, std::string>> glyphs;  // name, charstring text
};

// The program's clear text, binary encrypted part and trailer.
Type1Parts writeType1Program(const Type1ProgramText& program);

}  // namespace qvxtest
