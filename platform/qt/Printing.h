// Printing as a service beside the prompts: the printer set-up dialog and the printing of a
// plain text (lines with tabs) under a job title. The program's windows install the widget
// implementation; tests install the recording double or print into a PDF file; without
// either, set-up is cancelled and printing fails (there is no printer to reach).
#pragma once

#include <QList>
#include <QString>

#include <deque>
#include <memory>

class QWidget;

namespace printing {

struct PrintJob {
    QString title; // the job title the spooler shows (and a PDF's title)
    QString text;  // lines separated by '\n'; tabs kept
};

class PrintService {
public:
    virtual ~PrintService() = default;
    // The printer set-up dialog; false when it was cancelled.
    virtual bool setUpPrinter(QWidget* owner) = 0;
    // Prints the job on the printer set up last (the default one before any set-up);
    // false, with a reason in error when given, when nothing could be printed.
    virtual bool print(const PrintJob& job, QWidget* owner, QString* error) = 0;
};

// The service in force; never null.
PrintService& service();
// Installs a service (nullptr puts back the default); returns the previous one.
std::shared_ptr<PrintService> install(std::shared_ptr<PrintService> service);
// Whether a service other than the default is installed.
bool installed();
// Puts the default back when the service in force is this one (a library that installed a
// service takes it back before it is unloaded); false, changing nothing, when another one is
// in force.
bool takeBack(const PrintService* service);

// The default: no printer here.
class NoPrinter : public PrintService {
public:
    bool setUpPrinter(QWidget* owner) override;
    bool print(const PrintJob& job, QWidget* owner, QString* error) override;
};

// A printer for tests: set-up answers come from a queue (an empty queue answers "cancelled"
// and records the call as unexpected), every job is recorded, and printing fails while
// failPrinting is set. With a forward service a job that did not fail is printed there too
// (a PDF file, say).
class RecordingPrinter : public PrintService {
public:
    void answerSetUp(bool confirmed) { setUpAnswers_.push_back(confirmed); }
    bool failPrinting = false;
    std::shared_ptr<PrintService> forward;

    int setUpCalls() const { return setUpCalls_; }
    int unexpectedSetUps() const { return unexpectedSetUps_; }
    const QList<PrintJob>& jobs() const { return jobs_; }
    bool allAnswersUsed() const { return setUpAnswers_.empty(); }

    bool setUpPrinter(QWidget* owner) override;
    bool print(const PrintJob& job, QWidget* owner, QString* error) override;

private:
    std::deque<bool> setUpAnswers_;
    int setUpCalls_ = 0;
    int unexpectedSetUps_ = 0;
    QList<PrintJob> jobs_;
};

// Installs a fresh recording printer for the life of the object.
class ScopedRecordingPrinter {
public:
    ScopedRecordingPrinter();
    ~ScopedRecordingPrinter();
    ScopedRecordingPrinter(const ScopedRecordingPrinter&) = delete;
    ScopedRecordingPrinter& operator=(const ScopedRecordingPrinter&) = delete;
    RecordingPrinter* operator->() { return recording_.get(); }
    RecordingPrinter& get() { return *recording_; }

private:
    std::shared_ptr<RecordingPrinter> recording_;
    std::shared_ptr<PrintService> previous_;
};

} // namespace printing
