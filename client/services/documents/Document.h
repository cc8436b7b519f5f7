// TDocument: one report or receipt file held in memory while a page works on it. It owns
// the file's bytes (replaced by every protection step), the parsed file name, the
// processing status, an error text, the signer's certificate found by a verification and a
// bag of named values that the receipts pages attach. It never writes its file back.
#pragma once

#include "client/services/core/Interfaces.h"

class TDocument final : public IDocument {
public:
    // Reads the whole file at once. Raises EClientError "Файл не знайдено: <path>" when no
    // file is there, or the stream's own error when it cannot be read. Attributes is the
    // empty bag the document keeps its named values in.
    TDocument(const QString& FileName, INamedValuesPtr Attributes);

    IDocumentNamePtr GetName() override { return FName; }
    TDocumentStatus GetStatus() override { return FStatus; }
    // No order of statuses is enforced here; the protection steps keep their own order.
    void SetStatus(TDocumentStatus Value) override { FStatus = Value; }
    // The same stream object every time: callers change the bytes by loading into it.
    IStreamPtr GetStream() override { return FStream; }
    IStreamPtr GetSignerCertificate() override { return FSignerCertificate; }
    QString GetError() override { return FError; }
    void SetError(const QString& Value) override { FError = Value; }
    INamedValuesPtr GetAttributes() override { return FAttributes; }

private:
    IDocumentNamePtr FName;
    TDocumentStatus FStatus = dsUnknown;
    IStreamPtr FStream;
    IStreamPtr FSignerCertificate;
    QString FError;
    INamedValuesPtr FAttributes;
};


