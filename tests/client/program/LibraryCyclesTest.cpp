// The protection library and the dialogs library it loads, each the build's own, loaded,
// started, made to show a key dialog (which the user cancels), stopped and unloaded several
// times in one process on an X display. The dialogs put their keyboard and printing services
// into the process-wide holders before their first window; each unload must take them back
// (and close a window of theirs still shown), so that nothing whose code lived in an unloaded
// library is left for the end of the process.
#include "tests/client/program/VirtualDisplay.h"

#include "outside/prusk/Prusk.h"
#include "platform/Cp1251.h"
#include "platform/qt/Keyboard.h"
#include "platform/qt/Printing.h"
#include "platform/qt/ScriptedKeyboard.h"
#include "protection/include/Veldan.h"
#include "dialogs/include/Qvdlg.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

#include <cstdio>

namespace {

// Loaded now (dlopen without loading)?
bool Loaded(const QString& Path) {
    void* handle = ::dlopen(QFile::encodeName(Path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

} // namespace

class LibraryCyclesTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder; // the libraries, as installed beside the program
    QTemporaryDir FConfig; // the registry of the work parameters
    QTemporaryDir FMedia;  // the key media: none

    QString Library(const char* Name) const { return FFolder.filePath(QString::fromLatin1(Name)); }

    // What one cycle saw while the key dialog was shown.
    struct TShown {
        QString title;
        keyboard::KeyboardService* keyboard = nullptr; // the services in force then
        printing::PrintService* printing = nullptr;
        bool keyboardKnown = false;                    // the keyboard state could be read
        bool printingInstalled = false;                // not the fallback
    };

    // One cycle: load the protection library, start it (it loads the dialogs), let the user
    // cancel the key dialog, stop it and unload it.
    void Cycle(TShown& Shown) {
        void* veldan = ::dlopen(QFile::encodeName(Library("Veldan.so")).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(veldan, ::dlerror());
        auto initialize = reinterpret_cast<VdInitializeFn>(::dlsym(veldan, "VdInitialize"));
        auto finalize = reinterpret_cast<VdVoidFn>(::dlsym(veldan, "VdFinalize"));
        auto readKey = reinterpret_cast<VdReadPrivateKeyFn>(::dlsym(veldan, "VdReadPrivateKey"));
        QVERIFY(initialize && finalize && readKey);
        int32_t code = -1;
        char text[VD_ERROR_TEXT_MIN] = "";
        QVERIFY2(initialize(1, &code, text) == 1, text);
        QVERIFY(Loaded(Library("Qvdlg.so")));

        // The holders are this process's own: the libraries share them.
        QTimer cancel;
        cancel.setInterval(50);
        connect(&cancel, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                Shown.title = dialog->windowTitle();
                Shown.keyboard = &keyboard::service();
                Shown.printing = &printing::service();
                Shown.keyboardKnown = keyboard::service().available();
                Shown.printingInstalled = printing::installed();
                dialog->reject();
            }
        });
        cancel.start();
        CertOwnerInfo owner{};
        const std::string caption = platform::utf8ToCp1251("Зчитати ключ директора");
        QCOMPARE(readKey(caption.c_str(), nullptr, &owner, nullptr, nullptr, nullptr, &code, text), 0);
        cancel.stop();
        QCOMPARE(Shown.title, QStringLiteral("Зчитати ключ директора"));

        QCOMPARE(finalize(), 0);
        QCOMPARE(::dlclose(veldan), 0);
        QVERIFY2(!Loaded(Library("Qvdlg.so")), "the dialogs library outlived its stop");
        QVERIFY2(!Loaded(Library("Veldan.so")), "the protection library stayed loaded");
    }

private slots:
    void initTestCase() {
        QVERIFY(FFolder.isValid() && FConfig.isValid() && FMedia.isValid());
        // The build's own libraries; only the directory and network clients are stand-ins
        // (their system libraries keep global state that only the end of a process frees).
        const QDir bin(QStringLiteral(PROJECT_BIN_DIR));
        const QDir fakes(QStringLiteral(VELDAN_FAKES_DIR));
        const std::pair<QString, const char*> files[] = {
            {bin.filePath("Veldan.so"), "Veldan.so"},   {bin.filePath("Qvdlg.so"), "Qvdlg.so"},
            {bin.filePath("Morlack.so"), "Morlack.so"}, {bin.filePath("Tessaly.so"), "Tessaly.so"},
            {bin.filePath("Ostrel.so"), "Ostrel.so"},   {bin.filePath("Prusk.so"), "Prusk.so"},
            {fakes.filePath("fake_quindar.so"), "Quindar.so"},
            {fakes.filePath("fake_halvit.so"), "Halvit.so"}};
        for (const auto& [from, to] : files) {
            QVERIFY2(QFile::copy(from, Library(to)), qPrintable(from));
        }
        qputenv("TARNEYA_CONFIG_DIR", FConfig.path().toUtf8());
        qputenv(PR_MEDIA_ROOT_ENV, FMedia.path().toUtf8());
        // This process answers no question: a box shown by mistake would block the test.
        QVERIFY(!printing::installed() && !keyboard::installed());
    }

    void cleanupTestCase() {
        qunsetenv("TARNEYA_CONFIG_DIR");
        qunsetenv(PR_MEDIA_ROOT_ENV);
    }

    void everyUnloadTakesBackWhatTheDialogsInstalled() {
        for (int cycle = 1; cycle <= 3; ++cycle) {
            TShown shown;
            Cycle(shown);
            if (QTest::currentTestFailed()) {
                return;
            }
            // While the dialog was shown, the dialogs' own services were in force (only the
            // addresses are left of them now).
            QVERIFY(shown.keyboardKnown);
            QVERIFY(shown.printingInstalled);
            // Nothing of the unloaded dialogs is left in force.
            QVERIFY2(!keyboard::installed(), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
            QVERIFY2(!printing::installed(), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
            QVERIFY(!keyboard::service().available());
        }
    }

    // Services the host installed before the dialogs' first window are the host's: the
    // dialogs use them and leave them in force.
    void servicesOfTheHostStayInForce() {
        keyboard::ScopedScriptedKeyboard keys;
        printing::ScopedRecordingPrinter printer;
        keyboard::KeyboardService* hostKeyboard = &keyboard::service();
        printing::PrintService* hostPrinting = &printing::service();
        TShown shown;
        Cycle(shown);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(shown.keyboard, hostKeyboard);
        QCOMPARE(shown.printing, hostPrinting);
        QCOMPARE(&keyboard::service(), hostKeyboard);
        QCOMPARE(&printing::service(), hostPrinting);
    }

    // A process-state window is shown by one export and hidden by another; one still shown
    // when the dialogs library is unloaded goes with the library.
    void unloadClosesAStateWindowLeftShown() {
        void* qvdlg = ::dlopen(QFile::encodeName(Library("Qvdlg.so")).constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(qvdlg, ::dlerror());
        auto initialize = reinterpret_cast<QvdlgInitializeFn>(::dlsym(qvdlg, "QvdlgInitialize"));
        auto show = reinterpret_cast<decltype(&QvdlgShowStateWindow)>(::dlsym(qvdlg, "QvdlgShowStateWindow"));
        QVERIFY(initialize && show);
        DialogsInitRecord init{};
        QCOMPARE(initialize(&init), 1);
        const int before = int(QApplication::topLevelWidgets().size());
        QVERIFY(show("Connecting", 0, 0, 0));
        QCOMPARE(int(QApplication::topLevelWidgets().size()), before + 1);
        QCOMPARE(::dlclose(qvdlg), 0);
        QVERIFY(!Loaded(Library("Qvdlg.so")));
        QCOMPARE(int(QApplication::topLevelWidgets().size()), before);
        QVERIFY(!keyboard::installed() && !printing::installed());
    }
};

// The application runs on a virtual display of its own: the dialogs' keyboard service is an
// X11 one, installed only where the display is X11.
int main(int argc, char** argv) {
    TVirtualDisplay display;
    if (!display.IsUp()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.Error()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", display.Name().toLatin1());
    int result = 0;
    {
        QApplication app(argc, argv);
        LibraryCyclesTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "LibraryCyclesTest.moc"
