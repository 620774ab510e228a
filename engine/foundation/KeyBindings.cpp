// Key bindings: the default list and the configuration file's "bind" and
// "unbind" lines.
#include "foundation/KeyBindings.h"

#include <cstring>
#include <memory>

#include "foundation/ByteString.h"
#include "foundation/EngineConfig.h"
#include "foundation/EngineConfigInternal.h"
#include "foundation/PtrList.h"
#include "foundation/ScopeGuard.h"

using engineconfig::configError;
using engineconfig::token;

KeyCommandBinding::KeyCommandBinding(int keyCodeA, int modifiersA, int contextA,
                                     const char* command)
    : keyCode(keyCodeA), modifiers(modifiersA), context(contextA) {
    commands.push_back(std::make_unique<ByteString>(command));
}

KeyCommandBinding::KeyCommandBinding(int keyCodeA, int modifiersA, int contextA,
                                     const char* command1, const char* command2)
    : keyCode(keyCodeA), modifiers(modifiersA), context(contextA) {
    commands.push_back(std::make_unique<ByteString>(command1));
    commands.push_back(std::make_unique<ByteString>(command2));
}

KeyCommandBinding::KeyCommandBinding(int keyCodeA, int modifiersA, int contextA,
                                     std::vector<std::unique_ptr<ByteString>> commandsA)
    : keyCode(keyCodeA), modifiers(modifiersA), context(contextA), commands(std::move(commandsA)) {}

