// Named values of a query row or a document's attributes.
#include "client/services/core/NamedValues.h"

// Stores and finds values under a folded name: "Name" and "NAME" share one entry, and a second
// SetValue under either replaces the first.
QString LowerAsciiName(const QString& Name) {
    QString lower = Name;
    for (QChar& ch : lower) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) {
            // 'B' (66) becomes 66 + 32 = 98, 'b'.
            ch = QChar(ch.unicode() + ('a' - 'A'));
        }
    }
    return lower;
}

QVariant TNamedValues::GetValue(const QString& Name) {
    return FPairs.value(LowerAsciiName(Name));
}

void TNamedValues::SetValue(const QString& Name, const QVariant& Value) {
    FPairs.insert(LowerAsciiName(Name), Value);
}

bool TNamedValues::Contains(const QString& Name) const {
    return FPairs.contains(LowerAsciiName(Name));
}
