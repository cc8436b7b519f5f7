// What the time-stamp fuzz targets do with a token: decode it as a SignedData and read
// every part of it (signers, attributes, certificates, content, the TSTInfo), compare its
// signing-certificate attribute and encode it again.
#pragma once

#include "outside/ostrel/Factory.h"

// Walks a decoded token from the outside in, so that a fuzz target reaches the nested decoders
// too. readToken decodes the SignedData, visits its signers, then passes the content to
// readTstInfo, which decodes it as an object of its own. Result codes matter only where they
// decide whether there is a value to read or free. Both functions release their object whether or
// not its Decode succeeded.
inline void readTstInfo(OstrelInterface* f, const Blob& content) {
    OstObject* info = nullptr;
    if (f->ops->CreateObject(f, OST_CLASS_TST_INFO, OST_IID_TST_INFO, &info) != OST_OK) {
        return;
    }
    OstTstInfoFields fields;
    if (info->ops->Decode(info, &content) == OST_OK) {
        reinterpret_cast<const OstTstInfoOps*>(info->ops)->Fields(info, &fields);
    }
    info->ops->Release(info);
}

inline void readToken(const Blob& bytes) {
    OstrelInterface* f = ostrel::theInterface();
    OstObject* token = nullptr;
    if (f->ops->CreateObject(f, OST_CLASS_SIGNED_DATA, OST_IID_SIGNED_DATA, &token) != OST_OK) {
        return;
    }
    if (token->ops->Decode(token, &bytes) == OST_OK) {
        const auto* ops = reinterpret_cast<const OstSignedDataOps*>(token->ops);
        // Starting from zero means a failed SignerCount skips the loop.
        int32_t count = 0;
        ops->SignerCount(token, &count);
        // Four signers at most, which bounds the work a single input can cause.
        for (int32_t i = 0; i < count && i < 4; ++i) {
            OstSignerId id;
            ops->Signer(token, i, &id);
            VdSystemTime time{};
            ops->SigningTime(token, i, &time);
            Blob value{};
            if (ops->Attribute(token, i, 0, OST_OID_TST_INFO, &value) == OST_OK) {
                f->ops->FreeBlob(f, &value);
            }
            Blob certificate{};
            // The first certificate is compared with every visited signer's attribute, whether or
            // not it is that signer's own, so mismatches are exercised as well.
            if (ops->bundle.Certificate(token, 0, &certificate) == OST_OK) {
                ops->SigningCertificateMatches(token, i, &certificate);
                f->ops->FreeBlob(f, &certificate);
            }
        }
        char type[OST_OID_TEXT_SIZE];
        ops->ContentType(token, type, sizeof type);
        Blob content{};
        if (ops->Content(token, &content) == OST_OK) {
            // The content blob must outlive this call, as readTstInfo decodes from it.
            readTstInfo(f, content);
            f->ops->FreeBlob(f, &content);
        }
        Blob again{};
        if (token->ops->Encode(token, &again) == OST_OK) {
            f->ops->FreeBlob(f, &again);
        }
    }
    token->ops->Release(token);
}
