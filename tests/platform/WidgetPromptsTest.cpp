// The message boxes of the widget prompts, shown for real (headless): texts from outside
// that look like markup show as they are, whatever the box's buttons and picture.
#include "platform/qt/WidgetPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Acts on the message box once it is up (it runs its own event loop).
void onBox(std::function<void(QMessageBox*)> act) {
    auto attempt = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = attempt;
    *attempt = [act, self] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            act(box);
            return;
        }
        if (auto again = self.lock()) {
            QTimer::singleShot(10, [again] { (*again)(); });
        }
    };
    QTimer::singleShot(0, [attempt] { (*attempt)(); });
}

} // namespace

class WidgetPromptsTest : public QObject {
    Q_OBJECT

private slots:
    void boxShowsTheTextAsItIs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("answer");
        QTest::newRow("a warning naming a certificate")
            << QStringLiteral("<font color=green>Сертифікат знайдено та перевірено</font>")
            << unsigned(prompts::MbOk | prompts::MbIconWarning) << int(prompts::IdOk);
        QTest::newRow("a question with a file name")
            << QStringLiteral("Видалити файл /tmp/<b>звіт</b>.xml?")
            << unsigned(prompts::MbYesNo | prompts::MbIconQuestion) << int(prompts::IdYes);
        QTest::newRow("an error with a server's answer on its second line")
            << QStringLiteral("Помилка сервера:\n<a href=\"x\">&lt;увійти&gt;</a>")
            << unsigned(prompts::MbOk | prompts::MbIconError) << int(prompts::IdOk);
    }

    void boxShowsTheTextAsItIs() {
        QFETCH(QString, text);
        QFETCH(unsigned, flags);
        QFETCH(int, answer);
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        onBox([&](QMessageBox* box) {
            shown = box->text();
            format = box->textFormat();
            box->button(answer == prompts::IdYes ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        prompts::WidgetPrompts widgets;
        QCOMPARE(widgets.messageBox(text, QStringLiteral("Повідомлення оператору"), flags, nullptr),
                 answer);
        QCOMPARE(shown, text);
        QCOMPARE(format, Qt::PlainText);
    }
};

QTEST_MAIN(WidgetPromptsTest)
#include "WidgetPromptsTest.moc"
