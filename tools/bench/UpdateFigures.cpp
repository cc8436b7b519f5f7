// The updater's figures (UpdateFigures.h).
#include "UpdateFigures.h"

#include "client/services/core/Factories.h"
#include "client/services/core/TlsRoots.h"
#include "client/services/core/Utils.h"
#include "client/services/update/Updater.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// About Kilobytes of description: half in one entity, half in references to it.
QByteArray EntityDescription(int Kilobytes) {
    // For 24 KB, half is 12288: the entity's value has that many bytes, and 2048 three-byte
    // references stand in the attribute and again in the text, another 12288 together. Expanded,
    // those 4096 references would come to 48 MB, which is why the time to refuse is worth
    // measuring.
    const int half = Kilobytes * 512;
    const QByteArray references = QByteArray("&a;").repeated(half / 6);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE update [\n<!ENTITY r \"9\">\n"
           "<!ENTITY a \"" + QByteArray(half, 'x') + "\">\n]>\n<update>\n<info revision=\"&r;\" name=\"" +
           references + "\">" + references + "</info>\n<file size=\"1\" hash=\"00\" url=\"https://x/s\"/>\n</update>\n";
}

// About Bytes of description without a DTD, most of it the update's text.
QByteArray PlainDescription(int Bytes) {
    QByteArray xml = "<update><info revision=\"9\" name=\"Оновлення &amp; виправлення\">";
    const QByteArray line = "Виправлено звіти &lt;форма&gt; і квитанції.\n";
    // Sizes are in UTF-8 bytes, not letters. The closing tags take 60 bytes, so the 100 held back
    // keep the result below Bytes, whichever line was the last to fit.
    while (xml.size() + line.size() < Bytes - 100) {
        xml += line;
    }
    return xml + "</info><file size=\"1\" hash=\"00\" url=\"https://x/s\"/></update>";
}

// The fastest of three rounds is the one least disturbed by other work on the machine. An
// exception from op passes through, so a failed check inside it ends the run.
template <typename Op> double BestMilliseconds(Op op) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        op();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The first round has to be taken as it is, because no time would be less than the
        // starting 0.
        if (round == 0 || ms < best) {
            best = ms;
        }
    }
    return best;
}

// The process's peak resident size in kB since start or since it was last reset.
long PeakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The line reads like "VmHWM:   1234 kB": dropping the six-character label, trimming and
    // taking the first word gives 1234. The result is -1 when the file or the line is missing.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

void ResetPeak() {
    // On Linux, writing 5 here sets the peak back to the current resident size. The write reaches
    // the kernel when the QFile closes on return, so a reading taken afterwards already sees the
    // lower peak. If the file cannot be opened, the old peak simply stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

void WriteFile(const QString& Name, const QByteArray& Bytes) {
    QFile file(Name);
    // A short write counts as a failure too, so no truncated file gets served or read as
    // configuration.
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size()) {
        throw std::runtime_error("cannot write " + Name.toStdString());
    }
}

