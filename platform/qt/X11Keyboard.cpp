/*
 * Reads and changes keyboard state by asking the X server afresh on each call, with nothing
 * cached. The methods get the connection from display() and the state through readState, and each
 * has its own answer for when either fails. Layout questions combine two sources: the group number
 * from the state and the layout list parsed from the keyboard map's symbols name.
 */
#include "platform/qt/X11Keyboard.h"

#include "platform/qt/XkbLayouts.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/XKBlib.h>

#include <memory>
#include <string>

namespace keyboard {
namespace {

Display* display() {
    if (!qGuiApp) {
        return nullptr;
    }
    // This interface is null when Qt runs on a platform other than X11.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool readState(XkbStateRec* state) {
    Display* d = display();
    return d && XkbGetState(d, XkbUseCoreKbd, state) == Success;
}

std::vector<XkbLayout> layouts() {
    Display* d = display();
    if (!d) {
        return {};
    }
    std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> desc(
        XkbAllocKeyboard(), [](XkbDescPtr p) { XkbFreeKeyboard(p, 0, True); });
    if (!desc || XkbGetNames(d, XkbSymbolsNameMask, desc.get()) != Success || !desc->names ||
        desc->names->symbols == None) {
        return {};
    }
    char* name = XGetAtomName(d, desc->names->symbols);
    if (!name) {
        return {};
    }
    std::string symbols(name);
    // Xlib allocated the name, so it is freed with XFree once copied.
    XFree(name);
    return parseXkbSymbols(symbols);
}

} // namespace

bool X11Keyboard::available() {
    XkbStateRec state;
    return readState(&state);
}

bool X11Keyboard::capsLockOn() {
    XkbStateRec state;
    return readState(&state) && (state.locked_mods & LockMask) != 0;
}

uint16_t X11Keyboard::languageId() {
    int g = group();
    auto all = layouts();
    // Groups count from 0 and index the list directly. A failed read gives -1, and the group may
    // lie past the layouts named; both mean unknown.
    if (g < 0 || g >= static_cast<int>(all.size())) {
        return 0;
    }
    return languageIdOfLayout(all[static_cast<size_t>(g)].code);
}

int X11Keyboard::group() {
    XkbStateRec state;
    return readState(&state) ? state.group : -1;
}

int X11Keyboard::usEnglishGroup() {
    return usEnglishGroupOf(layouts());
}

bool X11Keyboard::lockGroup(int group) {
    Display* d = display();
    // XKB has at most four groups, 0 to 3.
    if (!d || group < 0 || group > 3) {
        return false;
    }
    bool ok = XkbLockGroup(d, XkbUseCoreKbd, static_cast<unsigned>(group));
    // Xlib buffers requests; without the flush the switch could wait until some later call.
    XFlush(d);
    return ok;
}

std::shared_ptr<KeyboardService> installSystemKeyboard() {
    if (installed() || !display()) {
        return nullptr;
    }
    auto keyboard = std::make_shared<X11Keyboard>();
    install(keyboard);
    return keyboard;
}

} // namespace keyboard
