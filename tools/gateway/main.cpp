// gateway: the test gateway of the whole road. One round answers every letter the test SMTP
// server took in and that was not answered yet, then ends; with --every, a round runs every
// SECONDS until the program is stopped (SIGTERM or SIGINT).
//
//   gateway --pki DIR --work DIR --outbox DIR --maildir DIR
//           [--norva ADDRESS] [--tavir ADDRESS] [--dks ADDRESS] [--every SECONDS]
//   gateway prepare --pki DIR --work DIR --keys NAME,NAME,...
//
// --pki: a folder testca wrote (certificates, CRLs, key containers); --work: the gateway's
// own folder (its work parameters, storage and key media, opened/ with every report as it
// came out); --outbox: aiosmtpd's output folder; --maildir: the Maildir that receives the
// receipts; the addresses: the gateways' own, the senders of the receipts. Veldan.so is
// loaded from the program's own folder. Exit code 0 when every report of the one round was
// answered (with --every: when it was stopped).
//
// prepare: readies DIR as the gateway readies its own work folder, for another holder of
// keys of the PKI (a client tried by hand): DIR/config with the offline work parameters of
// Veldan.so, DIR/storage with every certificate and CRL of the PKI, DIR/media with one
// folder medium per key named (in that order). It prints the two environment lines that
// point a program there.
#include "Gateway.h"
#include "VeldanSession.h"

#include "platform/DynamicLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopped = 0;

void Stop(int) {
    stopped = 1;
}

int Prepare(const QStringList& Args) {
    QString pki;
    QString work;
    QStringList keys;
    for (int i = 2; i + 1 < Args.size(); i += 2) {
        if (Args[i] == QLatin1String("--pki")) {
            pki = Args[i + 1];
        } else if (Args[i] == QLatin1String("--work")) {
            work = Args[i + 1];
        } else if (Args[i] == QLatin1String("--keys")) {
            keys = Args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            keys.clear();
            break;
        }
    }
    if (Args.size() % 2 != 0 || pki.isEmpty() || work.isEmpty() || keys.isEmpty()) {
        std::fprintf(stderr, "usage: gateway prepare --pki DIR --work DIR --keys NAME,NAME,...\n");
        return 2;
    }
    QString error;
    if (!gateway::PrepareVeldan(pki, work, keys, error)) {
        std::fprintf(stderr, "gateway: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("TARNEYA_CONFIG_DIR=%s\nPRUSK_MEDIA_ROOT=%s\n", std::getenv("TARNEYA_CONFIG_DIR"),
                std::getenv("PRUSK_MEDIA_ROOT"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("prepare")) {
        return Prepare(app.arguments());
    }
    QString pki;
    QString work;
    gateway::TGatewaySettings settings;
    settings.Addresses = {{daNORVA, QStringLiteral("zvit@norva-gateway.example")},
                          {daTAVIR, QStringLiteral("zvit@tavir-gateway.example")},
                          {daDKS, QStringLiteral("zvit@dks-gateway.example")}};
    int every = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == QLatin1String("--pki")) {
            pki = value;
        } else if (option == QLatin1String("--work")) {
            work = value;
        } else if (option == QLatin1String("--outbox")) {
            settings.Outbox = value;
        } else if (option == QLatin1String("--maildir")) {
            settings.Maildir = value;
        } else if (option == QLatin1String("--norva")) {
            settings.Addresses[daNORVA] = value;
        } else if (option == QLatin1String("--tavir")) {
            settings.Addresses[daTAVIR] = value;
        } else if (option == QLatin1String("--dks")) {
            settings.Addresses[daDKS] = value;
        } else if (option == QLatin1String("--every")) {
            bool ok = false;
            every = value.toInt(&ok);
            if (!ok || every < 1 || every > 3600) {
                pki.clear();
                break;
            }
        } else {
            pki.clear();
            break;
        }
    }
    if (args.size() % 2 == 0 || pki.isEmpty() || work.isEmpty() || settings.Outbox.isEmpty() ||
        settings.Maildir.isEmpty()) {
        std::fprintf(stderr, "usage: gateway --pki DIR --work DIR --outbox DIR --maildir DIR "
                             "[--norva ADDRESS] [--tavir ADDRESS] [--dks ADDRESS] [--every SECONDS]\n");
        return 2;
    }
    settings.Work = work;
    gateway::TVeldanSession session;
    QString error;
    const QString bin = QFileInfo(QString::fromStdString(platform::executablePath())).absolutePath();
    if (!session.Open(bin, pki, work + QStringLiteral("/veldan"),
                      {gateway::GatewayEntity(daNORVA), gateway::GatewayEntity(daTAVIR), gateway::GatewayEntity(daDKS)},
                      error)) {
        std::fprintf(stderr, "gateway: %s\n", error.toUtf8().constData());
        return 1;
    }
    // One round: every letter not answered yet (receipts dated now), its log printed. True
    // when every letter read was answered.
    const auto round = [&](bool quietWhenNone) {
        QStringList log;
        const int answered = gateway::TGateway(session, settings).Run(log);
        for (const QString& line : log) {
            std::printf("%s\n", line.toUtf8().constData());
        }
        if (answered > 0 || !quietWhenNone) {
            std::printf("answered %d reports\n", answered);
        }
        std::fflush(stdout);
        return answered == log.size();
    };
    if (every == 0) {
        return round(false) ? 0 : 1;
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    std::printf("gateway: a round every %d s in %s\n", every, settings.Outbox.toUtf8().constData());
    std::fflush(stdout);
    while (!stopped) {
        round(true);
        for (int tenth = 0; tenth < every * 10 && !stopped; ++tenth) {
            ::usleep(100 * 1000);
        }
    }
    return 0;
}
