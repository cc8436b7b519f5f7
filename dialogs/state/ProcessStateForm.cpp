/*
 * Shows progress windows that the user cannot close and lets callers control them through opaque
 * handles. ShowProcessState creates and paints a form, then records it under a new number;
 * HideProcessState looks that number up, forgets it and deletes the form. The table of live
 * windows is shared by the handle functions and has no lock, so they have to be called on the GUI
 * thread. The form has no layout object: ShowState computes the whole geometry each time from the
 * text and picture.
 */
#include "dialogs/state/ProcessStateForm.h"

#include "dialogs/common/Labels.h"
#include "dialogs/common/Pictures.h"
#include "dialogs/common/WindowHost.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

#include <cstdint>
#include <map>

namespace {

constexpr int kMargin = 12;
constexpr int kPictureSize = 32;

} // namespace

TProcessStateForm::TProcessStateForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TProcessStateForm"));
    setWindowTitle(QStringLiteral("Стан виконання"));
    // CustomizeWindowHint drops the default title-bar buttons, so only the hints listed here
    // apply.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    StateImageList = qvdlg::stateImageList(false);
    State16ImageList = qvdlg::stateImageList(true);

    LeftImage = new QLabel(this);
    LeftImage->setObjectName(QStringLiteral("LeftImage"));
    LeftImage->setAttribute(Qt::WA_TranslucentBackground);
    // Step texts come from outside.
    StateLabel = qvdlg::makeLabel(QStringLiteral("Виконання..."), "StateLabel", this);
    BottomLineImage = new QLabel(this);
    BottomLineImage->setObjectName(QStringLiteral("BottomLineImage"));
    BottomLineImage->setFrameShape(QFrame::HLine);
    BottomLineImage->setFrameShadow(QFrame::Sunken);
}

// Places everything by hand. A text of 100 by 16 pixels puts the label at x = 12 + 32 + 12 = 56
// and y = 12 + (32 - 16) / 2 = 20, and the window becomes 56 + 100 + 40 = 196 wide and 12 + 32 +
// 12 + 2 = 58 high.
void TProcessStateForm::ShowState(const QString& text, int pictureIndex, bool lowColour) {
    const QList<QPixmap>& list = lowColour ? State16ImageList : StateImageList;
    // An index outside the list falls back to the first picture; value() gives a null pixmap if
    // the list is empty.
    const QPixmap picture =
        (pictureIndex >= 0 && pictureIndex < list.size()) ? list[pictureIndex] : list.value(0);
    LeftImage->setPixmap(picture);
    LeftImage->setGeometry(kMargin, kMargin, picture.width(), picture.height());

    StateLabel->setText(text);
    const QSize textSize = StateLabel->sizeHint();
    const int labelLeft = kMargin + kPictureSize + kMargin;
    const int contentHeight = std::max(kPictureSize, textSize.height());
    StateLabel->setGeometry(labelLeft, kMargin + (contentHeight - textSize.height()) / 2,
                            textSize.width(), textSize.height());
    const int height = kMargin + contentHeight + kMargin + 2;
    const int width = StateLabel->x() + StateLabel->width() + 40;
    BottomLineImage->setGeometry(0, height - 2, width, 2);
    setFixedSize(width, height);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

// Refusing the event does not hinder HideProcessState, which hides and deletes the form without a
// close request.
void TProcessStateForm::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void TProcessStateForm::reject() {}

namespace qvdlg {
namespace {

// The windows shown and not hidden yet. Handles are numbers, never addresses: a stale or
// foreign handle finds nothing. A window still shown when the library is unloaded goes with
// it (its code is the library's); at the end of the process, without the application, there
// is nothing left to close.
struct LiveWindows {
    // QPointer turns null if a form is deleted elsewhere, so a leftover entry does not lead to a
    // second delete.
    std::map<uintptr_t, QPointer<TProcessStateForm>> live;
    ~LiveWindows() {
        if (!qvdlg::windowsPossible()) {
            return;
        }
        for (auto& [handle, form] : live) {
            delete form.data();
        }
    }
};

std::map<uintptr_t, QPointer<TProcessStateForm>>& windows() {
    static LiveWindows windows;
    return windows.live;
}

} // namespace

void* ShowProcessState(const QString& text, bool, int pictureIndex, bool lowColour) {
    static uintptr_t next = 0;
    auto* form = new TProcessStateForm;
    form->ShowState(text, pictureIndex, lowColour);
    form->show();
    // Paints at once: the caller may go on with long work without returning to the event loop.
    form->repaint();
    // Incremented before use, so the first handle is 1 and a null handle matches no entry.
    const uintptr_t handle = ++next;
    windows()[handle] = form;
    return reinterpret_cast<void*>(handle);
}

void HideProcessState(void* handle, bool) {
    auto& live = windows();
    auto it = live.find(reinterpret_cast<uintptr_t>(handle));
    if (it == live.end()) {
        return;
    }
    // Copied out first, because erasing the entry destroys the pointer it holds.
    QPointer<TProcessStateForm> form = it->second;
    live.erase(it);
    if (form) {
        form->hide();
        delete form.data();
    }
}

TProcessStateForm* ProcessStateWindow(void* handle) {
    auto& live = windows();
    auto it = live.find(reinterpret_cast<uintptr_t>(handle));
    return it == live.end() ? nullptr : it->second.data();
}

} // namespace qvdlg
