// Every modal window of the library is run through one runner: the library's own shows it
// with exec(); tests install a scripted runner that finds the window's widgets by their
// object names, types and clicks, and returns the window's result without an event loop.
#pragma once

#include <functional>
#include <memory>

class QDialog;

namespace qvdlg {

class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    // Shows the dialog modally; returns QDialog::Accepted or QDialog::Rejected.
    virtual int run(QDialog& dialog) = 0;
};

// The runner in force; never null.
DialogRunner& runner();
// Installs a runner (nullptr puts back the one that calls exec()); returns the previous.
std::shared_ptr<DialogRunner> installRunner(std::shared_ptr<DialogRunner> runner);

} // namespace qvdlg
