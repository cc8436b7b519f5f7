// A Qt Test program for the skip rule: one case passes; with SKIP_PROBE=skip another skips,
// with SKIP_PROBE=fail one skips and one fails.
#include <QtTest>

class SkipProbeQtTest : public QObject {
    Q_OBJECT

private slots:
    void passes() { QVERIFY(true); }
    void skipsWhenAsked() {
        if (!qEnvironmentVariableIsEmpty("SKIP_PROBE")) {
            QSKIP("asked to skip");
        }
    }
    void failsWhenAsked() { QVERIFY(qgetenv("SKIP_PROBE") != "fail"); }
};

QTEST_MAIN(SkipProbeQtTest)
#include "SkipProbeQtTest.moc"
