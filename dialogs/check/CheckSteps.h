// What the parts of the certificate check share inside dialogs/check: the report of a
// chain walk of the trust rules.
#pragma once

#include "dialogs/check/CertificateCheck.h"

namespace qvdlg::check {

// Tells the report what a chain walk meets (when asked to) and fetches the CRLs it misses.
class CertificateCheck::ChainReport : public trust::ChainObserver {
public:
    ChainReport(CertificateCheck& check, bool report) : check_(check), report_(report) {}
    void failed(const trust::ChainFault& fault) override {
        if (report_) {
            check_.reportChainFault(fault);
        }
    }
    bool fetchCrls(OstObject* certificate, OstObject*) override {
        return check_.DownloadCrlsForCertificate(certificate);
    }

private:
    CertificateCheck& check_;
    bool report_;
};

} // namespace qvdlg::check
