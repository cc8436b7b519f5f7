/* DSTU 4145 key parameters as OpenSSL ASN.1 templates (DstuAsn1.c):
 *
 *   DSTU4145Params ::= SEQUENCE { CHOICE { ECBinary, namedCurve OBJECT IDENTIFIER },
 *                                 dke OCTET STRING OPTIONAL }
 *   ECBinary ::= SEQUENCE { version [0] EXPLICIT INTEGER DEFAULT 0, f BinaryField,
 *                           a INTEGER, b OCTET STRING, n INTEGER, bp OCTET STRING }
 *   BinaryField ::= SEQUENCE { m INTEGER, CHOICE { trinomial INTEGER, pentanomial
 *                              SEQUENCE { k INTEGER, j INTEGER, l INTEGER } } }
 */
#ifndef OSTREL_DSTU_ASN1_H
#define OSTREL_DSTU_ASN1_H

#include <openssl/asn1.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DstuPentanomial {
    ASN1_INTEGER* k;
    ASN1_INTEGER* j;
    ASN1_INTEGER* l;
} DstuPentanomial;

#define DSTU_POLY_TRINOMIAL 0
#define DSTU_POLY_PENTANOMIAL 1
typedef struct DstuPolynomial {
    int type;
    union {
        ASN1_INTEGER* trinomial;
        DstuPentanomial* pentanomial;
    } value;
} DstuPolynomial;

typedef struct DstuField {
    ASN1_INTEGER* m;
    DstuPolynomial* polynomial;
} DstuField;

typedef struct DstuEcBinary {
    ASN1_INTEGER* version;
    DstuField* field;
    ASN1_INTEGER* a;
    ASN1_OCTET_STRING* b;
    ASN1_INTEGER* n;
    ASN1_OCTET_STRING* bp;
} DstuEcBinary;

#define DSTU_CURVE_EXPLICIT 0
#define DSTU_CURVE_NAMED 1
typedef struct DstuCurve {
    int type;
    union {
        DstuEcBinary* explicitCurve;
        ASN1_OBJECT* named;
    } value;
} DstuCurve;

typedef struct DstuParams {
    DstuCurve* curve;
    ASN1_OCTET_STRING* dke;
} DstuParams;

DstuParams* DstuParams_new(void);
void DstuParams_free(DstuParams* params);
DstuParams* d2i_DstuParams(DstuParams** out, const unsigned char** in, long length);
int i2d_DstuParams(const DstuParams* params, unsigned char** out);
DstuEcBinary* DstuEcBinary_new(void);
DstuPentanomial* DstuPentanomial_new(void);
DstuPolynomial* DstuPolynomial_new(void);
DstuField* DstuField_new(void);
DstuCurve* DstuCurve_new(void);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_DSTU_ASN1_H */
