/*
 * Hands the fonts layer a static function with this log as its context, and that function copies
 * each message into the list. One mutex guards the list, since messages may arrive while a test
 * reads it.
 */
#include "support/FontMessageLog.h"

#include "fonts/FontsDiagnostics.h"

namespace qvxtest {

FontMessageLog::FontMessageLog() { setFontsMessageObserver(&FontMessageLog::observe, this); }

FontMessageLog::~FontMessageLog() { setFontsMessageObserver(nullptr, nullptr); }

void FontMessageLog::observe(ErrorKind, const ByteString* message, void* context) {
    auto* log = static_cast<FontMessageLog*>(context);
    std::lock_guard<std::mutex> hold(log->mutex);
    // Built from pointer and length, so a zero byte inside the message does not cut it short.
    log->recorded.emplace_back(message->cString(), message->length());
}

std::vector<std::string> FontMessageLog::messages() const {
    std::lock_guard<std::mutex> hold(mutex);
    return recorded;
}

int FontMessageLog::count(const std::string& text) const {
    std::lock_guard<std::mutex> hold(mutex);
    int n = 0;
    for (const auto& m : recorded) n += m.find(text) != std::string::npos;
    return n;
}

void FontMessageLog::clear() {
    std::lock_guard<std::mutex> hold(mutex);
    recorded.clear();
}

}  // namespace qvxtest
