/*
 * Holds the one keyboard service of the process and the scope object that borrows the US English
 * layout. Callers reach the service through service(), which falls back to a NoKeyboard while the
 * shared slot is empty. UsLayoutScope asks that service for its groups and remembers the old one
 * only after a successful switch.
 */
#include "platform/qt/Keyboard.h"

namespace keyboard {
namespace {

std::shared_ptr<KeyboardService>& current() {
    static std::shared_ptr<KeyboardService> installed;
    return installed;
}

} // namespace

KeyboardService& service() {
    static NoKeyboard fallback;
    auto& installed = current();
    return installed ? *installed : static_cast<KeyboardService&>(fallback);
}

std::shared_ptr<KeyboardService> install(std::shared_ptr<KeyboardService> service) {
    auto previous = std::move(current());
    current() = std::move(service);
    return previous;
}

bool installed() {
    return current() != nullptr;
}

bool takeBack(const KeyboardService* service) {
    auto& installed = current();
    // Null is refused first, since it would otherwise match an empty slot and report success.
    if (!service || installed.get() != service) {
        return false;
    }
    installed.reset();
    return true;
}

UsLayoutScope::UsLayoutScope() {
    KeyboardService& keys = service();
    if (!keys.available()) {
        return;
    }
    const int before = keys.group();
    const int us = keys.usEnglishGroup();
    // With group 1 in use and US English at 0, group 0 is locked and previous_ becomes 1; in other
    // cases it stays -1 and the destructor does nothing.
    if (before >= 0 && us >= 0 && us != before && keys.lockGroup(us)) {
        previous_ = before;
    }
}

UsLayoutScope::~UsLayoutScope() {
    if (previous_ >= 0) {
        service().lockGroup(previous_);
    }
}

} // namespace keyboard
