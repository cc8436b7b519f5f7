// The pictures of the library's windows. Every picture has one meaning, the same in every
// window: picture() maps a meaning to its drawing (an SVG file compiled into the library,
// dialogs/pictures/), optionally with a small state mark in its lower right corner. Each
// has a 16-colour twin for the low-colour setting.
#pragma once

#include <QList>
#include <QPixmap>
#include <QString>

namespace qvdlg {

enum class Picture {
    Certificate,   // a sheet with a ribbon
    CaCertificate, // a sheet with a crown and a ribbon
    Request,       // a sheet with a green plus: a certificate request
    Crl,           // a sheet with a red-marked list and a red cross
    Key,           // a private key
    Person,        // a user of the CA, a signer
    Server,        // a server of the CA
    OcspServer,    // a server with a ribbon: certificate status answers
    LdapServer,    // a server with a folder: a directory of certificates
    TimeStamp,     // a clock: time-stamps and their servers
    Network,       // a globe: web servers, the proxy
    Directory,     // a folder: the storage folder of certificates and CRLs
    Document,      // a sheet of text: signed or encrypted data
    Signature,     // a pen: signed data
    Encryption,    // a padlock: encrypted data
    Good,          // a green tick
    Bad,           // a red cross
    Undetermined,  // a yellow question mark
    Warning,       // a yellow triangle
    Busy,          // an hourglass: a process under way
    Help,          // a blue question mark
    Details,       // a blue "i": the detailed page
    Back,          // a blue arrow back: the common page
    Print,         // a printer
    Save,          // a diskette
    SortDown,      // a list sorted downwards
    SortUp,        // a list sorted upwards
    Disk,          // key media: a disk
    Card,          // key media: a smart card
    Token,         // key media: a token
    Module,        // key media: a hardware module
};
inline constexpr int kPictureCount = static_cast<int>(Picture::Module) + 1;

// The resource path of a meaning's drawing.
QString picturePath(Picture which);
// The picture of a meaning, size x size pixels (or its 16-colour twin).
QPixmap picture(Picture which, int size, bool lowColour);
// The picture with a state mark (Good, Bad, Warning, Undetermined) in its lower right corner.
QPixmap picture(Picture which, Picture mark, int size, bool lowColour);

// Ten step pictures: 0 busy, 1 done, 2 warning, 3 undetermined, 4 OCSP server, 5 LDAP
// server, 6 time-stamp server, 7 private key, 8 reading the storage folder, 9 download from
// a web server.
QList<QPixmap> stateImageList(bool lowColour);
// Nine media-type pictures: 0 to 2 the first three types, 3/4 disks, 5/6 cards, 7 tokens,
// 8 modules.
QList<QPixmap> mediaTypesImageList(bool lowColour);

enum class TopPicture { Key, Proxy, Help, CapsWarning };
QPixmap topPicture(TopPicture which, bool lowColour);

// The same picture in the 16 colours of the classic palette.
QPixmap lowColourTwin(const QPixmap& picture);

} // namespace qvdlg
