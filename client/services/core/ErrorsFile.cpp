// Writing the XML errors file. The file is read, extended by one element and written back
// whole (temporary file and rename), under the process's errors-file lock and a lock on
// the debug folder, so that neither a crash in the middle nor a second copy of the program
// leaves it half written.
#include "client/services/core/ErrorsFile.h"

#include "client/services/core/ExceptionText.h"

#include "client/services/core/BrokenFile.h"
#include "client/services/core/CorePath.h"
#include "client/services/core/Factories.h"
#include "client/services/core/FolderLock.h"
#include "client/services/core/Interfaces.h"
#include "client/services/core/Log.h"
#include "client/services/core/StackTrace.h"
#include "client/services/core/SystemInfo.h"
#include "client/services/core/UserLocale.h"
#include "client/services/core/XmlHandles.h"

#include "platform/DynamicLibrary.h"
#include "platform/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cxxabi.h>
#include <libxml/parser.h>
#include <mutex>

namespace {

std::mutex FErrorsFileLock; // the client's only lock

// Text as XML 1.0 allows it: control characters other than tab and line ends are dropped
// (libxml2 would write them as they are and the file could not be read back).
QByteArray XmlSafe(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF) {
            continue;
        }
        clean.append(ch);
    }
    return clean.toUtf8();
}

void SetAttr(xmlNode* node, const char* name, const QString& value) {
    xmlSetProp(node, XmlText(name), XmlText(XmlSafe(value).constData()));
}

xmlNode* AddChild(xmlNode* parent, const char* name) {
    return xmlNewChild(parent, nullptr, XmlText(name), nullptr);
}

// One logged error: the errors file loaded (or started), one element added, saved.
class TExceptionLogger {
public:
    explicit TExceptionLogger(const QString& FileName) : FFileName(FileName) {
        if (QFileInfo::exists(FFileName)) {
            FXmlDoc.reset(xmlReadFile(QFile::encodeName(FFileName).constData(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                          XML_PARSE_NOWARNING));
            const xmlNode* root = FXmlDoc ? xmlDocGetRootElement(FXmlDoc.get()) : nullptr;
            if (root == nullptr || xmlStrcmp(root->name, XmlText("Exceptions")) != 0) {
                FXmlDoc.reset();
                MoveAside();
            }
        }
        if (!FXmlDoc) {
            FXmlDoc.reset(xmlNewDoc(XmlText("1.0")));
            xmlDocSetRootElement(FXmlDoc.get(), xmlNewNode(nullptr, XmlText("Exceptions")));
            Save();
        }
        FFileOpened = true;
    }

    void Append(const TErrorDescription& error) {
        xmlNode* e = AddChild(xmlDocGetRootElement(FXmlDoc.get()), "Exception");
        SetAttr(e, "Class", error.ClassName);
        SetAttr(e, "Message", error.Message);
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = UserLocale();
        SetAttr(e, "Date", locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                               locale.toString(now.time(), QLocale::LongFormat));

        xmlNode* program = AddChild(e, "Programm");
        SetAttr(program, "Name", Param("software_name"));
        SetAttr(program, "Version", Param("software_version"));
        SetAttr(program, "Revision", Param("software_revision"));
        SetAttr(program, "ModulePath", QString::fromStdString(platform::executablePath()));

        const TSystemInfo sys = CollectSystemInfo();
        xmlNode* os = AddChild(e, "OS");
        SetAttr(os, "System", sys.System);
        SetAttr(os, "Version", sys.Version);
        SetAttr(os, "SP", sys.SP);
        xmlNode* cpu = AddChild(os, "Processor");
        SetAttr(cpu, "Manufacturer", sys.Manufacturer);
        SetAttr(cpu, "CPUName", sys.CPUName);
        SetAttr(cpu, "Frequency", sys.Frequency);
        xmlNode* display = AddChild(os, "Display");
        SetAttr(display, "ScreenRes", sys.ScreenRes);
        SetAttr(display, "ColorDepth", sys.ColorDepth);
        xmlNode* physical = AddChild(os, "PhisicalMemory");
        SetAttr(physical, "Total", sys.PhysicalTotal);
        SetAttr(physical, "Free", sys.PhysicalFree);
        xmlNode* virt = AddChild(os, "VirtualMemory");
        SetAttr(virt, "Total", sys.VirtualTotal);
        SetAttr(virt, "Free", sys.VirtualFree);

        xmlNode* stack = AddChild(e, "Stack");
        for (const TStackFrame& frame : ResolveStack(error.Stack)) {
            xmlNode* proc = AddChild(stack, "Procedure");
            SetAttr(proc, "ProcName", frame.ProcName);
            SetAttr(proc, "ModuleName", frame.ModuleName);
            SetAttr(proc, "SourceName", frame.SourceName);
            SetAttr(proc, "LineNumber", QString::number(frame.LineNumber));
        }
        Save();
    }

private:
    // A shipped parameter; empty when the parameters cannot be had. The error being logged
    // may be exactly that params.xml cannot be read, and it must still be logged.
    static QString Param(const char* name) {
        try {
            return GetConfiguration()->GetParam(QLatin1String(name), QString());
        } catch (...) {
            return QString();
        }
    }

    void Save() {
        xmlChar* raw = nullptr;
        int size = 0;
        const char* previousIndent = xmlTreeIndentString;
        xmlTreeIndentString = "\t";
        xmlDocDumpFormatMemoryEnc(FXmlDoc.get(), &raw, &size, "UTF-8", 1);
        xmlTreeIndentString = previousIndent;
        TXmlCharPtr bytes(raw);
        if (!bytes || !platform::writeFileAtomic(FFileName.toStdString(), raw, size_t(size))) {
            throw EClientError(QStringLiteral("cannot write %1").arg(FFileName));
        }
    }

    // A file that cannot be read any more keeps its content under a time-stamped name;
    // the errors from now on go to a new file.
    void MoveAside() { MoveBrokenFileAside(FFileName); }

    QString FFileName;
    bool FFileOpened = false;
    TXmlDocPtr FXmlDoc;
};

} // namespace

QString ErrorsFilePath() {
    return DebugDir() + QFileInfo(ExeFileName()).completeBaseName() + QStringLiteral(".errors");
}

TErrorDescription DescribeError(const std::exception_ptr& Error) {
    TErrorDescription d;
    if (!Error) {
        return d;
    }
    d.Stack = RecordedStackOf(Error);
    try {
        std::rethrow_exception(Error);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        d.ClassName = type ? DemangledName(type->name()) : QStringLiteral("unknown");
        d.Message = ExceptionText(std::current_exception());
    }
    return d;
}

void LogExceptionToErrorsFile(const std::exception_ptr& Error) {
    try {
        LogErrorToErrorsFile(DescribeError(Error));
    } catch (...) {
    }
}

void LogErrorToErrorsFile(const TErrorDescription& Error) {
    if (LogLevel() == 0 ||
        Error.Message.compare(QLatin1String("External exception 406D1388"), Qt::CaseInsensitive) == 0) {
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(FErrorsFileLock);
        const QString fileName = ErrorsFilePath();
        TFolderLock folderLock(QFileInfo(fileName).absolutePath());
        TExceptionLogger logger(fileName);
        logger.Append(Error);
    } catch (...) {
        // writing the errors file never raises
    }
}
