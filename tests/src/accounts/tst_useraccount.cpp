/*
 * Checks how an account record is written to and read from a node of an options tree. Most cases
 * fill a record or a bare node, pass it through toOptions or fromOptions, and compare the result
 * with the expected values. They cover defaults, absent options, the last status and its priority,
 * secrets, group states and the bounded roster cache. Each case has its own tree, but some also
 * change the program-wide options, which outlive the case.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "missingoptionwarnings.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "useraccount.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

class UserAccountTest : public QObject {
    Q_OBJECT

private slots:
    // Many cases read nodes that lack most options, so the warnings are dropped for the whole
    // class and restored after the last case.
    void initTestCase() { MissingOptionWarnings::drop(); }

    void cleanupTestCase() { MissingOptionWarnings::restore(); }

    void newRecordsHaveDefaultsAndFreshIds()
    {
        const UserAccount first;
        const UserAccount second;
        // Anchored at both ends: the id must be exactly a UUID in lower-case hexadecimal within
        // braces, with nothing around it.
        const QRegularExpression bracedLowerUuid(
            QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
        QVERIFY(bracedLowerUuid.match(first.id).hasMatch());
        QVERIFY(bracedLowerUuid.match(second.id).hasMatch());
        QVERIFY(first.id != second.id);
        QCOMPARE(first.name, QStringLiteral("Default"));
        QCOMPARE(first.port, quint16(5222));
        QCOMPARE(first.priority, 55);
        QCOMPARE(first.ssl, UserAccount::SslAuto);
        QCOMPARE(first.allowPlain, UserAccount::AllowPlainOverEncrypted);
        QVERIFY(!first.stunHosts.isEmpty());
        QCOMPARE(first.stunHost, first.stunHosts.first());

        OptionsTree tree;
        // toOptions also prunes the group states of the record it is called on, so it can't be
        // called on the const one.
        UserAccount copy = first;
        copy.toOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.name")).toString(), QStringLiteral("Default"));
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.port")).toInt(), 5222);
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.priority")).toInt(), 55);
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.ssl")).toString(), QStringLiteral("auto"));
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.allow-plain")).toString(), QStringLiteral("over encryped"));
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.id")).toString(), first.id);
    }

    // Absent options don't fall back to the defaults of a new record: the port reads as 0 and not
    // 5222, ssl as SslYes and not SslAuto, and the name is empty and not "Default". A few
    // switches, such as enableSm and autoSameStatus, still come out true.
    void emptyNodeReadsMissingValuesAndAddsConnectAfterSleep()
    {
        OptionsTree tree;
        const UserAccount fresh;
        UserAccount account;
        account.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(account.optionsBase, QStringLiteral("accounts.a0"));
        QVERIFY(!account.enabled);
        QVERIFY(!account.autoLogin);
        QVERIFY(account.enableSm);
        QVERIFY(account.useProxyForUpload);
        QCOMPARE(account.ssl, UserAccount::SslYes);
        QCOMPARE(account.allowPlain, UserAccount::AllowPlainNever);
        QCOMPARE(account.port, quint16(0));
        QVERIFY(account.name.isEmpty());
        // An absent id must not leave the record without one, unlike the name, which does become
        // empty.
        QVERIFY(!account.id.isEmpty());
        QVERIFY(account.id != fresh.id);
        QVERIFY(account.connectAfterSleep);
        QVERIFY(account.autoSameStatus);
        QCOMPARE(account.lastStatus.type(), XMPP::Status::Online);
        // Reading has a side effect here: fromOptions puts the missing connect-after-sleep option
        // into the tree.
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a0.connect-after-sleep")), QVariant(true));
    }

    void lastStatusPriority_data()
    {
        QTest::addColumn<QString>("statusName");
        QTest::addColumn<bool>("dependsOnStatus");
        QTest::addColumn<bool>("withPriority");
        QTest::addColumn<int>("expected");
        QTest::newRow("away from the status defaults") << "away" << true << false << 40;
        QTest::newRow("offline is 0") << "offline" << true << false << 0;
        // With both switches off the account's own priority of 7 applies, whatever the status is.
        QTest::newRow("account priority") << "away" << false << false << 7;
        // A stored priority wins over the status defaults even though dependsOnStatus is on, and
        // it may be negative.
        QTest::newRow("stored priority") << "dnd" << true << true << -3;
        QTest::newRow("unknown name reads as away") << "sleepy" << true << false << 40;
    }

    void lastStatusPriority()
    {
        QFETCH(QString, statusName);
        QFETCH(bool, dependsOnStatus);
        QFETCH(bool, withPriority);
        QFETCH(int, expected);
        // The default for a status comes from the program's options, not from the account's node.
        // The values 40, 7 and -3 differ so that the result shows which source was used.
        KivOptions::instance()->setOption(QStringLiteral("options.status.default-priority.away"), 40);
        OptionsTree tree;
        const QString base = QStringLiteral("accounts.a1");
        // Needed because an absent auto-same-status reads as true, and the stored status would
        // then be ignored.
        tree.setOption(base + QStringLiteral(".auto-same-status"), false);
        tree.setOption(base + QStringLiteral(".last-status"), statusName);
        tree.setOption(base + QStringLiteral(".last-status-message"), QStringLiteral("gone fishing"));
        tree.setOption(base + QStringLiteral(".last-with-priority"), withPriority);
        tree.setOption(base + QStringLiteral(".last-priority"), -3);
        tree.setOption(base + QStringLiteral(".priority-depends-on-status"), dependsOnStatus);
        tree.setOption(base + QStringLiteral(".priority"), 7);
        UserAccount account;
        account.fromOptions(&tree, base);
        QVERIFY(!account.autoSameStatus);
        QCOMPARE(account.lastStatus.status(), QStringLiteral("gone fishing"));
        QCOMPARE(account.lastStatus.priority(), expected);
    }

    // The node has no auto-same-status, so it reads as true. The stored "dnd" and "busy" are then
    // passed over, leaving Online with no text and priority 0.
    void lastStatusIgnoredWithoutAutoSameStatus()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("accounts.a0.last-status"), QStringLiteral("dnd"));
        tree.setOption(QStringLiteral("accounts.a0.last-status-message"), QStringLiteral("busy"));
        UserAccount account;
        account.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QVERIFY(account.autoSameStatus);
        QCOMPARE(account.lastStatus.type(), XMPP::Status::Online);
        QVERIFY(account.lastStatus.status().isEmpty());
        QCOMPARE(account.lastStatus.priority(), 0);
    }

    void stunHostOfOldNodes_data()
    {
        QTest::addColumn<QString>("storedHost");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kept") << "turn.example.org:3479"
                              << "turn.example.org:3479";
        QTest::newRow("empty keeps the built-in one") << "" << UserAccount::builtinStunHosts().first();
    }

    void stunHostOfOldNodes()
    {
        QFETCH(QString, storedHost);
        QFETCH(QString, expected);
        OptionsTree tree;
        // Only the single host is stored, not a list, so the list of hosts has to come from the
        // built-in ones in both rows.
        tree.setOption(QStringLiteral("accounts.a0.stun-host"), storedHost);
        UserAccount account;
        account.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(account.stunHosts, UserAccount::builtinStunHosts());
        QCOMPARE(account.stunHost, expected);
    }

    // One group has a contact, one is General and one is used by nobody. General is kept although
    // no contact is in it; only "Gone" is dropped.
    void unusedGroupStateIsPruned()
    {
        UserAccount account;
        XMPP::RosterItem item(XMPP::Jid(QStringLiteral("bob@example.org")));
        item.setGroups({ QStringLiteral("Friends") });
        account.roster.append(item);
        account.groupState.insert(QStringLiteral("Friends"), { false, 2 });
        account.groupState.insert(QStringLiteral("General"), { true, 1 });
        account.groupState.insert(QStringLiteral("Gone"), { true, 3 });
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        // The pruning changes the record in memory, not just what is written.
        QCOMPARE(account.groupState.keys(), QStringList({ QStringLiteral("Friends"), QStringLiteral("General") }));

        UserAccount read;
        read.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(read.groupState.keys(), account.groupState.keys());
        QCOMPARE(read.groupState.value(QStringLiteral("Friends")).open, false);
        QCOMPARE(read.groupState.value(QStringLiteral("Friends")).rank, 2);
    }

    // With the keychain on no secret of a new record reaches the file; with it off the
    // kept password does, scrambled, and nothing else.
    void writtenSecretsFollowTheKeychain_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::newRow("keychain on") << true;
        QTest::newRow("keychain off") << false;
    }

    void writtenSecretsFollowTheKeychain()
    {
        QFETCH(bool, keychain);
        UserAccount account;
        account.jid = QStringLiteral("alice@example.org");
        // The three secrets are distinctive texts, so that finding one inside a written value
        // can't be a coincidence.
        account.password = QStringLiteral("pa55word");
        account.keepPassword = true;
        account.saltedPassword = QStringLiteral("c2FsdGVk");
        account.stunPassword = QStringLiteral("turn-secret");
        OptionsTree tree;
        const QString option = QStringLiteral("options.keychain.enabled");
        KivOptions::instance()->setOption(option, keychain);
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        // Switched back on right after writing, since a failing check below returns at once and
        // would leave it off for later cases. It also means that the record is read with the
        // keychain on in both rows.
        KivOptions::instance()->setOption(option, true);
        const QStringList keys = tree.childOptionNames(QStringLiteral("accounts.a0"));
        QCOMPARE(keys.contains(QStringLiteral("accounts.a0.password")), !keychain);
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.scram.salted-password")));
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.stun-password")));
        // Goes through all the listed values, so a secret stored in plain form under an unexpected
        // key is caught too.
        for (const QString &key : keys) {
            const QString value = tree.getOption(key).toString();
            QVERIFY2(!value.contains(QLatin1String("pa55word")) && !value.contains(QLatin1String("turn-secret"))
                    && !value.contains(QLatin1String("c2FsdGVk")),
                qPrintable(key));
        }

        UserAccount read;
        read.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(read.password, keychain ? QString() : QStringLiteral("pa55word"));
        // The flag was true in both rows before writing; it comes back true only where a password
        // was stored in the node.
        QCOMPARE(read.keepPassword, !keychain);
    }

    void oldScrambledPasswordIsStillRead()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("accounts.a0.jid"), QStringLiteral("alice@example.org"));
        // The JID is the key of the scrambling, so the node must hold the same JID for the
        // password to be recovered.
        tree.setOption(QStringLiteral("accounts.a0.password"),
            encodePassword(QStringLiteral("old secret"), QStringLiteral("alice@example.org")));
        UserAccount account;
        account.fromOptions(&tree, QStringLiteral("accounts.a0"));
        // The node has no explicit setting for keeping the password; the presence of one is enough
        // to turn the flag on.
        QVERIFY(account.keepPassword);
        QCOMPARE(account.password, QStringLiteral("old secret"));
    }

    // Several values are chosen to differ from a new record's defaults, such as port 5223 against
    // 5222, so that a field lost on the way shows up.
    void writtenRecordReadsBackEqual()
    {
        UserAccount account;
        account.name = QStringLiteral("Work");
        account.jid = QStringLiteral("alice@example.org");
        account.host = QStringLiteral("xmpp.example.org");
        account.useHost = true;
        account.port = 5223;
        account.ssl = UserAccount::SslLegacy;
        account.allowPlain = UserAccount::AllowPlainAlways;
        account.enabled = false;
        account.priorityDependsOnStatus = false;
        account.lastStatus = XMPP::Status(XMPP::Status::DND, QStringLiteral("meeting"), 12);
        // This makes the stored 12 count on reading. Without it the account's own priority would
        // be used, 55 here, because priorityDependsOnStatus is off.
        account.lastStatusWithPriority = true;
        account.pgpKeyBindings.set(QStringLiteral("bob@example.org"), QStringLiteral("ABCDEF"));
        account.bytestreamsProxy = XMPP::Jid(QStringLiteral("proxy.example.org"));
        // Raw bytes with an explicit length, including one outside ASCII: the certificate must
        // survive as binary data and not as text.
        account.tlsOverrideCertificate = QByteArray("\x30\x82\x01", 3);
        account.tlsOverrideDomain = QStringLiteral("example.org");
        account.mucBookmarks = QStringList { QStringLiteral("room@conference.example.org") };
        // Two contacts, so that the check of the second one below also shows that the order is
        // kept.
        for (const char *jid : { "bob@example.org", "carol@example.org" }) {
            XMPP::RosterItem item(XMPP::Jid(QString::fromLatin1(jid)));
            item.setName(QStringLiteral("Friend"));
            item.setSubscription(XMPP::Subscription::Both);
            account.roster.append(item);
        }
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a3"));
        UserAccount read;
        read.fromOptions(&tree, QStringLiteral("accounts.a3"));

        QCOMPARE(read.id, account.id);
        QCOMPARE(read.name, account.name);
        QCOMPARE(read.host, account.host);
        QCOMPARE(read.useHost, true);
        QCOMPARE(read.port, quint16(5223));
        QCOMPARE(read.ssl, UserAccount::SslLegacy);
        QCOMPARE(read.allowPlain, UserAccount::AllowPlainAlways);
        QCOMPARE(read.enabled, false);
        QCOMPARE(read.lastStatus.type(), XMPP::Status::DND);
        QCOMPARE(read.lastStatus.status(), QStringLiteral("meeting"));
        QCOMPARE(read.lastStatus.priority(), 12);
        QVERIFY(read.pgpKeyBindings == account.pgpKeyBindings);
        QCOMPARE(read.bytestreamsProxy.full(), QStringLiteral("proxy.example.org"));
        QCOMPARE(read.tlsOverrideCertificate, account.tlsOverrideCertificate);
        QCOMPARE(read.tlsOverrideDomain, account.tlsOverrideDomain);
        QCOMPARE(read.mucBookmarks, account.mucBookmarks);
        QCOMPARE(read.stunHosts, account.stunHosts);
        QCOMPARE(read.roster.size(), 2);
        QCOMPARE(read.roster.at(1).jid().full(), QStringLiteral("carol@example.org"));
        QCOMPARE(read.roster.at(1).subscription().type(), int(XMPP::Subscription::Both));
    }

    // The roster is kept for the contact list before login only up to the bound: a larger
    // one made the accounts file tens of MB. The groups' states stay either way, and a
    // larger cache an earlier version wrote is not read.
    void rosterCacheIsBounded_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("cached");
        QTest::newRow("at the bound") << int(UserAccount::MaxCachedRosterItems) << true;
        // One contact too many drops the whole cache; it isn't cut down to the first
        // MaxCachedRosterItems entries.
        QTest::newRow("past the bound") << int(UserAccount::MaxCachedRosterItems) + 1 << false;
    }

    void rosterCacheIsBounded()
    {
        QFETCH(int, items);
        QFETCH(bool, cached);
        UserAccount account;
        account.id = QStringLiteral("big");
        for (int i = 0; i < items; ++i) {
            XMPP::RosterItem item(XMPP::Jid(QStringLiteral("contact%1@example.org").arg(i)));
            item.setSubscription(XMPP::Subscription::Both);
            // Every contact is in "Friends", so that group counts as used even in the row where no
            // contact is written.
            item.setGroups({ QStringLiteral("Friends") });
            account.roster.append(item);
        }
        account.groupState.insert(QStringLiteral("Friends"), { false, 3 });
        account.groupState.insert(QStringLiteral("Gone"), { false, 1 });
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        // Each cached contact has one child node here, so the number of names is the number of
        // contacts written.
        const QStringList written = tree.childOptionNames(QStringLiteral("accounts.a0.roster-cache"), true, true);
        QCOMPARE(written.size(), cached ? items : 0);
        UserAccount read;
        read.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(read.roster.size(), cached ? items : 0);
        QVERIFY(read.groupState.contains(QStringLiteral("Friends")));
        // The prune works from the roster in memory, so "Gone" is dropped and "Friends" kept
        // whether or not the cache was written.
        QVERIFY(!read.groupState.contains(QStringLiteral("Gone")));

        // As an earlier version wrote it, whatever its size.
        for (int i = 0; i < items; ++i)
            tree.setOption(QStringLiteral("accounts.a0.roster-cache.a%1.jid").arg(i),
                QStringLiteral("contact%1@example.org").arg(i));
        // The entries were put straight into the tree, bypassing the limit in toOptions, so this
        // checks that fromOptions applies the bound by itself. Past it, the roster stays empty.
        UserAccount older;
        older.fromOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(older.roster.size(), cached ? items : 0);
    }

    void writingToItsOwnNodeLeavesOthersAlone()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("accounts.a2.name"), QStringLiteral("Neighbour"));
        tree.setOption(QStringLiteral("accounts.a3.name"), QStringLiteral("Old"));
        // A key that belongs to no field of the record, to show that writing replaces the node and
        // doesn't merge into it.
        tree.setOption(QStringLiteral("accounts.a3.stale-key"), 1);
        UserAccount account;
        account.fromOptions(&tree, QStringLiteral("accounts.a3"));
        account.name = QStringLiteral("New");
        // Without a base the record goes to the node it was read from, which fromOptions
        // remembered in optionsBase; the read above must therefore come first.
        account.toOptions(&tree);
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a2.name")).toString(), QStringLiteral("Neighbour"));
        QCOMPARE(tree.getOption(QStringLiteral("accounts.a3.name")).toString(), QStringLiteral("New"));
        QVERIFY(
            !tree.childOptionNames(QStringLiteral("accounts.a3")).contains(QStringLiteral("accounts.a3.stale-key")));
    }
};

KIVORA_TEST(UserAccountTest)
#include "tst_useraccount.moc"
