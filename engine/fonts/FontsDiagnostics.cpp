/*
 * Keeps one message observer for the whole process in static storage and publishes it through an
 * atomic pointer, which is null while observing is off; notify formats a message only when that
 * pointer is set.
 */
#include "fonts/FontsDiagnostics.h"

#include <atomic>
#include <memory>

namespace {

struct ObserverSlot {
    FontsMessageObserver observer;
    void* context;
};

std::atomic<const ObserverSlot*> currentObserver{nullptr};
ObserverSlot observerSlot;

}  // namespace

void setFontsMessageObserver(FontsMessageObserver observer, void* context) {
    if (!observer) {
        currentObserver = nullptr;
        return;
    }
    observerSlot.observer = observer;
    observerSlot.context = context;
    currentObserver = &observerSlot;
}

namespace fontsdiag {

bool haveObserver() { return currentObserver.load() != nullptr; }

void notify(ErrorKind kind, const char* format, FormatArgs args) {
    const ObserverSlot* slot = currentObserver.load();
    if (!slot) return;
    // The text lives only until the callback returns, so an observer that wants to keep it must
    // copy it.
    std::unique_ptr<ByteString> text(ByteString::formatVa(format, args));
    slot->observer(kind, text.get(), slot->context);
}

}  // namespace fontsdiag
