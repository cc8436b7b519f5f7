#include "platform/qt/ScriptedPrompts.h"

#include <QtGlobal>

namespace prompts {

std::optional<ScriptedPrompts::Answer> ScriptedPrompts::take(const AskedPrompt& prompt) {
    asked_.append(prompt);
    if (answers_.empty()) {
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
                                QWidget*) {
    auto a = take({QStringLiteral("message"), caption, text, flags});
    return a ? a->button : IdCancel;
}

std::optional<QString> ScriptedPrompts::takePath(const AskedPrompt& prompt) {
    auto a = take(prompt);
    if (a && !a->paths.isEmpty()) {
        return a->paths.first();
    }
    return std::nullopt;
}

std::optional<QString> ScriptedPrompts::selectFolder(const QString& title, QWidget*) {
    return takePath({QStringLiteral("folder"), title, {}, 0});
}

std::optional<QString> ScriptedPrompts::openFile(const FileDialogRequest& request, QWidget*) {
    return takePath({QStringLiteral("open"), request.title, request.folder, 0});
}

QStringList ScriptedPrompts::openFiles(const FileDialogRequest& request, QWidget*) {
    auto a = take({QStringLiteral("openMany"), request.title, request.folder, 0});
    return a ? a->paths : QStringList();
}

std::optional<QString> ScriptedPrompts::saveFile(const FileDialogRequest& request, QWidget*) {
    return takePath({QStringLiteral("save"), request.title, request.folder, 0});
}

ScopedScriptedPrompts::ScopedScriptedPrompts()
    : scripted_(std::make_shared<ScriptedPrompts>()), previous_(install(scripted_)) {}

ScopedScriptedPrompts::~ScopedScriptedPrompts() {
    install(previous_);
}

} // namespace prompts
