// The build's own Veldan.so for a client test: copied with its outside libraries into a
// folder of the test's own (the real primitives, key containers and key media; stand-ins for
// the directory and network libraries; the scripted dialogs library as Qvdlg.so), the
// client's loader pointed there. Once the crypto manager has started the library, the test
// answers its key dialogs here (nothing happens while it is not started) and reads what they were shown with.
#pragma once

#include "client/services/protection/Crypto.h"
#include "tests/protection/fakes/ScriptedQvdlg.h"

#include "platform/Cp1251.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstring>
#include <dlfcn.h>
#include <utility>

class TVeldanFolder {
public:
    // Copies the libraries into Folder and points the loader there. The file that could not
    // be copied, or an empty text.
    QString Install(const QString& Folder) {
        FFolder = Folder;
        const QDir bin(QStringLiteral(PROJECT_BIN_DIR));
        const QDir fakes(QStringLiteral(VELDAN_FAKES_DIR));
        const std::pair<QString, QString> files[] = {
            {bin.filePath("Veldan.so"), "Veldan.so"},
            {bin.filePath("libplatform_prompts.so"), "libplatform_prompts.so"},
            {bin.filePath("Morlack.so"), "Morlack.so"},
            {bin.filePath("Tessaly.so"), "Tessaly.so"},
            {bin.filePath("Ostrel.so"), "Ostrel.so"},
            {bin.filePath("Prusk.so"), "Prusk.so"},
            {fakes.filePath("fake_quindar.so"), "Quindar.so"},
            {fakes.filePath("fake_halvit.so"), "Halvit.so"},
            {fakes.filePath("scripted_qvdlg.so"), "Qvdlg.so"}};
        for (const auto& [from, to] : files) {
            if (!QFile::copy(from, QDir(Folder).filePath(to))) {
                return from;
            }
        }
        SetCryptoLibraryFolder(Folder);
        return QString();
    }
    ~TVeldanFolder() {
        if (!FFolder.isEmpty()) {
            SetCryptoLibraryFolder(QString());
        }
    }

    // Forgets the dialogs shown and the answers not used.
    void Reset() {
        if (auto reset = Dialogs<ScriptedQvdlgResetFn>("ScriptedQvdlgReset")) {
            reset();
        }
    }
    // From now until the next reset, the search-and-check window does its real work: it
    // searches the storage for a certificate not given, checks it and hands it back.
    void CheckForReal() {
        if (auto real = Dialogs<ScriptedQvdlgRealChecksFn>("ScriptedQvdlgRealChecks")) {
            real(1);
        }
    }
    // The key dialog's next answer: confirmed on a device with a password, or cancelled.
    void Answer(bool Confirmed, int32_t Device = 0, const QByteArray& Password = QByteArray()) {
        ScriptedAnswer a = ScriptedAnswerOf(Confirmed ? 1 : 0);
        a.deviceIndex = Device;
        std::strncpy(a.keyPassword, Password.constData(), sizeof a.keyPassword - 1);
        if (auto push = Dialogs<ScriptedQvdlgPushFn>("ScriptedQvdlgPush")) {
            push(&a);
        }
    }
    // The captions of the key dialogs shown so far, in order.
    QStringList KeyCaptions() {
        QStringList captions;
        const ScriptedCall* calls = nullptr;
        auto recorded = Dialogs<ScriptedQvdlgCallsFn>("ScriptedQvdlgCalls");
        const int32_t n = recorded ? recorded(&calls) : 0;
        for (int32_t i = 0; i < n; ++i) {
            if (std::strcmp(calls[i].name, "ShowReadPKDialog") == 0) {
                captions << QString::fromStdString(platform::cp1251ToUtf8(calls[i].caption));
            }
        }
        return captions;
    }

    // The verdicts of the search-and-check windows that checked for real, in order, each
    // with a mark of whether the caller gave the certificate ("given: ") or not ("searched: ").
    QStringList CheckVerdicts() {
        QStringList verdicts;
        const ScriptedCall* calls = nullptr;
        auto recorded = Dialogs<ScriptedQvdlgCallsFn>("ScriptedQvdlgCalls");
        const int32_t n = recorded ? recorded(&calls) : 0;
        for (int32_t i = 0; i < n; ++i) {
            if (std::strcmp(calls[i].name, "GetOrCheckCertificateDialog") == 0) {
                verdicts << (calls[i].request.Certificate ? QStringLiteral("given: ") : QStringLiteral("searched: ")) +
                                QString::fromUtf8(calls[i].caption);
            }
        }
        return verdicts;
    }

private:
    // An export of the scripted dialogs library as the started Veldan.so loaded it.
    template <typename F> F Dialogs(const char* Name) {
        const QByteArray path = QFile::encodeName(QDir(FFolder).filePath(QStringLiteral("Qvdlg.so")));
        void* handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD); // none: not started
        F f = handle ? reinterpret_cast<F>(::dlsym(handle, Name)) : nullptr;
        if (handle) {
            ::dlclose(handle);
        }
        return f;
    }

    QString FFolder;
};
