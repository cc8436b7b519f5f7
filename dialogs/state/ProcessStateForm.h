// The process-state window: a small always-on-top window that names the step in progress
// with a picture while a long operation runs on the caller's thread. Only
// HideProcessState removes it; close requests are refused.
#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>

class QLabel;

class TProcessStateForm : public QDialog {
    Q_OBJECT
public:
    explicit TProcessStateForm(QWidget* parent = nullptr);
    // Text, picture and width; lowColour takes the picture from the 16-colour list.
    void ShowState(const QString& text, int pictureIndex, bool lowColour);

    QLabel* StateLabel;
    QLabel* LeftImage;
    QLabel* BottomLineImage;
    QList<QPixmap> StateImageList;
    QList<QPixmap> State16ImageList;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Esc: refused as well
};

namespace qvdlg {

// Shows a window and returns its handle. Both libraries use the direct mode; a keeper
// mode asked for is shown the same way (no thread of ours ever touches a widget).
void* ShowProcessState(const QString& text, bool direct, int pictureIndex, bool lowColour);
// Hides and frees the window of a handle from ShowProcessState; a handle that names no
// live window (never given, already hidden, NULL) is ignored.
void HideProcessState(void* handle, bool direct);
// The live window of a handle, or nullptr (tests look at it).
TProcessStateForm* ProcessStateWindow(void* handle);

} // namespace qvdlg
