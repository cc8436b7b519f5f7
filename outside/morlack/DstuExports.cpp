// The DSTU 4145-2002 and ECDH exports: a state of numbered parameters (field, curve,
// order, keys, generator, hash, signature) over the curve and signature code. The field
// and the curve are built and checked when first needed and dropped when their records
// change, together with everything that depends on them.
#include "Dstu4145Prng.h"
#include "Dstu4145Signature.h"
#include "Guard.h"
#include "Morlack.h"

#include <openssl/crypto.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace morlack;

// Holds the state behind the exported C functions, which make keys, sign, verify, agree on a
// shared secret and do field arithmetic. A caller sets values by kind, then calls an operation
// that leaves its result in the state or in an output buffer. fieldOf() and curveOf() build the
// field and the curve on first use and keep them. Setting the field, the curve or the order goes
// through dropCurve(), so these three must be set before the keys, the signature and the nonce.
// Every exported function runs its body inside guard(), which supplies the returned code.
struct MorlackDstu4145State {
    MorlackFieldRecord fieldRecord{};
    bool hasField = false;
    MorlackCurveRecord curveRecord{};
    bool hasCurve = false;
    Bn order;                               // set by the caller, else from the standard table
    std::optional<BinaryField> field;       // built for the field operations
    std::shared_ptr<const Dstu4145Curve> curve; // built (or shared) for everything else
    Bn privateKey;
    AffinePoint publicKey;
    bool hasPublicKey = false;
    MorlackRandom* random = nullptr;        // not owned
    std::uint8_t hash[kDstuHashSize] = {};
    bool hasHash = false;
    Bn r, s;
    Bn nonce;                               // used by the next signature only

    // Clears what was computed from or checked against the old curve. The two records, the
    // caller's order, the generator pointer and the hash stay, so an order set earlier also
    // applies to the next field or curve.
    void dropCurve()
    {
        field.reset();
        curve.reset();
        privateKey.reset();
        publicKey = AffinePoint{};
        hasPublicKey = false;
        r.reset();
        s.reset();
        nonce.reset();
    }

    ~MorlackDstu4145State() { OPENSSL_cleanse(hash, sizeof hash); }
};

namespace {

MorlackDstu4145State& checked(MorlackDstu4145State* state)
{
    require(state != nullptr, MORLACK_E_ARGUMENT);
    return *state;
}

const std::uint8_t* bytes(const void* p)
{
    return static_cast<const std::uint8_t*>(p);
}

std::uint8_t* bytes(void* p)
{
    return static_cast<std::uint8_t*>(p);
}

// Reads exactly kElementSize little-endian bytes, so shorter values must be padded with zeros by
// the caller. Zero is accepted here; range checks are left to the code that uses the number.
Bn numberFrom(const void* value)
{
    Bn n(BN_lebin2bn(bytes(value), int(kElementSize), nullptr));
    require(n != nullptr, MORLACK_E_MEMORY);
    return n;
}

// Pads with zeros up to kElementSize. BN_bn2lebinpad returns -1 when the number does not fit,
// which ends here as MORLACK_E_PARAMETERS instead of a cut value.
void numberTo(const BIGNUM* n, void* value)
{
    require(BN_bn2lebinpad(n, bytes(value), int(kElementSize)) == int(kElementSize),
            MORLACK_E_PARAMETERS);
}

BinaryField buildField(const MorlackFieldRecord& record)
{
    if (record.basis == MORLACK_BASIS_NORMAL)
        return BinaryField::normal(record.m);
    // A record written without a basis kind (0) is a polynomial-basis one.
    require(record.basis == MORLACK_BASIS_POLYNOMIAL || record.basis == 0, MORLACK_E_PARAMETERS);
    std::vector<int> middle;
    Bn poly(BN_lebin2bn(record.polynomial, int(sizeof record.polynomial), nullptr));
    require(poly != nullptr, MORLACK_E_MEMORY);
    // A nonzero bit string takes precedence over k1, k2 and k3. For x^163 + x^7 + x^6 + x^3 + 1 it
    // has 164 bits with bit 0 set, and the loop collects 3, 6 and 7.
    if (!BN_is_zero(poly.get())) {
        // The bit string and the degree must agree: x^m + middle terms + 1.
        require(BN_num_bits(poly.get()) == record.m + 1 && BN_is_bit_set(poly.get(), 0),
                MORLACK_E_PARAMETERS);
        for (int i = 1; i < record.m; ++i)
            if (BN_is_bit_set(poly.get(), i))
                middle.push_back(i);
    } else if (record.k2 == 0 && record.k3 == 0) {
        // Only k1 is given, so the modulus is the trinomial x^m + x^k1 + 1.
        middle = {record.k1};
    } else {
        middle = {record.k1, record.k2, record.k3};
    }
    return BinaryField::polynomial(record.m, middle);
}

// Needs the field record alone, so the trace and quadratic exports work before any curve is set.
// This field is separate from the one inside the curve object.
const BinaryField& fieldOf(MorlackDstu4145State& s)
{
    require(s.hasField, MORLACK_E_MISSING);
    if (!s.field)
        s.field.emplace(buildField(s.fieldRecord));
    return *s.field;
}

// Building and checking a curve takes milliseconds (irreducibility, primality of n, nP),
// far more than a signature; states made one after another for the same curve share the
// checked curve, which holds no secret and is only read once built.
std::shared_ptr<const Dstu4145Curve> sharedCurve(const MorlackDstu4145State& s)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Dstu4145Curve>> cache;
    constexpr std::size_t kCapacity = 32;

