/*
 * Checks how a FormField turns an element name into a type number, a canonical name, a label and a
 * secrecy flag, and that new Form and SearchResult objects start empty. The name table is driven
 * by data rows; the other slots cover setType(), which takes the same names, and the few accessors
 * of the containers.
 */
#include "testregistry.h"

#include "form.h"
#include "searchresult.h"

#include <QtTest/QTest>

using namespace XMPP;

class LegacyFormTest : public QObject {
    Q_OBJECT

private slots:
    void fieldTable_data()
    {
        // Types are written as plain integers, so renumbering the tested field types breaks these
        // rows even when the names still match.
        QTest::addColumn<QString>("elementName");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("realName");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("secret");

        QTest::newRow("username") << "username" << 0 << "username"
                                  << "Username" << false;
        QTest::newRow("password") << "password" << 2 << "password"
                                  << "Password" << true;
        QTest::newRow("email") << "email" << 6 << "email"
                               << "E-mail" << false;
        QTest::newRow("zip") << "zip" << 10 << "zip"
                             << "Zipcode" << false;
        QTest::newRow("misc") << "misc" << 14 << "misc"
                              << "Misc" << false;
        // Names are matched case-sensitively: "email" gives type 6, while "Email" falls through to
        // the catch-all type 14, just as an unknown name does.
        QTest::newRow("capital letter") << "Email" << 14 << "misc"
                                        << "Misc" << false;
        QTest::newRow("unknown") << "x-custom" << 14 << "misc"
                                 << "Misc" << false;
        QTest::newRow("empty") << "" << 14 << "misc"
                               << "Misc" << false;
    }

    void fieldTable()
    {
        QFETCH(QString, elementName);
        QFETCH(int, type);
        QFETCH(QString, realName);
        QFETCH(QString, label);
        QFETCH(bool, secret);

        const FormField f(elementName, QStringLiteral("value"));
        QCOMPARE(f.type(), type);
        QCOMPARE(f.realName(), realName);
        QCOMPARE(f.fieldName(), label);
        QCOMPARE(f.isSecret(), secret);
        QCOMPARE(f.value(), QStringLiteral("value"));
    }

    void setTypeKeepsTypeForUnknownNames()
    {
        FormField f(QStringLiteral("nick"));
        // A refused name must leave the old type in place. Starting from "nick" rather than a
        // default field shows that setType() does not fall back to "misc" as the constructor does.
        QVERIFY(!f.setType(QStringLiteral("Nick")));
        QCOMPARE(f.realName(), QStringLiteral("nick"));
        QVERIFY(f.setType(QStringLiteral("city")));
        QCOMPARE(f.realName(), QStringLiteral("city"));
    }

    // What the registration dialog does: element name to form variable and back.
    void namesSurviveTheDataFormRoundTrip()
    {
        const FormField asked(QStringLiteral("zip"));
        FormField answered;
        QVERIFY(answered.setType(asked.realName()));
        QCOMPARE(answered.realName(), QStringLiteral("zip"));
    }

    void newFormAndResultAreEmpty()
    {
        const Form form;
        QVERIFY(form.isEmpty());
        QVERIFY(form.jid().isEmpty());
        QVERIFY(form.key().isEmpty());

        Form filled(Jid(QStringLiteral("users.example")));
        filled.setKey(QStringLiteral("k"));
        filled.append(FormField(QStringLiteral("username"), QStringLiteral("me")));
        // The address and the key are kept apart from the field list, so they add nothing to the
        // count.
        QCOMPARE(filled.count(), 1);
        QCOMPARE(filled.jid().full(), QStringLiteral("users.example"));

        const SearchResult r(Jid(QStringLiteral("a@b.example")));
        QVERIFY(r.nick().isEmpty() && r.first().isEmpty() && r.last().isEmpty() && r.email().isEmpty());
    }
};

// The .moc include below is needed because a Q_OBJECT class is defined in this source file.
KIVORA_TEST(LegacyFormTest)

#include "tst_legacyform.moc"
