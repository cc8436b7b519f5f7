// One row of named values: the names are kept with A-Z turned to lower case, so a value is
// found under any letter case of its name.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QHash>

class TNamedValues final : public INamedValues {
public:
    // Null (an invalid QVariant) when nothing is stored under Name.
    QVariant GetValue(const QString& Name) override;
    void SetValue(const QString& Name, const QVariant& Value) override;
    bool Contains(const QString& Name) const;

private:
    QHash<QString, QVariant> FPairs;
};

// Name with the letters A-Z (and only those) in lower case.
QString LowerAsciiName(const QString& Name);
