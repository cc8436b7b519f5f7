// Starts the built program (bin/Client) headless in a root, runtime folder and user
// configuration of its own, with its questions answered by the transcript prompt service:
// the test reads afterwards what the program would have shown.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

inline bool WaitFor(const std::function<bool()>& Condition, int Ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > Ms) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

struct TPrompt {
    QString Kind;
    QString Caption;
    QString Text;
    int Flags = 0;
};

class TClientProcessEnv {
public:
    TClientProcessEnv() {
        QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_RUNTIME_DIR", runtime_.path());
        env_.insert("TARNEYA_ROOT_DIR", root_.path());
        env_.insert("TARNEYA_CONFIG_DIR", root_.filePath("userconfig"));
        env_.insert("TARNEYA_PROMPT_TRANSCRIPT", root_.filePath("prompts.jsonl"));
        env_.insert("QT_QPA_PLATFORM", "offscreen");
        QDir(root_.path()).mkpath("config");
    }

    // The shipped parameters, so that a start shows no error of its own.
    void UseShippedParams() {
        QFile::remove(Path("config/params.xml"));
        QFile::copy(QStringLiteral(PROJECT_BIN_DIR "/../config/params.xml"), Path("config/params.xml"));
    }
    void WriteFile(const QString& Relative, const QByteArray& Bytes) {
        QDir().mkpath(QFileInfo(Path(Relative)).absolutePath());
        QFile file(Path(Relative));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(Bytes);
    }
    QByteArray ReadFile(const QString& Relative) const {
        QFile file(Path(Relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(); // missing: empty
    }

    // Starts without that variable (no runtime folder of a session, say).
    void Unset(const QString& Name) { env_.remove(Name); }

    QString Path(const QString& Relative) const { return root_.filePath(Relative); }
    QString RuntimeDir() const { return runtime_.path(); }
    // The main window is up once it listens for other copies.
    bool MainWindowUp() const {
        return QFileInfo::exists(runtime_.filePath("tarneya-TzrmMainForm.sock"));
    }

    // Over: variables that differ for this copy (another session's runtime folder, say).
    std::unique_ptr<QProcess> Start(const QProcessEnvironment& Over = {}) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = env_;
        for (const QString& name : Over.keys()) {
            env.insert(name, Over.value(name));
        }
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(PROJECT_BIN_DIR "/Client"), {});
        return process;
    }

    // What the program asked, from its transcript (Relative: another copy's transcript).
    QList<TPrompt> Prompts(const QString& Relative = QStringLiteral("prompts.jsonl")) const {
        QList<TPrompt> out;
        for (const QByteArray& line : ReadFile(Relative).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!o.isEmpty()) {
                out.append({o["kind"].toString(), o["caption"].toString(), o["text"].toString(),
                            o["flags"].toInt()});
            }
        }
        return out;
    }

    // Lines of the shared log that say a window came forward at another copy's request.
    int Activations() const {
        return int(ReadFile("debug/main.log").count("brought to the front at another copy's request"));
    }

    // The errors file of the program (debug/Client.errors).
    QByteArray ErrorsFile() const { return ReadFile("debug/Client.errors"); }

private:
    QTemporaryDir runtime_;
    QTemporaryDir root_;
    QProcessEnvironment env_;
};

// Ends a program the test left running.
inline void Stop(QProcess& Process) {
    if (Process.state() != QProcess::NotRunning) {
        Process.terminate();
        if (!Process.waitForFinished(10000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
}
