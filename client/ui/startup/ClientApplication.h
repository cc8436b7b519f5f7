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

// What happens to an exception that nothing caught. The default shows its text; the
// logging unit installs the handler that writes the errors file and offers the report.
using TUncaughtHandler = std::function<void(std::exception_ptr)>;
void SetUncaughtHandler(TUncaughtHandler Handler);
void HandleUncaught(std::exception_ptr Error);
