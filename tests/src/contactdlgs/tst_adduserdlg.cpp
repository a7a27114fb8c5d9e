/*
 * Builds the add-contact dialog with no account and checks it through its child widgets, which are
 * found by object name, and through the static helpers groupFor and nickFromVCard. Slots ending in
 * _data fill a table, and Qt Test runs the slot of the same name once for each row. The dialog
 * tests create and delete their own dialog, so no state passes from one to the next except the
 * iconsets loaded at the start.
 */
#include "testregistry.h"

#include "adduserdlg.h"
#include "kiviconset.h"
#include "vcard.h"
#include "vcard4.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

// The add-contact dialog without a server: the group box, the address check and the
// nickname a vCard gives.
class AddUserDlgTest : public QObject {
    Q_OBJECT

private:
    // Reads the entries from top to bottom, so a comparison with the result checks their order as
    // well as their names.
    static QStringList boxItems(const QComboBox *box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
        return items;
    }

private slots:
    // Qt Test calls this before the other slots and skips them if it fails.
    void initTestCase() { QVERIFY(KivIconset::instance()->loadAll()); }

    void theGroupBoxListsTheGroups_data()
    {
        // The column names and types must match the QFETCH lines of the test that reads them.
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("items");
        // Hidden comes after work here, so it is added behind the sorted groups and not sorted in
        // among them.
        QTest::newRow("sorted, Hidden appended") << QStringList({ QStringLiteral("work"), QStringLiteral("Friends") })
                                                 << QStringList({ QStringLiteral("<None>"), QStringLiteral("Friends"),
                                                        QStringLiteral("work"), QStringLiteral("Hidden") });
        // A Hidden among the given groups must not be listed twice. It also keeps its place before
        // a, so a sort that ignored case would fail this row.
        QTest::newRow("Hidden already there")
            << QStringList({ QStringLiteral("Hidden"), QStringLiteral("a") })
            << QStringList({ QStringLiteral("<None>"), QStringLiteral("Hidden"), QStringLiteral("a") });
    }

    void theGroupBoxListsTheGroups()
    {
        QFETCH(QStringList, groups);
        QFETCH(QStringList, items);
        auto *dialog = new AddUserDlg(QStringList(), QStringList(), groups, nullptr);
        QCOMPARE(boxItems(dialog->findChild<QComboBox *>(QStringLiteral("cb_group"))), items);
        delete dialog;
    }

    void aPrefilledGroupPicksTheRightEntry_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("chosen");
        const QStringList groups({ QStringLiteral("Coworkers"), QStringLiteral("work") });
        // "work" is also a part of "Coworkers", which stands first in the list, so the exact match
        // has to be tried before the partial one.
        QTest::newRow("exact name wins") << QStringLiteral("work") << QStringLiteral("work");
        // "wor" is found in both names, and the earlier entry of the list is taken.
        QTest::newRow("part of a name") << QStringLiteral("wor") << QStringLiteral("Coworkers");
        // A name that matches no group comes back unchanged, and the box must show it too.
        QTest::newRow("unknown group") << QStringLiteral("Family") << QStringLiteral("Family");
    }

    void aPrefilledGroupPicksTheRightEntry()
    {
        QFETCH(QString, given);
        QFETCH(QString, chosen);
        const QStringList groups({ QStringLiteral("Coworkers"), QStringLiteral("work") });
        // The helper is checked alone first, then the dialog built with the same values, so a
        // failure tells which of the two is wrong.
        QCOMPARE(AddUserDlg::groupFor(given, groups), chosen);
        auto *dialog = new AddUserDlg(
            XMPP::Jid(QStringLiteral("ann@example.org")), QStringLiteral("Ann"), given, groups, nullptr);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("cb_group"))->currentText(), chosen);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"))->text(), QStringLiteral("ann@example.org"));
        delete dialog;
    }

    void resolvingNeedsAValidAddress()
    {
        auto *dialog = new AddUserDlg(QStringList(), QStringList(), QStringList(), nullptr);
        auto *jid = dialog->findChild<QLineEdit *>(QStringLiteral("le_jid"));
        auto *resolve = dialog->findChild<QToolButton *>(QStringLiteral("tb_resolveNick"));
        QTest::keyClicks(jid, QStringLiteral("ann@"));
        QVERIFY(!resolve->isEnabled());
        QTest::keyClicks(jid, QStringLiteral("example.org"));
        QVERIFY(resolve->isEnabled());
        dialog->resize(600, 320);
        dialog->show();
        // The picture is for looking at only: nothing compares it, and a failed save does not fail
        // the test. Without KIVORA_BUILD_DIR it goes to the current directory.
        dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QStringLiteral("/adduserdlg.png"));
        delete dialog;
    }

    void theNicknameComesFromTheVCard_data()
    {
        QTest::addColumn<QString>("vcard");
        QTest::addColumn<QString>("nick");
        // The rows go down the order of preference: the nickname, then the full name, then a name
        // put together from its parts.
        QTest::newRow("nickname first") << QStringLiteral("<NICKNAME>annie</NICKNAME><FN>Ann Lee</FN>")
                                        << QStringLiteral("annie");
        QTest::newRow("full name") << QStringLiteral("<FN>Ann Lee</FN>") << QStringLiteral("Ann Lee");
        QTest::newRow("structured name") << QStringLiteral("<N><GIVEN>Ann</GIVEN><FAMILY>Lee</FAMILY></N>")
                                         << QStringLiteral("Ann Lee");
        // With no given name the middle one takes its place, and no stray space is left in front.
        QTest::newRow("additional name alone")
            << QStringLiteral("<N><MIDDLE>B</MIDDLE><FAMILY>Lee</FAMILY></N>") << QStringLiteral("B Lee");
        QTest::newRow("nothing") << QString() << QString();
    }

    void theNicknameComesFromTheVCard()
    {
        QFETCH(QString, vcard);
        QFETCH(QString, nick);
        QDomDocument doc;
        // The rows hold only the inner elements, so the root element with its namespace is put
        // around them here.
        QVERIFY(doc.setContent(QStringLiteral("<vCard xmlns='vcard-temp'>") + vcard + QStringLiteral("</vCard>")));
        const XMPP::VCard card = XMPP::VCard::fromXml(doc.documentElement());
        QCOMPARE(AddUserDlg::nickFromVCard(XMPP::VCard4::fromVCard(card)), nick);
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included after it.
KIVORA_TEST(AddUserDlgTest)
#include "tst_adduserdlg.moc"
