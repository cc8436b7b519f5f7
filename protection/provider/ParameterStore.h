// The parameter store inside the crypto provider: built-in curves and S-box, the four
// protected parameter files and the two text forms. Its C view (VdParameterStore, the 13
// slots) is what Ostrel sees; the layouts of the records and files are documented with the
// slots in CryptoProvider.h.
#pragma once

#include "protection/include/CryptoProvider.h"

#include <string_view>

namespace veldan {

class ParameterStore : public VdParameterStore {
public:
    ParameterStore();
    // Slot 4: binds the store to its provider (done as the provider is made).
    void bind(VdCryptoProvider* provider) { provider_ = provider; }
    VdCryptoProvider* provider() const { return provider_; }
    static ParameterStore* from(VdParameterStore* view) {
        return static_cast<ParameterStore*>(view);
    }

private:
    VdCryptoProvider* provider_ = nullptr;
};

// Built-in DSTU 4145 curve (slot 3): false for an index outside the table.
bool builtInCurve(bool polynomialBasis, int32_t index, VdFieldRecord& field, VdCurveRecord& curve);
// The order n and cofactor of a built-in curve with the same field, A and B; false when
// the curve is none of them.
bool completeFromBuiltIn(VdFieldRecord& field, const VdCurveRecord& curve);

// The text forms (slots 0 to 2), parsed from the whole file; false on any malformed,
// missing or extra token. The parameter-set text is given its order n and cofactor from
// the matching built-in curve (false when there is none); the curve is not yet checked.
bool parseSboxText(std::string_view text, uint8_t sbox[64]);
bool parseParameterText(std::string_view text, VdParameterSet& set);

// The value of a hex digit, or -1.
int hexDigit(char c);

// The key of the encrypted parameter files (a build setting, VELDAN_PARAMETER_FILE_KEY).
const uint8_t* fileProtectionKey();

} // namespace veldan
