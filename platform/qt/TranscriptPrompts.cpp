/*
 * Puts each question that its methods override into a file as a line of JSON, then answers without
 * a user. The methods hand their question to record first; message boxes then take their answer
 * from StderrPrompts, while the pickers answer as if cancelled. The file is opened and closed for
 * each question, so the lines can be read while the program still runs.
 */
#include "platform/qt/TranscriptPrompts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace prompts {

void TranscriptPrompts::record(const QString& kind, const QString& caption, const QString& text,
                               unsigned flags) {
    QFile file(fileName_);
    // Append keeps the lines of earlier questions. If the file can't be opened, the question goes
    // unrecorded but is still answered.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return;
    }
    const QJsonObject entry{{QStringLiteral("kind"), kind},
                            {QStringLiteral("caption"), caption},
                            {QStringLiteral("text"), text},
                            {QStringLiteral("flags"), int(flags)}};
    // Compact JSON escapes line breaks inside the texts, so one question stays on one line.
    file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

int TranscriptPrompts::messageBox(const QString& text, const QString& caption, unsigned flags,
                                  QWidget* owner) {
    record(QStringLiteral("message"), caption, text, flags);
    return StderrPrompts::messageBox(text, caption, flags, owner);
}

std::optional<QString> TranscriptPrompts::selectFolder(const QString& title, QWidget*) {
    record(QStringLiteral("folder"), title, {}, 0);
    return std::nullopt;
}

std::optional<QString> TranscriptPrompts::openFile(const FileDialogRequest& request, QWidget*) {
    // The starting folder goes into the "text" field, as a picker has no message.
    record(QStringLiteral("open"), request.title, request.folder, 0);
    return std::nullopt;
}

QStringList TranscriptPrompts::openFiles(const FileDialogRequest& request, QWidget*) {
    record(QStringLiteral("openMany"), request.title, request.folder, 0);
    return {};
}

std::optional<QString> TranscriptPrompts::saveFile(const FileDialogRequest& request, QWidget*) {
    record(QStringLiteral("save"), request.title, request.folder, 0);
    return std::nullopt;
}

bool installTranscriptFromEnvironment() {
    const QString file = qEnvironmentVariable("TARNEYA_PROMPT_TRANSCRIPT");
    if (file.isEmpty()) {
        return false;
    }
    install(std::make_shared<TranscriptPrompts>(file));
    return true;
}

} // namespace prompts
