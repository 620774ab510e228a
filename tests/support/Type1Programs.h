// Type 1 font programs for tests: a program split into its clear text,
// binary encrypted part and trailer, the eexec cipher of the Adobe Type 1
// Font Format (section 7.2, key 55665) both ways, and damaged forms of a
// program of the kinds found in broken files.
#pragma once

#include <string>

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
};

// The parts of a program with the damage done (the trailer and the clear
// text keep their roles: Length1 is the clear text's length, Length2 the
// encrypted part's).
Type1Parts damageType1(const Type1Parts& whole, Type1Damage damage);

}  // namespace qvxtest
