/*
 * Keeps one shared slot for the runner: runner() hands out the installed one or, while the slot is
 * empty, a static one that calls exec().
 */
#include "dialogs/common/DialogRunner.h"

#include <QDialog>

namespace qvdlg {
namespace {

class ExecRunner : public DialogRunner {
public:
    int run(QDialog& dialog) override { return dialog.exec(); }
};

std::shared_ptr<DialogRunner>& installed() {
    static std::shared_ptr<DialogRunner> current;
    return current;
}

} // namespace

DialogRunner& runner() {
    static ExecRunner fallback;
    auto& current = installed();
    return current ? *current : static_cast<DialogRunner&>(fallback);
}

// The caller receives ownership of the previous runner, null if none was installed.
std::shared_ptr<DialogRunner> installRunner(std::shared_ptr<DialogRunner> runner) {
    auto previous = std::move(installed());
    installed() = std::move(runner);
    return previous;
}

} // namespace qvdlg
