// The PostScript output's walk over the uses of Type 3 fonts by the glyphs
// of others (Type3FontUses) alone, under a page's work budget: layers of
// fonts, each font's glyphs showing every font of the layer below, written
// layer by layer until the budget is spent. Prints, for each layer width,
// the processor time and share of the budget spent and the time the whole
// budget would take ("s/budget"), to be set against the fills calibration
// page of bench/budgetkinds.sh in the same run (the weights
// PageWorkBudget::kFontUseStepsPerWork and kFontReachedSteps).
//
//   Type3FontUsesBench [WIDTH:LAYERS...]   default: 3:3000 10:400 40:60 200:20
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "content/interp/PageWorkBudget.h"
#include "postscript/Type3FontUses.h"

namespace {

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void run(int width, int layers) {
    PageWorkBudget budget(612.0 * 792);
    Type3FontUses uses;
    const double start = processorSeconds();
    for (int layer = 0; layer < layers && !budget.workSpent(); ++layer) {
        for (int k = 0; k < width; ++k) {
            uses.beginFont({layer * width + k, 0});
            for (int j = 0; layer > 0 && j < width; ++j) uses.admit({(layer - 1) * width + j, 0}, &budget);
            uses.endFont();
        }
    }
    const double seconds = processorSeconds() - start;
    const double share = double(budget.workDone()) / double(PageWorkBudget::kMaxWork);
    std::printf("%5d x %5d  fonts walked %11lld  cpu s %7.3f  share %.4f  s/budget %7.2f\n", width,
                layers, static_cast<long long>(uses.fontsWalked()), seconds, share,
                share > 0 ? seconds / share : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, int>> shapes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t colon = arg.find(':');
        const int width = std::atoi(arg.c_str());
        const int layers = colon == std::string::npos ? 0 : std::atoi(arg.c_str() + colon + 1);
        if (width < 1 || layers < 1) {
            std::fprintf(stderr, "usage: Type3FontUsesBench [WIDTH:LAYERS...]\n");
            return 2;
        }
        shapes.emplace_back(width, layers);
    }
    if (shapes.empty()) shapes = {{3, 3000}, {10, 400}, {40, 60}, {200, 20}};
    for (const auto& [width, layers] : shapes) run(width, layers);
    return 0;
}
