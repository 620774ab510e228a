#include "foundation/EngineStrings.h"

#include <atomic>
#include <mutex>

namespace {

std::once_flag engineStringsOnce;
std::atomic<int> engineStringsReadyFlag{0};

using TextInitialiser = void (*)();

#define QVX_TEXT_INITIALISER(name) name,
const TextInitialiser kTextInitialisers[] = {
#include "foundation/EngineTextInitialisers.inc"
};
#undef QVX_TEXT_INITIALISER

}  // namespace

void initEngineStrings() {
    std::call_once(engineStringsOnce, [] {
        for (TextInitialiser init : kTextInitialisers) init();
        engineStringsReadyFlag.store(1, std::memory_order_release);
    });
}

bool engineStringsReady() {
    return engineStringsReadyFlag.load(std::memory_order_acquire) != 0;
}