// An installer without end through the updater, up to the real installer cap.
void EndlessInstaller() {
    // An application object is made only if the caller has none. Being declared first, it outlives
    // the processes and the updater below; argc and argv are static because Qt keeps referring to
    // them.
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
    const QString root = folder.path();
    QDir().mkpath(root + QStringLiteral("/config"));
    QDir().mkpath(root + QStringLiteral("/serve"));
    // The old values are put back at the end, followed by nothing that reads the configuration, so
    // the caller finds its own environment again.
    const QByteArray oldRoot = qgetenv("TARNEYA_ROOT_DIR");
    const QByteArray oldConfig = qgetenv("TARNEYA_CONFIG_DIR");
    qputenv("TARNEYA_ROOT_DIR", QFile::encodeName(root));
    qputenv("TARNEYA_CONFIG_DIR", QFile::encodeName(root + QStringLiteral("/userconfig")));
    FinalizeFactories(); // the configuration is read anew from this root

    QProcess openssl;
    // The certificate is self-signed and so serves as its own CA file. Its subjectAltName must
    // hold the loopback IP, because the URLs below name the host by that address. The key has no
    // passphrase, so the server can load it unattended.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", root + "/key.pem", "-out", root + "/cert.pem"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        throw std::runtime_error("openssl did not make the certificate");
    }
    AddTrustedCaFile(root + QStringLiteral("/cert.pem"));
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(PROJECT_SOURCE_DIR "/tests/servers/https_test.py"), "--root",
                  root + "/serve", "--cert", root + "/cert.pem", "--key", root + "/key.pem"});
    // The server's first output tells both that it is up and, after six characters, which port it
    // took.
    if (!server.waitForReadyRead(15000)) {
        throw std::runtime_error("the test server did not start");
    }
    const int port = server.readLine().trimmed().mid(6).toInt();
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    // This file and params.xml can be written only now, because both contain the port. The offered
    // revision, 9, is above the software_revision of 5 set below.
    WriteFile(root + QStringLiteral("/serve/update.xml"),
              ("<update><info revision=\"9\" name=\"n\"/><file size=\"1\" hash=\"00\" url=\"" + base +
               "endless\"/></update>")
                  .toUtf8());
    WriteFile(root + QStringLiteral("/config/params.xml"),
              ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<params>\n"
               "<param name=\"software_revision\">5</param>\n<param name=\"update_url\">" +
               base + "update.xml</param>\n</params>\n")
                  .toUtf8());

    double seconds = 0;
    long grownKilobytes = 0;
    qint64 limit = 0;
    {
        // The block ends the updater's life before the server is killed and the factories are
        // finalized.
        TUpdater updater;
        updater.CheckUpdate();
        // The reset comes after CheckUpdate, so memory used for reading the description does not
        // count as growth of the download.
        ResetPeak();
        const long before = PeakKilobytes();
        const auto start = Clock::now();
        try {
            updater.Download();
        } catch (const EClientError&) {
            // refused at the cap, as meant
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The peak is compared, not the current size, so memory that Download took and gave back
        // still counts.
        grownKilobytes = PeakKilobytes() - before;
        limit = updater.LastFetch().Limit;
        // Download can throw EClientError for other reasons, such as a lost connection; only
        // OverLimit shows that the cap ended it.
        if (!updater.LastFetch().OverLimit) {
            throw std::runtime_error("the endless installer was not stopped at its cap");
        }
    }
    server.kill();
    server.waitForFinished(5000);
    ClearTrustedCaFiles();
    FinalizeFactories();
    qputenv("TARNEYA_ROOT_DIR", oldRoot);
    qputenv("TARNEYA_CONFIG_DIR", oldConfig);
    // The shift turns bytes into whole megabytes, so 1048576 prints as 1.
    std::printf("update-installer-endless-%lldmb: %.1f s\n", limit >> 20, seconds);
    std::printf("update-installer-endless-peak-growth: %.1f MB\n", double(grownKilobytes) / 1024);
    std::fflush(stdout);
}

} // namespace

void updateFigures() {
    for (const int kilobytes : {24, 96, 620}) {
        const QByteArray xml = EntityDescription(kilobytes);
        const double ms = BestMilliseconds([&] {
            // The text is made anew in each round, or a refusal left from an earlier one would
            // satisfy the isEmpty test.
            QString refusal;
            if (TUpdater::ParseDescription(xml, &refusal).Revision != -1 || refusal.isEmpty()) {
                throw std::runtime_error("a description with a DTD was not refused");
            }
        });
        std::printf("update-xml-dtd-refused-%dkb: %.3f ms\n", kilobytes, ms);
    }
    // The size follows the updater's own limit, whereas the "1mb" in the printed name is fixed
    // text.
    const QByteArray plain = PlainDescription(TUpdaterLimits().DescriptionBytes);
    const double ms = BestMilliseconds([&] {
        if (TUpdater::ParseDescription(plain).Revision != 9) {
            throw std::runtime_error("the plain description was not read");
        }
    });
    std::printf("update-xml-read-1mb: %.1f ms\n", ms);
    // Flushing here lets the parsing figures appear before the long download starts.
    std::fflush(stdout);
    EndlessInstaller();
}

} // namespace bench
