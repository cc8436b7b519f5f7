// Each test gets a fresh client root (data/, config/, debug/ below it), so logs and files
// of one test never meet another's.
#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

class TestRoot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        qputenv("TARNEYA_ROOT_DIR", root_.path().toUtf8());
    }
    QString Path(const QString& name) const { return root_.filePath(name); }

    QTemporaryDir root_;
};
