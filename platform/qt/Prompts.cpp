/*
 * Routes questions to the installed prompt service, or to a fallback that prints them on standard
 * error and answers at once. The slot behind installed() is shared by service() and install().
 * StderrPrompts has no list box of its own, so a list reaches its messageBox through the base
 * class as one joined text. toQtFilter stands apart and only rewrites filter strings.
 */
#include "platform/qt/Prompts.h"

#include <cstdio>

namespace prompts {
namespace {

std::shared_ptr<PromptService>& installed() {
    static std::shared_ptr<PromptService> current;
    return current;
}

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

} // namespace

PromptService& service() {
    static StderrPrompts fallback;
    auto& current = installed();
    return current ? *current : static_cast<PromptService&>(fallback);
}

std::shared_ptr<PromptService> install(std::shared_ptr<PromptService> service) {
    auto previous = std::move(installed());
    installed() = std::move(service);
    return previous;
}

int PromptService::listBox(const QString& text, const QStringList& lines, const QString& caption,
                           unsigned flags, QWidget* owner) {
    return messageBox(text + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')), caption,
                      flags, owner);
}

int StderrPrompts::messageBox(const QString& text, const QString& caption, unsigned flags,
                              QWidget*) {
    // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside the caption is
    // left alone.
    say(QStringLiteral("[%1] %2").arg(caption, text));
    // The low four bits hold the buttons and the icon sits above them: MbYesNo with MbIconWarning
    // is 0x34, which masks to 0x04 and answers IdNo.
    switch (flags & 0x0F) {
    case MbYesNo:
        return IdNo;
    case MbYesNoCancel:
    case MbOkCancel:
        return IdCancel;
    default:
        return IdOk;
    }
}

std::optional<QString> StderrPrompts::selectFolder(const QString& title, QWidget*) {
    say(QStringLiteral("[folder] %1: cancelled, no display").arg(title));
    return std::nullopt;
}

std::optional<QString> StderrPrompts::openFile(const FileDialogRequest& request, QWidget*) {
    say(QStringLiteral("[open] %1: cancelled, no display").arg(request.title));
    return std::nullopt;
}

QStringList StderrPrompts::openFiles(const FileDialogRequest& request, QWidget*) {
    say(QStringLiteral("[open] %1: cancelled, no display").arg(request.title));
    return {};
}

std::optional<QString> StderrPrompts::saveFile(const FileDialogRequest& request, QWidget*) {
    say(QStringLiteral("[save] %1: cancelled, no display").arg(request.title));
    return std::nullopt;
}

QString toQtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts go in pairs, and a last name without a mask is dropped. "Text
    // (*.sqlite)|*.sqlite|All|*" becomes "Text (*.sqlite);;All (*)", and an empty filter gives an
    // empty string.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Names often repeat their masks in parentheses; Qt wants them exactly once.
        QString name = parts[i];
        int paren = name.indexOf(QLatin1Char('('));
        if (paren >= 0) {
            name = name.left(paren).trimmed();
        }
        out << QStringLiteral("%1 (%2)").arg(name, masks);
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace prompts
