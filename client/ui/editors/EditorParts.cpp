#include "client/ui/editors/EditorParts.h"

#include "client/services/core/Log.h"
#include "client/services/core/Utils.h"
#include "client/ui/main/NotYetAvailable.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

QPushButton* Button(QWidget* Window, const QString& Text, const char* Name) {
    auto* button = new QPushButton(Text, Window);
    button->setObjectName(QLatin1String(Name));
    return button;
}

} // namespace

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
    WriteLog(QStringLiteral("довідка, тема %1").arg(Topic), QStringLiteral("help"));
    const QString help = qApp->property("helpFile").toString();
    if (help.isEmpty() || !QFileInfo::exists(help) || !ShellOpen(help)) {
        ShowNotYetAvailable(QStringLiteral("Допомога"), Owner);
    }
}
