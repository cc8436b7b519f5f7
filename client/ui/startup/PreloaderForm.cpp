/*
 * Draws the start-up window and runs two preparation steps from a timer. The constructor builds
 * the labels and starts the timer; TimerTimer then runs the data check and the crypto start in
 * turn on the GUI thread, showing a status before each. A failing step is recorded and shown but
 * does not stop the next one. At the end only FClosed is set; hiding the window is left to the
 * owner.
 */
#include "client/ui/startup/PreloaderForm.h"

#include "client/services/data/DataRevision.h"
#include "client/services/core/Dialogs.h"
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/ExceptionText.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Log.h"
#include "platform/qt/PlainText.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

TPreloaderForm::TPreloaderForm()
    : TPreloaderForm(TSteps{[] { CheckDataIntegrity(); }, [] { GetCryptoManager(); }}) {}

TPreloaderForm::TPreloaderForm(TSteps Steps) : QWidget(nullptr), FSteps(std::move(Steps)) {
    setObjectName(QStringLiteral("PreloaderForm"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::SplashScreen);
    setFixedSize(400, 260);
    if (QScreen* screen = QApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // Centres the window in the area free of panels. With a 1920x1040 area at the origin,
        // (959,519) minus the window's own centre (199,129) gives (760,390).
        move(area.center() - rect().center());
    }

    QPalette pal = palette();
    // The labels inherit this palette; white text is needed on the dark gradient from paintEvent.
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setText(QStringLiteral("Версія %1").arg(
        GetConfiguration()->GetParam(QStringLiteral("software_version"), QString())));
    CentreLabel(LabelVersion, 24);

    auto* fixedLine = new QLabel(QStringLiteral("Захист і відправлення електронної звітності"), this);
    CentreLabel(fixedLine, 228);

    LabelProgress = plaintext::plain(new QLabel(this));
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    CentreLabel(LabelProgress, 200);

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Timer->setInterval(10);
    connect(Timer, &QTimer::timeout, this, &TPreloaderForm::TimerTimer);
    // The timeout is delivered only once events are processed, so the steps never run inside the
    // constructor and the caller can show the window first.
    Timer->start();
}

void TPreloaderForm::paintEvent(QPaintEvent*) {
    // The stretched background picture: drawn, so it scales to any size.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    g.setColorAt(1, QColor(0x0b, 0x25, 0x3d));
    p.fillRect(rect(), g);
    QFont title = font();
    title.setPointSize(28);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 70, width(), 80), Qt::AlignCenter, QStringLiteral("Тарнея"));
}

void TPreloaderForm::CentreLabel(QLabel* Label, int Top) {
    // The width must match the current text before centring: a label 120 wide in the 400 wide
    // window lands at 200 - 60 = 140.
    Label->adjustSize();
    Label->move(width() / 2 - Label->width() / 2, Top);
}

void TPreloaderForm::SetStatus(const QString& Text) {
    LabelProgress->setText(Text);
    CentreLabel(LabelProgress, LabelProgress->y());
    // The step that follows blocks this thread, so without this the new status would not be
    // painted until the step was over.
    QApplication::processEvents();
}

void TPreloaderForm::TimerTimer() {
    Timer->stop();
    // The outer try covers failures outside the steps themselves, such as an exception while an
    // error is being logged or shown.
    try {
        SetStatus(QStringLiteral("Перевірка цілісності даних..."));
        try {
            // An empty function means the step is left out; calling it would throw
            // std::bad_function_call.
            if (FSteps.CheckData) {
                FSteps.CheckData();
            }
        } catch (...) {
            LogExceptionToErrorsFile(std::current_exception());
            ShowError(QStringLiteral("Помилка перевірки цілісності даних: %1")
                          .arg(ExceptionText(std::current_exception())));
        }
        SetStatus(QStringLiteral("Ініціалізація криптобібліотеки..."));
        try {
            if (FSteps.StartCrypto) {
                FSteps.StartCrypto();
            }
        } catch (...) {
            // The client goes on without the library: every protection action then fails
            // with the crypto manager's error, and a later action tries to start it again.
            const QString text = ExceptionText(std::current_exception());
            LogExceptionToErrorsFile(std::current_exception());
            WriteLog(QStringLiteral("crypto manager not started: %1").arg(text), QStringLiteral("main"));
            ShowError(text);
        }
        QApplication::processEvents();
    } catch (...) {
        // nothing may keep the preloader open
    }
    // Stands after the outer catch, so a swallowed exception also reaches it; the start-up loop
    // would otherwise wait forever.
    FClosed = true;
}
