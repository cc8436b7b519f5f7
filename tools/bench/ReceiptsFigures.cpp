// See ReceiptsFigures.h. The pages run as in the program, with their own code paths; only
// the POP3 server is replaced by a receiver that hands the page's handler ready letters.
#include "ReceiptsFigures.h"
#include "Figures.h"

#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/Utils.h"
#include "client/services/data/Profile.h"
#include "client/services/data/Query.h"
#include "client/services/data/Ticket.h"
#include "client/ui/receipts/FrameSavedTickets.h"
#include "client/ui/receipts/FrameTickets.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// The heap memory in use by the process, in MB.
double heapInUseMb() {
    // Unlike heapMb in Figures.h this leaves out hblkhd, the blocks the allocator mapped
    // separately.
    return double(mallinfo2().uordblks) / (1 << 20);
}

// Widgets need a QApplication and a process may have only one, so an existing one is kept.
void ensureApplication() {
    if (QApplication::instance()) {
        return;
    }
    // Without a platform chosen by the caller the pages are drawn offscreen, so no display is
    // needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication keeps references to argc and argv, so they have to live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives to the end of the process, as a program's would
}

// The code appears in each receipt's name and is also the profile's code, from which the working
// folder is named.
const QByteArray kCode = "12345678";

// The number is padded to seven digits, so numbers of up to seven digits give different names. The
// digit before the extension is the number modulo 3: for 7 the name contains 0000007 and ends in
// -1.xml.
QByteArray receiptName(int number) {
    return "2650" + QByteArray("00") + kCode + "J1499102" + "1" + "00" +
           QByteArray::number(number).rightJustified(7, '0') + "1" + "03" + "2012" + "2650" + "-" +
           QByteArray::number(number % 3) + ".xml";
}

// About 2 KB of a receipt's text.
QByteArray receiptText(int number) {
    // The receipt's name and number are in the text, so receipts of different numbers differ in
    // content. The size is counted in UTF-8 bytes, where a Cyrillic letter takes two.
    QByteArray text = "Квитанція №1\r\nЗвіт " + receiptName(number) + " прийнято до обробки 14.05.2012 09:08:07\r\n";
    while (text.size() < 2000) {
        text += "Реєстраційний номер документа в базі даних органу, що приймає звітність: " +
                QByteArray::number(number) + "\r\n";
    }
    return text;
}

// A fresh root folder for the client (data, configuration, database) for one figure.
class TRoot {
public:
    TRoot() : FDir(QDir::tempPath() + QStringLiteral("/bench-receipts-XXXXXX")) {
        if (!FDir.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        // Both variables are set before Reset, so that what the client opens next is looked up
        // under the new folder.
        qputenv("TARNEYA_ROOT_DIR", FDir.path().toUtf8());
        qputenv("TARNEYA_CONFIG_DIR", (FDir.path() + QStringLiteral("/userconfig")).toUtf8());
        QDir().mkpath(FDir.path() + QStringLiteral("/config"));
        QFile params(FDir.path() + QStringLiteral("/config/params.xml"));
        if (!params.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("config/params.xml cannot be written");
        }
        params.write("<params><param name=\"email_norva\">zvit@norva.test</param>"
                     "<param name=\"email_tavir\">zvit@tavir.test</param>"
                     "<param name=\"email_dks\">zvit@dks.test</param></params>");
        params.close();
        Reset();
    }
    // The factories are shut down in the destructor's body, which runs before FDir is destroyed
    // and deletes the folder.
    ~TRoot() { Reset(); }
    TRoot(const TRoot&) = delete;
    TRoot& operator=(const TRoot&) = delete;

    // Callers go on with the returned profile's Id, for the page and for the stored rows, and with
    // its Code for the folder.
    TProfile AddProfile() {
        TProfile profile;
        profile.Name = QStringLiteral("ТОВ \"Зразок\"");
        profile.Code = QString::fromLatin1(kCode);
        profile.SignAfterAction = asSendWiaEmail;
        if (!InsertProfile(profile)) {
            throw std::runtime_error("the profile cannot be stored");
        }
        return profile;
    }

private:
    // The factories and the cached database path belong to the whole process. Clearing them on
    // both entry and exit keeps one figure's database from being used by the next.
    static void Reset() {
        FinalizeFactories();
        ClearDatabasePathCache();
    }
    QTemporaryDir FDir;
};

// Hands the page's message handler the letters made here, as a POP3 server's would come.
class THandedLetters final : public IMailReceive {
public:
    // Receive does not use the list up, so one receiver serves all the rounds.
    QList<QByteArray> Letters;

