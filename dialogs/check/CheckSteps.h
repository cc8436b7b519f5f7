// What the parts of the certificate check share inside dialogs/check: what is read from a
// certificate and the walk of one chain check.
#pragma once

#include "dialogs/check/CertificateCheck.h"

#include <array>
#include <set>
#include <string>

namespace qvdlg::check {

// Names (Windows-1251), serial and key identifiers of a certificate.
struct CertificateCheck::Identity {
    std::string issuer;
    std::string subject;
    std::array<uint8_t, 20> serial{};
    std::array<uint8_t, 32> authority{};
    std::array<uint8_t, 32> own{};
    bool hasAuthority = false;
    bool hasOwn = false;
};

// One chain check: how deep it went, what it saw, and whether a CRL status stayed open on
// the way (the walk then goes on quietly to verify the rest of the chain).
struct CertificateCheck::ChainWalk {
    bool report = true;
    bool ownRevocation = true; // the first certificate's CRLs are checked
    int depth = 0;
    int intermediates = 0;     // CA certificates between the current one and the first
    bool undetermined = false;
    QString detail;            // what a failure names
    std::set<Bytes> visited;
};

} // namespace qvdlg::check
