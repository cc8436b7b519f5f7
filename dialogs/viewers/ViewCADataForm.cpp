/*
 * Hosts one tab frame in a dialog and runs that dialog for the exported calls. ShowCAObject checks
 * its arguments, builds an engine wrapper from the library's context, and lets ShowObject pick the
 * frame for the object's kind before the dialog runs. Closing goes through done, which drops the
 * frame again.
 */
#include "dialogs/viewers/ViewCADataForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/WindowHost.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/logic/Secrets.h"
#include "dialogs/viewers/TabFrames.h"
#include "dialogs/viewers/ViewerWidgets.h"

#include <QVBoxLayout>

#include <cstring>

using qvdlg::viewers::ObjectKind;

TViewCADataForm::TViewCADataForm(bool lowColour, QWidget* parent)
    : QDialog(parent), lowColour_(lowColour) {
    setObjectName(QStringLiteral("TViewCADataForm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The limits double as the two opening sizes in ShowObject: 425 by 425 for a certificate or
    // request, 475 by 445 for a CRL.
    setMinimumSize(425, 425);
    setMaximumSize(475, 445);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    DataPanel = qvdlg::viewers::makeWhitePanel("DataPanel", this);
    auto* panel = new QVBoxLayout(DataPanel);
    panel->setContentsMargins(4, 0, 4, 0); // the frame is the window's width less 8
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DataPanel);
}

// Call it once per opening: frame_ is overwritten here, and only done removes a frame.
void TViewCADataForm::ShowObject(ObjectKind kind, const qvdlg::viewers::ViewerEngine& engine,
                                 OstObject* object) {
    switch (kind) {
    case ObjectKind::Certificate:
        resize(minimumSize());
        setWindowTitle(QStringLiteral("Сертифікат"));
        frame_ = new TCertificateTabFrame(lowColour_, DataPanel);
        break;
    case ObjectKind::Crl:
        resize(maximumSize());
        setWindowTitle(QStringLiteral("Список відкликаних сертифікатів"));
        frame_ = new TCRLTabFrame(lowColour_, DataPanel);
        break;
    case ObjectKind::Request:
        resize(minimumSize());
        setWindowTitle(QStringLiteral("Запит на формування сертифіката"));
        frame_ = new TCRTabFrame(lowColour_, DataPanel);
        break;
    }
    DataPanel->layout()->addWidget(frame_);
    frame_->Show(engine, object);
}

void TViewCADataForm::done(int result) {
    QDialog::done(result);
    // Closing lets go of the hosted frame (and with it of every text of the object).
    if (frame_) {
        // "OK" reaches this point from inside a click on the frame's own button, so the frame must
        // outlive the handler: it is hidden now and deleted later by the event loop. Clearing the
        // pointer makes a second done skip this block.
        frame_->hide();
        frame_->deleteLater();
        frame_ = nullptr;
    }
}

namespace qvdlg {

void ShowCAObject(viewers::ObjectKind kind, const DialogsContext* context, void** slot,
                  const char* caption, void* parent) {
    if (!context || !slot || !*slot) {
        return;
    }
    contextCall(const_cast<DialogsContext*>(context), false, [&]() -> int32_t {
        const DialogsContext& copy = library().context;
        viewers::ViewerEngine engine(copy.Engine, copy.Formats);
        // Checked before any window is made, since the frames call the engine's functions without
        // testing for them.
        if (!engine.usable()) {
            return 0;
        }
        TViewCADataForm form(library().lowColour, parentFromHandle(parent));
        form.ShowObject(kind, engine, static_cast<OstObject*>(*slot));
        // Must follow ShowObject, which sets the title for the kind and would overwrite the
        // caller's caption.
        if (caption) {
            form.setWindowTitle(fromCp1251Buffer(caption, std::strlen(caption)));
        }
        runner().run(form);
        return 0;
    });
}

} // namespace qvdlg