namespace {

struct DefaultBinding {
    int keyCode;
    int modifiers;
    int context;
    const char* command1;
    const char* command2;  // or null
};

using namespace KeyCode;
using KeyModifier::Alt;
using KeyModifier::Ctrl;
constexpr int NoMod = KeyModifier::None;
constexpr int AnyCtx = KeyContext::Any;
constexpr int LockOn = KeyContext::ScrLockOn;
constexpr int LockOff = KeyContext::ScrLockOff;

// The bound is the declared count: a surplus row fails to compile, while a missing one would leave
// a zeroed row that addDefaultKeyBindings still turns into a binding. Some letters are listed in
// both cases because 'o' (0x6F) and 'O' (0x4F) are different key codes. No two rows share key
// code, modifiers and context.
const DefaultBinding defaultBindings[defaultKeyBindingCount] = {
    {MousePress + 1, NoMod, AnyCtx, "startSelection", nullptr},
    {MouseRelease + 1, NoMod, AnyCtx, "endSelection", "followLinkNoSel"},
    {MousePress + 2, NoMod, AnyCtx, "startPan", nullptr},
    {MouseRelease + 2, NoMod, AnyCtx, "endPan", nullptr},
    {MousePress + 3, NoMod, AnyCtx, "postPopupMenu", nullptr},
    {MousePress + 4, NoMod, AnyCtx, "scrollUpPrevPage(16)", nullptr},
    {MousePress + 5, NoMod, AnyCtx, "scrollDownNextPage(16)", nullptr},
    {MousePress + 6, NoMod, AnyCtx, "scrollLeft(16)", nullptr},
    {MousePress + 7, NoMod, AnyCtx, "scrollRight(16)", nullptr},
    {Home, Ctrl, AnyCtx, "gotoPage(1)", nullptr},
    {Home, NoMod, AnyCtx, "scrollToTopLeft", nullptr},
    {End, Ctrl, AnyCtx, "gotoLastPage", nullptr},
    {End, NoMod, AnyCtx, "scrollToBottomRight", nullptr},
    {PgUp, NoMod, AnyCtx, "pageUp", nullptr},
    {Backspace, NoMod, AnyCtx, "pageUp", nullptr},
    {Delete, NoMod, AnyCtx, "pageUp", nullptr},
    {PgDn, NoMod, AnyCtx, "pageDown", nullptr},
    {' ', NoMod, AnyCtx, "pageDown", nullptr},
    {Left, NoMod, AnyCtx, "scrollLeft(16)", nullptr},
    {Right, NoMod, AnyCtx, "scrollRight(16)", nullptr},
    {Up, NoMod, AnyCtx, "scrollUp(16)", nullptr},
    {Down, NoMod, AnyCtx, "scrollDown(16)", nullptr},
    {'o', NoMod, AnyCtx, "open", nullptr},
    {'O', NoMod, AnyCtx, "open", nullptr},
    {'r', NoMod, AnyCtx, "reload", nullptr},
    {'R', NoMod, AnyCtx, "reload", nullptr},
    {'f', NoMod, AnyCtx, "find", nullptr},
    {'F', NoMod, AnyCtx, "find", nullptr},
    {'f', Ctrl, AnyCtx, "find", nullptr},
    {'g', Ctrl, AnyCtx, "findNext", nullptr},
    {'p', Ctrl, AnyCtx, "print", nullptr},
    {'n', NoMod, LockOff, "nextPage", nullptr},
    {'N', NoMod, LockOff, "nextPage", nullptr},
    {'n', NoMod, LockOn, "nextPageNoScroll", nullptr},
    {'N', NoMod, LockOn, "nextPageNoScroll", nullptr},
    {'p', NoMod, LockOff, "prevPage", nullptr},
    {'P', NoMod, LockOff, "prevPage", nullptr},
    {'p', NoMod, LockOn, "prevPageNoScroll", nullptr},
    {'P', NoMod, LockOn, "prevPageNoScroll", nullptr},
    {'v', NoMod, AnyCtx, "goForward", nullptr},
    {'b', NoMod, AnyCtx, "goBackward", nullptr},
    {'g', NoMod, AnyCtx, "focusToPageNum", nullptr},
    {'0', NoMod, AnyCtx, "zoomPercent(125)", nullptr},
    {'+', NoMod, AnyCtx, "zoomIn", nullptr},
    {'-', NoMod, AnyCtx, "zoomOut", nullptr},
    {'z', NoMod, AnyCtx, "zoomFitPage", nullptr},
    {'w', NoMod, AnyCtx, "zoomFitWidth", nullptr},
    {'f', Alt, AnyCtx, "toggleFullScreenMode", nullptr},
    {'l', Ctrl, AnyCtx, "redraw", nullptr},
    {'w', Ctrl, AnyCtx, "closeWindow", nullptr},
    {'?', NoMod, AnyCtx, "about", nullptr},
    {'q', NoMod, AnyCtx, "quit", nullptr},
    {'Q', NoMod, AnyCtx, "quit", nullptr},
};

// Named keys, compared exactly and case-sensitively.
const struct {
    const char* name;
    int code;
} namedKeys[] = {
    {"space", ' '},          {"tab", Tab},        {"return", Return}, {"enter", Enter},
    {"backspace", Backspace}, {"insert", Insert}, {"delete", Delete}, {"home", Home},
    {"end", End},            {"pgup", PgUp},      {"pgdn", PgDn},     {"left", Left},
    {"right", Right},        {"up", Up},          {"down", Down},
};

// Context words in the order they are tried.
const struct {
    // No word is the beginning of another, so the first prefix match in parseKeySpec is the right
    // one; a word such as "win" placed before "window" would break that.
    const char* word;
    int bit;
} contextWords[] = {
    {"fullScreen", KeyContext::FullScreen}, {"window", KeyContext::Window},
    {"continuous", KeyContext::Continuous}, {"singlePage", KeyContext::SinglePage},
    {"overLink", KeyContext::OverLink},     {"offLink", KeyContext::OffLink},
    {"outline", KeyContext::Outline},       {"mainWin", KeyContext::MainWin},
    {"scrLockOn", KeyContext::ScrLockOn},   {"scrLockOff", KeyContext::ScrLockOff},
};

// strncmp stops at the end of a shorter text, so text needs no length test first.
bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Key code of a key name (modifier prefixes already removed), or -1.
int keyCodeOfName(const char* key, int length) {
    for (const auto& k : namedKeys) {
        if (std::strcmp(key, k.name) == 0 && static_cast<int>(std::strlen(k.name)) == length) {
            return k.code;
        }
    }
    // f1 .. f35.
    if (key[0] == 'f' && length == 2 && key[1] >= '1' && key[1] <= '9') {
        // f5 gives 0x1100 + 4 = 0x1104.
        return F1 + (key[1] - '1');
    }
    // f12 gives n = 12 and code 0x1100 + 11 = 0x110B. A leading zero (f05) or a number above 35
    // (f36) matches nothing further down either and ends as -1.
    if (key[0] == 'f' && length == 3 && isDigit(key[1]) && isDigit(key[2])) {
        const int n = (key[1] - '0') * 10 + (key[2] - '0');
        if (key[1] != '0' && n >= 10 && n <= 35) return F1 + n - 1;
    }
    // mousePress1 .. mousePress32, mouseRelease1 .. mouseRelease32.
    for (const auto& mouse : {std::pair<const char*, int>{"mousePress", MousePress},
                              std::pair<const char*, int>{"mouseRelease", MouseRelease}}) {
        const int prefix = static_cast<int>(std::strlen(mouse.first));
        // One or two characters must follow the prefix. mousePress12 has length 12 and a prefix of
        // 10, so n = 12 and the code is 0x200C. A leading zero is accepted here: mouseRelease05 is
        // button 5, 0x2105.
        if (length > prefix && length <= prefix + 2 && startsWith(key, mouse.first)) {
            int n = 0;
            bool digits = true;
            for (int i = prefix; i < length; ++i) {
                // A non-digit still goes into n, but digits is then false and n is not used.
                if (!isDigit(key[i])) digits = false;
                n = n * 10 + (key[i] - '0');
            }
            if (digits && n >= 1 && n <= 32) return mouse.second + n;
        }
    }
    // A lone 'f' or a digit lands here after failing the length tests above. Case is kept, so 'n'
    // and 'N' stay two keys.
    if (length == 1 && key[0] >= 0x20 && key[0] <= 0x7E) return key[0];
    return -1;
}

// Removes and deletes the first binding of the list that is the same binding
// (key code, modifiers and context equal); nothing when there is none.
void removeFirstBinding(std::vector<std::unique_ptr<KeyCommandBinding>>* list, int keyCode,
                        int modifiers, int context) {
    for (auto b = list->begin(); b != list->end(); ++b) {
        if ((*b)->keyCode == keyCode && (*b)->modifiers == modifiers && (*b)->context == context) {
            // Erasing invalidates b, so the loop must end here.
            list->erase(b);
            return;
        }
    }
}

}  // namespace