    // Calls the handler directly, one letter after another, so all the page's work on the letters
    // is done when this returns. With no letters it returns false.
    bool Receive(const QString&) override {
        for (const QByteArray& raw : Letters) {
            QBuffer buffer;
            buffer.setData(raw);
            buffer.open(QIODevice::ReadOnly);
            // Starts as false on each letter, so the handler has to ask for the removal itself; if
            // it does not, the run stops rather than time an incomplete fetch.
            bool remove = false;
            FOnMessage(CreateMailMessage(&buffer), remove);
            if (!remove) {
                throw std::runtime_error("a letter was not taken whole");
            }
        }
        return !Letters.isEmpty();
    }
    void SetOnMessage(TMessageReceiveEvent Value) override { FOnMessage = std::move(Value); }
    TMessageReceiveEvent GetOnMessage() override { return FOnMessage; }
    // The connection settings from here on are ignored and the getters return fixed values, as
    // there is no server to reach.
    void SetHost(const QString&) override {}
    QString GetHost() override { return QString(); }
    void SetPort(const QString&) override {}
    QString GetPort() override { return QString(); }
    void SetUserLogin(const QString&) override {}
    QString GetUserLogin() override { return QString(); }
    void SetPassword(const QString&) override {}
    QString GetPassword() override { return QString(); }
    void SetSecure(TSecureOptions) override {}
    TSecureOptions GetSecure() override { return SECURE_NONE; }
    void SetTimeOut(uint16_t) override {}
    uint16_t GetTimeOut() override { return 30; }
    bool TestConnection() override { return true; }
    uint16_t GetErrorCode() override { return 0; }
    QString ErrorText() override { return QString(); }
    QString GetSessionLog() override { return QString(); }
    bool GetInProgress() override { return false; }
    void Abort() override {}
    bool GetTerminatedByUser() override { return false; }

private:
    TMessageReceiveEvent FOnMessage;
};

// A gateway's letter with one attachment per (name, text).
QByteArray letter(const QList<QPair<QByteArray, QByteArray>>& files) {
    // The headers and a short text part come first, then each file as a base64 attachment under
    // the same boundary; the boundary with two more dashes closes the letter. With no files it is
    // still a complete message.
    QByteArray out = "From: zvit@tavir.test\r\nTo: buh@firm.test\r\nSubject: receipt\r\n"
                     "Date: Tue, 15 May 2012 10:20:30 +0300\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                     "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nreceipt\r\n";
    for (const auto& [name, text] : files) {
        out += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
               name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + text.toBase64() + "\r\n";
    }
    return out + "--b1--\r\n";
}

constexpr int kLetters = 100;

// Milliseconds (best of three) for the receipts page to fetch Letters into a working
// folder that holds Held receipts named heldName(0), heldName(1), ...; every letter's
// receipts must all be stored, Stored files in all.
double fetchMilliseconds(const QList<QByteArray>& Letters, int Stored, int Held,
                         const std::function<QByteArray(int)>& heldName) {
    // Declared first and so destroyed last, after the pages and the receiver that work in its
    // folder.
    TRoot root;
    const TProfile profile = root.AddProfile();
    const QString folder = DataDir() + QStringLiteral("tickets/") + profile.Code + QLatin1Char('/');
    QDir().mkpath(folder);
    for (int i = 0; i < Held; ++i) {
        QFile file(folder + QString::fromLatin1(heldName(i)));
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("a receipt cannot be written");
        }
        // Numbering from 100000 keeps the held texts different from those in the letters, whose
        // numbers stay below 1050.
        file.write(receiptText(100000 + i));
    }
    // The names present before the first round are noted, so that each round can delete what the
    // one before stored and start again from exactly the held files.
    const QStringList before = QDir(folder).entryList(QDir::Files);
    const QSet<QString> held(before.cbegin(), before.cend());
    auto letters = std::make_shared<THandedLetters>();
    letters->Letters = Letters;

