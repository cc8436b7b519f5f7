// What the dialogs' window tests share: a runner that plays a script against each window
// instead of an event loop, ways to find a window's widgets by their names and to type and
// click as an operator would, and screenshots into build/screenshots/.
#pragma once

#include "dialogs/common/DialogRunner.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

namespace testkit {

// One step per window, in the order the windows appear: it acts on the window and ends
// (the window's result is then what the steps made of it). A window with no step left is
// recorded and cancelled, so a test fails on it instead of hanging.
class ScriptedRunner : public qvdlg::DialogRunner {
public:
    using Step = std::function<void(QDialog&)>;
    void then(Step step) { steps_.push_back(std::move(step)); }
    const QStringList& shown() const { return shown_; }
    const QStringList& unexpected() const { return unexpected_; }
    bool allStepsUsed() const { return steps_.empty(); }

    int run(QDialog& dialog) override {
        shown_ << dialog.objectName();
        dialog.setResult(QDialog::Rejected);
        if (steps_.empty()) {
            unexpected_ << dialog.objectName();
            return QDialog::Rejected;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        dialog.show(); // the window's show handling (focus) runs as in the real loop
        QCoreApplication::processEvents();
        step(dialog);
        dialog.hide();
        return dialog.result();
    }

private:
    std::deque<Step> steps_;
    QStringList shown_;
    QStringList unexpected_;
};

// Installs a fresh runner for the life of the object.
class ScopedRunner {
public:
    ScopedRunner()
        : runner_(std::make_shared<ScriptedRunner>()), previous_(qvdlg::installRunner(runner_)) {}
    ~ScopedRunner() { qvdlg::installRunner(previous_); }
    ScriptedRunner* operator->() { return runner_.get(); }

private:
    std::shared_ptr<ScriptedRunner> runner_;
    std::shared_ptr<qvdlg::DialogRunner> previous_;
};

template <typename T> T* find(QWidget& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        qWarning("no widget %s in %s", name, qPrintable(window.objectName()));
    }
    return child;
}

// Replaces the text as typing or a paste would: through the edit's own input check, and
// raising the edit's "edited" signal (keyClicks cannot type Cyrillic).
inline void type(QWidget& window, const char* name, const QString& text) {
    QLineEdit* edit = find<QLineEdit>(window, name);
    if (!edit) {
        return;
    }
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
}

// A private copy of an edit's text: the edit's own characters are wiped when its window
// ends, and a plain copy would share them.
inline QString textOf(QWidget& window, const char* name) {
    QLineEdit* edit = find<QLineEdit>(window, name);
    QString text = edit ? edit->text() : QString();
    text.detach();
    return text;
}

inline void click(QWidget& window, const char* name) {
    if (auto* button = find<QPushButton>(window, name)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

inline void screenshot(QWidget& window, const QString& name) {
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    window.show();
    QCoreApplication::processEvents();
    window.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

} // namespace testkit
