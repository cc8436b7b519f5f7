// The library's figures, measured through its exports as the protection library calls
// them: states with numbered parameters, the DSTU 4145 generator as the random source.
#include "outside/standards/Dstu4145Curves.h"
#include "Figures.h"
#include "Morlack.h"

#include <openssl/bn.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// Any code other than MORLACK_OK becomes an exception naming the step, so a failing call ends the
// run instead of being timed as if it had worked.
void check(int32_t rc, const char* what)
{
    if (rc != MORLACK_OK)
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(rc));
}

// Gives the number in MORLACK_ELEMENT_SIZE bytes, lowest byte first and padded with zeros: "0102"
// becomes 02 01 00 and so on. The number has to fit that size.
std::vector<std::uint8_t> littleEndian(const char* hex)
{
    // A null n makes BN_hex2bn allocate the number, which BN_free releases below.
    BIGNUM* n = nullptr;
    BN_hex2bn(&n, hex);
    std::vector<std::uint8_t> out(MORLACK_ELEMENT_SIZE);
    BN_bn2lebinpad(n, out.data(), int(out.size()));
    BN_free(n);
    return out;
}

// The reference points into the table itself; a degree that is not in the table throws.
const standards::StandardCurve& curveOfDegree(int m)
{
    for (const auto& c : standards::kStandardCurves)
        if (c.m == m)
            return c;
    throw std::runtime_error("no standard curve of that degree");
}

} // namespace

SignatureFigures morlackDstu(int m)
{
    const auto& c = curveOfDegree(m);
    MorlackFieldRecord field{};
    field.a = c.a;
    field.m = c.m;
    field.k1 = c.k[0];
    field.k2 = c.k[1];
    field.k3 = c.k[2];
    field.basis = MORLACK_BASIS_POLYNOMIAL;
    MorlackCurveRecord curve{};
    // The vector is a temporary that lives until the end of the statement, so its bytes are copied
    // out before it is freed.
    std::memcpy(curve.b, littleEndian(c.b).data(), MORLACK_ELEMENT_SIZE);
    std::memcpy(curve.basePoint, littleEndian(c.gCompressed).data(), MORLACK_ELEMENT_SIZE);

    // The generator starts from the same inputs in each run; bytes not listed are zero, so time is
    // 9 followed by seven zeros.
    std::uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8}, time[8] = {9}, key[32] = {42};
    MorlackRandom* random = nullptr;
    check(DSTU4145PseudoRNGInitialize(seed, time, key, nullptr, &random), "generator");
    MorlackDstu4145State* state = nullptr;
    check(DSTU4145AcquireState(&state), "state");
    // The last argument tells the library what the pointer refers to. For the generator it is the
    // address of the handle, not the handle itself.
    check(DSTU4145SetStateParameters(state, &field, MORLACK_DSTU_FIELD), "field");
    check(DSTU4145SetStateParameters(state, &curve, MORLACK_DSTU_CURVE), "curve");
    check(DSTU4145SetStateParameters(state, &random, MORLACK_DSTU_RANDOM), "random");
    check(DSTU4145GenerateParameters(state), "key pair");
    std::uint8_t hash[32];
    // The bytes run 1, 8, 15 up to 31 * 7 + 1 = 218, so none wraps.
    for (int i = 0; i < 32; ++i)
        hash[i] = static_cast<std::uint8_t>(i * 7 + 1);
    check(DSTU4145SetStateParameters(state, hash, MORLACK_DSTU_HASH), "hash");

    SignatureFigures out;
    // Signing has to come first: verification is given nothing but the state, so it works on the
    // hash, key pair and signature left there.
    out.sign = perSecond([&] { check(DSTU4145SignHash(state), "sign"); });
    out.verify = perSecond([&] { check(DSTU4145VerifySignature(state), "verify"); });
    // The state was given the generator, so it is released before the generator is.
    DSTU4145ReleaseState(state);
    DSTU4145PseudoRNGDeinitialize(random);
    return out;
}

double morlackGost28147(GostMode mode)
{
    std::vector<std::uint8_t> data(kDataSize, 0x5a);
    std::uint8_t key[32], iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<std::uint8_t>(i);
    MorlackGost28147State* state = nullptr;
    check(GOST28147AcquireState(&state), "state");
    check(GOST28147SetStateParameters(state, key, MORLACK_GOST28147_KEY), "key");
    check(GOST28147SetStateParameters(state, iv, MORLACK_GOST28147_IV), "iv");
    // The data is processed in place, so each pass works on the result of the last one. Decryption
    // likewise runs on bytes that were never encrypted, as only the speed is measured and the
    // output is not compared.
    const double rate = megabytesPerSecond([&] {
        switch (mode) {
        case GostMode::ecb:
            check(GOST28147EncryptDataSSMode(state, data.data(), data.data(), data.size()), "ecb");
            break;
        case GostMode::gamma:
            check(GOST28147EncryptDataGMode(state, data.data(), data.data(), data.size()), "gamma");
            break;
        case GostMode::cfb:
            check(GOST28147EncryptDataGOFBMode(state, data.data(), data.data(), data.size()), "cfb");
            break;
        case GostMode::cfbDecrypt:
            check(GOST28147DecryptDataGOFBMode(state, data.data(), data.data(), data.size()),
                  "cfb decryption");
            break;
        }
    });
    GOST28147ReleaseState(state);
    return rate;
}

double morlackGost34311()
{
    std::vector<std::uint8_t> data(kDataSize, 0x5a);
    MorlackGost34311State* state = nullptr;
    check(GOST34311AcquireState(&state), "state");
    std::uint8_t hash[32];
    // Finishing the hash is part of each timed pass; beside 16 MiB of data it hardly counts.
    const double rate = megabytesPerSecond([&] {
        check(GOST34311HashData(state, data.data(), data.size()), "hash");
        check(GOST34311FinalizeHash(state, hash), "finish");
    });
    GOST34311ReleaseState(state);
    return rate;
}

} // namespace bench
