// Documents: construction reads the file once; everything after that works on the memory
// stream, so a page can run the protection steps and save the result wherever it needs.
#include "client/services/documents/Document.h"

#include "client/services/core/Factories.h"

#include <QFileInfo>
#include <QHash>

TDocument::TDocument(const QString& FileName, INamedValuesPtr Attributes) {
    // A folder of that name is no file either.
    if (!QFileInfo(FileName).isFile()) {
        throw EClientError(QStringLiteral("Файл не знайдено: ") + FileName);
    }
    FStream = CreateMemoryStreamFromFile(FileName);
    FSignerCertificate = CreateMemoryStream();
    FStatus = dsReaded;
    FName = CreateDocumentName(FileName);
    FAttributes = Attributes ? std::move(Attributes) : CreateNamedValues();
}