    // The key is the raw bytes of both records, so two states share a curve only when these match
    // byte for byte. The order is added only when the caller set one, which keeps such a curve
    // apart from one whose order comes from the standard table.
    std::string key(reinterpret_cast<const char*>(&s.fieldRecord), sizeof s.fieldRecord);
    key.append(reinterpret_cast<const char*>(&s.curveRecord), sizeof s.curveRecord);
    if (s.order) {
        std::uint8_t order[kElementSize];
        numberTo(s.order.get(), order);
        key.append(reinterpret_cast<const char*>(order), sizeof order);
    }
    {
        // The lock covers the lookup only and is released before the slow build, so other threads
        // can go on using cached curves.
        std::lock_guard lock(mutex);
        if (auto found = cache.find(key); found != cache.end())
            return found->second;
    }
    auto built = std::make_shared<const Dstu4145Curve>(buildField(s.fieldRecord),
                                                       s.fieldRecord.a, s.curveRecord.b,
                                                       s.curveRecord.basePoint, s.order.get());
    // Two threads may have built the same curve meanwhile. emplace() then keeps the first entry,
    // and the second thread returns its own equal copy.
    std::lock_guard lock(mutex);
    // Emptying the whole cache is harmless to existing states: each holds its curve through its
    // own shared_ptr. The cost is that later states build their curves again.
    if (cache.size() >= kCapacity)
        cache.clear();
    cache.emplace(key, built);
    return built;
}

// The returned reference stays valid until dropCurve() releases the state's pointer, so callers
// must not set a field, curve or order while using it.
const Dstu4145Curve& curveOf(MorlackDstu4145State& s)
{
    require(s.hasField && s.hasCurve, MORLACK_E_MISSING);
    if (!s.curve)
        s.curve = sharedCurve(s);
    return *s.curve;
}

void setPrivateKey(MorlackDstu4145State& s, Bn d)
{
    const auto& curve = curveOf(s);
    require(!BN_is_zero(d.get()), MORLACK_E_PARAMETERS);
    auto ctx = newCtx();
    // The public key is computed before anything is stored, so a key refused by publicKeyOf(),
    // such as a multiple of n, leaves the previous pair in place.
    s.publicKey = publicKeyOf(curve, d.get(), ctx.get());
    s.hasPublicKey = true;
    // Kept as given, not reduced modulo n, so reading it back returns the caller's number; signing
    // and key agreement reduce it themselves.
    s.privateKey = std::move(d);
}

