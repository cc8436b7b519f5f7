/* The ASN.1 templates of DstuAsn1.h. */
#include "outside/ostrel/DstuAsn1.h"

#include <openssl/asn1t.h>

/* Describes the DSTU 4145 parameter structures to OpenSSL's ASN.1 engine, which encodes, decodes
   and frees them from these tables. DstuParams is the root and the one type with d2i and i2d
   functions; the nested types get only new and free, for building a tree by hand. Members stand in
   encoding order. In a CHOICE the position of an alternative is the value of type, so it must
   agree with the DSTU_POLY_ and DSTU_CURVE_ constants. An absent optional member is a null
   pointer. */
ASN1_SEQUENCE(DstuPentanomial) = {
    ASN1_SIMPLE(DstuPentanomial, k, ASN1_INTEGER),
    ASN1_SIMPLE(DstuPentanomial, j, ASN1_INTEGER),
    ASN1_SIMPLE(DstuPentanomial, l, ASN1_INTEGER),
} ASN1_SEQUENCE_END(DstuPentanomial)

ASN1_CHOICE(DstuPolynomial) = {
    ASN1_SIMPLE(DstuPolynomial, value.trinomial, ASN1_INTEGER),
    ASN1_SIMPLE(DstuPolynomial, value.pentanomial, DstuPentanomial),
} ASN1_CHOICE_END(DstuPolynomial)

ASN1_SEQUENCE(DstuField) = {
    ASN1_SIMPLE(DstuField, m, ASN1_INTEGER),
    ASN1_SIMPLE(DstuField, polynomial, DstuPolynomial),
} ASN1_SEQUENCE_END(DstuField)

ASN1_SEQUENCE(DstuEcBinary) = {
    ASN1_EXP_OPT(DstuEcBinary, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(DstuEcBinary, field, DstuField),
    ASN1_SIMPLE(DstuEcBinary, a, ASN1_INTEGER),
    ASN1_SIMPLE(DstuEcBinary, b, ASN1_OCTET_STRING),
    ASN1_SIMPLE(DstuEcBinary, n, ASN1_INTEGER),
    ASN1_SIMPLE(DstuEcBinary, bp, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(DstuEcBinary)

ASN1_CHOICE(DstuCurve) = {
    ASN1_SIMPLE(DstuCurve, value.explicitCurve, DstuEcBinary),
    ASN1_SIMPLE(DstuCurve, value.named, ASN1_OBJECT),
} ASN1_CHOICE_END(DstuCurve)

ASN1_SEQUENCE(DstuParams) = {
    ASN1_SIMPLE(DstuParams, curve, DstuCurve),
    ASN1_OPT(DstuParams, dke, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(DstuParams)

IMPLEMENT_ASN1_FUNCTIONS(DstuParams)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(DstuEcBinary)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(DstuPentanomial)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(DstuPolynomial)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(DstuField)
IMPLEMENT_ASN1_ALLOC_FUNCTIONS(DstuCurve)
