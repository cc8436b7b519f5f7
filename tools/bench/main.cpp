// bench: prints the speed of the Morlack primitives, each beside OpenSSL's own figure
// measured in the same run, one line per figure: "name: value unit ratio r", r being our
// figure over OpenSSL's (ECDSA on sect283r1 for m = 257 and sect409r1 for m = 431,
// SHA-256 for the symmetric ones). The reference figures themselves go to stderr. The
// header-stripping figures are times with no reference, and so are the storages' figures
// (StorageFigures.h), the certificates' (CertificateFigures.h), those of the dialogs'
// long lists (ViewerFigures.h) and of the CRLs window (CrlWindowFigures.h, measured in a
// process of its own: bench starts itself again for it); the CMS figures and a report's
// protection are times read against GOST 34.311 over the same 10 MB (CmsFigures.h,
// ProtectFigures.h), beside which the CMS figures print those of large certificate sets.
// The updater's figures are times and a memory growth with no reference (UpdateFigures.h);
// the receipts pages' figures are times (and a memory figure) at two sizes side by side
// (ReceiptsFigures.h).
#include "CertificateFigures.h"
#include "CmsFigures.h"
#include "CrlWindowFigures.h"
#include "Figures.h"
#include "ProtectFigures.h"
#include "ReceiptsFigures.h"
#include "StorageFigures.h"
#include "UpdateFigures.h"
#include "ViewerFigures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

void line(const char* name, double value, const char* unit, double reference)
{
    std::printf("%s: %.1f %s ratio %.2f\n", name, value, unit, value / reference);
    std::fflush(stdout);
}

// OpenSSL's SHA-256 runs on the SHA extensions where the processor has them, several
// times its plain speed, and so the ratios against it would differ from machine to
// machine. OpenSSL reads its mask of processor features once, as it loads, so the mask
// that turns the SHA extensions off has to be in the environment before the process
// starts: bench starts itself again with it. Returns false if that failed.
bool withShaExtensionsOff(char** argv)
{
    static const char kMask[] = ":~0x20000000";
    const char* current = std::getenv("OPENSSL_ia32cap");
    if (current && std::strcmp(current, kMask) == 0)
        return true;
    if (setenv("OPENSSL_ia32cap", kMask, 1) != 0)
        return false;
    execv("/proc/self/exe", argv);
    std::perror("bench: starting again without the SHA extensions");
    return false;
}

// The windows' runtime folder for the figures that open windows: a private one when the
// session has none, removed at the end.
class PrivateRuntime
{
public:
    PrivateRuntime()
    {
        const char* given = std::getenv("XDG_RUNTIME_DIR");
        if (given && *given)
            return;
        char folder[] = "/tmp/bench-runtime-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("no runtime folder");
        folder_ = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
    }
    ~PrivateRuntime()
    {
        if (folder_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        unsetenv("XDG_RUNTIME_DIR");
    }
    PrivateRuntime(const PrivateRuntime&) = delete;
    PrivateRuntime& operator=(const PrivateRuntime&) = delete;

private:
    std::string folder_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!withShaExtensionsOff(argv))
        return 1;
    if (argc == 4 && std::strcmp(argv[1], bench::kCrlWindowChild) == 0)
        return bench::crlWindowChild(argv);
    try {
        using namespace bench;
        const PrivateRuntime runtime;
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
        std::fprintf(stderr, "reference: OpenSSL SHA-256 (SHA extensions off): %.1f MB/s\n",
                     sha256);
        line("gost28147-ecb", morlackGost28147(GostMode::ecb), "MB/s", sha256);
        line("gost28147-gamma", morlackGost28147(GostMode::gamma), "MB/s", sha256);
        line("gost28147-cfb", morlackGost28147(GostMode::cfb), "MB/s", sha256);
        line("gost28147-cfb-decrypt", morlackGost28147(GostMode::cfbDecrypt), "MB/s", sha256);
        line("gost34311", morlackGost34311(), "MB/s", sha256);
        // No reference: the 4 MB figure is read against the 1 MB one (about four times).
        std::printf("headers-strip-nested-1mb: %.1f ms\n", headersStripNestedMs(1u << 20));
        std::printf("headers-strip-nested-4mb: %.1f ms\n", headersStripNestedMs(4u << 20));
        // Nor for a restore's check of an archive of 60,000 report files (RestoreFigures.cpp).
        std::printf("restore-plan-60000: %.1f ms\n", restorePlanMs(60000));
        std::printf("restore-plan-20000x20000: %.1f ms\n", restorePlanCatalogsMs(20000, 20000));
        storageFigures();
        certificateFigures();
        viewerFigures();
        crlWindowFigures();
        // No OpenSSL reference either: the messages are read against the hash of their
        // content, which is most of their work.
        const CmsFigures cms = cmsFigures();
        std::fprintf(stderr, "reference: GOST 34.311 over 10 MB: %.1f ms\n", cms.gost34311Ms);
        line("cms-sign-10mb", cms.signMs, "ms", cms.gost34311Ms);
        line("cms-envelope-10mb", cms.envelopeMs, "ms", cms.gost34311Ms);
        protectFigures();
        updateFigures();
        receiptsFigures();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
