// DSTU 4145-2002 known answers through the exports: the standard curves, every signature
// and key vector of dstu4145.json and published.json (the worked examples on their own
// curves, the ten polynomial-basis curves, verification-only and key-only entries).
#include "DstuSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vectors;
using namespace dstu;

namespace {

// k from the "bc_random" bytes: the first ceil((bitlen(n)-1)/8) bytes, big-endian, masked
// to bitlen(n) - 1 bits.
Bytes nonceFromRandom(const std::string& randomHex, int bits)
{
    // For a 163-bit order, keep is 162: the first (162 + 7) / 8 = 21 bytes are copied and the top
    // one is masked with (1 << 2) - 1 = 3. The range is copied unchecked, so randomHex must hold
    // at least that many bytes.
    const Bytes random = hex(randomHex);
    const int keep = bits - 1;
    Bytes k(random.begin(), random.begin() + (keep + 7) / 8);
    // When keep is a multiple of 8 the top byte is used whole; the mask would then be (1 << 0) - 1
    // = 0 and wipe it.
    if (keep % 8)
        k[0] &= static_cast<std::uint8_t>((1 << (keep % 8)) - 1);
    // The masked byte is the most significant one, so the reversal to little-endian has to come
    // after the mask.
    return padded(reversed(k));
}

// Expects st to hold the curve and private key already. Fixing the nonce makes signing repeatable,
// so r and s can be compared with known values. A failed ASSERT leaves only this helper, and the
// caller carries on.
void expectSignature(State& st, const Bytes& hash, const Bytes& k, const std::string& r,
                     const std::string& s, const std::string& id)
{
    st.set(hash, MORLACK_DSTU_HASH);
    st.set(k, MORLACK_DSTU_NONCE);
    ASSERT_EQ(DSTU4145SignHash(st.s), MORLACK_OK) << id;
    const Bytes sig = st.get(MORLACK_DSTU_SIGNATURE, MORLACK_SIGNATURE_SIZE);
    // The signature record is r in the first 76 bytes, then s, both little-endian.
    EXPECT_EQ(toHex(Bytes(sig.begin(), sig.begin() + 76)), toHex(numberLe(r))) << id << " r";
    EXPECT_EQ(toHex(Bytes(sig.begin() + 76, sig.end())), toHex(numberLe(s))) << id << " s";
    EXPECT_EQ(DSTU4145VerifySignature(st.s), MORLACK_OK) << id;
}

} // namespace

TEST(Dstu4145Vectors, StandardCurvesAreRecognised)
{
    for (int m : {163, 167, 173, 179, 191, 233, 257, 307, 367, 431}) {
        const CurveDescription curve = standardCurve(std::to_string(m));
        State st;
        loadCurve(st, curve, false); // the order comes from the library's table
        const Bytes record = st.get(MORLACK_DSTU_CURVE, MORLACK_CURVE_RECORD_SIZE);
        uint32_t bits = 0;
        // The order's bit length follows two 76-byte elements, B and the compressed base point,
        // hence offset 152. The copy avoids reading an integer through a byte buffer.
        std::memcpy(&bits, record.data() + 152, 4);
        EXPECT_EQ(int(bits), orderBits(curve)) << m;
        EXPECT_EQ(toHex(st.get(MORLACK_DSTU_ORDER, 76)), toHex(numberLe(curve.n))) << m;
        uint32_t h = 0;
        ASSERT_EQ(DSTU4145GetStateParameters(st.s, &h, MORLACK_DSTU_COFACTOR), MORLACK_OK);
        // The point with x = 0 has order two on these binary curves, so the cofactor is even and 2
        // is the least it can be.
        EXPECT_EQ(h, (m == 173 || m == 257) ? 4u : 2u) << m;
    }
}

TEST(Dstu4145Vectors, SignaturesOnTheTenCurves)
{
    const auto file = load("dstu4145.json");
    // An empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(file.at("vectors").empty());
    for (const auto& v : file.at("vectors")) {
        const CurveDescription curve = standardCurve(v.at("curve"));
        const std::string id = v.at("curve").get<std::string>() + " d=" + v.at("d").get<std::string>();
        State st;
        loadCurve(st, curve, false);
        st.set(numberLe(v.at("d")), MORLACK_DSTU_PRIVATE_KEY);
        // Only the private key was set, so this public key is derived from d.
        const Bytes q = st.get(MORLACK_DSTU_PUBLIC_KEY, 76);
        EXPECT_EQ(toHex(q), toHex(numberLe(v.at("Q_compressed_be")))) << id;
        if (v.contains("Q_compressed_le")) {
            EXPECT_EQ(toHex(padded(hex(v.at("Q_compressed_le")))), toHex(q)) << id;
        }
        if (v.contains("Q_xy")) {
            const std::string xy = v.at("Q_xy");
            const Bytes both = st.get(MORLACK_DSTU_PUBLIC_KEY_XY, 152);
            // Q_xy is "x:y" in hex; each half becomes a 76-byte little-endian element, giving the
            // 152 bytes of the export.
            Bytes expected = numberLe(xy.substr(0, xy.find(':')));
            const Bytes y = numberLe(xy.substr(xy.find(':') + 1));
            expected.insert(expected.end(), y.begin(), y.end());
            EXPECT_EQ(toHex(both), toHex(expected)) << id;
        }
        const Bytes hash = hex(v.at("hash"));
        if (v.contains("msg_ascii")) {
            EXPECT_EQ(toHex(gostHash(ascii(v.at("msg_ascii")))), toHex(hash)) << id;
        }
        expectSignature(st, hash, numberLe(v.at("k")), v.at("r"), v.at("s"), id);
        // The state still holds the signature made inside expectSignature.
        const Bytes sig = st.get(MORLACK_DSTU_SIGNATURE, MORLACK_SIGNATURE_SIZE);
        EXPECT_EQ(toHex(signatureLe(sig, orderBits(curve))), v.at("sig_le").get<std::string>())
            << id;
    }
}

