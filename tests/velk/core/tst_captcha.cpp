/*
 * Checks when a message counts as a CAPTCHA challenge and how long it can be answered. The
 * builders make a form and put it in a message, and spooled turns that into one delivered late.
 * CaptchaChallenge accepts or rejects the message by its form and age, while CaptchaWindow is
 * tested directly with a given clock value, which allows exact limits at the 120 second mark.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "captchachallenge.h"
#include "captchachallenge_p.h"
#include "message.h"
#include "xdata.h"

#include <QtTest/QTest>

Q_DECLARE_METATYPE(XMPP::XData)

using namespace XMPP;

namespace {

XData::Field hidden(const QString &var, const QString &value)
{
    XData::Field f;
    f.setType(XData::Field::Hidden);
    f.setVar(var);
    f.setValue({ value });
    return f;
}

// The defaults make a form that passes, so each failing row changes one thing. The order of the
// four fields matters: a row below reaches "from" by its index 1.
XData challengeForm(const QString &challenge, XData::Type type = XData::Form,
    const QString &formType = QStringLiteral("urn:xmpp:captcha"))
{
    XData form(type);
    XData::Field ocr;
    ocr.setType(XData::Field::TextSingle);
    ocr.setVar(QStringLiteral("ocr"));
    form.setFields({ hidden(QStringLiteral("FORM_TYPE"), formType),
        hidden(QStringLiteral("from"), QStringLiteral("innocent@victim.example.com")),
        hidden(QStringLiteral("challenge"), challenge), ocr });
    return form;
}

// The sender becomes the arbiter of the challenge, and the id has to equal the form's "challenge"
// field for the message to be accepted.
Message challengeMessage(const QString &id, const XData &form)
{
    Message m(Jid(QStringLiteral("innocent@victim.example.com/pc")));
    m.setFrom(Jid(QStringLiteral("victim.example.com")));
    m.setId(id);
    m.setForm(form);
    return m;
}

Message spooled(Message m, const QDateTime &stamp)
{
    m.setTimeStamp(stamp, true);
    m.setSpooled(true);
    return m;
}

} // namespace

class CaptchaTest : public QObject {
    Q_OBJECT

private slots:
    void liveChallengeIsValid()
    {
        const CaptchaChallenge c(challengeMessage(QStringLiteral("c1"), challengeForm(QStringLiteral("c1"))));
        QVERIFY(c.isValid());
        QCOMPARE(c.arbiter().full(), QStringLiteral("victim.example.com"));
        QCOMPARE(c.form().fields().count(), 4);
    }

    void formMustMatchTheMessage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<XData>("form");

        QTest::newRow("challenge differs from id") << QStringLiteral("c1") << challengeForm(QStringLiteral("c2"));
        // Id and challenge are equal here since both are empty, so the comparison alone would let
        // this pass; an empty id has to be refused separately.
        QTest::newRow("no id") << QString() << challengeForm(QString());
        QTest::newRow("submit form") << QStringLiteral("c1") << challengeForm(QStringLiteral("c1"), XData::Submit);
        QTest::newRow("other form type") << QStringLiteral(
            "c1") << challengeForm(QStringLiteral("c1"), XData::Form, QStringLiteral("urn:example"));

        XData noFrom = challengeForm(QStringLiteral("c1"));
        XData::FieldList fields = noFrom.fields();
        fields[1].setValue({ QString() });
        noFrom.setFields(fields);
        QTest::newRow("empty from") << QStringLiteral("c1") << noFrom;
    }

    void formMustMatchTheMessage()
    {
        QFETCH(QString, id);
        QFETCH(XData, form);
        const CaptchaChallenge c(challengeMessage(id, form));
        QVERIFY(!c.isValid());
        // A refused message leaves no form behind, so a caller that skips isValid still finds no
        // fields to show.
        QVERIFY(c.form().fields().isEmpty());
    }

    void spooledChallengeKeepsItsAge_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("valid");
        QTest::newRow("30 s old") << 30 << true;
        // CaptchaChallenge reads the clock itself, a little after the stamp was made. The 5
        // seconds to the limit absorb a slow run; the 120 second row needs no such margin, since
        // the age can only grow.
        QTest::newRow("115 s old") << 115 << true;
        QTest::newRow("120 s old") << 120 << false;
        QTest::newRow("an hour old") << 3600 << false;
    }

    void spooledChallengeKeepsItsAge()
    {
        QFETCH(int, age);
        QFETCH(bool, valid);
        const QDateTime stamp = QDateTime::currentDateTime().addSecs(-age);
        const CaptchaChallenge c(
            spooled(challengeMessage(QStringLiteral("c1"), challengeForm(QStringLiteral("c1"))), stamp));
        QCOMPARE(c.isValid(), valid);
    }

    void answerWindow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const Message live = challengeMessage(QStringLiteral("c1"), challengeForm(QStringLiteral("c1")));
        const QDateTime opened = CaptchaWindow::openedAt(live, now);
        QCOMPARE(opened, now);
        // The window is open for 120 seconds with its end excluded: 119 is inside, 120 is outside.
        QVERIFY(CaptchaWindow::isOpen(opened, now.addSecs(119)));
        QVERIFY(!CaptchaWindow::isOpen(opened, now.addSecs(120)));

        // Delivered from storage 30 s late: 90 s remain.
        const Message stored = spooled(live, now.addSecs(-30));
        QVERIFY(CaptchaWindow::isOpen(CaptchaWindow::openedAt(stored, now), now.addSecs(89)));
        QVERIFY(!CaptchaWindow::isOpen(CaptchaWindow::openedAt(stored, now), now.addSecs(90)));
        // A message already 120 seconds old has no window at all, which openedAt reports as a null
        // time.
        QVERIFY(CaptchaWindow::openedAt(spooled(live, now.addSecs(-120)), now).isNull());
    }

    void futureStampDoesNotStretchTheWindow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const Message m
            = spooled(challengeMessage(QStringLiteral("c1"), challengeForm(QStringLiteral("c1"))), now.addSecs(3600));
        // The stamp lies an hour ahead. Taken as it stands, it would keep the window open until
        // 3720 seconds from now; instead it closes 120 seconds from now, as for a live message.
        const QDateTime opened = CaptchaWindow::openedAt(m, now);
        QVERIFY(CaptchaWindow::isOpen(opened, now));
        QVERIFY(!CaptchaWindow::isOpen(opened, now.addSecs(120)));
        QVERIFY(CaptchaChallenge(m).isValid());
    }

    void emptyChallengeIsInvalid()
    {
        const CaptchaChallenge c;
        QVERIFY(!c.isValid());
        QCOMPARE(c.form().type(), XData::Form);
        QVERIFY(c.arbiter().isEmpty());
    }
};

KIVORA_TEST(CaptchaTest)

#include "tst_captcha.moc"
