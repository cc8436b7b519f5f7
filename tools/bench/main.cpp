// bench: prints the speed of the Morlack primitives, each beside OpenSSL's own figure
// measured in the same run, one line per figure: "name: value unit ratio r", r being our
// figure over OpenSSL's (ECDSA on sect283r1 for m = 257 and sect409r1 for m = 431,
// SHA-256 for the symmetric ones). The reference figures themselves go to stderr. The
// header-stripping figures are times with no reference; the CMS figures are times read
// against GOST 34.311 over the same 10 MB.
#include "CmsFigures.h"
#include "Figures.h"

#include <cstdio>
#include <exception>

namespace {

void line(const char* name, double value, const char* unit, double reference)
{
    std::printf("%s: %.1f %s ratio %.2f\n", name, value, unit, value / reference);
    std::fflush(stdout);
}

} // namespace

int main()
{
    try {
        using namespace bench;
        struct Curve {
            int m;
            const char* openssl;
            const char* sign;
            const char* verify;
        };
        for (const Curve c : {Curve{257, "sect283r1", "dstu4145-sign-257", "dstu4145-verify-257"},
                              Curve{431, "sect409r1", "dstu4145-sign-431", "dstu4145-verify-431"}}) {
            const SignatureFigures reference = opensslEcdsa(c.openssl);
            std::fprintf(stderr, "reference: OpenSSL ECDSA %s: sign %.1f ops/s, verify %.1f ops/s\n",
                         c.openssl, reference.sign, reference.verify);
            const SignatureFigures ours = morlackDstu(c.m);
            line(c.sign, ours.sign, "ops/s", reference.sign);
            line(c.verify, ours.verify, "ops/s", reference.verify);
        }
        const double sha256 = opensslSha256();
        // SHA-256 runs on the SHA extensions where the processor has them, several times
        // its plain speed; OPENSSL_ia32cap=":~0x20000000" in the environment turns them off.
        std::fprintf(stderr, "reference: OpenSSL SHA-256: %.1f MB/s\n", sha256);
        line("gost28147-ecb", morlackGost28147(GostMode::ecb), "MB/s", sha256);
        line("gost28147-gamma", morlackGost28147(GostMode::gamma), "MB/s", sha256);
        line("gost28147-cfb", morlackGost28147(GostMode::cfb), "MB/s", sha256);
        line("gost34311", morlackGost34311(), "MB/s", sha256);
        // No reference: the 4 MB figure is read against the 1 MB one (about four times).
        std::printf("headers-strip-nested-1mb: %.1f ms\n", headersStripNestedMs(1u << 20));
        std::printf("headers-strip-nested-4mb: %.1f ms\n", headersStripNestedMs(4u << 20));
        // No OpenSSL reference either: the messages are read against the hash of their
        // content, which is most of their work.
        const CmsFigures cms = cmsFigures();
        std::fprintf(stderr, "reference: GOST 34.311 over 10 MB: %.1f ms\n", cms.gost34311Ms);
        line("cms-sign-10mb", cms.signMs, "ms", cms.gost34311Ms);
        line("cms-envelope-10mb", cms.envelopeMs, "ms", cms.gost34311Ms);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
