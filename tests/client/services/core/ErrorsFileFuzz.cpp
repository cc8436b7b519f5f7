// libFuzzer target: any bytes as the errors file already on disk. The next logged error
// reads it, keeps it (a well-formed list of errors) or moves it aside (anything else), and
// writes it back with one more element; nothing may fault, and what is left on disk is
// always a list the next error can read.
#include "client/services/core/CorePath.h"
#include "client/services/core/ErrorsFile.h"
#include "client/services/core/Log.h"

#include "platform/SafeFile.h"
#include "tests/FuzzFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <libxml/parser.h>

#include <cstdlib>

namespace {

QString ErrorsFile;

bool IsErrorList(const QByteArray& Bytes) {
    xmlDoc* doc = xmlReadMemory(Bytes.constData(), int(Bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
    const bool ok = root && xmlStrcmp(root->name, BAD_CAST "Exceptions") == 0;
    xmlFreeDoc(doc);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_errors_file";
    static char* argv[] = {name, nullptr};
    const char* folder = fuzzing::privateFolder("fuzz-errors-file");
    qputenv("TARNEYA_ROOT_DIR", folder);
    qputenv("TARNEYA_CONFIG_DIR", QByteArray(folder) + "/userconfig");
    new QCoreApplication(argc, argv);
    QDir().mkpath(ConfigDir());
    QDir().mkpath(DebugDir());
    QFile params(ConfigDir() + QStringLiteral("params.xml"));
    if (!params.open(QIODevice::WriteOnly) ||
        params.write("<p><x name=\"software_name\">fuzz</x></p>") < 0) {
        std::abort();
    }
    params.close();
    InitializeLogging();
    ErrorsFile = ErrorsFilePath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // Files moved aside by earlier inputs go first.
    QDir debug(DebugDir());
    for (const QString& entry : debug.entryList(QDir::Files)) {
        debug.remove(entry);
    }
    if (!platform::writeFileAtomic(ErrorsFile.toStdString(), Data, Size)) {
        std::abort();
    }
    TErrorDescription error;
    error.ClassName = QStringLiteral("EClientError");
    error.Message = QStringLiteral("fuzz");
    LogErrorToErrorsFile(error);
    QFile written(ErrorsFile);
    if (!written.open(QIODevice::ReadOnly) || !IsErrorList(written.readAll())) {
        std::abort();
    }
    return 0;
}
