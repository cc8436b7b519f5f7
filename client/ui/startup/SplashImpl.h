// The busy overlay: TFormSplash is a small borderless child window centred in its host,
// with a looping busy animation, a message and an optional cancel button; TSplashImpl is
// the ISplash service over it.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class TFormSplash : public QFrame {
    Q_OBJECT
public:
    explicit TFormSplash(QWidget* Host);

    QLabel* LabelMessage = nullptr;
    QProgressBar* Animation = nullptr;
    QPushButton* ButtonCancel = nullptr;
    TNotifyEvent OnCancel;
};

class TSplashImpl final : public QObject, public ISplash {
    Q_OBJECT
public:
    explicit TSplashImpl(QWidget* Host);
    ~TSplashImpl() override;

    void ShowMessage(const QString& Text) override;
    void Hide() override;
    bool GetVisible() override { return FVisible; }
    void SetVisible(bool Value) override;
    TNotifyEvent GetOnCancel() override;
    void SetOnCancel(TNotifyEvent Value) override;
    bool GetCancelVisible() override;
    void SetCancelVisible(bool Value) override;

    TFormSplash* Form() const { return FForm; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void DoShow();
    void Centre();

    QPointer<QWidget> FHost;
    QPointer<TFormSplash> FForm;
    bool FVisible = false;
};

// A busy overlay on Host, or on the application's main window when Host is null.
ISplashPtr CreateSplash(QWidget* Host = nullptr);
