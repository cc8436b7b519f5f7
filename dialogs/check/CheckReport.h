// What the search-and-check window shows, as the check writes it: the verdict with its
// picture, at most eight report steps, at most eight information items and the state of
// the three buttons. The check writes only here; the window renders it (and is told of
// every change so that it can repaint while a long step runs); tests read it directly.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qvdlg::check {

// Pictures of the report steps (the window's step image list).
enum StepPicture : int {
    kPictureCertificate = 0,
    kPictureChainFailure = 1,
    kPictureStorage = 4,
    kPictureStorageWarning = 5,
    kPictureStorageFailure = 6,
    kPictureOcsp = 7,
    kPictureOcspWarning = 8,
    kPictureOcspFailure = 9,
    kPictureLdap = 10,
    kPictureLdapWarning = 11,
    kPictureLdapFailure = 12,
    kPictureWeb = 13,
    kPictureWebWarning = 14,
    kPictureWebFailure = 15,
};

// Pictures of the verdict.
enum VerdictPicture : int { kVerdictGood = 0, kVerdictQuestion = 1, kVerdictFailure = 2 };

struct ReportLine {
    QString title;
    QString text;
    int picture = 0;
};

class CheckReport {
public:
    static constexpr int kMaxLines = 8;

    // kind 0 adds a step (ignored past eight); kind 1 sets the result of the last step:
    // text + ". " + detail when a detail is given (also an empty one), else text. The
    // picture is replaced in both kinds; kind 1 without a step changes nothing.
    void ReportStep(int kind, const QString& text, const std::optional<QString>& detail,
                    int picture);
    void SetVerdict(const QString& text, int picture);
    void AddInformation(const QString& title, const QString& text);
    void ClearSteps();
    void ClearInformation();

    // The buttons: "ОК"/"Так" (hidden unless the operator may take the certificate), the
    // close button's caption ("Закрити", "Ні", "Відміна") and the viewer button.
    void SetOkButton(bool visible, const QString& caption);
    void SetCloseCaption(const QString& caption);
    void SetViewCertificateVisible(bool visible);
    void SetStatusLabel(const QString& text);

    const std::vector<ReportLine>& steps() const { return steps_; }
    const std::vector<ReportLine>& information() const { return information_; }
    const QString& verdict() const { return verdict_; }
    int verdictPicture() const { return verdictPicture_; }
    bool okVisible() const { return okVisible_; }
    const QString& okCaption() const { return okCaption_; }
    const QString& closeCaption() const { return closeCaption_; }
    bool viewCertificateVisible() const { return viewCertificateVisible_; }
    const QString& statusLabel() const { return statusLabel_; }

    // Called after every change.
    std::function<void()> changed;

private:
    void notify() const;

    std::vector<ReportLine> steps_;
    bool dropping_ = false; // the last step added did not fit
    std::vector<ReportLine> information_;
    QString verdict_;
    int verdictPicture_ = kVerdictGood;
    bool okVisible_ = false;
    QString okCaption_ = QStringLiteral("ОК");
    QString closeCaption_ = QStringLiteral("Відміна");
    bool viewCertificateVisible_ = false;
    QString statusLabel_ = QStringLiteral("Результати пошуку та визначення статусу:");
};

} // namespace qvdlg::check