TEST(Dstu4145Vectors, PublishedSignatures)
{
    // Kept across iterations: a curve_ref entry takes the latest degree-173 curve spelled out
    // before it, so the order of entries in the JSON matters.
    CurveDescription bc173;
    const auto file = load("published.json");
    ASSERT_FALSE(file.at("dstu4145").empty());
    for (const auto& v : file.at("dstu4145")) {
        const std::string id = v.at("id");
        SCOPED_TRACE(id);
        State st;
        CurveDescription curve;
        // True for curves described in the JSON, whose order must be handed over with them; named
        // standard curves get theirs from the library's table.
        bool ownCurve = false;
        if (v.contains("curve_ref")) {
            curve = bc173;
            ownCurve = true;
        } else if (v.at("curve").is_object()) {
            curve = curveFromJson(v.at("curve"));
            if (curve.m == 173)
                bc173 = curve;
            ownCurve = true;
        } else {
            curve = standardCurve(v.at("curve"));
        }
        loadCurve(st, curve, ownCurve);
        const int bits = orderBits(curve);

        if (v.contains("d") || v.contains("d_le")) {
            st.set(v.contains("d") ? numberLe(v.at("d")) : padded(hex(v.at("d_le"))),
                   MORLACK_DSTU_PRIVATE_KEY);
        }
        if (v.contains("Qx_le") || v.contains("Qx")) {
            Bytes xy = v.contains("Qx_le") ? padded(hex(v.at("Qx_le"))) : numberLe(v.at("Qx"));
            const Bytes y = v.contains("Qy_le") ? padded(hex(v.at("Qy_le"))) : numberLe(v.at("Qy"));
            xy.insert(xy.end(), y.begin(), y.end());
            // With a private key the point is an expected result to compare; without one it is
            // installed as the key to verify with.
            if (v.contains("d") || v.contains("d_le")) {
                EXPECT_EQ(toHex(st.get(MORLACK_DSTU_PUBLIC_KEY_XY, 152)), toHex(xy));
            } else {
                st.set(xy, MORLACK_DSTU_PUBLIC_KEY_XY);
            }
        }
        if (v.contains("Q_compressed_le")) {
            EXPECT_EQ(toHex(st.get(MORLACK_DSTU_PUBLIC_KEY, 76)),
                      toHex(padded(hex(v.at("Q_compressed_le")))));
        }

        Bytes hash;
        if (v.contains("hash_num"))
            hash = hashFromNumber(v.at("hash_num"));
        else if (v.contains("hash_hex"))
            hash = padded(hex(v.at("hash_hex")), 32);
        // The key checks above have already run by this point.
        if (hash.empty())
            continue; // a key-only entry

        // The nonce comes from bc_random or k when the entry has one; with neither, the given
        // signature can only be verified.
        if (v.contains("bc_random")) {
            expectSignature(st, hash, nonceFromRandom(v.at("bc_random"), bits), v.at("r"),
                            v.at("s"), id);
        } else if (v.contains("k")) {
            st.set(hash, MORLACK_DSTU_HASH);
            st.set(numberLe(v.at("k")), MORLACK_DSTU_NONCE);
            ASSERT_EQ(DSTU4145SignHash(st.s), MORLACK_OK);
            const Bytes sig = st.get(MORLACK_DSTU_SIGNATURE, MORLACK_SIGNATURE_SIZE);
            // This entry kind gives the signature as one packed big-endian string, so the
            // little-endian packing is reversed before comparing.
            EXPECT_EQ(toHex(reversed(signatureLe(sig, bits))), toHex(hex(v.at("sig_be"))));
            EXPECT_EQ(DSTU4145VerifySignature(st.s), MORLACK_OK);
        } else {
            // Verification only.
            Bytes rs = v.contains("r_le") ? padded(hex(v.at("r_le"))) : numberLe(v.at("r"));
            const Bytes s = v.contains("s_le") ? padded(hex(v.at("s_le"))) : numberLe(v.at("s"));
            rs.insert(rs.end(), s.begin(), s.end());
            st.set(hash, MORLACK_DSTU_HASH);
            st.set(rs, MORLACK_DSTU_SIGNATURE);
            EXPECT_EQ(DSTU4145VerifySignature(st.s), MORLACK_OK);
            // Bit 0 survives the cut of the hash to m bits, so the change must matter. The
            // signature stays set in the state; only the hash is replaced.
            hash[0] ^= 1;
            st.set(hash, MORLACK_DSTU_HASH);
            EXPECT_EQ(DSTU4145VerifySignature(st.s), MORLACK_E_BAD_SIGNATURE);
        }
    }
}
