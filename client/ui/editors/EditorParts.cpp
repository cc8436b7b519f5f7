/*
 * Builds the button bar of the editor windows and passes their help requests on to ShowHelp.
 */
#include "client/ui/editors/EditorParts.h"

#include "client/ui/main/HelpLinks.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

QPushButton* Button(QWidget* Window, const QString& Text, const char* Name) {
    auto* button = new QPushButton(Text, Window);
    button->setObjectName(QLatin1String(Name));
    return button;
}

} // namespace

// The buttons come back through the reference parameters as children of Window, with no signals
// connected. The bar has no parent until the caller adds it to a layout.
QHBoxLayout* MakeButtonBar(QWidget* Window, QPushButton*& Help, QPushButton*& Ok, QPushButton*& Cancel) {
    Help = Button(Window, QStringLiteral("Допомога"), "ButtonHelp");
    Ok = Button(Window, QStringLiteral("OK"), "ButtonOK");
    Ok->setDefault(true);
    Cancel = Button(Window, QStringLiteral("Скасувати"), "ButtonCancel");
    auto* bar = new QHBoxLayout;
    bar->addWidget(Help);
    bar->addStretch();
    bar->addWidget(Ok);
    bar->addWidget(Cancel);
    return bar;
}

void ShowHelpTopic(int Topic, QWidget* Owner) {
    ShowHelp(Topic, Owner);
}
