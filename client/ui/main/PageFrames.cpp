#include "client/ui/main/PageFrames.h"

#include <QLabel>
#include <QVBoxLayout>

TPageStub::TPageStub(const QString& Caption, QWidget* Parent) : TPageFrame(Parent), FCaption(Caption) {
    FLabel = new QLabel(this);
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLabel);
    SetProfileId(-1);
}

void TPageStub::SetProfileId(int32_t Value) {
    FProfileId = Value;
    FLabel->setText(QStringLiteral("%1\n\nЦя сторінка ще не доступна в цій версії програми.\n"
                                   "Щоб повернутися, закрийте сторінку.")
                        .arg(FCaption));
}

TFrameSavedTickets::TFrameSavedTickets(QWidget* Parent)
    : TPageStub(QStringLiteral("Збережені квитанції"), Parent) {
    setObjectName(QStringLiteral("FrameSavedTickets"));
}
