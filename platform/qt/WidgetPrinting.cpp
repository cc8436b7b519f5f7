/*
 * Lays a job's text out as a document and prints it on a QPrinter. Both services go through
 * printOn: WidgetPrinter passes the printer it keeps, PdfFilePrinter a new one aimed at its file.
 * The dialog changes the kept printer, so setUpPrinter must run before print on the same object
 * for the user's choice to count.
 */
#include "platform/qt/WidgetPrinting.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTextOption>

namespace printing {
namespace {

// The job's text as a plain document: tabs at a fixed stop so the "\t\t" indents line up.
bool printOn(QPrinter& printer, const PrintJob& job, QString* error) {
    printer.setDocName(job.title);
    QTextDocument document;
    QTextOption option = document.defaultTextOption();
    option.setTabStopDistance(40);
    // A word longer than the line is broken inside instead of running off the page.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(job.text);
    document.print(&printer);
    // QTextDocument::print returns nothing, so the printer's state is what tells of a failure.
    if (printer.printerState() == QPrinter::Error) {
        if (error) {
            *error = QStringLiteral("the printer refused the job");
        }
        return false;
    }
    return true;
}

} // namespace

WidgetPrinter::WidgetPrinter() : printer_(std::make_unique<QPrinter>()) {}

// Defined here because the header only declares QPrinter, and unique_ptr needs the whole type to
// delete it.
WidgetPrinter::~WidgetPrinter() = default;

bool WidgetPrinter::setUpPrinter(QWidget* owner) {
    QPrintDialog dialog(printer_.get(), owner ? owner->window() : nullptr);
    return dialog.exec() == QDialog::Accepted;
}

bool WidgetPrinter::print(const PrintJob& job, QWidget*, QString* error) {
    return printOn(*printer_, job, error);
}

bool PdfFilePrinter::setUpPrinter(QWidget*) {
    return true;
}

bool PdfFilePrinter::print(const PrintJob& job, QWidget*, QString* error) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path_);
    return printOn(printer, job, error);
}

std::shared_ptr<PrintService> installWidgetPrinting() {
    if (installed() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return nullptr;
    }
    auto printer = std::make_shared<WidgetPrinter>();
    install(printer);
    return printer;
}

} // namespace printing
