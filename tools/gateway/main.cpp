// gateway: the test gateway of the whole road. One round answers every letter the test SMTP
// server took in and that was not answered yet, then ends.
//
//   gateway --pki DIR --work DIR --outbox DIR --maildir DIR
//           [--norva ADDRESS] [--tavir ADDRESS] [--dks ADDRESS]
//
// --pki: a folder testca wrote (certificates, CRLs, key containers); --work: the gateway's
// own folder (its work parameters, storage and key media, opened/ with every report as it
// came out); --outbox: aiosmtpd's output folder; --maildir: the Maildir that receives the
// receipts; the addresses: the gateways' own, the senders of the receipts. Veldan.so is
// loaded from the program's own folder. Exit code 0 when every report was answered.
#include "Gateway.h"
#include "VeldanSession.h"

#include "platform/DynamicLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString pki;
    QString work;
    gateway::TGatewaySettings settings;
    settings.Addresses = {{daNORVA, QStringLiteral("zvit@norva-gateway.example")},
                          {daTAVIR, QStringLiteral("zvit@tavir-gateway.example")},
                          {daDKS, QStringLiteral("zvit@dks-gateway.example")}};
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
        } else {
            pki.clear();
            break;
        }
    }
    if (args.size() % 2 == 0 || pki.isEmpty() || work.isEmpty() || settings.Outbox.isEmpty() ||
        settings.Maildir.isEmpty()) {
        std::fprintf(stderr, "usage: gateway --pki DIR --work DIR --outbox DIR --maildir DIR "
                             "[--norva ADDRESS] [--tavir ADDRESS] [--dks ADDRESS]\n");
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
    QStringList log;
    const int answered = gateway::TGateway(session, settings).Run(log);
    for (const QString& line : log) {
        std::printf("%s\n", line.toUtf8().constData());
    }
    std::printf("answered %d reports\n", answered);
    return answered == log.size() ? 0 : 1;
}