    double best = 0;
    for (int round = 0; round < 3; ++round) {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            if (!held.contains(name)) {
                QFile::remove(folder + name);
            }
        }
        // A new page for each round, so no list is carried over; building it and setting its
        // profile stay outside the timed part.
        TFrameTickets page(nullptr);
        page.SetProfileId(profile.Id);
        page.Timer->stop(); // no question: the figure is the fetch
        page.SetMailReceive(letters);
        const auto start = Clock::now();
        page.ReceiveExecute();
        const double ms = millisecondsSince(start);
        // Held and new receipts must all be listed, for example 5000 + 100 = 5100. A smaller count
        // would mean that a receipt was lost or took another's place.
        if (page.ListView->topLevelItemCount() != Held + Stored) {
            throw std::runtime_error("receipts-fetch: the page does not list every receipt");
        }
        if (round == 0 || ms < best) {
            best = ms;
        }
    }
    return best;
}

// The receipts page fetching kLetters letters of one receipt each.
double oneReceiptLettersMilliseconds(int Held) {
    QList<QByteArray> letters;
    for (int i = 1; i <= kLetters; ++i) {
        letters << letter({{receiptName(i), receiptText(i)}});
    }
    // The held names are numbered from 100000 and the letters' from 1 to 100, so no name clashes
    // here.
    return fetchMilliseconds(letters, kLetters, Held, [](int i) { return receiptName(100000 + i); });
}

constexpr int kSameNameLetters = 2;
constexpr int kSameNamePerLetter = 50; // as many as a receipt letter may have by default

// The receipts page fetching kSameNameLetters letters of kSameNamePerLetter receipts of one
// name (each of its own content) into a folder that holds Held receipts of that name
// already (name.xml, name(1).xml, ...).
double sameNameMilliseconds(int Held) {
    const QByteArray name = receiptName(7);
    QList<QByteArray> letters;
    for (int l = 0; l < kSameNameLetters; ++l) {
        QList<QPair<QByteArray, QByteArray>> files;
        for (int i = 0; i < kSameNamePerLetter; ++i) {
            // The numbers do not repeat across letters: file 3 of letter 1 gets 1003, so each
            // receipt has its own text under the shared name.
            files << qMakePair(name, receiptText(1000 * l + i));
        }
        letters << letter(files);
    }
    // The held files are the plain name and then (1), (2) and so on. With 20000 held they reach
    // (19999), so every lower number is taken when the new receipts arrive.
    const QByteArray stem = name.left(name.lastIndexOf('.'));
    return fetchMilliseconds(letters, kSameNameLetters * kSameNamePerLetter, Held, [&stem](int i) {
        return i == 0 ? stem + ".xml" : stem + "(" + QByteArray::number(i) + ").xml";
    });
}

void storeTickets(int32_t ProfileId, int Count) {
    const TDateTime newest = ToDateTime(QDateTime::currentDateTime());
    // All rows go in within one transaction, which spares a commit for each of up to 100,000
    // inserts.
    RunInTransaction([&](IQuery& Query) {
        for (int i = 0; i < Count; ++i) {
            const QByteArray name = receiptName(i);
            // The times step back from now by 0.73 of a day and start over after 1000 rows, so
            // they reach 999 * 0.73, about 729 days. Roughly ten rows in each thousand fall in the
            // last seven days.
            Query.Insert(QStringLiteral("insert into TICKET(ID_PROFILE, FILE_NAME, CONTENT, RECEIVED, AGENCY) "
                                        "values (:1, :2, :3, :4, :5)"),
                         {ProfileId, QString::fromLatin1(name), QString::fromUtf8(receiptText(i)),
                          double(newest - (i % 1000) * 0.73), int(daTAVIR)});
        }
    });
}

