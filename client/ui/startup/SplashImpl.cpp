/*
 * Lays a small busy panel over a host widget and keeps it in the middle as the host resizes.
 * Showing by message or by flag ends in DoShow, which centres, shows and raises the panel and
 * gives the host a wait cursor; Hide takes both away. Host and panel are held by QPointer, so
 * either may be destroyed first, and their uses test for null.
 */
#include "client/ui/startup/SplashImpl.h"
#include "platform/qt/PlainText.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFormSplash::TFormSplash(QWidget* Host) : QFrame(Host) {
    setObjectName(QStringLiteral("FormSplash"));
    setFixedSize(341, 126);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setCursor(Qt::WaitCursor);
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(9);
    setFont(font);

    Animation = new QProgressBar(this);
    Animation->setRange(0, 0); // an endless busy animation
    Animation->setTextVisible(false);
    Animation->setFixedSize(48, 16);

    LabelMessage = plaintext::plain(new QLabel(this));
    LabelMessage->setObjectName(QStringLiteral("LabelMessage"));
    LabelMessage->setAlignment(Qt::AlignCenter);
    LabelMessage->setWordWrap(true);

    ButtonCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setCursor(Qt::ArrowCursor);
    ButtonCancel->hide();
    // OnCancel is looked up at the click, so a handler may be set or replaced after construction;
    // with none set the click does nothing.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] {
        if (OnCancel) {
            OnCancel();
        }
    });

    auto* row = new QHBoxLayout;
    row->addWidget(Animation, 0, Qt::AlignVCenter);
    row->addWidget(LabelMessage, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row, 1);
    column->addWidget(ButtonCancel, 0, Qt::AlignHCenter);
    // Hidden explicitly, since Qt shows a child together with its parent unless the child was
    // hidden.
    hide();
}

TSplashImpl::TSplashImpl(QWidget* Host) : FHost(Host) {
    FForm = new TFormSplash(Host);
    if (Host) {
        Host->installEventFilter(this); // keeps the overlay centred when the host resizes
    }
}

TSplashImpl::~TSplashImpl() {
    if (FHost) {
        FHost->removeEventFilter(this);
        FHost->unsetCursor();
    }
    // The host is the form's Qt parent and may have deleted it already; FForm is then null and the
    // delete is skipped.
    if (FForm) {
        FForm->hide();
        delete FForm.data();
    }
}

bool TSplashImpl::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FHost && Event->type() == QEvent::Resize) {
        Centre();
    }
    // False lets the host go on to handle its own resize.
    return false;
}

// An 800 x 600 host puts the 341 x 126 form at x = 400 - 170 = 230 and y = 300 - 63 = 237.
void TSplashImpl::Centre() {
    if (!FHost || !FForm) {
        return;
    }
    // Halves rounded towards zero, as integer division does.
    FForm->move(FHost->width() / 2 - FForm->width() / 2, FHost->height() / 2 - FForm->height() / 2);
}

void TSplashImpl::DoShow() {
    FVisible = true;
    Centre();
    if (FForm) {
        FForm->show();
        FForm->raise();
    }
    if (FHost) {
        FHost->setCursor(Qt::WaitCursor);
    }
}

void TSplashImpl::ShowMessage(const QString& Text) {
    if (FForm) {
        FForm->LabelMessage->setText(Text);
    }
    DoShow();
}

void TSplashImpl::Hide() {
    FVisible = false;
    if (FForm) {
        FForm->hide();
    }
    if (FHost) {
        FHost->unsetCursor();
    }
}

void TSplashImpl::SetVisible(bool Value) {
    if (Value == FVisible) {
        return;
    }
    if (Value) {
        DoShow();
    } else {
        Hide();
    }
}

TNotifyEvent TSplashImpl::GetOnCancel() {
    return FForm ? FForm->OnCancel : TNotifyEvent();
}

void TSplashImpl::SetOnCancel(TNotifyEvent Value) {
    if (FForm) {
        FForm->OnCancel = std::move(Value);
    }
}

bool TSplashImpl::GetCancelVisible() {
    // isHidden tells the button's own setting; isVisible would be false whenever the form itself
    // is hidden, even with the button set to appear at the next show.
    return FForm && !FForm->ButtonCancel->isHidden();
}

void TSplashImpl::SetCancelVisible(bool Value) {
    if (FForm) {
        FForm->ButtonCancel->setVisible(Value);
    }
}

// If no top-level widget has the name, Host stays null: the form has no parent and Centre leaves
// it where it is.
ISplashPtr CreateSplash(QWidget* Host) {
    if (!Host) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("zrmMainForm")) {
                Host = w;
                break;
            }
        }
    }
    return std::make_shared<TSplashImpl>(Host);
}
