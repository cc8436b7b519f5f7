// The pictures of the library's windows, drawn at run time: the image lists of the
// process-state window and of the key-media types, the top pictures of the dialogs and the
// Caps Lock warning; each has a 16-colour twin for the low-colour setting.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>

namespace qvdlg {

// Ten step pictures: 4 OCSP server, 5 LDAP server, 6 time-stamp server, 7 private key,
// 8 reading the storage folder, 9 download from a web server (0 to 3 general ones).
QList<QPixmap> stateImageList(bool lowColour);
// Nine media-type pictures: 0 to 2 the first three types, 3/4 disks, 5/6 cards, 7 tokens,
// 8 modules.
QList<QPixmap> mediaTypesImageList(bool lowColour);

enum class TopPicture { Key, Proxy, Help, CapsWarning };
QPixmap topPicture(TopPicture which, bool lowColour);

// The same picture in the 16 colours of the classic palette.
QPixmap lowColourTwin(const QPixmap& picture);

// A square picture of the library's style: a rounded tile of the colour with a short
// white text (or its 16-colour twin).
QPixmap glyphPicture(const QColor& colour, const char* text, int size, bool lowColour);

} // namespace qvdlg
