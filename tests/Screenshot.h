// Saves a picture of a window as build/screenshots/<Name>.png for people to look at; the
// tests never compare them. Returns false when the picture could not be written.
#pragma once

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

inline bool SaveScreenshot(QWidget* Window, const QString& Name) {
    const QString folder = QStringLiteral(PROJECT_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    return Window->grab().save(folder + QLatin1Char('/') + Name + QStringLiteral(".png"));
}
