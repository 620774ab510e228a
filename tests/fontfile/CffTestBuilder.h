// Builds small CFF font programs byte by byte for the CFF reader and
// converter tests: every offset in the top DICT is written as a 5-byte
// integer, so the layout can be computed before the DICT is final.
#pragma once

#include <string>
#include <vector>

namespace cfftest {

// DICT / charstring pieces.
std::string dictInt(int v);          // 5-byte form (29)
std::string csInt(int v);            // charstring integer (one-byte or 28 form)
std::string csFixed(double v);       // charstring 16.16 (255 form)
std::string op(int code);            // one-byte operator, or 12 x for codes >= 3072
std::string index(const std::vector<std::string>& elements, int offSize = 0);

struct CffPlan {
    std::string name = "Test";
    std::string headerPrefix;                 // bytes put in front of the header
    std::vector<std::string> strings;         // String INDEX (SIDs from 391)
    std::vector<std::string> globalSubrs;
    std::vector<std::string> charstrings;     // one Type 2 program per glyph
    std::string topExtra;                     // top DICT entries after the others
    std::string privateDict;                  // Private DICT entries (Subrs added)
    std::vector<std::string> localSubrs;
    // Charset: -1 none written (predefined charsetId), else raw data.
    int charsetId = -1;
    std::string charsetData;
    int encodingId = 0;                       // predefined when encodingData empty
    std::string encodingData;
    bool cid = false;                         // ROS first, FDArray and FDSelect
    int registrySid = 391, orderingSid = 392, supplement = 0;
    std::vector<std::string> fontDictExtras;  // one Font DICT each (Private added)
    std::string fdSelectData;                 // raw FDSelect, empty = none
};

std::string build(const CffPlan& plan);

// Format-0 charset data for SIDs/CIDs of glyphs 1...
std::string charsetFormat0(const std::vector<int>& values);

// The plaintext of an encrypted Type 1 charstring, lenIV bytes dropped.
std::string decryptCharstring(const std::string& cipher);

}  // namespace cfftest
