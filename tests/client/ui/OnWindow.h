// Acting on a window a test cannot reach directly (a modal one opened by the code under
// test): polls the top-level widgets until a visible window of the type shows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace testkit_ui {

// Runs Act on the first visible window of type T once it is shown. The pending timer owns
// the attempt, which refers to itself only weakly: once the window is found nothing holds
// it any more (an attempt that held itself would never be freed).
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

} // namespace testkit_ui