// Puts a new list in place of any earlier one, dropping the bindings it held. It has to run before
// bindKey and unbindKey, which use keyBindingList without a null test.
void EngineConfig::addDefaultKeyBindings() {
    keyBindingList = std::make_unique<std::vector<std::unique_ptr<KeyCommandBinding>>>();
    for (const DefaultBinding& b : defaultBindings) {
        keyBindingList->push_back(
            b.command2 ? std::make_unique<KeyCommandBinding>(b.keyCode, b.modifiers, b.context,
                                                             b.command1, b.command2)
                       : std::make_unique<KeyCommandBinding>(b.keyCode, b.modifiers, b.context,
                                                             b.command1));
    }
}

// Turns the key and context texts of a line into the three numbers that identify a binding. They
// are written only when both texts are good; on false the outputs are untouched and an error has
// been reported. "ctrl-shift-f5" with "window,scrLockOn" gives modifiers 2 | 1 = 3, code 0x1104
// and context 0x2 | 0x100 = 0x102.
bool EngineConfig::parseKeySpec(const ByteString* keyText, const ByteString* contextText,
                                int* keyCode, int* modifiers, int* context,
                                const char* command, const ByteString* fileName, int lineNo) {
    // A NUL byte ends the text, as it ends the line it came from.
    const char* key = keyText->cString();
    int mods = 0;
    // Prefixes may come in any order and may repeat, since each only sets its bit. "shift-" does
    // not change the letter: "shift-n" is code 'n' with the Shift bit, a different binding from
    // 'N'.
    for (;;) {
        if (startsWith(key, "shift-")) {
            mods |= KeyModifier::Shift;
            key += 6;
        } else if (startsWith(key, "ctrl-")) {
            mods |= KeyModifier::Ctrl;
            key += 5;
        } else if (startsWith(key, "alt-")) {
            mods |= KeyModifier::Alt;
            key += 4;
        } else {
            break;
        }
    }
    const int code = keyCodeOfName(key, static_cast<int>(std::strlen(key)));
    // An empty rest, as in "ctrl-", has no code and is refused here too.
    if (code < 0) {
        configError("Bad key/modifier in '{0:s}' config file command ({1:t}:{2:d})", command,
                    fileName, lineNo);
        return false;
    }

    int ctx = 0;
    const char* p = contextText->cString();
    // "any" counts only as the whole text and leaves ctx at 0; in a list, as in "any,window", it
    // is a bad context.
    if (std::strcmp(p, "any") != 0) {
        for (;;) {
            bool matched = false;
            for (const auto& w : contextWords) {
                if (startsWith(p, w.word)) {
                    ctx |= w.bit;
                    p += std::strlen(w.word);
                    matched = true;
                    break;
                }
            }
            // A word must be followed by a comma or the end, which refuses "windows". An empty
            // text or a trailing comma fails as well, because no word matches there.
            if (!matched || (*p != '\0' && *p != ',')) {
                configError("Bad context in '{0:s}' config file command ({1:t}:{2:d})", command,
                            fileName, lineNo);
                return false;
            }
            if (*p == '\0') break;
            ++p;  // the comma; a word must follow
        }
    }
    *keyCode = code;
    *modifiers = mods;
    *context = ctx;
    return true;
}

