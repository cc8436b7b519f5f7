// The real printing: the system's printer set-up dialog and a text document printed on the
// printer it chose, and for tests a printer that writes a PDF file instead.
#pragma once

#include "platform/qt/Printing.h"

#include <memory>

class QPrinter;

namespace printing {

class WidgetPrinter : public PrintService {
public:
    WidgetPrinter();
    ~WidgetPrinter() override;
    bool setUpPrinter(QWidget* owner) override;
    bool print(const PrintJob& job, QWidget* owner, QString* error) override;

private:
    std::unique_ptr<QPrinter> printer_; // kept: the set-up chooses what the next job uses
};

// Prints every job into one PDF file (written anew each time); set-up needs no dialog.
class PdfFilePrinter : public PrintService {
public:
    explicit PdfFilePrinter(QString path) : path_(std::move(path)) {}
    bool setUpPrinter(QWidget* owner) override;
    bool print(const PrintJob& job, QWidget* owner, QString* error) override;

private:
    QString path_;
};

// Installs WidgetPrinter when a QApplication exists and no other service is installed.
// Returns the service it installed, nullptr when it installed none: the caller takes it
// back (printing::takeBack) before its code can go away.
std::shared_ptr<PrintService> installWidgetPrinting();

} // namespace printing
