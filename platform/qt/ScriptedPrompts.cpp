/*
 * Answers prompts from a queue filled beforehand and keeps a record of what was asked. Each prompt
 * method packs its arguments into an AskedPrompt and passes it to take, directly or through
 * takePath, which narrows an answer to a single path. Answers are used strictly in order, without
 * comparing them to the kind of prompt, so a test must queue them in the order the code asks.
 */
#include "platform/qt/ScriptedPrompts.h"

#include <QtGlobal>

namespace prompts {

std::optional<ScriptedPrompts::Answer> ScriptedPrompts::take(const AskedPrompt& prompt) {
    asked_.append(prompt);
    if (answers_.empty()) {
        // With the queue empty the prompt lands in both lists, and the callers turn the nullopt
        // into a cancel.
        unexpected_.append(prompt);
        qWarning("unexpected prompt (%s): %s %s", qPrintable(prompt.kind),
                 qPrintable(prompt.caption), qPrintable(prompt.text));
        return std::nullopt;
    }
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

int ScriptedPrompts::messageBox(const QString& text, const QString& caption, unsigned flags,
                                QWidget* owner) {
    auto a = take({QStringLiteral("message"), caption, text, flags, owner, {}});
    return a ? a->button : IdCancel;
}

int ScriptedPrompts::listBox(const QString& text, const QStringList& lines, const QString& caption,
                             unsigned flags, QWidget* owner) {
    // Overridden so that the lines are recorded apart from the text instead of being joined into a
    // message box.
    auto a = take({QStringLiteral("list"), caption, text, flags, owner, lines});
    return a ? a->button : IdCancel;
}

std::optional<QString> ScriptedPrompts::takePath(const AskedPrompt& prompt) {
    auto a = take(prompt);
    // An answer without paths counts as a cancelled picker; of several paths only the first is
    // used.
    if (a && !a->paths.isEmpty()) {
        return a->paths.first();
    }
    return std::nullopt;
}

std::optional<QString> ScriptedPrompts::selectFolder(const QString& title, QWidget* owner) {
    // For pickers the caption field carries the dialog's title and, for the file pickers, the text
    // field carries the starting folder.
    return takePath({QStringLiteral("folder"), title, {}, 0, owner, {}});
}

std::optional<QString> ScriptedPrompts::openFile(const FileDialogRequest& request,
                                                 QWidget* owner) {
    return takePath({QStringLiteral("open"), request.title, request.folder, 0, owner, {}});
}

QStringList ScriptedPrompts::openFiles(const FileDialogRequest& request, QWidget* owner) {
    auto a = take({QStringLiteral("openMany"), request.title, request.folder, 0, owner, {}});
    return a ? a->paths : QStringList();
}

std::optional<QString> ScriptedPrompts::saveFile(const FileDialogRequest& request,
                                                 QWidget* owner) {
    return takePath({QStringLiteral("save"), request.title, request.folder, 0, owner, {}});
}

ScopedScriptedPrompts::ScopedScriptedPrompts()
    : scripted_(std::make_shared<ScriptedPrompts>()), previous_(install(scripted_)) {}

ScopedScriptedPrompts::~ScopedScriptedPrompts() {
    // Puts back what was installed before, or the default when that was null.
    install(previous_);
}

} // namespace prompts
