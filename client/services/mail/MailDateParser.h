// Reads the Date header of a letter (RFC 822 / RFC 2822 and the looser forms mailers write)
// into a date and time. Forgiving by design: anything it cannot read gives 0.
#pragma once

#include "client/services/core/Interfaces.h"

#include <QDateTime>

// The moment the header names, in UTC; invalid when the header cannot be read.
QDateTime ParseMailDateUtc(const QString& Text);
// The same moment in local time as TDateTime; 0 when the header cannot be read.
TDateTime ParseMailDate(const QString& Text);
