/*
 * Shows one database file with its counts and lets the user choose another. The choice lives in
 * FDatabasePath: ChangeClick replaces it, RefreshDisplay probes it and fills the labels, and only
 * OKClick passes it on to the client's setting. Closing the dialog any other way therefore leaves
 * the setting as it was.
 */
#include "client/ui/startup/FormDatabaseSelect.h"

#include "client/services/core/CorePath.h"
#include "client/services/data/DatabaseProbe.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/Interfaces.h"

#include "platform/qt/PlainText.h"
#include "platform/qt/Prompts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormDatabaseSelect::TFormDatabaseSelect(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormDatabaseSelect"));
    setWindowTitle(QStringLiteral("Вибір бази даних"));

    auto* currentCaption = new QLabel(QStringLiteral("Поточна база даних"), this);
    QFont bold = currentCaption->font();
    bold.setBold(true);
    currentCaption->setFont(bold);
    LabelCurrent = plaintext::plain(new QLabel(this));
    LabelCurrent->setObjectName(QStringLiteral("LabelCurrent"));
    LabelProfiles = new QLabel(this);
    LabelProfiles->setObjectName(QStringLiteral("LabelProfiles"));
    LabelTickets = new QLabel(this);
    LabelTickets->setObjectName(QStringLiteral("LabelTickets"));

    auto* sharedCaption = new QLabel(QStringLiteral("Спільне використання бази даних"), this);
    sharedCaption->setFont(bold);
    auto* sharedText = new QLabel(
        QStringLiteral("Кілька користувачів можуть працювати з одними профілями підприємств і "
                       "квитанціями: для цього в програмі кожного з них вкажіть один і той самий "
                       "файл бази даних, що лежить у мережевій папці або на спільному диску, "
                       "наприклад /mnt/buhgalteria/tarneya/database.sqlite."),
        this);
    sharedText->setWordWrap(true);

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonChange = new QPushButton(QStringLiteral("Змінити..."), this);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormDatabaseSelect::OKClick);
    connect(ButtonChange, &QPushButton::clicked, this, &TFormDatabaseSelect::ChangeClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonChange);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(currentCaption);
    layout->addWidget(LabelCurrent);
    layout->addWidget(LabelProfiles);
    layout->addWidget(LabelTickets);
    layout->addSpacing(8);
    layout->addWidget(sharedCaption);
    layout->addWidget(sharedText);
    layout->addLayout(buttons);
    setFixedWidth(420);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The :: is needed: inside the class the plain name means the dialog's own getter, which would
    // only return the still empty FDatabasePath.
    FDatabasePath = ::DatabasePath();
    // A bad current file is reported but does not stop the dialog from opening, so the user can
    // still pick another one.
    try {
        RefreshDisplay();
    } catch (const EClientError& e) {
        ShowError(e.message());
    }
}

void TFormDatabaseSelect::RefreshDisplay() {
    // The path is shortened in the middle to fit 300 pixels, which keeps its start and the file
    // name visible; the tooltip carries it in full.
    LabelCurrent->setText(LabelCurrent->fontMetrics().elidedText(FDatabasePath, Qt::ElideMiddle, 300));
    LabelCurrent->setToolTip(plaintext::toolTip(FDatabasePath));
    // The counts are zeroed before the probe because it may throw. Otherwise the labels would show
    // the new path next to the previous file's counts.
    LabelProfiles->setText(QStringLiteral("Профілів підприємств: 0"));
    LabelTickets->setText(QStringLiteral("Збережених квитанцій: 0"));
    const TDatabaseCounts counts = ProbeDatabase(FDatabasePath); // raises for a bad file
    LabelProfiles->setText(QStringLiteral("Профілів підприємств: %1").arg(counts.Profiles));
    LabelTickets->setText(QStringLiteral("Збережених квитанцій: %1").arg(counts.Tickets));
}

void TFormDatabaseSelect::ChangeClick() {
    prompts::FileDialogRequest request;
    request.title = windowTitle();
    // The picker opens beside the current file: for /mnt/data/database.sqlite it starts in
    // /mnt/data.
    request.folder = QFileInfo(FDatabasePath).absolutePath();
    request.filter = QStringLiteral("Файл бази даних (*.sqlite)|*.sqlite|Всі файли|*");
    request.defaultName = QStringLiteral("database.sqlite");
    auto chosen = prompts::service().openFile(request, this);
    if (!chosen) {
        return;
    }
    const QString old = FDatabasePath;
    // RefreshDisplay reads the field, so the new path must be in place before the call; the old
    // one is kept to go back to on failure.
    FDatabasePath = *chosen;
    try {
        RefreshDisplay();
    } catch (const EClientError& e) {
        ShowError(e.message());
        FDatabasePath = old;
        try {
            // Puts the old path and its counts back into the labels, which the failed attempt had
            // already overwritten.
            RefreshDisplay();
        } catch (const EClientError&) {
            // the old file's own trouble was shown when it was chosen
        }
    }
}

void TFormDatabaseSelect::OKClick() {
    // Compared with the stored setting, not with what the dialog first showed in between: choosing
    // another file and then the original again ends in reject, with nothing written.
    if (FDatabasePath != ::DatabasePath()) {
        SetDatabasePath(FDatabasePath);
        accept();
    } else {
        reject();
    }
}
