// The library as the crypto provider binds it: loaded by absolute path, every one of the
// 35 names resolved with dlsym, and every self test passing.
#include "Morlack.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

namespace {

// Checks the shared library from outside with dlopen and dlsym, then the result texts by direct
// calls. The name list drives the first test, which also runs the self tests through the addresses
// it finds. The second test walks the result codes and needs a different text for each.
const char* const kExports[] = {
    "DSTU4145SelfTest", "DSTU4145AcquireState", "DSTU4145ReleaseState",
    "DSTU4145SetStateParameters", "DSTU4145GetStateParameters", "DSTU4145GenerateParameters",
    "DSTU4145SignHash", "DSTU4145VerifySignature", "DSTU4145Trace", "DSTU4145HalfTrace",
    "DSTU4145SolveQuadEqual", "DSTU4145PseudoRNGSelfTest", "DSTU4145PseudoRNGInitialize",
    "DSTU4145PseudoRNGDeinitialize", "DSTU4145PseudoRNGGenerateSequence", "ECDHSelfTest",
    "ECDHCalculateSharedKey", "GOST28147SelfTest", "GOST28147AcquireState",
    "GOST28147ReleaseState", "GOST28147SetStateParameters", "GOST28147GetStateParameters",
    "GOST28147EncryptDataSSMode", "GOST28147DecryptDataSSMode", "GOST28147EncryptDataGMode",
    "GOST28147EncryptDataGOFBMode", "GOST28147DecryptDataGOFBMode", "GOST28147GetDataMAC",
    "GOST34311SelfTest", "GOST34311AcquireState", "GOST34311ReleaseState",
    "GOST34311SetStateParameters", "GOST34311GetStateParameters", "GOST34311HashData",
    "GOST34311FinalizeHash"};

} // namespace

TEST(MorlackExports, EveryNameResolvesAndEverySelfTestPasses)
{
    static_assert(std::size(kExports) == 35);
    // RTLD_NOW resolves every undefined symbol during the load, so a missing dependency fails here
    // and not at a later call. RTLD_LOCAL keeps the module's names out of global lookup.
    void* module = dlopen(PROJECT_BIN_DIR "/Morlack.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    for (const char* name : kExports)
        EXPECT_NE(dlsym(module, name), nullptr) << name;
    for (const char* name : {"DSTU4145SelfTest", "DSTU4145PseudoRNGSelfTest", "ECDHSelfTest",
                             "GOST28147SelfTest", "GOST34311SelfTest"}) {
        auto selfTest = reinterpret_cast<int32_t (*)()>(dlsym(module, name));
        // ASSERT stops the test before a null address could be called.
        ASSERT_NE(selfTest, nullptr);
        EXPECT_EQ(selfTest(), MORLACK_OK) << name;
    }
    // This is the mangled name of the constructor morlack::Gost28147::Gost28147().
    EXPECT_EQ(dlsym(module, "_ZN7morlack9Gost28147C1Ev"), nullptr) << "internals stay hidden";
    dlclose(module);
}

TEST(MorlackExports, EveryResultCodeHasItsText)
{
    const std::string unknown = MorlackResultText(-1);
    EXPECT_EQ(unknown, "unknown result code");
    EXPECT_EQ(MorlackResultText(MORLACK_E_INTERNAL + 1), unknown);
    std::set<std::string> texts;
    // Relies on the codes running without gaps from MORLACK_OK = 0; a new code placed after
    // MORLACK_E_INTERNAL would break both the loop bound and the unknown-code check above.
    for (int32_t code = MORLACK_OK; code <= MORLACK_E_INTERNAL; ++code) {
        const std::string text = MorlackResultText(code);
        EXPECT_NE(text, unknown) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size_t(MORLACK_E_INTERNAL + 1)) << "texts differ";
}
