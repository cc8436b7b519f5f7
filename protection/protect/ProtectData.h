// The steps of VdProtectData over the engine's CMS operations: signing and enveloping with
// the held key, verifying a signed message, finding the held certificate among the
// recipients of an enveloped message and decrypting it, and putting a seal signer's
// certificate in the place of the older seal certificates of its codes. Each step answers
// a VdErrorCode (0 success); the export adds the prefix of the failed step.
//
// What is decided here beyond the plain steps:
//  - without a time-stamp token that checks, the signer's certificate is checked now, never
//    at the signing time the signer wrote itself; a signing time ahead of the clock (beyond
//    the skew) is a bad signature (35);
//  - a token's signer must be a time-stamp server's certificate (68), as when signing;
//  - a certificate the caller gives (recipient, sender) is status-checked now like one found
//    in the storage;
//  - the seal replacement checks and adds the signer's certificate first and then removes
//    only older seal certificates of its codes, never the signer's own nor a person's.
#pragma once

#include "protection/engine/PkiEngine.h"
#include "protection/include/VdEngine.h"

#include <cstdint>

namespace veldan::protect {

// An engine Blob freed when it goes.
struct EngineBlob {
    Blob blob{};
    EngineBlob() = default;
    EngineBlob(const EngineBlob&) = delete;
    EngineBlob& operator=(const EngineBlob&) = delete;
    ~EngineBlob();
};

// What verifying or decrypting found.
struct Opened {
    EngineBlob content;        // the content (empty for a detached signature)
    engine::ObjectRef signer;  // the signer's certificate, or the sender's
    bool isSigned = false;
    bool timeAvailable = false;
    bool timeStamped = false;  // the time came from a time-stamp token
    SystemTime time{};         // UTC
};

// Signs the content with the held key and certificate (a time-stamp token attached when
// the parameters ask for one): the ContentInfo into out.
int32_t sign(const Blob& content, bool detached, EngineBlob& out);
// Envelopes the content from the held key to the one recipient: the ContentInfo into out.
int32_t envelope(const Blob& content, OstObject* recipient, EngineBlob& out);
// The recipient's certificate: by the exact subject text (newest valid, checked), or the
// DER the caller gave (decoded, checked): 0 or a code; the export tells the two apart for
// its prefixes by badRecipient (the given DER does not decode).
int32_t recipientByName(const char* subject, engine::ObjectRef& recipient);
int32_t recipientGiven(const Blob& der, engine::ObjectRef& recipient, bool& badRecipient);

// Verifies a signed ContentInfo; detachedContent is the content of a detached one (the
// caller's, never copied; nullptr when the caller gave none, which refuses a detached
// message with 2 and is no matter for an attached one). *detached tells which it was.
int32_t verify(const Blob& message, const Blob* detachedContent, bool& detached, Opened& out);

// 0 when the message is an enveloped ContentInfo (the probe), else 33.
int32_t probeEnveloped(const Blob& message);
// 0 when the held certificate is among the recipients of the enveloped message, 37 when it
// is not, 33 when this is no enveloped message.
int32_t findHeldRecipient(const Blob& message);
// Decrypts for the held key: 37 when it is not a recipient. sender: the certificate the
// caller gave (DER, checked now), or empty to take the originator from the storage.
int32_t decrypt(const Blob& message, const Blob* senderDer, Opened& out);

// After a verify in silent mode: a seal signer's certificate, checked now, goes into the
// storage in the place of the older seal certificates of its EDRPOU and DRFO codes: 0,
// the check's code, or 49 (the storage failed; the signer's certificate stays added).
int32_t replaceSealCertificates(OstObject* signer, const Blob& signerDer);

} // namespace veldan::protect