// The length of value follows from kind and cannot be checked here: a whole record for the field
// and the curve, two elements of kElementSize for an x, y pair or a signature, and one element for
// the other numbers.
void setParameter(MorlackDstu4145State& s, const void* value, uint32_t kind)
{
    switch (kind) {
    case MORLACK_DSTU_FIELD:
        // Runs even when the new record equals the old one, so setting the same field again still
        // discards the keys.
        s.dropCurve();
        std::memcpy(&s.fieldRecord, value, sizeof s.fieldRecord);
        s.hasField = true;
        return;
    case MORLACK_DSTU_CURVE:
        s.dropCurve();
        std::memcpy(&s.curveRecord, value, sizeof s.curveRecord);
        // orderBits is an output, filled in by getParameter(). Zeroing it keeps a value left by
        // the caller from giving the same curve a second cache key.
        s.curveRecord.orderBits = 0;
        s.hasCurve = true;
        return;
    case MORLACK_DSTU_ORDER:
        s.dropCurve();
        s.order = numberFrom(value);
        return;
    case MORLACK_DSTU_PRIVATE_KEY:
        setPrivateKey(s, numberFrom(value));
        return;
    case MORLACK_DSTU_PUBLIC_KEY:
    case MORLACK_DSTU_PUBLIC_KEY_XY: {
        const auto& curve = curveOf(s);
        auto ctx = newCtx();
        AffinePoint q = kind == MORLACK_DSTU_PUBLIC_KEY
            ? curve.decompress(bytes(value), ctx.get())
            : curve.fromCoordinates(bytes(value), bytes(value) + kElementSize, ctx.get());
        // Checked before it is stored, so a refused point leaves the previous public key usable.
        // The private key is not touched: verifying uses the public key, signing the private one.
        curve.checkPublicKey(q, ctx.get());
        s.publicKey = std::move(q);
        s.hasPublicKey = true;
        return;
    }
    case MORLACK_DSTU_RANDOM:
        // value points to a pointer, and only that pointer is copied. The generator must outlive
        // every later key generation or signature that draws from it.
        std::memcpy(&s.random, value, sizeof s.random);
        return;
    case MORLACK_DSTU_HASH:
        std::memcpy(s.hash, value, sizeof s.hash);
        s.hasHash = true;
        return;
    case MORLACK_DSTU_SIGNATURE:
        // No range check at this point: verifyHash() rejects r or s outside [1, n - 1], so such
        // values show up as a bad signature when verifying.
        s.r = numberFrom(value);
        s.s = numberFrom(bytes(value) + kElementSize);
        return;
    case MORLACK_DSTU_NONCE:
        // signHash() checks the range, so a zero or too large nonce is reported when signing, not
        // here.
        s.nonce = numberFrom(value);
        return;
    default:
        fail(MORLACK_E_KIND);
    }
}

