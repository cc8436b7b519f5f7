/*
 * Keeps the print service in force in one shared slot and implements the printer-less default and
 * the recording double. service() reads the slot on each call, so install and takeBack act on the
 * next request. The scoped object fills the slot when it is built and puts the former service back
 * when it ends.
 */
#include "platform/qt/Printing.h"

#include <QtGlobal>

namespace printing {
namespace {

std::shared_ptr<PrintService>& current() {
    static std::shared_ptr<PrintService> installedService;
    return installedService;
}

} // namespace

PrintService& service() {
    static NoPrinter fallback;
    auto& installedService = current();
    return installedService ? *installedService : static_cast<PrintService&>(fallback);
}

std::shared_ptr<PrintService> install(std::shared_ptr<PrintService> service) {
    auto previous = std::move(current());
    current() = std::move(service);
    return previous;
}

bool installed() {
    return current() != nullptr;
}

bool takeBack(const PrintService* service) {
    auto& installedService = current();
    if (!service || installedService.get() != service) {
        return false;
    }
    installedService.reset();
    return true;
}

bool NoPrinter::setUpPrinter(QWidget*) {
    return false;
}

bool NoPrinter::print(const PrintJob&, QWidget*, QString* error) {
    if (error) {
        *error = QStringLiteral("no printer");
    }
    return false;
}

bool RecordingPrinter::setUpPrinter(QWidget* owner) {
    ++setUpCalls_;
    if (setUpAnswers_.empty()) {
        ++unexpectedSetUps_;
        qWarning("unexpected printer set-up");
        return false;
    }
    bool confirmed = setUpAnswers_.front();
    setUpAnswers_.pop_front();
    // The queued answer decides first: a cancel never reaches the forward service, while a
    // confirmation hands the final answer to it.
    if (confirmed && forward) {
        return forward->setUpPrinter(owner);
    }
    return confirmed;
}

bool RecordingPrinter::print(const PrintJob& job, QWidget* owner, QString* error) {
    // Recorded before the failure check, so jobs() also lists the jobs that were made to fail.
    jobs_.append(job);
    if (failPrinting) {
        if (error) {
            *error = QStringLiteral("printing failed (test)");
        }
        return false;
    }
    return forward ? forward->print(job, owner, error) : true;
}

ScopedRecordingPrinter::ScopedRecordingPrinter()
    : recording_(std::make_shared<RecordingPrinter>()), previous_(install(recording_)) {}

ScopedRecordingPrinter::~ScopedRecordingPrinter() {
    // previous_ may be null, which brings the default back; scopes that nest must therefore end in
    // reverse order.
    install(previous_);
}

} // namespace printing
