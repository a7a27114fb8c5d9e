/*
 * Measures what it costs to build a Jid from a string and to swap its resource. The parse
 * benchmarks share one table of address patterns and differ in whether the loop walks many
 * distinct strings or repeats one. The resource benchmarks start from one parsed Jid and pass
 * either its own resource or another.
 */
#include <jid.h>

#include <QtCore/QStringList>
#include <QtTest/QTest>

using namespace XMPP;

// JID parsing per operation: cold (every part of every input new to the preparation cache) and
// cached (the same input again, as for the addresses of every incoming stanza).
class JidBench : public QObject {
    Q_OBJECT

private:
    // Far more inputs than one cache map holds, so an input seen again has long been dropped.
    static constexpr int distinctInputs = 200000;

    static QStringList makeInputs(const QString &pattern)
    {
        QStringList inputs;
        inputs.reserve(distinctInputs);
        for (int i = 0; i < distinctInputs; ++i)
            inputs.append(pattern.arg(i));
        return inputs;
    }

    static void addShapes()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("ascii full") << QStringLiteral("user%1@host%1.example.com/laptop%1");
        QTest::newRow("mixed case full") << QStringLiteral("User%1@Conference%1.Example.COM/Nick%1");
        QTest::newRow("non-ascii full") << QStringLiteral("J\u00FCrgen%1@M\u00FCnchen%1.example/K\u00FCche%1");
        QTest::newRow("domain only") << QStringLiteral("host%1.example.com");
    }

private slots:
    // Qt Test pairs this with parseCold() by the _data suffix and runs the benchmark once per row.
    void parseCold_data() { addShapes(); }
    void parseCold()
    {
        QFETCH(QString, pattern);
        const QStringList inputs = makeInputs(pattern);
        // Kept outside the measured loop so that each iteration takes the next input; after index
        // 199999 it wraps to 0.
        int next = 0;
        QBENCHMARK
        {
            const Jid jid(inputs.at(next));
            next = (next + 1) % distinctInputs;
            if (!jid.isValid())
                QFAIL("benchmark input did not parse");
        }
    }

    void parseCached_data() { addShapes(); }
    void parseCached()
    {
        QFETCH(QString, pattern);
        const QString input = pattern.arg(7);
        // Parsing once up front keeps the first, uncached parse out of the measurement.
        QVERIFY(Jid(input).isValid());
        QBENCHMARK
        {
            const Jid jid(input);
            if (!jid.isValid())
                QFAIL("benchmark input did not parse");
        }
    }

    void withKnownResource()
    {
        const Jid contact(QStringLiteral("alice@example.com/phone"));
        const QString resource = contact.resource();
        QBENCHMARK
        {
            const Jid same = contact.withResource(resource);
            Q_UNUSED(same);
        }
    }

    void withOtherResource()
    {
        const Jid contact(QStringLiteral("alice@example.com/phone"));
        const QString other = QStringLiteral("desk");
        // Checks the result once here, so the loop times withResource() without a validity test.
        QVERIFY(contact.withResource(other).isValid());
        QBENCHMARK
        {
            const Jid changed = contact.withResource(other);
            Q_UNUSED(changed);
        }
    }
};

QTEST_MAIN(JidBench)

#include "bench_jid.moc"
