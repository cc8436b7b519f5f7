// The application object of the client. Qt lets no exception pass through its event loop:
// every handler's exception is caught here and given to the uncaught-error hook, which
// records it and offers the error report.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

class TClientApplication : public QApplication {
public:
    TClientApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's own texts (the buttons of message boxes, the file and folder pickers) in Ukrainian:
// Qt's Ukrainian catalogue from the system's Qt translations folder is installed into the
// application. False (and a line in the log) when the catalogue is not there; the texts
// then stay in English.
bool InstallQtTranslations();

// What happens to an exception that nothing caught. The default shows its text; the
// logging unit installs the handler that writes the errors file and offers the report.
using TUncaughtHandler = std::function<void(std::exception_ptr)>;
void SetUncaughtHandler(TUncaughtHandler Handler);
void HandleUncaught(std::exception_ptr Error);

// The application's title "Тарнея" and its help file beside the program ("Help.chm", the
// application's property "helpFile"). The title is the application's name only: a display
// name would be appended by the window system's integration to every window caption, so
// that "Тарнея - <profile>" would read "Тарнея - <profile> — Тарнея".
void SetApplicationTitle();