void getParameter(MorlackDstu4145State& s, void* value, uint32_t kind)
{
    switch (kind) {
    case MORLACK_DSTU_FIELD:
        require(s.hasField, MORLACK_E_MISSING);
        std::memcpy(value, &s.fieldRecord, sizeof s.fieldRecord);
        return;
    case MORLACK_DSTU_CURVE: {
        // Filled in on a copy, so the stored record keeps orderBits at 0 and its cache key does
        // not change.
        MorlackCurveRecord record = s.curveRecord;
        record.orderBits = std::uint32_t(curveOf(s).orderBits());
        std::memcpy(value, &record, sizeof record);
        return;
    }
    case MORLACK_DSTU_ORDER:
        // Asks the curve and not s.order, which is empty when the order came from the standard
        // table.
        numberTo(curveOf(s).order(), value);
        return;
    case MORLACK_DSTU_PRIVATE_KEY:
        require(s.privateKey != nullptr, MORLACK_E_MISSING);
        numberTo(s.privateKey.get(), value);
        return;
    case MORLACK_DSTU_PUBLIC_KEY: {
        require(s.hasPublicKey, MORLACK_E_MISSING);
        auto ctx = newCtx();
        curveOf(s).compress(s.publicKey, bytes(value), ctx.get());
        return;
    }
    case MORLACK_DSTU_PUBLIC_KEY_XY: {
        require(s.hasPublicKey, MORLACK_E_MISSING);
        const auto& field = curveOf(s).field();
        // x comes first and y starts kElementSize bytes later, the layout that setParameter()
        // reads for this kind.
        field.toBytes(s.publicKey.x.get(), bytes(value));
        field.toBytes(s.publicKey.y.get(), bytes(value) + kElementSize);
        return;
    }
    case MORLACK_DSTU_RANDOM:
        std::memcpy(value, &s.random, sizeof s.random);
        return;
    case MORLACK_DSTU_HASH:
        require(s.hasHash, MORLACK_E_MISSING);
        std::memcpy(value, s.hash, sizeof s.hash);
        return;
    case MORLACK_DSTU_SIGNATURE:
        // Present after a successful signature or after the caller set one; any change of field,
        // curve or order removes both.
        require(s.r && s.s, MORLACK_E_MISSING);
        numberTo(s.r.get(), value);
        numberTo(s.s.get(), bytes(value) + kElementSize);
        return;
    case MORLACK_DSTU_COFACTOR: {
        const std::uint32_t h = curveOf(s).cofactor();
        std::memcpy(value, &h, sizeof h);
        return;
    }
    default:
        fail(MORLACK_E_KIND); // the nonce is never read back
    }
}

// Runs a field operation on one element of the state's field.
template <class Op>
int32_t fieldCall(MorlackDstu4145State* state, const void* element, void* result, Op op)
{
    return guard([&] {
        auto& s = checked(state);
        require(element && result, MORLACK_E_ARGUMENT);
        const auto& field = fieldOf(s);
        auto ctx = newCtx();
        // The input is decoded before op writes anything, so element and result may be the same
        // buffer.
        Bn in = field.fromBytes(bytes(element));
        op(field, in.get(), ctx.get());
    });
}

} // namespace

