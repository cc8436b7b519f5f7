// The message boxes of the widget prompts, shown for real (headless): texts from outside
// that look like markup show as they are, whatever the box's buttons and picture.
#include "platform/qt/WidgetPrompts.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Acts on the box once it is up (it runs its own event loop).
template <typename Box = QMessageBox> void onBox(std::function<void(Box*)> act) {
    // The function is kept on the heap because onBox returns before the box is up. It holds itself
    // through a weak pointer, since a shared one captured in its own closure would form a cycle
    // and never be freed.
    auto attempt = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = attempt;
    *attempt = [act, self] {
        // The cast gives null while no modal window is up, and also when the active one is not a
        // Box; both cases lead to another try.
        if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget())) {
            act(box);
            return;
        }
        // Ownership passes from one pending timer to the next: the locked pointer goes into the
        // new timer's closure. Once act has run no timer is set, and the function is freed with
        // the last closure.
        if (auto again = self.lock()) {
            QTimer::singleShot(10, [again] { (*again)(); });
        }
    };
    // Even with a delay of zero this waits for an event loop, so onBox has to be called before the
    // call that shows the box.
    QTimer::singleShot(0, [attempt] { (*attempt)(); });
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data. Each test first
// schedules its callback, then makes the blocking prompt call, and compares what the callback
// captured after the box has closed.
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
        // Starts as a value other than the expected one, so a format that was never read fails the
        // comparison.
        Qt::TextFormat format = Qt::AutoText;
        onBox<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            format = box->textFormat();
            // Each answer other than IdYes is given by the Ok button, so a row with a third answer
            // needs a case here. QMessageBox gives null for a standard button it lacks, so the
            // flags must offer the one pressed.
            box->button(answer == prompts::IdYes ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        prompts::WidgetPrompts widgets;
        QCOMPARE(widgets.messageBox(text, QStringLiteral("Повідомлення оператору"), flags, nullptr),
                 answer);
        // text() returns the string as it was set, whatever the format; equality rules out
        // escaping, and the format check below rules out rendering as markup.
        QCOMPARE(shown, text);
        QCOMPARE(format, Qt::PlainText);
    }

    // A list question keeps every line, however many, in a scrolling list of plain text
    // between its text and its buttons; closing it gives the answer that changes nothing.
    void listBoxShowsEveryLine_data() {
        QTest::addColumn<QString>("press"); // the button's caption; empty: closed by Escape
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << QStringLiteral("Так") << int(prompts::IdYes);
        QTest::newRow("no") << QStringLiteral("Ні") << int(prompts::IdNo);
        QTest::newRow("closed") << QString() << int(prompts::IdNo);
    }

    void listBoxShowsEveryLine() {
        QFETCH(QString, press);
        QFETCH(int, answer);
        QStringList lines;
        // So many rows cannot fit on a screen, and the number in each makes a lost or reordered
        // line show up.
        for (int i = 0; i < 20000; ++i) {
            lines << QStringLiteral("/home/u/<b>каталог</b>%1 (файлів: 1, 10 Б)").arg(i);
        }
        const QString text = QStringLiteral("<i>Продовжити?</i>");
        QStringList shown;
        QString label;
        bool scrolls = false;
        onBox<QDialog>([&](QDialog* box) {
            auto* list = box->findChild<QListWidget*>(QStringLiteral("PromptList"));
            QVERIFY(list != nullptr);
            for (int i = 0; i < list->count(); ++i) {
                shown << list->item(i)->text();
            }
            scrolls = list->verticalScrollBar()->maximum() > 0;
            for (QLabel* l : box->findChildren<QLabel*>()) {
                // The question is recognised by its plain format: had it been left to automatic
                // detection, label would stay empty and the comparison would fail.
                if (l->textFormat() == Qt::PlainText && !l->text().isEmpty()) {
                    label = l->text();
                }
            }
            if (press.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            // Finding the button by its caption checks the Ukrainian wording as well as the
            // answer.
            for (QPushButton* b : box->findChildren<QPushButton*>()) {
                if (b->text() == press) {
                    b->click();
                }
            }
        });
        prompts::WidgetPrompts widgets;
        QCOMPARE(widgets.listBox(text, lines, QStringLiteral("Тарнея"),
                                 prompts::MbYesNo | prompts::MbIconQuestion, nullptr),
                 answer);
        QCOMPARE(shown, lines);
        QCOMPARE(label, text);
        QVERIFY(scrolls);
    }
};

QTEST_MAIN(WidgetPromptsTest)
#include "WidgetPromptsTest.moc"
