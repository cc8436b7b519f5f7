// A label of a window, found by its object name and always showing plain text: labels may
// carry names from outside (certificate fields, step texts), never rich text.
#pragma once

#include "platform/qt/PlainText.h"

#include <QLabel>

namespace qvdlg {

inline QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = plaintext::label(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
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
