// Rich text of our own (Qt writes none): the lines of the viewers' printed text as an RTF
// document. Only plain paragraphs and tabs are written; the text itself can never turn
// into control words: '\', '{' and '}' are escaped, every character outside printable
// ASCII is written as \uN? (N the signed 16-bit UTF-16 unit, '?' the fallback for readers
// without Unicode), and other control characters are dropped.
#pragma once

#include <QStringList>

#include <string>

namespace qvdlg::viewers {

// Each '\n' inside a line starts a new paragraph too, as in a rich-text editor.
std::string toRtf(const QStringList& lines);

} // namespace qvdlg::viewers
