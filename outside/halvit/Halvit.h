/*
 * Halvit: the outside LDAP client, its one export and the interface it hands out. Callers
 * read only the low 16 bits of a result.
 *
 * Sessions: the server name may carry a scheme. "ldaps://host" is LDAP over TLS (port 636
 * when none is given); "ldap://host" asks for StartTLS, which must succeed; a bare "host"
 * is plain LDAP (port 389), except that a user and password are never sent in the clear:
 * with them StartTLS is required as well. The server's certificate is always checked (the
 * CA file named by LDAPTLS_CACERT, else the system's). Connect gives 0 connected, 1 server
 * switched off (unavailable, busy), 2 wrong credentials, 3 authentication needed (the
 * server refuses the bind as it is), 10 connection or TLS error.
 *
 * Searches are bounded (entries, time, value and message sizes; referrals are not followed)
 * and every text is escaped in filters. Entries are read one at a time: a search ends at
 * its entry limit and a look-up at its byte cap on the client's side, whatever the server
 * makes of the limits it is asked for, and one deadline (the total time-out of the CA
 * network) ends a whole look-up over all the directory's naming contexts; a look-up cut
 * short by it gives 10. FindCertificate asks the directory for the exact
 * certificate (RFC 4523 certificateExactMatch on userCertificate and cACertificate) and,
 * when that gives nothing, scans a bounded number of certificate entries; either way a
 * certificate is handed out only when it decodes with exactly the issuer text and serial
 * asked for (4 otherwise, 10 on a search error). GetFullCrl and GetDeltaCrl look for the
 * CA's entry by the common name of the issuer and take it only when its CA certificate or
 * a CRL in it names exactly that issuer: 5 no such CRL there, 7 no entry of that CA, 8 not
 * initialised, 9 not connected, 10 search error. The directory is never trusted beyond
 * that: what it gives is checked by the caller like anything from the network.
 */
#ifndef HALVIT_H
#define HALVIT_H

#include <stdint.h>

#include "protection/include/Veldan.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HALVIT_BUILDING)
#define HV_API __attribute__((visibility("default")))
#else
#define HV_API
#endif

typedef struct HalvitInterface HalvitInterface;
typedef struct PkiEngine PkiEngine;

typedef struct HalvitInterfaceOps {
    int32_t (*Initialize)(HalvitInterface* self, PkiEngine* engine);
    int32_t (*Connect)(HalvitInterface* self, const char* server, int32_t port, const char* user,
                       const char* password);
    int32_t (*Disconnect)(HalvitInterface* self);
    int32_t (*FindCertificate)(HalvitInterface* self, const char* serialHex, const char* issuer,
                               Blob* out);
    int32_t (*GetFullCrl)(HalvitInterface* self, const char* issuer, Blob* out);
    int32_t (*GetDeltaCrl)(HalvitInterface* self, const char* issuer, Blob* out);
    int32_t (*FreeBlob)(HalvitInterface* self, Blob* blob);
    int32_t (*Finalize)(HalvitInterface* self);
} HalvitInterfaceOps;

struct HalvitInterface {
    const HalvitInterfaceOps* ops;
};

/* The interface, or NULL (no LDAP). */
HV_API HalvitInterface* GetInterface(void);

typedef HalvitInterface* (*HalvitGetInterfaceFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* HALVIT_H */
