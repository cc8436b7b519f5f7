#include "dialogs/common/WindowHost.h"

#include "platform/qt/WidgetPrinting.h"
#include "platform/qt/X11Keyboard.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <memory>

namespace qvdlg {
namespace {

// The services this library put into the process-wide holders. The holders live in a
// library that outlives this one, the services' code in this one: they are taken back when
// this library goes (its static objects end when it is unloaded), and never left for the
// end of the process, when that code may be gone. Made only after the holders were first
// touched, so at the end of the process it ends before them.
struct InstalledServices {
    std::shared_ptr<keyboard::KeyboardService> keyboard;
    std::shared_ptr<printing::PrintService> printing;
    ~InstalledServices() {
        keyboard::takeBack(keyboard.get());
        printing::takeBack(printing.get());
    }
};

} // namespace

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
    auto keyboardService = keyboard::installSystemKeyboard();
    auto printingService = printing::installWidgetPrinting();
    static InstalledServices installed;
    if (keyboardService) {
        installed.keyboard = std::move(keyboardService);
    }
    if (printingService) {
        installed.printing = std::move(printingService);
    }
}

} // namespace qvdlg
