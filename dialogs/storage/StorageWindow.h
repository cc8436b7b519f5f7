// A storage window shown inside a context call, over a storage session opened by the
// check's rule before it shows (the CRLs window; the certificates window reads the storages
// while it shows, CertificatesForm.h); the window's OK gives 1.
#pragma once

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/StorageSession.h"

namespace qvdlg::storage {

template <typename Form> int32_t showStorageWindow(DialogsContext* context, void* parent) {
    return contextCall(context, true, [&]() -> int32_t {
        DialogsContext& copy = library().context;
        QWidget* owner = parentFromHandle(parent);
        StorageSession session(copy, owner);
        if (!copy.Engine || !session.open()) {
            return 0;
        }
        Form form(session, library().lowColour, owner);
        session.setOwner(&form);
        return runner().run(form) == QDialog::Accepted ? 1 : 0;
    });
}

} // namespace qvdlg::storage
