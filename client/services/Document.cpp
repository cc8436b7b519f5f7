// Documents: construction reads the file once; everything after that works on the memory
// stream, so a page can run the protection steps and save the result wherever it needs.
#include "client/services/Document.h"

#include "client/services/Factories.h"

#include <QFileInfo>
#include <QHash>

namespace {

class TDocumentAttributes final : public INamedValues {
public:
    QVariant GetValue(const QString& Name) override { return FPairs.value(Key(Name)); }
    void SetValue(const QString& Name, const QVariant& Value) override {
        FPairs.insert(Key(Name), Value);
    }

private:
    // Only A-Z are folded, so keys in other scripts stay as they were given.
    static QString Key(QString name) {
        for (QChar& c : name) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
                c = QChar(c.unicode() + ('a' - 'A'));
            }
        }
        return name;
    }

    QHash<QString, QVariant> FPairs;
};

} // namespace

INamedValuesPtr CreateDocumentAttributes() {
    return std::make_shared<TDocumentAttributes>();
}

TDocument::TDocument(const QString& FileName, INamedValuesPtr Attributes) {
    // A folder of that name is no file either.
    if (!QFileInfo(FileName).isFile()) {
        throw EClientError(QStringLiteral("Файл не знайдено: ") + FileName);
    }
    FStream = CreateMemoryStreamFromFile(FileName);
    FSignerCertificate = CreateMemoryStream();
    FStatus = dsReaded;
    FName = CreateDocumentName(FileName);
    FAttributes = Attributes ? std::move(Attributes) : CreateDocumentAttributes();
}
