// A fresh program root per test: the client's folders never leak between tests.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

class TestRoot {
public:
    TestRoot() {
        qputenv("TARNEYA_ROOT_DIR", dir_.path().toUtf8());
    }
    ~TestRoot() { qunsetenv("TARNEYA_ROOT_DIR"); }
    QString path(const QString& relative = QString()) const {
        return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
    }

private:
    QTemporaryDir dir_;
};
