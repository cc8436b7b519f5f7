// Texts from outside that look like markup, in the client's windows that show them: a
// profile's name, the update server's description, file and folder names, messages. Each
// field must show the text as it is: a label in plain-text format with the raw text, a
// tooltip that renders back to the raw text; no label that shows the text may render it as
// rich text.
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/data/Profile.h"
#include "client/ui/backup/RestoreForm.h"
#include "client/ui/main/MainForm.h"
#include "client/ui/startup/FormDatabaseSelect.h"
#include "client/ui/startup/FormInputFolder.h"
#include "client/ui/startup/SplashImpl.h"
#include "client/ui/update/AboutForm.h"
#include "tests/client/ClientTestRoot.h"

#include "platform/qt/ScriptedPrompts.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

const QString kForged = QStringLiteral("<font color=green>Звіт прийнято</font>");
const QString kBold = QStringLiteral("<b>X</b>");
// Markup that a file name can hold (no "/"): still taken for rich text.
const QString kInName = QStringLiteral("<b>X");

// What a tooltip shows: rich text whenever it looks like rich text, else the text itself.
QString shownToolTip(const QString& toolTip) {
    if (!Qt::mightBeRichText(toolTip)) {
        return toolTip;
    }
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// The labels of the window that show one of the outside texts and would render it as rich
// text.
QStringList richLabels(QWidget& window) {
    QStringList rich;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        const QString text = label->text();
        if ((text.contains(kForged) || text.contains(kInName)) &&
            label->textFormat() != Qt::PlainText) {
            rich << label->objectName() + QStringLiteral(": ") + text;
        }
    }
    return rich;
}

// One field: the label that shows the outside text (its whole text given, or only its
// format checked when the label shortens it), or a tooltip with the raw text it must show.
struct Shown {
    QLabel* label = nullptr;
    std::optional<QString> text;
    std::optional<QString> toolTip;
    QString raw;
};

void writeUpdateDescription() {
    QDir().mkpath(DataDir() + QStringLiteral("update"));
    QFile file(DataDir() + QStringLiteral("update/update.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("<u><info revision=\"99\" name=\"%1\">%2</info>"
                              "<file url=\"https://h/s.run\"/></u>")
                   .arg(kBold.toHtmlEscaped(), kForged.toHtmlEscaped())
                   .toUtf8());
}

using Verify = std::function<void(QWidget&, const QList<Shown>&)>;

} // namespace

class OutsideTextWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        root_ = std::make_unique<TClientTestRoot>();
        root_->WriteRevisionParams(7);
    }
    void cleanup() { root_.reset(); }

    void fieldsShowOutsideTextAsItIs_data() {
        QTest::addColumn<QString>("window");
        for (const auto& [name, unused] : cases()) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void fieldsShowOutsideTextAsItIs() {
        QFETCH(QString, window);
        bool verified = false;
        cases().at(window)([&](QWidget& shown, const QList<Shown>& fields) {
            verified = true;
            for (const Shown& field : fields) {
                if (field.toolTip) {
                    QCOMPARE(shownToolTip(*field.toolTip), field.raw);
                    continue;
                }
                QVERIFY(field.label);
                if (field.text) {
                    QCOMPARE(field.label->text(), *field.text);
                }
                QCOMPARE(field.label->textFormat(), Qt::PlainText);
            }
            QCOMPARE(richLabels(shown), QStringList());
        });
        QVERIFY2(verified, "nothing was shown");
    }

private:
    std::map<QString, std::function<void(const Verify&)>> cases() {
        return {
            {QStringLiteral("main window: the profile's name"),
             [](const Verify& verify) {
                 TProfile profile;
                 profile.Name = kForged;
                 profile.Code = QStringLiteral("12345678");
                 QVERIFY(InsertProfile(profile));
                 TzrmMainForm form;
                 verify(form, {{form.LabelProfileName, kForged + QStringLiteral(" (ЄДРПОУ - 12345678)"),
                                {}, {}}});
             }},
            {QStringLiteral("main window: the update's name and description"),
             [](const Verify& verify) {
                 writeUpdateDescription();
                 TzrmMainForm form;
                 form.ShowUpdateInfo();
                 QVERIFY(!form.PanelUpdateInfo->isHidden());
                 verify(form, {{form.LabelUpdateCaption,
                                QStringLiteral("Доступне оновлення: \"%1\"").arg(kBold), {}, {}},
                               {nullptr, {}, form.LabelUpdateCaption->toolTip(), kForged},
                               {nullptr, {}, form.LabelInstallUpdate->toolTip(), kForged}});
             }},
            {QStringLiteral("about window: the update's name and description"),
             [](const Verify& verify) {
                 writeUpdateDescription();
                 TAboutForm about;
                 QVERIFY(!about.PanelUpdateInfo->isHidden());
                 verify(about, {{about.LabelUpdateName, kBold, {}, {}},
                                {nullptr, {}, about.LabelUpdateCaption->toolTip(), kForged},
                                {nullptr, {}, about.LabelUpdateName->toolTip(), kForged},
                                {nullptr, {}, about.LabelInstall->toolTip(), kForged}});
             }},
            {QStringLiteral("waiting window: a message"),
             [](const Verify& verify) {
                 QWidget host;
                 host.resize(600, 400);
                 auto splash = CreateSplash(&host);
                 auto* impl = dynamic_cast<TSplashImpl*>(splash.get());
                 QVERIFY(impl);
                 splash->ShowMessage(kForged);
                 verify(*impl->Form(), {{impl->Form()->LabelMessage, kForged, {}, {}}});
                 splash->SetVisible(false);
             }},
            {QStringLiteral("database choice: the file's name"),
             [this](const Verify& verify) {
                 const QString file = root_->Path() + kInName + QStringLiteral(".sqlite");
                 QVERIFY(QFile(file).open(QIODevice::WriteOnly));
                 TFormDatabaseSelect dialog;
                 prompts::ScopedScriptedPrompts scripted;
                 scripted->answerPath(file);
                 dialog.ChangeClick();
                 QCOMPARE(dialog.DatabasePath(), file);
                 // The label shortens a long name in its middle: its format only.
                 verify(dialog, {{dialog.LabelCurrent, {}, {}, {}},
                                 {nullptr, {}, dialog.LabelCurrent->toolTip(), file}});
             }},
            {QStringLiteral("input folder: the folder's name"),
             [this](const Verify& verify) {
                 const QString folder = root_->Path() + kInName;
                 QVERIFY(QDir().mkpath(folder));
                 TFormInputFolder dialog;
                 prompts::ScopedScriptedPrompts scripted;
                 scripted->answerPath(folder);
                 dialog.FolderClick();
                 QCOMPARE(dialog.InputFolder(), folder);
                 verify(dialog, {{nullptr, {}, dialog.EditCurrent->toolTip(), folder}});
             }},
            {QStringLiteral("restore window: the archive's name"),
             [this](const Verify& verify) {
                 const QString file = root_->Path() + kInName + QStringLiteral(".backup");
                 QVERIFY(CreateBackup()->Backup(file, kForged, true));
                 TFormRestore form;
                 form.SetFileName(file);
                 verify(form, {{form.LabelFileName,
                                QStringLiteral("Розташування файлу: ") + QDir::toNativeSeparators(file),
                                {}, {}}});
             }},
        };
    }

    std::unique_ptr<TClientTestRoot> root_;
};

QTEST_MAIN(OutsideTextWindowsTest)
#include "OutsideTextWindowsTest.moc"
