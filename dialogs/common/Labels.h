// A label of a window, found by its object name and always showing plain text: labels may
// carry names from outside (certificate fields, step texts), never rich text.
#pragma once

#include <QLabel>

namespace qvdlg {

inline QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

inline QLabel* makeBoldLabel(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = makeLabel(text, objectName, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace qvdlg
