/*
 * A once-flag guards one release store to an atomic flag; the query's acquire load pairs with it,
 * taking no lock.
 */
#include "foundation/EngineStrings.h"

#include <atomic>
#include <mutex>

namespace {

std::once_flag engineStringsOnce;
std::atomic<int> engineStringsReadyFlag{0};

}  // namespace

void initEngineStrings() {
    std::call_once(engineStringsOnce,
                   [] { engineStringsReadyFlag.store(1, std::memory_order_release); });
}

bool engineStringsReady() {
    return engineStringsReadyFlag.load(std::memory_order_acquire) != 0;
}
