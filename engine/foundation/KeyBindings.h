// Key bindings of the engine configuration: a key or mouse-button event,
// pressed with a set of modifier keys and valid in a set of contexts, bound
// to one or more command texts. The configuration object keeps the default
// bindings and applies the configuration file's "bind" and "unbind" lines;
// the commands are stored as text and never interpreted.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ByteString.h"

// Key and mouse event codes. A printable ASCII key (0x20..0x7E) is its own
// character code.
namespace KeyCode {
inline constexpr int Tab = 0x1000;
inline constexpr int Return = 0x1001;
inline constexpr int Enter = 0x1002;
inline constexpr int Backspace = 0x1003;
inline constexpr int Insert = 0x1004;
inline constexpr int Delete = 0x1005;
inline constexpr int Home = 0x1006;
inline constexpr int End = 0x1007;
inline constexpr int PgUp = 0x1008;
inline constexpr int PgDn = 0x1009;
inline constexpr int Left = 0x100A;
inline constexpr int Right = 0x100B;
inline constexpr int Up = 0x100C;
inline constexpr int Down = 0x100D;
// F1 .. F35: F1 + n - 1.
inline constexpr int F1 = 0x1100;
// Mouse button n (1..32): MousePress + n, MouseRelease + n.
inline constexpr int MousePress = 0x2000;
inline constexpr int MouseRelease = 0x2100;
}  // namespace KeyCode

// Modifier bits.
namespace KeyModifier {
inline constexpr int None = 0;
inline constexpr int Shift = 1;
inline constexpr int Ctrl = 2;
inline constexpr int Alt = 4;
}  // namespace KeyModifier

// Context bits; 0 means any context.
namespace KeyContext {
inline constexpr int Any = 0;
inline constexpr int FullScreen = 0x1;
inline constexpr int Window = 0x2;
inline constexpr int Continuous = 0x4;
inline constexpr int SinglePage = 0x8;
inline constexpr int OverLink = 0x10;
inline constexpr int OffLink = 0x20;
inline constexpr int Outline = 0x40;
inline constexpr int MainWin = 0x80;
inline constexpr int ScrLockOn = 0x100;
inline constexpr int ScrLockOff = 0x200;
}  // namespace KeyContext

// One binding. Two bindings are the same binding when key code, modifiers
// and context are all equal; the commands do not take part.
class KeyCommandBinding {
public:
    KeyCommandBinding(int keyCode, int modifiers, int context, const char* command);
    KeyCommandBinding(int keyCode, int modifiers, int context, const char* command1,
                      const char* command2);
    // commands: at least one.
    KeyCommandBinding(int keyCode, int modifiers, int context,
                      std::vector<std::unique_ptr<ByteString>> commands);
    KeyCommandBinding(const KeyCommandBinding&) = delete;
    KeyCommandBinding& operator=(const KeyCommandBinding&) = delete;

    int keyCode;
    int modifiers;
    int context;
    std::vector<std::unique_ptr<ByteString>> commands;  // in order
};

// Number of default bindings the configuration object starts with.
inline constexpr int defaultKeyBindingCount = 53;
