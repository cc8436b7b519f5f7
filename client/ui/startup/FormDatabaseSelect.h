// The database choice dialog: shows the current database file with its counts of profiles
// and receipts, and lets the user point the client at another file (for example one shared
// in a network folder). Looking at a file changes nothing in it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TFormDatabaseSelect : public QDialog {
    Q_OBJECT
public:
    explicit TFormDatabaseSelect(QWidget* Parent = nullptr);

    QString DatabasePath() const { return FDatabasePath; }
    QLabel* LabelCurrent = nullptr;
    QLabel* LabelProfiles = nullptr;
    QLabel* LabelTickets = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonChange = nullptr;

    // "Змінити...": asks for a file and shows it; the previous one stays on failure.
    void ChangeClick();
    // "OK": accepts with the new path, or rejects when it is the current one.
    void OKClick();

private:
    void RefreshDisplay();

    QString FDatabasePath;
};
