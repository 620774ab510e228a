/*
 * Answers lookups of a control's state by id and of a text's place in a list, and holds the fixed
 * colour, resolution and paper tables.
 */
#include "DialogRules.h"

#include <strings.h>

// An id without an entry gets a default ControlState; find, unlike operator[], adds nothing to the
// map.
ControlState DialogControls::state(int id) const {
    auto it = states_.find(id);
    return it == states_.end() ? ControlState() : it->second;
}

namespace DialogLists {
const char* const kColours[6] = {"High Color (24bits)",   "256 Colorized (8bits)",
                                 "256 Grayscale (8bits)", "16 Colorized (4bits)",
                                 "16 Grayscale (4bits)",  "2 black/white (1bits)"};
const char* const kResolutions[9] = {"72", "96", "100", "120", "150", "200", "300", "500", "600"};
// A4 is 594 points wide and A5 595 high, as the converter always had them.
const Paper kPapers[12] = {{"A0", 2380, 3368}, {"A1", 1684, 2380},   {"A2", 1190, 1684},
                           {"A3", 842, 1190},  {"A4", 594, 842},     {"A5", 420, 595},
                           {"A6", 298, 420},   {"B5", 500, 709},     {"Letter", 612, 792},
                           {"Legal", 612, 1008}, {"Ledger", 1224, 792}, {"P11x17", 792, 1224}};
}  // namespace DialogLists

// Compares whole texts without regard to case and returns the first match: "letter" in {"A4",
// "Letter"} gives 1.
int findEntry(const std::vector<std::string>& entries, const std::string& text) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (strcasecmp(entries[i].c_str(), text.c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
}
