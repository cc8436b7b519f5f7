// The work-parameters dialog's services over the storages (TSWorkParametersForm.h): the
// re-read with message boxes, and a server's name taken from a certificate of its kind.
#include "dialogs/parameters/TSWorkParametersForm.h"

#include "dialogs/common/DialogRunner.h"
#include "dialogs/common/OperatorMessages.h"
#include "dialogs/logic/LibraryState.h"
#include "dialogs/storage/StorageSession.h"
#include "dialogs/storage/TypedCertificatesForm.h"
#include "dialogs/viewers/ViewerEngine.h"

#include <QDir>
#include <QFileInfo>

namespace qvdlg::parameters {

namespace {

// The title points at a string literal, so copies of this structure may be returned and kept
// freely; the text is UTF-8 and is converted where it is used.
struct ServerChoice {
    const char* title;
    int picture;
    storage::Filter filter;
};

// The Ldap case leaves the switch and takes the CA certificate choice after it. An enumerator
// added without a case would silently get that same choice.
ServerChoice choiceOf(WorkParametersServices::Server server) {
    switch (server) {
    case WorkParametersServices::Server::Tsp:
        return {"Сертифікат TSP-сервера, з якого необхідно взяти параметри", 2, {true, 2, 2}};
    case WorkParametersServices::Server::Ocsp:
        return {"Сертифікат OCSP-сервера, з якого необхідно взяти параметри", 2, {true, 2, 3}};
    case WorkParametersServices::Server::Ldap:
        break;
    }
    return {"Сертифікат ЦСК, з якого необхідно взяти параметри", 0, {true, 1, 0}};
}

class StorageServices : public WorkParametersServices {
public:
    // Closing first makes open() start from a closed session. Its result is not passed on to the
    // caller.
    void RereadStorage(QWidget* owner) override {
        storage::StorageSession& s = session(owner);
        s.close();
        s.open(false);
    }

    // Gives no value when no storage opens, when nothing is chosen and when the certificate cannot
    // be parsed; only the last case shows a message from here.
    std::optional<QString> ServerNameFromCertificate(Server server, const StoragePage& page,
                                                     QWidget* owner) override {
        storage::StorageSession& s = session(owner);
        const bool saved = s.open(true);
        // The page's folder is tried only after the saved storage failed to open.
        if (!saved && !openPageFolder(s, page)) {
            return std::nullopt;
        }
        // A folder not saved yet is read for this choice only: later dialogs open the saved one.
        struct CloseUnsaved {
            storage::StorageSession& s;
            bool unsaved;
            ~CloseUnsaved() {
                if (unsaved) {
                    s.close();
                }
            }
        } closeUnsaved{s, !saved};
        const ServerChoice choice = choiceOf(server);
        // Declared after closeUnsaved, so the form is destroyed first and a temporarily opened
        // session is closed only afterwards.
        TTypedCertificatesForm form(s, library().lowColour, owner);
        // Message boxes of the session belong to the form while it exists. The owner is put back
        // before the form is destroyed, or the session would keep a dangling pointer.
        s.setOwner(&form);
        form.SetTitle(QString::fromUtf8(choice.title), choice.picture);
        form.SetCheckBoxes(false);
        form.SetFilter(choice.filter);
        const bool ready = form.PrepareAutoPick();
        // When the automatic pick succeeds, the dialog is not shown at all.
        const bool chosen = ready || runner().run(form) == QDialog::Accepted;
        s.setOwner(owner);
        OstObject* certificate = chosen ? form.TakeChosen() : nullptr;
        if (!certificate) {
            return std::nullopt;
        }
        DialogsContext& context = s.context();
        PkiEngine* e = context.Engine;
        viewers::NameText subject{};
        viewers::ShortText dns{};
        const bool read = e->Ops->GetSubjectInfo(e, context.Formats, certificate, subject.data(),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 dns.data(), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
        // Released before the result is tested, so the failure path does not leak the certificate
        // taken from the form.
        certificate->ops->Release(certificate);
        if (!read) {
            errorToOperator(owner, QStringLiteral("Виникла помилка при розборі сертифіката"));
            return std::nullopt;
        }
        return viewers::ViewerEngine::text(dns);
    }

private:
    // Creates the session on first use and keeps it for later calls. The owner is set each time
    // because a later call may come from another window.
    storage::StorageSession& session(QWidget* owner) {
        if (!session_) {
            session_ = std::make_unique<storage::StorageSession>(library().context, owner);
        }
        session_->setOwner(owner);
        return *session_;
    }

    // The page's folder before it is saved: read without writing the registry.
    static bool openPageFolder(storage::StorageSession& s, const StoragePage& page) {
        const QString folder = withoutTrailingSeparator(page.folder);
        const std::optional<uint32_t> period = parseDecimal(page.period, 1, kPeriodMax);
        // The order matters: the period is dereferenced last, after it is known to have parsed
        // within 1 to kPeriodMax.
        return !folder.isEmpty() && QFileInfo(folder).isDir() && period &&
               s.openFolder(folder.toStdString(), page.autoRefresh, *period);
    }

    std::unique_ptr<storage::StorageSession> session_;
};

} // namespace

std::unique_ptr<WorkParametersServices> storageServices() {
    return std::make_unique<StorageServices>();
}

} // namespace qvdlg::parameters
