// The protected-data window's texts: kind and role from the two flags, the detailed rows
// and the common page's lines, all from the caller's SignerOwnerInfo without a window.
#pragma once

#include "dialogs/viewers/FieldRows.h"
#include "protection/include/Veldan.h"

namespace qvdlg::viewers {

// Pictures of the detailed list.
enum CmsPicture { kCmsDocument = 0, kCmsPeople = 1, kCmsServer = 2, kCmsCertificate = 3,
                  kCmsClock = 4 };
// Pictures of the top row.
enum CmsKindPicture { kKindKeys = 0, kKindPadlock = 1 };

struct CmsKind {
    QString text; // also the window's built-in caption
    int picture = kKindKeys;
};
CmsKind cmsKind(bool isSigned, bool isEnveloped);

struct CmsLine {
    QString title;
    QString value;
};

struct CmsView {
    CmsKind kind;
    QString role;       // "Підписувач" or "Відправник"
    bool serverOwner = false; // the owner group shows the server picture
    FieldList rows;
    CmsLine owner[3];
    QString certificateAuthority; // "ЦСК:"
    QString certificateSerial;    // "Реєстраційний номер:"
    CmsLine time;
};

// info's strings may be NULL (read as empty); its time fields are shown as they are.
CmsView cmsView(const SignerOwnerInfo& info, bool isSigned, bool isEnveloped, bool signerIsUser);

} // namespace qvdlg::viewers
