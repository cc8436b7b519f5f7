/*
 * Plays a keyboard whose layouts are a plain list, with the group number as index into it; the
 * scoped object installs one and later restores the service that was there.
 */
#include "platform/qt/ScriptedKeyboard.h"

namespace keyboard {

uint16_t ScriptedKeyboard::languageId() {
    // Tests can set current directly, so an index outside the list is answered as unknown.
    if (current < 0 || current >= static_cast<int>(groups.size())) {
        return 0;
    }
    return groups[static_cast<size_t>(current)];
}

int ScriptedKeyboard::usEnglishGroup() {
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i] == 0x0409) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ScriptedKeyboard::lockGroup(int group) {
    // Recorded before the range check, so refused switches appear in locked too.
    locked.push_back(group);
    if (group < 0 || group >= static_cast<int>(groups.size())) {
        return false;
    }
    current = group;
    return true;
}

ScopedScriptedKeyboard::ScopedScriptedKeyboard()
    : scripted_(std::make_shared<ScriptedKeyboard>()), previous_(install(scripted_)) {}

ScopedScriptedKeyboard::~ScopedScriptedKeyboard() {
    install(previous_);
}

} // namespace keyboard
