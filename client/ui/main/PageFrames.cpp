#include "client/ui/main/PageFrames.h"

#include <QAction>

QAction* TPageFrame::NewAction(const QString& Text, const char* Name) {
    auto* action = new QAction(Text, this);
    action->setObjectName(QLatin1String(Name));
    return action;
}

QAction* TPageFrame::NewCloseAction() {
    QAction* action = NewAction(QStringLiteral("Скасувати"), "ActionCloseForm");
    connect(action, &QAction::triggered, this, [this] {
        if (QWidget* top = window()) {
            top->close(); // the main window goes back to its start page
        }
    });
    return action;
}
