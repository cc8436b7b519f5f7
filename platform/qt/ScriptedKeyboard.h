// A keyboard for tests: its state is what the test sets, and every group switch is recorded.
#pragma once

#include "platform/qt/Keyboard.h"

#include <vector>

namespace keyboard {

class ScriptedKeyboard : public KeyboardService {
public:
    bool isAvailable = true;
    bool capsLock = false;
    // One Windows language identifier per layout group; the group in use indexes it.
    std::vector<uint16_t> groups{0x0409};
    int current = 0;
    std::vector<int> locked; // every lockGroup call, in order

    bool available() override { return isAvailable; }
    bool capsLockOn() override { return capsLock; }
    uint16_t languageId() override;
    int group() override { return current; }
    int usEnglishGroup() override;
    bool lockGroup(int group) override;
};

// Installs a fresh scripted keyboard for the life of the object.
class ScopedScriptedKeyboard {
public:
    ScopedScriptedKeyboard();
    ~ScopedScriptedKeyboard();
    ScriptedKeyboard* operator->() { return scripted_.get(); }
    ScriptedKeyboard& get() { return *scripted_; }

private:
    std::shared_ptr<ScriptedKeyboard> scripted_;
    std::shared_ptr<KeyboardService> previous_;
};

} // namespace keyboard
