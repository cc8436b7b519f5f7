// A prompt service for tests: every question is recorded, and answered from a queue that
// the test fills beforehand. A question with no answer queued is recorded as unexpected and
// answered with Cancel, so a test can fail on it instead of hanging on a window.
#pragma once

#include "platform/qt/Prompts.h"

#include <QList>
#include <deque>

namespace prompts {

struct AskedPrompt {
    QString kind;     // "message", "list", "folder", "open", "openMany", "save"
    QString caption;  // caption or title
    QString text;     // message text (empty for pickers)
    unsigned flags = 0;
    const QWidget* owner = nullptr; // as given; only compared, never used
    QStringList lines; // the list of a "list" question
};

class ScriptedPrompts : public PromptService {
public:
    // Answer for the next message box.
    void answerButton(int button) { answers_.push_back({button, {}}); }
    // Answer for the next picker; an empty text means cancel.
    void answerPath(const QString& path) {
        answers_.push_back({IdCancel, path.isEmpty() ? QStringList() : QStringList{path}});
    }
    void answerPaths(const QStringList& paths) { answers_.push_back({IdCancel, paths}); }

    const QList<AskedPrompt>& asked() const { return asked_; }
    const QList<AskedPrompt>& unexpected() const { return unexpected_; }
    bool allAnswersUsed() const { return answers_.empty(); }
    void clear() { asked_.clear(); unexpected_.clear(); answers_.clear(); }

    int messageBox(const QString& text, const QString& caption, unsigned flags,
                   QWidget* owner) override;
    int listBox(const QString& text, const QStringList& lines, const QString& caption,
                unsigned flags, QWidget* owner) override;
    std::optional<QString> selectFolder(const QString& title, QWidget* owner) override;
    std::optional<QString> openFile(const FileDialogRequest& request, QWidget* owner) override;
    QStringList openFiles(const FileDialogRequest& request, QWidget* owner) override;
    std::optional<QString> saveFile(const FileDialogRequest& request, QWidget* owner) override;

private:
    struct Answer {
        int button = IdCancel;
        QStringList paths; // empty: the picker was cancelled
    };
    std::optional<Answer> take(const AskedPrompt& prompt);
    std::optional<QString> takePath(const AskedPrompt& prompt);

    std::deque<Answer> answers_;
    QList<AskedPrompt> asked_;
    QList<AskedPrompt> unexpected_;
};

// Installs a fresh scripted answerer for the life of the object and restores the previous
// service afterwards.
class ScopedScriptedPrompts {
public:
    ScopedScriptedPrompts();
    ~ScopedScriptedPrompts();
    ScriptedPrompts* operator->() { return scripted_.get(); }
    ScriptedPrompts& get() { return *scripted_; }

private:
    std::shared_ptr<ScriptedPrompts> scripted_;
    std::shared_ptr<PromptService> previous_;
};

} // namespace prompts
