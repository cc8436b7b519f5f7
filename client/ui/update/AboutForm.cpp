/*
 * Builds the about window and settles its update state in the constructor, before the window is
 * shown. The configuration supplies version, revision, site and notice; the updater supplies the
 * revision to compare with. Three panels start hidden and the comparison at the end shows exactly
 * one: failed check, update available, or up to date. The install link ends the dialog as accepted
 * and the close button as rejected, so the caller acts on the dialog's result.
 */
#include "client/ui/update/AboutForm.h"

#include "client/services/core/Dialogs.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "platform/qt/PlainText.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The maker's notice and web site are parameters of params.xml.
const QString kDefaultNotice = QStringLiteral("© Розробник програми «Тарнея». Усі права захищено.");
const QString kDefaultSite = QStringLiteral("https://tarneya.example/");

// The format is fixed because QLabel by default guesses it from the text, and a parameter or
// update name that looks like markup would be rendered as such.
QLabel* PlainLabel(const QString& Text, QWidget* Parent, const char* Name) {
    auto* label = new QLabel(Text, Parent);
    label->setObjectName(QLatin1String(Name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The text goes into markup, so it is escaped first: "a&b" becomes "a&amp;b" and is shown as
// "a&b". The "#" target exists so that a click emits linkActivated; what the click does is decided
// by the handler each caller connects.
QLabel* LinkLabel(const QString& Text, QWidget* Parent, const char* Name) {
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(Text.toHtmlEscaped()), Parent);
    label->setObjectName(QLatin1String(Name));
    label->setTextFormat(Qt::RichText);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TAboutForm::TAboutForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Про програму"));
    setMinimumWidth(380);
    auto config = GetConfiguration();

    auto* picture = PlainLabel(kProductTitle, this, "ImageProduct");
    QFont big = picture->font();
    // Scales with the default font: 9 points become 9 * 2 + 4 = 22.
    big.setPointSize(big.pointSize() * 2 + 4);
    big.setBold(true);
    picture->setFont(big);
    picture->setAlignment(Qt::AlignCenter);

    LabelVersionCaption = PlainLabel(QStringLiteral("Версія:"), this, "LabelVersionCaption");
    LabelVersion = PlainLabel(config->GetParam(QStringLiteral("software_version"), QString()), this,
                              "LabelVersion");
    LabelRevision = PlainLabel(QStringLiteral("(ревізія %1)")
                                   .arg(config->GetParam(QStringLiteral("software_revision"), QString())),
                               this, "LabelRevision");
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(LabelVersionCaption);
    versionRow->addWidget(LabelVersion);
    versionRow->addWidget(LabelRevision, 1);

    PanelError = new QWidget(this);
    PanelError->setObjectName(QStringLiteral("PanelError"));
    auto* errorLayout = new QHBoxLayout(PanelError);
    errorLayout->addWidget(PlainLabel(QStringLiteral("Не вдалося перевірити оновлення."), PanelError,
                                      "LabelUpdateError"));

    PanelUpdateInfo = new QWidget(this);
    PanelUpdateInfo->setObjectName(QStringLiteral("PanelUpdateInfo"));
    auto* infoLayout = new QVBoxLayout(PanelUpdateInfo);
    LabelUpdateCaption = PlainLabel(QStringLiteral("Доступне оновлення:"), PanelUpdateInfo,
                                    "LabelUpdateCaption");
    LabelUpdateName = PlainLabel(QString(), PanelUpdateInfo, "LabelUpdateName");
    LabelInstall = LinkLabel(QStringLiteral("Встановити..."), PanelUpdateInfo, "LabelInstall");
    // Nothing is installed here; the dialog just closes with the Accepted result.
    connect(LabelInstall, &QLabel::linkActivated, this, [this] { accept(); });
    infoLayout->addWidget(LabelUpdateCaption);
    infoLayout->addWidget(LabelUpdateName);
    infoLayout->addWidget(LabelInstall);
    infoLayout->addStretch();

    PanelUpdateCheck = new QWidget(this);
    PanelUpdateCheck->setObjectName(QStringLiteral("PanelUpdateCheck"));
    auto* checkLayout = new QHBoxLayout(PanelUpdateCheck);
    LabelUpdateNeed = PlainLabel(QStringLiteral("Ви маєте найновішу версію програми"),
                                 PanelUpdateCheck, "LabelUpdateNeed");
    // The label's palette is copied, changed and set back, so its other colours stay as they were.
    QPalette green = LabelUpdateNeed->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    LabelUpdateNeed->setPalette(green);
    checkLayout->addWidget(LabelUpdateNeed);

    const QString site = config->GetParam(QStringLiteral("maker_site_url"), kDefaultSite);
    LabeLinkSite = LinkLabel(site, this, "LabeLinkSite");
    // The address is captured by value, as the local is gone by the time of a click. The unescaped
    // text is opened, not the label's markup.
    connect(LabeLinkSite, &QLabel::linkActivated, this, [site] { ShellOpen(site); });
    auto* notice = PlainLabel(config->GetParam(QStringLiteral("maker_notice"), kDefaultNotice), this,
                              "LabelNotice");
    notice->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(versionRow);
    layout->addWidget(PanelError);
    layout->addWidget(PanelUpdateInfo, 1);
    layout->addWidget(PanelUpdateCheck);
    layout->addWidget(LabeLinkSite);
    layout->addWidget(notice);
    // Closes like Escape does (QDialog's reject).
    auto* close = new QPushButton(QStringLiteral("Закрити"), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(close);
    layout->addLayout(closeRow);

    // All three are hidden first, so that the branches below need to show just the one that
    // applies.
    PanelError->hide();
    PanelUpdateInfo->hide();
    PanelUpdateCheck->hide();

    TUpdateInfo info;
    // A negative revision stands for a failed check, so an exception from the updater ends in the
    // error panel and does not stop the window from opening.
    info.Revision = -1;
    try {
        info = GetUpdater()->GetUpdateInfo();
    } catch (...) {
        info.Revision = -1; // no updater: shown as a failed check
    }
    bool ok = false;
    // A missing or non-numeric revision counts as 0, so a described revision of 1 or more is then
    // offered as an update.
    int program = config->GetParam(QStringLiteral("software_revision"), QString()).trimmed().toInt(&ok);
    if (!ok) {
        program = 0;
    }
    // The failure test has to come first: with program 1500 and revision -1, the comparison 1500 <
    // -1 is false and the window would claim to be up to date. Equal revisions, or a program newer
    // than the description, reach the last branch.
    if (info.Revision < 0) {
        PanelError->show();
    } else if (program < info.Revision) {
        LabelUpdateName->setText(info.name);
        // Qt tooltips also guess between plain and rich text, hence the helper for a description
        // that comes from outside the form.
        LabelUpdateCaption->setToolTip(plaintext::toolTip(info.Description));
        LabelUpdateName->setToolTip(plaintext::toolTip(info.Description));
        LabelInstall->setToolTip(plaintext::toolTip(info.Description));
        PanelUpdateInfo->show();
    } else {
        PanelUpdateCheck->show();
    }
    // Escape closes the window too (QDialog's own reject on Escape).
}
