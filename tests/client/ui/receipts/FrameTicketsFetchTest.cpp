// Fetching on the receipts page with letters handed over in the test (no server): each
// letter's receipts for this profile become rows at once, read one by one; the folder is
// not read again per letter, however many receipts it holds; receipts of another profile
// go to its folder and not into this list; the count is right at the end.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/ui/receipts/FrameTickets.h"
#include "tests/client/ClientTestRoot.h"
#include "tests/client/ui/receipts/HandedLetters.h"
#include "tests/client/ui/receipts/ListColumn.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

QByteArray Receipt(const QByteArray& Code, int Number) {
    return "2650" + Code + "J1499102" + "1" + "00" + QByteArray::number(Number).rightJustified(7, '0') + "1" + "03" +
           "2012" + "2650" + ".xml";
}

} // namespace

class FrameTicketsFetchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TClientTestRoot> FRoot;
    TProfile FMine;
    TProfile FOther;

    void Add(TProfile& Profile, const QString& Code) {
        Profile = TProfile();
        Profile.Name = QStringLiteral("Підприємство ") + Code;
        Profile.Code = Code;
        Profile.SignAfterAction = asSendWiaEmail;
        QVERIFY(InsertProfile(Profile));
    }

private slots:
    void init() {
        FRoot = std::make_unique<TClientTestRoot>();
        FRoot->WriteParams("<params><param name=\"email_norva\">zvit@norva.test</param>"
                           "<param name=\"email_tavir\">zvit@tavir.test</param>"
                           "<param name=\"email_dks\">zvit@dks.test</param></params>");
        Add(FMine, QStringLiteral("12345678"));
        Add(FOther, QStringLiteral("87654321"));
    }
    void cleanup() { FRoot.reset(); }

    void aLetterReadsItsOwnReceiptsAndNeverTheFolder_data() {
        QTest::addColumn<int>("held");
        QTest::newRow("empty folder") << 0;
        QTest::newRow("folder of 60 receipts") << 60;
    }
    void aLetterReadsItsOwnReceiptsAndNeverTheFolder() {
        QFETCH(int, held);
        const QString folder = DataDir() + QStringLiteral("tickets/12345678/");
        QDir().mkpath(folder);
        for (int i = 0; i < held; ++i) {
            QFile file(folder + QString::fromLatin1(Receipt("0012345678", 1000 + i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<kvt held/>");
        }

        prompts::ScopedScriptedPrompts prompts;
        TFrameTickets page(nullptr);
        page.SetProfileId(FMine.Id);
        page.Timer->stop(); // the question on opening is not what this test is about
        QCOMPARE(page.ListView->topLevelItemCount(), held);
        QCOMPARE(page.DocumentsRead(), held);

        auto letters = std::make_shared<THandedLetters>();
        letters->Letters = {
            LetterWithReceipts("zvit@tavir.test", {{Receipt("0012345678", 1), "<kvt 1/>"},
                                                   {Receipt("0012345678", 2), "<kvt 2/>"}}),
            LetterWithReceipts("zvit@tavir.test", {{Receipt("0012345678", 3), "<kvt 3/>"},
                                                   {Receipt("0087654321", 1), "<kvt other/>"}}),
            LetterWithReceipts("zvit@tavir.test", {{Receipt("0099999999", 1), "<kvt nobody/>"}}),
        };
        page.SetMailReceive(letters);
        page.ReceiveExecute();

        QCOMPARE(letters->Deleted, QList<bool>({true, true, false}));
        // The three receipts of this profile were read, each once; nothing else.
        QCOMPARE(page.DocumentsRead(), held + 3);
        QCOMPARE(page.ListView->topLevelItemCount(), held + 3);
        const QStringList names = Column(page.ListView, 0);
        QCOMPARE(names.mid(held), QStringList({QString::fromLatin1(Receipt("0012345678", 1)),
                                                QString::fromLatin1(Receipt("0012345678", 2)),
                                                QString::fromLatin1(Receipt("0012345678", 3))}));
        QCOMPARE(Column(page.ListView, 1).mid(held), QStringList(3, QStringLiteral("Не відкритий")));
        QCOMPARE(page.LabelCount->text(), QStringLiteral("Всього квитанцій: %1").arg(held + 3));
        QVERIFY(!page.LabelCount->isHidden());
        QVERIFY(page.ActionOpen->isEnabled());
        QVERIFY(page.CanClose());
        QVERIFY(QFile::exists(DataDir() + QStringLiteral("tickets/87654321/") +
                              QString::fromLatin1(Receipt("0087654321", 1))));

        // The rows are the folder's files: reading the folder again lists the same ones.
        QStringList listed = names;
        listed.sort();
        QCOMPARE(listed, QDir(folder).entryList(QDir::Files, QDir::Name));
        QVERIFY(prompts->asked().isEmpty());
    }
};

QTEST_MAIN(FrameTicketsFetchTest)
#include "FrameTicketsFetchTest.moc"
