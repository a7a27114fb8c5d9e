#include "testregistry.h"

#include <QtTest/QTest>

// Test classes for the runner's own test: each fails as many rows as
// KIVORA_FIXTURE_<Class> says (none by default).
class FixtureBase : public QObject {
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<bool>("fails");
        const QByteArray variable = QByteArrayLiteral("KIVORA_FIXTURE_") + metaObject()->className();
        const int failures = qEnvironmentVariableIntValue(variable.constData());
        for (int i = 0; i < qMax(failures, 1); ++i)
            QTest::addRow("row %d", i) << (i < failures);
    }

    void check()
    {
        QFETCH(bool, fails);
        QVERIFY(!fails);
    }
};

class FixtureA : public FixtureBase {
    Q_OBJECT
};

class FixtureB : public FixtureBase {
    Q_OBJECT
};

class FixtureC : public FixtureBase {
    Q_OBJECT
};

KIVORA_TEST(FixtureA)
KIVORA_TEST(FixtureB)
KIVORA_TEST(FixtureC)
#include "runnerfixture.moc"