void savedFigures(int Count) {
    TRoot root;
    const TProfile profile = root.AddProfile();
    storeTickets(profile.Id, Count);
    const std::string size = std::to_string(Count);
    // Written before the page is built, which is then expected to list all Count rows.
    GetConfiguration()->WriteSetting(QStringLiteral("tickets_filter_period"), QStringLiteral("0"));

    // Taken after the rows are stored, so the difference covers the page and what it loads, not
    // the filling of the database.
    const double before = heapInUseMb();
    auto start = Clock::now();
    auto page = std::make_unique<TFrameSavedTickets>(nullptr);
    page->resize(760, 420);
    page->SetProfileId(profile.Id);
    page->show();
    // Handles the pending events inside the timed part, so that showing and painting the page
    // count too.
    QApplication::processEvents();
    figure("saved-receipts-open-" + size, millisecondsSince(start), "ms");
    figure("saved-receipts-open-" + size + "-memory", heapInUseMb() - before, "MB");
    // Guards the figures above: a page that listed only some of the receipts would look faster
    // than it is.
    if (page->ListView->model()->rowCount() != Count) {
        throw std::runtime_error("saved-receipts: the page does not list every receipt");
    }

    // Narrowing the period is only preparation. Its events are handled before the clock starts, so
    // that they do not fall into the next figure.
    page->SetPeriod(fpLastWeek);
    QApplication::processEvents();
    start = Clock::now();
    page->SetPeriod(fpAll);
    QApplication::processEvents();
    figure("saved-receipts-widen-period-" + size, millisecondsSince(start), "ms");

    constexpr int kDeleted = 1000;
    QAbstractItemModel* model = page->ListView->model();
    // Selects rows 0 to 999 over all columns, so whole rows are selected. This is done before the
    // clock starts.
    page->ListView->selectionModel()->select(
        QItemSelection(model->index(0, 0), model->index(kDeleted - 1, model->columnCount() - 1)),
        QItemSelectionModel::Select);
    // The answer is set before DeleteSelected runs, so its question gets a Yes without a user. The
    // object has to stay in scope until the deletion is over.
    prompts::ScopedScriptedPrompts scripted;
    scripted->answerButton(prompts::IdYes);
    start = Clock::now();
    page->DeleteSelected();
    QApplication::processEvents();
    figure("saved-receipts-delete-" + std::to_string(kDeleted) + "-of-" + size, millisecondsSince(start), "ms");
    // Exactly the selected rows must be gone: 10000 leaves 9000.
    if (page->ListView->model()->rowCount() != Count - kDeleted) {
        throw std::runtime_error("saved-receipts: the rows were not deleted");
    }
}

} // namespace

void receiptsFigures() {
    ensureApplication();
    // Each TRoot overwrites these two variables, so their values are read before the first figure.
    const QByteArray rootBefore = qgetenv("TARNEYA_ROOT_DIR");
    const QByteArray configBefore = qgetenv("TARNEYA_CONFIG_DIR");
    figure("receipts-fetch-100-letters-into-0", oneReceiptLettersMilliseconds(0), "ms");
    figure("receipts-fetch-100-letters-into-5000", oneReceiptLettersMilliseconds(5000), "ms");
    // The name carries the number of receipts, 2 * 50 = 100, so it follows the constants if they
    // change.
    const std::string sameName = "receipts-same-name-" + std::to_string(kSameNameLetters * kSameNamePerLetter);
    figure(sameName + "-into-0", sameNameMilliseconds(0), "ms");
    figure(sameName + "-into-20000", sameNameMilliseconds(20000), "ms");
    savedFigures(10000);
    savedFigures(100000);
    // By now the variables name a temporary folder that has been deleted, so later code in the
    // process must not find them as they are.
    qputenv("TARNEYA_ROOT_DIR", rootBefore);
    qputenv("TARNEYA_CONFIG_DIR", configBefore);
}

} // namespace bench
