// TMailBase (MailBase.h).
#include "client/services/mail/MailBase.h"

namespace {
// The fixed length keeps the log from showing how long the hidden text was.
const QString kMask = QStringLiteral("*********");
}

// The prefix tells the direction: "> " for the client, "< " for the server. A line with neither is
// logged unchanged.
void TMailBase::AddToLog(const QString& Line) {
    const bool sent = Line.startsWith(QStringLiteral("> "));
    const bool received = Line.startsWith(QStringLiteral("< "));
    if (Line.contains(QStringLiteral("> PASS"))) {
        FSession << QStringLiteral("> PASS ") + kMask;
        return;
    }
    if (sent && Line.mid(2).startsWith(QStringLiteral("AUTH"), Qt::CaseInsensitive)) {
        // Keep the mechanism's name, mask whatever follows it (an initial response).
        const QStringList words = Line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Set before the return, so the client's following lines are masked too.
        FMaskingAuth = true;
        // "> AUTH PLAIN abc" is logged as "> AUTH PLAIN" and the mask.
        FSession << QStringLiteral("> ") + words.mid(0, 2).join(QLatin1Char(' ')) +
                        QLatin1Char(' ') + kMask;
        return;
    }
    if (FMaskingAuth) {
        if (sent) {
            FSession << QStringLiteral("> ") + kMask;
            return;
        }
        // The server's prompts (334 / "+") keep the exchange open; any other answer ends it.
        if (received && !Line.startsWith(QStringLiteral("< 334")) &&
            Line != QStringLiteral("< +") && !Line.startsWith(QStringLiteral("< + "))) {
            // The answer that ends the exchange is itself logged in full below.
            FMaskingAuth = false;
        }
    }
    FSession << Line;
}

// Server settings, FInProgress and FLine are left as they are.
void TMailBase::ResetState() {
    FSession.clear();
    FErrorCode = 0;
    FErrorMessage.clear();
    FErrorStep = TMailStep::Connect;
    FTerminatedByUser = false;
    FMaskingAuth = false;
}

// Only records the abort; TMailTransport::Abort also stops the line client.
void TMailBase::Terminate() {
    FSession << QStringLiteral("Terminated by user.");
    FTerminatedByUser = true;
}

QString TMailBase::FailureText(TMailProtocol Protocol) const {
    // Tested first, because an abort may leave an error code behind.
    if (FTerminatedByUser) {
        return {};
    }
    return MailFailureText(Protocol, FErrorCode, FErrorStep, FErrorMessage);
}

TMailTls TMailBase::TlsMode(TSecureOptions Secure) {
    switch (Secure) {
    case SECURE_STARTTLS:
        return TMailTls::Explicit;
    case SECURE_SSLTLS:
        return TMailTls::Implicit;
    default:
        return TMailTls::None;
    }
}
