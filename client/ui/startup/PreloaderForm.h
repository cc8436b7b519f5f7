// The preloader: a borderless window shown before anything else. Its one-shot timer checks
// the data revision and starts the protection library, then sets FClosed; the start-up loop
// waits for that flag. FClosed is set on every path, also when a step raises.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

class TPreloaderForm : public QWidget {
    Q_OBJECT
public:
    // The two steps can be replaced (tests); by default they are CheckDataIntegrity and
    // GetCryptoManager.
    struct TSteps {
        std::function<void()> CheckData;
        std::function<void()> StartCrypto;
    };

    TPreloaderForm();
    explicit TPreloaderForm(TSteps Steps);

    bool Closed() const { return FClosed; }
    QLabel* LabelProgress = nullptr;
    QLabel* LabelVersion = nullptr;
    QTimer* Timer = nullptr;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void TimerTimer();
    void SetStatus(const QString& Text);
    void CentreLabel(QLabel* Label, int Top);

    TSteps FSteps;
    bool FClosed = false;
};
