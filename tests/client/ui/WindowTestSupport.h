// Small helpers of the window tests: acting on a modal window once it is shown, typing,
// and the texts of the message boxes a script answered.
#pragma once

#include "platform/qt/ScriptedPrompts.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <QWidget>

#include <functional>
#include <memory>

// Runs Act on the first visible window of type T once it is shown (a modal one included).
// The pending timer owns the attempt, which refers to itself only weakly: once the window
// is found nothing holds it any more (an attempt that held itself would never be freed).
template <typename T> void OnWindow(std::function<void(T*)> Act) {
    auto attempt = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> self = attempt;
    *attempt = [Act, self] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) {
                Act(window);
                return;
            }
        }
        if (auto again = self.lock()) {
            QTimer::singleShot(10, [again] { (*again)(); });
        }
    };
    QTimer::singleShot(10, [attempt] { (*attempt)(); });
}

// Types Text into a widget as one key stroke carrying the text (QTest::keyClicks takes
// Latin-1 only).
inline void Type(QWidget* Widget, const QString& Text) {
    QTest::sendKeyEvent(QTest::Click, Widget, Qt::Key_unknown, Text, Qt::NoModifier);
}

inline QStringList MessageTexts(const prompts::ScriptedPrompts& Prompts) {
    QStringList texts;
    for (const prompts::AskedPrompt& p : Prompts.asked()) {
        if (p.kind == QLatin1String("message")) {
            texts << p.text;
        }
    }
    return texts;
}
