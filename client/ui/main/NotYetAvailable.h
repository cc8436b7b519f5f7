// Windows that later versions add say so plainly instead of doing nothing.
#pragma once

#include <QString>

class QWidget;

void ShowNotYetAvailable(const QString& What, QWidget* Owner);
