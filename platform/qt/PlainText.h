// Texts from outside (names in certificates, letters, answers of servers, file names) shown
// as they are. A label in Qt's automatic format, and every tooltip, turns a text that looks
// like markup into rich text: "<font color=green>...</font>" in a certificate's name would
// draw as a green line of our own. Every window of the program and of the libraries shows
// such texts only through these.
#pragma once

#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace plaintext {

// The label shows its text as plain text from now on, whatever the text looks like.
inline QLabel* plain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A new label that shows text as plain text.
inline QLabel* label(const QString& text, QWidget* parent) {
    auto* made = new QLabel(parent);
    plain(made);
    made->setText(text);
    return made;
}

// A tooltip that shows text as it is. Tooltips have no format of their own: a text that
// would be taken for rich text goes as rich text with every character of markup escaped
// (line breaks kept); any other text stays as it is.
inline QString toolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

} // namespace plaintext