// Tokens 1 and 2 are the key and the context and the commands start at 3, hence the minimum of
// four tokens. A bad line leaves the list as it was.
void EngineConfig::bindKey(PtrList* tokens, const ByteString* fileName, int lineNo) {
    const int n = tokens->getLength();
    if (n < 4) {
        configError("Bad 'bind' config file command ({0:t}:{1:d})", fileName, lineNo);
        return;
    }
    int code, mods, ctx;
    if (!parseKeySpec(token(tokens, 1), token(tokens, 2), &code, &mods, &ctx, "bind", fileName,
                      lineNo)) {
        return;
    }
    // Removal comes before the append: done afterwards, it would delete the new binding whenever
    // no older one exists. The match is exact, so binding n in context "any" (0) removes neither
    // default for n, whose contexts are 0x200 and 0x100, and the new binding goes in behind them.
    removeFirstBinding(keyBindingList.get(), code, mods, ctx);
    std::vector<std::unique_ptr<ByteString>> commands;
    // The binding gets strings of its own, so it does not depend on the token list afterwards.
    for (int i = 3; i < n; ++i) commands.emplace_back(token(tokens, i)->copy());
    keyBindingList->push_back(
        std::make_unique<KeyCommandBinding>(code, mods, ctx, std::move(commands)));
}

// The context must equal the binding's own: unbinding n in "any" leaves both default rows for n in
// place, and a binding that is not found is no error. One removal is enough, since the default
// rows are distinct and bindKey removes an equal binding before adding its own.
void EngineConfig::unbindKey(PtrList* tokens, const ByteString* fileName, int lineNo) {
    if (tokens->getLength() != 3) {
        configError("Bad 'unbind' config file command ({0:t}:{1:d})", fileName, lineNo);
        return;
    }
    int code, mods, ctx;
    if (!parseKeySpec(token(tokens, 1), token(tokens, 2), &code, &mods, &ctx, "unbind",
                      fileName, lineNo)) {
        return;
    }
    removeFirstBinding(keyBindingList.get(), code, mods, ctx);
}
