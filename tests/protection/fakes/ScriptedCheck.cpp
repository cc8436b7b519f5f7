// The search and check of the scripted dialogs library when it checks for real
// (ScriptedQvdlgRealChecks): the dialogs library's own check without its window. The
// storage is searched for a certificate the caller did not give, the certificate found or
// given is checked (its chain, CRLs, the checked marks) and handed back as the real window
// does; where the window would ask the operator (a doubtful status) the answer is "Ні".
// Nobody is asked anything: the environment's boxes and prompts answer nothing.
#include "ScriptedCheck.h"

#include "dialogs/check/CertificateCheck.h"
#include "dialogs/logic/LibraryState.h"
#include "protection/include/Veldan.h"

#include <cstring>
#include <string>

namespace {

using namespace qvdlg::check;

class QuietEnvironment : public CheckEnvironment {
public:
    SystemTime now() override { return utcNow(); }
    void* showState(const QString&, int) override { return this; }
    void hideState(void*) override {}
    bool askProxyCredentials(QString&, QString&) override { return false; }
    void warn(const QString&) override {}
    void error(const QString&) override {}
};

} // namespace

extern "C" void scriptedCheckStart(const DialogsInitRecord* init) {
    qvdlg::initialize(init);
}

extern "C" int32_t scriptedCheck(DialogsContext* context, GetOrCheckCertificateRequest* request,
                                 char* verdict, size_t verdictSize) {
    request->Result = VdUnknownError;
    if (!qvdlg::library().started) {
        return 0;
    }
    QString text;
    const int32_t answer = qvdlg::contextCall(context, true, [&]() -> int32_t {
        qvdlg::LibraryState& library = qvdlg::library();
        QuietEnvironment environment;
        CheckReport report;
        CertificateCheck check(library.context, *library.registry, environment, report);
        check.OpenFileStorage(true, StorageMode::silent);
        check.SetRequest(requestOf(*request));
        const bool valid = check.CheckCertificate();
        text = report.verdict();
        if (valid) {
            request->Result = VdSuccess;
        } else {
            const int32_t code = check.ResultCode();
            request->Result = code != VdSuccess ? code : VdUnknownError;
        }
        request->Certificate = check.TakeCertificate(); // a certificate found is the caller's
        return valid ? 1 : 0;
    });
    const QByteArray bytes = text.toUtf8();
    std::strncpy(verdict, bytes.constData(), verdictSize - 1);
    verdict[verdictSize - 1] = '\0';
    return answer;
}
