#include "client/ui/main/PageFrames.h"

#include <QLabel>
#include <QVBoxLayout>

TPageFrame::TPageFrame(const QString& Caption, QWidget* Parent) : QFrame(Parent), FCaption(Caption) {
    FLabel = new QLabel(this);
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLabel);
    SetProfileId(-1);
}

void TPageFrame::SetProfileId(int32_t Value) {
    FProfileId = Value;
    FLabel->setText(QStringLiteral("%1\n\nЦя сторінка ще не доступна в цій версії програми.\n"
                                   "Щоб повернутися, закрийте сторінку.")
                        .arg(FCaption));
}

TFrameReports::TFrameReports(QWidget* Parent)
    : TPageFrame(QStringLiteral("Відправлення звітів"), Parent) {
    setObjectName(QStringLiteral("FrameReports"));
}

TFrameTickets::TFrameTickets(QWidget* Parent)
    : TPageFrame(QStringLiteral("Прийом квитанцій"), Parent) {
    setObjectName(QStringLiteral("FrameTickets"));
}

TFrameSavedTickets::TFrameSavedTickets(QWidget* Parent)
    : TPageFrame(QStringLiteral("Збережені квитанції"), Parent) {
    setObjectName(QStringLiteral("FrameSavedTickets"));
}
