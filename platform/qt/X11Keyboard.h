// The keyboard state of an X11 display through the XKB extension: Caps Lock from the
// locked modifiers, the layout from the group in use and the symbols name of the keyboard
// map. Elsewhere (another platform, the offscreen one) nothing is known.
#pragma once

#include "platform/qt/Keyboard.h"

#include <memory>

namespace keyboard {

class X11Keyboard : public KeyboardService {
public:
    bool available() override;
    bool capsLockOn() override;
    uint16_t languageId() override;
    int group() override;
    int usEnglishGroup() override;
    bool lockGroup(int group) override;
};

// Installs X11Keyboard when nothing is installed yet and the application's display is
// X11 (the dialogs call it before their first window; tests install their own first).
// Returns the service it installed, nullptr when it installed none: the caller takes it
// back (keyboard::takeBack) before its code can go away.
std::shared_ptr<KeyboardService> installSystemKeyboard();

} // namespace keyboard
