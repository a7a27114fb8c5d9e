/*
 * Checks the JID text helpers: the file-name encoding and its decoder, the escaping for address
 * lines, and account JIDs shortened by one configured domain. The encoding rows run in both
 * directions, while the decoder has rows of its own that include names the encoder would write
 * differently. The domain case writes a process-wide option, which cleanup() blanks again.
 */
#include "testregistry.h"

#include "jidutil.h"
#include "kivoptions.h"

#include <QtCore/QSet>
#include <QtTest/QTest>

class JidUtilTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, so the domain is blanked even when a
    // comparison ends the case early.
    void cleanup() { KivOptions::instance()->setOption(QStringLiteral("options.account.domain"), QString()); }

    void encodesForFileNames_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("at, slash and blank") << "n@d.e/r s"
                                             << "n_at_d.e%2Fr%20s";
        QTest::newRow("literal _at_ stays apart from @") << "a_at_b@c"
                                                         << "a%5Fat%5Fb_at_c";
        QTest::newRow("percent") << "100%@x"
                                 << "100%25_at_x";
        QTest::newRow("Latin-1 letters stay")
            << QString::fromUtf8("jürgen@ex.de") << QString::fromUtf8("jürgen_at_ex.de");
        // The symbol is U+00A9. Its byte A9, read as a signed char, is -87, and widened to 32 bits
        // that gives the eight digits FFFFFFA9.
        QTest::newRow("Latin-1 symbol, eight digits") << QString::fromUtf8("a©b") << "a%FFFFFFA9b";
        QTest::newRow("other scripts' letters stay")
            << QString::fromUtf8("иван@пример.рф") << QString::fromUtf8("иван_at_пример.рф");
        QTest::newRow("symbol outside Latin-1") << QString::fromUtf8("a→b") << "a%u2192b";
        QTest::newRow("nul") << QString(QChar(0)) << "%00";
    }

    void encodesForFileNames()
    {
        QFETCH(QString, jid);
        QFETCH(QString, encoded);
        QCOMPARE(encodeJid(jid), encoded);
        QCOMPARE(decodeJid(encoded), jid);
    }

    void decodesStoredNames_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("at") << "n_at_d.e"
                            << "n@d.e";
        // Only the last _at_ can stand for the separator, because a node may contain the same four
        // characters as plain text.
        QTest::newRow("rightmost at only") << "a_at_b_at_c"
                                           << "a_at_b@c";
        // Turning a leading _at_ into @ would leave an empty node, so the name stays as it is.
        QTest::newRow("at the very start") << "_at_x"
                                           << "_at_x";
        QTest::newRow("nothing after") << "x_at_"
                                       << "x_at_";
        QTest::newRow("bad escape drops the percent") << "100%zz"
                                                      << "100zz";
        QTest::newRow("short tail kept") << "ab%4"
                                         << "ab%4";
        QTest::newRow("lower-case hex") << "a%2fb"
                                        << "a/b";
        QTest::newRow("eight digits") << "x%FFFFFFE9y" << QString::fromUtf8("xéy");
        // Eight hex digits follow the percent, but they do not begin with FFFFFF as the long form
        // does. So only 7F is taken as the escape and the six F stay as text.
        QTest::newRow("two-digit FF with more hex after")
            << "%7FFFFFFF" << QString(QChar(0x7f)) + QStringLiteral("FFFFFF");
    }

    void decodesStoredNames()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, decoded);
        QCOMPARE(decodeJid(encoded), decoded);
    }

    void distinctJidsGetDistinctNames()
    {
        // The names are picked to collide under a lossy encoding. The two emoji, for instance,
        // share their high surrogate and differ only in the low one.
        const QStringList jids = { QString::fromUtf8("a→b@x"), QString::fromUtf8("a←b@x"), QString::fromUtf8("a😀b@x"),
            QString::fromUtf8("a😁b@x"), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b@x"),
            QStringLiteral("a_at_b@x"), QStringLiteral("a@b_at_x"), QStringLiteral("a%b@x"),
            QStringLiteral("a%25b@x") };
        QSet<QString> names;
        for (const QString &jid : jids) {
            names.insert(encodeJid(jid));
            QCOMPARE(decodeJid(encodeJid(jid)), jid);
        }
        // The set drops duplicates, so equal sizes mean nine different names.
        QCOMPARE(names.size(), jids.size());
    }

    void escapesForAddressLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("angles") << "a<b>"
                                << "a\\x3Cb\\x3E";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\x5Cb";
        QTest::newRow("plain") << "bob@example.org/res"
                               << "bob@example.org/res";
    }

    void escapesForAddressLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(escapeForAddress(text), escaped);
    }

    void singleServerDomainCompletesTheNode()
    {
        QCOMPARE(accountJidFromString(QStringLiteral("alice@example.org")).full(), QStringLiteral("alice@example.org"));
        KivOptions::instance()->setOption(QStringLiteral("options.account.domain"), QStringLiteral("corp.example"));
        const XMPP::Jid jid = accountJidFromString(QStringLiteral("alice"));
        QCOMPARE(jid.bare(), QStringLiteral("alice@corp.example"));
        // The domain is left out because it equals the configured one; the next line shows that a
        // resource is kept.
        QCOMPARE(accountJidText(jid, false), QStringLiteral("alice"));
        QCOMPARE(accountJidText(jid.withResource(QStringLiteral("pc")), true), QStringLiteral("alice/pc"));
        // With an empty nick the JID comes back as given, with its domain.
        QCOMPARE(nickOrJid(QString(), QStringLiteral("alice@corp.example")), QStringLiteral("alice@corp.example"));
    }
};

KIVORA_TEST(JidUtilTest)
#include "tst_jidutil.moc"
