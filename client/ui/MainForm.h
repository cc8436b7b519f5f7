// The main window of the client (class TzrmMainForm, component name zrmMainForm). This is
// its first form: the title, the data menu with the database choice and the folder of the
// other reporting program, and the announcer through which a second copy brings it forward.
#pragma once

#include <QMainWindow>

class QAction;
class QLabel;
class TInstanceAnnouncer;

class TzrmMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TzrmMainForm(QWidget* Parent = nullptr);

    QAction* ActionDatabase = nullptr;
    QAction* ActionInputFolder = nullptr;

    void DatabaseExecute();
    void InputFolderExecute();

private:
    void LoadProfiles();

    QLabel* FPlaceholder = nullptr;
    TInstanceAnnouncer* FAnnouncer = nullptr;
};
