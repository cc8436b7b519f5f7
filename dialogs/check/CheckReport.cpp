/*
 * Holds the state the check window shows and tells one listener of its changes. A setter stores
 * its values first and calls notify() last, so a listener that reads the report from inside the
 * callback sees the new state. Steps are written in pairs, the step and then its result, and
 * dropping_ ties the two together once the list is full.
 */
#include "dialogs/check/CheckReport.h"

namespace qvdlg::check {

void CheckReport::notify() const {
    if (changed) {
        changed();
    }
}

void CheckReport::ReportStep(int kind, const QString& text, const std::optional<QString>& detail,
                             int picture) {
    if (kind == 0) {
        // With eight steps held, a ninth sets the flag, and its result then returns early instead
        // of overwriting the eighth step's.
        dropping_ = static_cast<int>(steps_.size()) >= kMaxLines;
        if (dropping_) {
            return; // the check goes on; the window has no room for more
        }
        steps_.push_back({text, detail.value_or(QString()), picture});
    } else {
        if (steps_.empty() || dropping_) { // a dropped step's result is dropped too
            return;
        }
        ReportLine& last = steps_.back();
        // The result replaces the detail the step was added with; the title stays.
        last.text = detail ? text + QStringLiteral(". ") + *detail : text;
        last.picture = picture;
    }
    notify();
}

void CheckReport::SetVerdict(const QString& text, int picture) {
    verdict_ = text;
    verdictPicture_ = picture;
    notify();
}

void CheckReport::AddInformation(const QString& title, const QString& text) {
    if (static_cast<int>(information_.size()) >= kMaxLines) {
        return;
    }
    information_.push_back({title, text, 0});
    notify();
}

void CheckReport::ClearSteps() {
    steps_.clear();
    dropping_ = false;
    notify();
}

void CheckReport::ClearInformation() {
    information_.clear();
    notify();
}

void CheckReport::SetOkButton(bool visible, const QString& caption) {
    okVisible_ = visible;
    okCaption_ = caption;
    notify();
}

void CheckReport::SetCloseCaption(const QString& caption) {
    closeCaption_ = caption;
    notify();
}

void CheckReport::SetViewCertificateVisible(bool visible) {
    viewCertificateVisible_ = visible;
    notify();
}

void CheckReport::SetStatusLabel(const QString& text) {
    statusLabel_ = text;
    notify();
}

} // namespace qvdlg::check
