// The certificate request viewer's field list, read through the engine without a window.
#pragma once

#include "dialogs/viewers/FieldRows.h"
#include "dialogs/viewers/ViewerEngine.h"

namespace qvdlg::viewers {

inline const QString kRequestParseError =
    QStringLiteral("Виникла помилка при розборі запиту на формування сертифіката");

// On a failed read the list is empty and error holds the box text.
FieldsResult requestFields(const ViewerEngine& engine, OstObject* request);

// The texts of a list of NUL-terminated texts ended by an empty one, read within size.
QStringList textList(const char* list, size_t size);

} // namespace qvdlg::viewers
