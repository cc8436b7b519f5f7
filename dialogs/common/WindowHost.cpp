#include "dialogs/common/WindowHost.h"

#include "platform/qt/WidgetPrinting.h"
#include "platform/qt/X11Keyboard.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace qvdlg {

bool windowsPossible() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

QWidget* parentFromHandle(void* handle) {
    if (!handle) {
        return nullptr;
    }
    QWidget* widget = QWidget::find(static_cast<WId>(reinterpret_cast<uintptr_t>(handle)));
    return widget ? widget->window() : nullptr;
}

void prepareWindows() {
    keyboard::installSystemKeyboard();
    printing::installWidgetPrinting();
}

} // namespace qvdlg
