// A prompt service that asks nobody: every question gets the answer that changes nothing
// (as StderrPrompts gives) and is appended to a transcript file, one JSON object a line
// ({"kind", "caption", "text", "flags"}). Tests that start the real program set
// TARNEYA_PROMPT_TRANSCRIPT to a file and read what the program would have shown.
#pragma once

#include "platform/qt/Prompts.h"

namespace prompts {

class TranscriptPrompts : public StderrPrompts {
public:
    explicit TranscriptPrompts(QString fileName) : fileName_(std::move(fileName)) {}
    int messageBox(const QString& text, const QString& caption, unsigned flags,
                   QWidget* owner) override;
    std::optional<QString> selectFolder(const QString& title, QWidget* owner) override;
    std::optional<QString> openFile(const FileDialogRequest& request, QWidget* owner) override;
    QStringList openFiles(const FileDialogRequest& request, QWidget* owner) override;
    std::optional<QString> saveFile(const FileDialogRequest& request, QWidget* owner) override;

private:
    void record(const QString& kind, const QString& caption, const QString& text, unsigned flags);
    QString fileName_;
};

// Installs a TranscriptPrompts writing to $TARNEYA_PROMPT_TRANSCRIPT when that is set;
// false (and nothing installed) otherwise.
bool installTranscriptFromEnvironment();

} // namespace prompts
