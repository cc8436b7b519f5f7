// The keyboard state that password fields watch (Caps Lock, the layout in use) and the
// switch to the US English layout while a password is typed. The program's dialogs install
// the system's implementation (X11 where the display is X11); tests install a scripted
// keyboard; without either nothing is known and nothing is switched.
#pragma once

#include <cstdint>
#include <memory>

namespace keyboard {

class KeyboardService {
public:
    virtual ~KeyboardService() = default;
    // False when the state cannot be read here; the other answers are then meaningless.
    virtual bool available() = 0;
    virtual bool capsLockOn() = 0;
    // Windows language identifier of the layout in use (0x0409 US English, 0x0422
    // Ukrainian); 0 when it is not known.
    virtual uint16_t languageId() = 0;
    // The layout group in use, and the group that types US English (-1: none configured).
    virtual int group() = 0;
    virtual int usEnglishGroup() = 0;
    // Makes the group the one in use; false when it could not.
    virtual bool lockGroup(int group) = 0;
};

// The service in force; never null.
KeyboardService& service();
// Installs a service (nullptr puts back the default); returns the previous one.
std::shared_ptr<KeyboardService> install(std::shared_ptr<KeyboardService> service);
// Whether a service other than the default is installed.
bool installed();
// Puts the default back when the service in force is this one (a library that installed a
// service takes it back before it is unloaded); false, changing nothing, when another one is
// in force.
bool takeBack(const KeyboardService* service);

// The default: the state is not known here.
class NoKeyboard : public KeyboardService {
public:
    bool available() override { return false; }
    bool capsLockOn() override { return false; }
    uint16_t languageId() override { return 0; }
    int group() override { return -1; }
    int usEnglishGroup() override { return -1; }
    bool lockGroup(int) override { return false; }
};

// Switches to the US English layout for the life of the object and back to the layout that
// was in use before when it ends (only when it did switch).
class UsLayoutScope {
public:
    UsLayoutScope();
    ~UsLayoutScope();
    UsLayoutScope(const UsLayoutScope&) = delete;
    UsLayoutScope& operator=(const UsLayoutScope&) = delete;
    bool switched() const { return previous_ >= 0; }

private:
    int previous_ = -1;
};

} // namespace keyboard
