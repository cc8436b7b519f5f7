// The host window of the three viewers: one certificate, CRL or certificate request at a
// time, in its tab frame. The exports and the storage and check windows show objects
// through it; the object stays the caller's.
#pragma once

#include "dialogs/include/Qvdlg.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <QDialog>

class TTabFrame;

namespace qvdlg::viewers {
enum class ObjectKind { Certificate, Crl, Request };
}

class TViewCADataForm : public QDialog {
    Q_OBJECT
public:
    TViewCADataForm(bool lowColour, QWidget* parent);

    // Sizes and names the window for the kind, makes the tab frame and fills it.
    void ShowObject(qvdlg::viewers::ObjectKind kind, const qvdlg::viewers::ViewerEngine& engine,
                    OstObject* object);
    TTabFrame* Frame() const { return frame_; }

    QWidget* DataPanel;

protected:
    void done(int result) override;

private:
    bool lowColour_;
    TTabFrame* frame_ = nullptr;
};

namespace qvdlg {

// Exports 16 to 18: the context copied in (never back), the object of *slot shown in a
// fresh host window; nothing when the context, the slot, the object or the engine is
// missing. caption (Windows-1251) replaces the window's caption when given.
void ShowCAObject(viewers::ObjectKind kind, const DialogsContext* context, void** slot,
                  const char* caption, void* parent);

} // namespace qvdlg