extern "C" {

int32_t DSTU4145AcquireState(MorlackDstu4145State** state)
{
    return guard([&] {
        require(state != nullptr, MORLACK_E_ARGUMENT);
        *state = new MorlackDstu4145State;
    });
}

int32_t DSTU4145ReleaseState(MorlackDstu4145State* state)
{
    // Deleting a null pointer does nothing, so releasing a null handle is allowed. The caller's
    // generator is left alone.
    return guard([&] { delete state; });
}

int32_t DSTU4145SetStateParameters(MorlackDstu4145State* state, const void* value,
                                   uint32_t kind)
{
    return guard([&] {
        auto& s = checked(state);
        require(value != nullptr, MORLACK_E_ARGUMENT);
        setParameter(s, value, kind);
    });
}

int32_t DSTU4145GetStateParameters(MorlackDstu4145State* state, void* value, uint32_t kind)
{
    return guard([&] {
        auto& s = checked(state);
        require(value != nullptr, MORLACK_E_ARGUMENT);
        getParameter(s, value, kind);
    });
}

int32_t DSTU4145GenerateParameters(MorlackDstu4145State* state)
{
    return guard([&] {
        auto& s = checked(state);
        const auto& curve = curveOf(s);
        require(s.random != nullptr, MORLACK_E_MISSING);
        // Replaces both keys, since setPrivateKey() derives the public key from the new scalar.
        setPrivateKey(s, randomScalar(curve, *s.random));
    });
}

int32_t DSTU4145SignHash(MorlackDstu4145State* state)
{
    return guard([&] {
        auto& s = checked(state);
        const auto& curve = curveOf(s);
        require(s.privateKey && s.hasHash, MORLACK_E_MISSING);
        // Moved out of the state before signing, so the nonce is spent even if signing fails.
        // Using one k for two hashes would reveal the key, as s1 - s2 = d (r1 - r2) mod n. A
        // missing key or hash is reported earlier and leaves the nonce in place.
        Bn fixed = std::move(s.nonce);
        require(fixed || s.random, MORLACK_E_MISSING);
        bool used = false;
        auto nonce = [&]() -> Bn {
            if (!fixed)
                return randomScalar(curve, *s.random);
            // signHash() calls again after a zero r or s, and the same k would only repeat that
            // result.
            require(!used, MORLACK_E_PARAMETERS); // a given k that gives r or s = 0
            used = true;
            return copyBn(fixed.get());
        };
        auto ctx = newCtx();
        SignatureValue sig = signHash(curve, s.privateKey.get(), s.hash, nonce, ctx.get());
        // Stored only once signHash() has succeeded; a failure keeps the earlier signature.
        s.r = std::move(sig.r);
        s.s = std::move(sig.s);
    });
}

int32_t DSTU4145VerifySignature(MorlackDstu4145State* state)
{
    return guard([&] {
        auto& s = checked(state);
        const auto& curve = curveOf(s);
        // These values may have been set by the caller or left by key generation and signing on
        // the same state. Missing ones give MORLACK_E_MISSING, a signature that does not match
        // MORLACK_E_BAD_SIGNATURE.
        require(s.hasPublicKey && s.hasHash && s.r && s.s, MORLACK_E_MISSING);
        auto ctx = newCtx();
        require(verifyHash(curve, s.publicKey, s.hash, s.r.get(), s.s.get(), ctx.get()),
                MORLACK_E_BAD_SIGNATURE);
    });
}

// Unlike the other field operations, this one writes a 32-bit integer and not a field element.
int32_t DSTU4145Trace(MorlackDstu4145State* state, const void* element, uint32_t* trace)
{
    return fieldCall(state, element, trace,
                     [&](const BinaryField& f, const BIGNUM* a, BN_CTX* ctx) {
                         *trace = std::uint32_t(f.trace(a, ctx));
                     });
}

int32_t DSTU4145HalfTrace(MorlackDstu4145State* state, const void* element, void* result)
{
    return fieldCall(state, element, result,
                     [&](const BinaryField& f, const BIGNUM* a, BN_CTX* ctx) {
                         Bn r = newBn();
                         f.halfTrace(r.get(), a, ctx);
                         f.toBytes(r.get(), bytes(result));
                     });
}

int32_t DSTU4145SolveQuadEqual(MorlackDstu4145State* state, const void* w, void* result)
{
    return fieldCall(state, w, result, [&](const BinaryField& f, const BIGNUM* a, BN_CTX* ctx) {
        Bn z = newBn();
        // Not every element has a solution; in that case the call ends here and result stays
        // unwritten.
        require(f.solveQuadratic(z.get(), a, ctx), MORLACK_E_NO_SOLUTION);
        f.toBytes(z.get(), bytes(result));
    });
}

int32_t ECDHCalculateSharedKey(MorlackDstu4145State* state, const void* otherPublicKey,
                               void* sharedKey)
{
    return guard([&] {
        auto& s = checked(state);
        require(otherPublicKey && sharedKey, MORLACK_E_ARGUMENT);
        const auto& curve = curveOf(s);
        require(s.privateKey != nullptr, MORLACK_E_MISSING);
        auto ctx = newCtx();
        // The other key arrives compressed. Its order is checked inside sharedSecret(), before the
        // private key is multiplied with it.
        AffinePoint q = curve.decompress(bytes(otherPublicKey), ctx.get());
        Bn x = sharedSecret(curve, s.privateKey.get(), q, ctx.get());
        curve.field().toBytes(x.get(), bytes(sharedKey));
    });
}

} // extern "C"
