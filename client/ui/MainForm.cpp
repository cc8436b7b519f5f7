/*
 * Builds the main window and handles its two data menu actions. The constructor wires each action
 * to an Execute method, which opens a modal dialog and waits for it. Accepting the database dialog
 * leads to an integrity check and then to LoadProfiles, which the constructor also calls as its
 * last step. The folder dialog's result isn't used here.
 */
#include "client/ui/MainForm.h"

#include "client/services/DataRevision.h"
#include "client/services/Dialogs.h"
#include "client/services/Interfaces.h"
#include "client/ui/FormDatabaseSelect.h"
#include "client/ui/FormInputFolder.h"
#include "client/ui/SingleInstance.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>

TzrmMainForm::TzrmMainForm(QWidget* Parent) : QMainWindow(Parent) {
    setObjectName(QStringLiteral("zrmMainForm"));
    setWindowTitle(kProductTitle);
    resize(900, 600);

    ActionDatabase = new QAction(QStringLiteral("База даних"), this);
    ActionInputFolder = new QAction(QStringLiteral("Каталог програми \"Мелтіра\""), this);
    connect(ActionDatabase, &QAction::triggered, this, &TzrmMainForm::DatabaseExecute);
    connect(ActionInputFolder, &QAction::triggered, this, &TzrmMainForm::InputFolderExecute);
    QMenu* data = menuBar()->addMenu(QStringLiteral("Дані"));
    data->addAction(ActionDatabase);
    data->addAction(ActionInputFolder);

    FPlaceholder = new QLabel(QStringLiteral("Ласкаво просимо до програми «Тарнея»."), this);
    FPlaceholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(FPlaceholder);

    FAnnouncer = new TInstanceAnnouncer(this, QStringLiteral("TzrmMainForm"));
    LoadProfiles();
}

void TzrmMainForm::LoadProfiles() {
    // The profile list comes with the database's profiles.
}

void TzrmMainForm::DatabaseExecute() {
    TFormDatabaseSelect dialog(this);
    // Cancelling leaves before the check, so neither it nor the reload runs.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    try {
        // A failed check is only reported: LoadProfiles below still runs. Exceptions other than
        // EClientError leave this handler uncaught.
        CheckDataIntegrity();
    } catch (const EClientError& e) {
        ShowError(QStringLiteral("Помилка перевірки цілісності даних: %1").arg(e.message()));
    }
    LoadProfiles();
}

void TzrmMainForm::InputFolderExecute() {
    TFormInputFolder dialog(this);
    dialog.exec();
}
