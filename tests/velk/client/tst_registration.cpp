/*
 * Drives the request tasks of a client session (registration, search, gateway, vCard, bits of
 * binary, captcha) and checks both the stanza a task writes and what it holds after the reply. A
 * typical test creates the task under rootTask(), sets it up, calls go(false), reads the request
 * from f.stream.written and lets answer() reply from a chosen sender. Replies are handled inside
 * receive(), so results can be checked at once without an event loop. answer() takes the id from
 * the last stanza written, so it has to follow its request before anything else goes out. Who
 * replies matters: a matching id from the wrong address must leave the task waiting.
 */
#include "memorybobcache.h"
#include "sessionstream.h"
#include "testregistry.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "form.h"
#include "jid.h"
#include "jt_bitsofbinary.h"
#include "jt_captchasender.h"
#include "jt_gateway.h"
#include "jt_register.h"
#include "jt_search.h"
#include "jt_unregister.h"
#include "jt_vcard.h"
#include "searchresult.h"
#include "vcard.h"
#include "xdata.h"
#include "xmlhelpers.h"

#include <QtCore/QCryptographicHash>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Builds the content id from the SHA-1 of the data, independently of the BoB manager, so finding
// an item under it also checks the manager's own naming. The hash is 20 bytes, giving 40 hex
// digits between "sha1+" and the "@".
QString registrationCidOf(const QByteArray &data)
{
    return QStringLiteral("sha1+%1@bob.xmpp.org")
        .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()));
}

// Keeps document order, so comparing with a list checks the order of children as well as their
// presence. Text nodes are skipped, and a null element gives an empty list.
QStringList childTags(const QDomElement &e)
{
    QStringList tags;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        tags << c.tagName();
    return tags;
}

// Answers the last request the session wrote, from the given sender.
void answer(SessionFixture &f, const QString &from, const QString &type, const QString &payload = QString())
{
    // Needs at least one written stanza, since last() may not be called on an empty list.
    const QDomElement req = f.stream.written.last();
    // An empty sender leaves the attribute out altogether instead of writing from='', because a
    // reply without a sender is a case of its own: it stands for the user's own server.
    const QString fromAttr = from.isEmpty() ? QString() : QStringLiteral(" from='%1'").arg(from);
    // The arg() with several strings fills all places in one pass, so a percent sign followed by a
    // digit inside the payload is not replaced in turn.
    f.stream.receive(QStringLiteral("<iq type='%1' id='%2'%3>%4</iq>")
                         .arg(type, req.attribute(QStringLiteral("id")), fromAttr, payload));
}

// Names only the condition and has no numeric code. The tests that expect 405 thereby also check
// that the condition is turned into that number.
const QString notAllowed
    = QStringLiteral("<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");

} // namespace

class RegistrationTasksTest : public QObject {
    Q_OBJECT

private slots:
    // One reply mixes everything a registration form may carry with things to be ignored, and the
    // checks sort out where each part ends up.
    void formAnswerFillsFieldsDataFormAndMedia()
    {
        SessionFixture f;
        MemoryBoBCache cache;
        // The cache has to be in place before the reply arrives, because the picture in it is
        // stored while the reply is being read.
        f.client.bobManager()->setCache(&cache);
        const QByteArray image("captcha picture");

        auto *task = new JT_Register(f.client.rootTask());
        task->getForm(Jid(QStringLiteral("icq.example.com")));
        // The spy is connected before go(), as a task may finish within that call.
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("to")), QStringLiteral("icq.example.com"));
        QCOMPARE(queryNS(req), QStringLiteral("jabber:iq:register"));

        answer(f, QStringLiteral("icq.example.com"), QStringLiteral("result"),
            QStringLiteral("<query xmlns='jabber:iq:register'><instructions>Fill it</instructions>"
                           "<key>k1</key><registered/><username>romeo</username><bogus>x</bogus>"
                           "<password/><x xmlns='urn:other'/>"
                           "<x xmlns='jabber:x:data' type='form'><field var='username' type='text-single'/></x>"
                           "<data xmlns='urn:xmpp:bob' cid='%1' type='image/png'>%2</data></query>")
                .arg(registrationCidOf(image), QString::fromLatin1(image.toBase64())));

        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        QCOMPARE(task->form().jid().full(), QStringLiteral("icq.example.com"));
        QCOMPARE(task->form().instructions(), QStringLiteral("Fill it"));
        QCOMPARE(task->form().key(), QStringLiteral("k1"));
        QVERIFY(task->isRegistered());
        // Of all the children only username and password become fields. Instructions, key and
        // registered have their own accessors, bogus is unknown and dropped, and the empty
        // password element still counts as a field to fill in.
        QCOMPARE(task->form().size(), 2);
        QCOMPARE(task->form().at(0).realName(), QStringLiteral("username"));
        QCOMPARE(task->form().at(0).value(), QStringLiteral("romeo"));
        QCOMPARE(task->form().at(1).realName(), QStringLiteral("password"));
        QVERIFY(task->hasXData());
        // The reply has two x elements; the one field shows that the data form was taken and the
        // one in urn:other passed over.
        QCOMPARE(task->xdata().fields().size(), 1);
        // The picture is fetched from the manager, not from the task: inline data of a reply lands
        // in the shared store under its content id, where a form can refer to it.
        QCOMPARE(f.client.bobManager()->bobData(registrationCidOf(image)).data(), image);
    }

    void legacySubmissionWritesKeyOnlyWhenSet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("tags");
        // The key is expected in front of the fields, in that order.
        QTest::newRow("with key") << QStringLiteral(
            "k1") << QStringList { QStringLiteral("key"), QStringLiteral("username"), QStringLiteral("password") };
        // A null key must leave the element out; an empty key element would already fail the
        // comparison.
        QTest::newRow("without key") << QString()
                                     << QStringList { QStringLiteral("username"), QStringLiteral("password") };
    }

    void legacySubmissionWritesKeyOnlyWhenSet()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, tags);
        SessionFixture f;
        Form form(Jid(QStringLiteral("icq.example.com")));
        form.setKey(key);
        form.append(FormField(QStringLiteral("username"), QStringLiteral("romeo")));
        form.append(FormField(QStringLiteral("password"), QStringLiteral("secret")));
        auto *task = new JT_Register(f.client.rootTask());
        task->setForm(form);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("type")), QStringLiteral("set"));
        QCOMPARE(childTags(queryTag(req)), tags);
        // A bare result is enough for a submission; it needs no query inside.
        answer(f, QStringLiteral("icq.example.com"), QStringLiteral("result"));
        QVERIFY(task->success());
    }

    void dataFormRegistrationTakesTheTransportsReply()
    {
        SessionFixture f;
        XData form;
        form.setType(XData::Submit);
        auto *task = new JT_Register(f.client.rootTask());
        task->setForm(Jid(QStringLiteral("icq.example.com")), form);
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        QCOMPARE(f.stream.written.last().attribute(QStringLiteral("to")), QStringLiteral("icq.example.com"));
        QCOMPARE(queryTag(f.stream.written.last()).firstChildElement().namespaceURI(), QStringLiteral("jabber:x:data"));
        // Somebody else cannot answer for the transport.
        answer(f, QStringLiteral("mallory@example.net/x"), QStringLiteral("result"));
        // The id was right and only the sender wrong, so the reply is ignored, neither failing nor
        // finishing the task.
        QCOMPARE(finished.count(), 0);
        // Nothing was written in between, so this reply uses the same id. It works only if the
        // stray one left the request open.
        answer(f, QStringLiteral("icq.example.com"), QStringLiteral("result"));
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
    }

    // The two passwords, one in a plain field and one in a data form, both contain "Secret", so a
    // single search finds either of them in what the client reports.
    void passwordsStayOutOfConsoleAndLog()
    {
        SessionFixture f;
        QSignalSpy xml(&f.client, &Client::xmlOutgoing);
        QSignalSpy debug(&f.client, &Client::debugText);

        auto *change = new JT_Register(f.client.rootTask());
        change->changePassword(QStringLiteral("juliet"), QStringLiteral("n3wSecret"));
        change->go(false);
        // Addressed to the own server whatever the account JID.
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("to")), QStringLiteral("example.com"));
        QCOMPARE(childTags(queryTag(req)), (QStringList { QStringLiteral("username"), QStringLiteral("password") }));
        // What goes to the server has to keep the real password; only the text given to the
        // signals is masked.
        QCOMPARE(subTagText(queryTag(req), QStringLiteral("password")), QStringLiteral("n3wSecret"));

        XData form;
        form.setType(XData::Submit);
        XData::Field pass;
        pass.setVar(QStringLiteral("password"));
        pass.setValue(QStringList { QStringLiteral("f0rmSecret") });
        form.setFields({ pass });
        auto *reg = new JT_Register(f.client.rootTask());
        reg->setForm(Jid(QStringLiteral("example.com")), form);
        reg->go(false);
        // text() joins the text of all descendants, which reaches the value deep inside the data
        // form.
        QVERIFY(f.stream.written.last().text().contains(QStringLiteral("f0rmSecret")));

        // One report for each of the two requests. This also makes sure that the loop below has
        // something to check.
        QCOMPARE(xml.count(), 2);
        for (const auto &args : std::as_const(xml)) {
            // The request must still be shown with its namespace, so leaving out or blanking the
            // whole stanza would not pass.
            QVERIFY(args.at(0).toString().contains(QStringLiteral("jabber:iq:register")));
            QVERIFY(!args.at(0).toString().contains(QStringLiteral("Secret")));
        }
        for (const auto &args : std::as_const(debug))
            QVERIFY(!args.at(0).toString().contains(QStringLiteral("Secret")));
    }

    void unregisterRemovesOnlyAnExistingRegistration_data()
    {
        QTest::addColumn<QString>("formAnswer");
        QTest::addColumn<QString>("removalAnswer");
        QTest::addColumn<bool>("removalSent");
        QTest::addColumn<bool>("success");
        // The key given here has to come back in the removal request, where the test looks for
        // "k9".
        const QString registered
            = QStringLiteral("<query xmlns='jabber:iq:register'><registered/><key>k9</key></query>");
        // Without a registered element there is nothing to remove, so the task succeeds after the
        // form request alone.
        QTest::newRow("not registered") << QStringLiteral("<query xmlns='jabber:iq:register'/>") << QString() << false
                                        << true;
        QTest::newRow("registered, removed") << registered << QString() << true << true;
        QTest::newRow("registered, removal refused") << registered << notAllowed << true << false;
        // In formAnswer an empty string stands for an error reply, whereas in removalAnswer it
        // stands for a plain result.
        QTest::newRow("form request failed") << QString() << QString() << false << false;
    }

    // Unregistering takes two steps: ask for the form, then send the removal if the form says the
    // user is registered. The rows stop it at each possible point.
    void unregisterRemovesOnlyAnExistingRegistration()
    {
        QFETCH(QString, formAnswer);
        QFETCH(QString, removalAnswer);
        QFETCH(bool, removalSent);
        QFETCH(bool, success);

        SessionFixture f;
        const QString gw = QStringLiteral("icq.example.com");
        auto *task = new JT_UnRegister(f.client.rootTask());
        task->unreg(Jid(gw));
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        QCOMPARE(f.stream.written.size(), 1);
        // An empty query asks for the form. firstChildElement() is then null and equals a default
        // QDomElement, which shows that no removal is sent ahead of the reply.
        QCOMPARE(queryTag(f.stream.written.last()).firstChildElement(), QDomElement());

        if (formAnswer.isEmpty())
            answer(f, gw, QStringLiteral("error"), notAllowed);
        else
            answer(f, gw, QStringLiteral("result"), formAnswer);

        if (removalSent) {
            // The form reply leads straight to the second request and must not finish the task.
            // Since the removal is now the last stanza written, the next answer() goes to it.
            QCOMPARE(finished.count(), 0);
            QCOMPARE(f.stream.written.size(), 2);
            const QDomElement removal = f.stream.written.last();
            QCOMPARE(removal.attribute(QStringLiteral("to")), gw);
            // The key comes before remove, and it is the one the form supplied, not one set by the
            // caller.
            QCOMPARE(childTags(queryTag(removal)), (QStringList { QStringLiteral("key"), QStringLiteral("remove") }));
            QCOMPARE(subTagText(queryTag(removal), QStringLiteral("key")), QStringLiteral("k9"));
            if (removalAnswer.isEmpty())
                answer(f, gw, QStringLiteral("result"));
            else
                answer(f, gw, QStringLiteral("error"), removalAnswer);
        }
        QCOMPARE(f.stream.written.size(), removalSent ? 2 : 1);
        // Two requests ran below the task, yet its owner hears of the end once.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(task->success(), success);
        if (!success)
            QCOMPARE(task->statusCode(), 405); // not-allowed, passed on from the sub-request
    }

    void accountRemovalGoesToTheOwnServerWithoutKey()
    {
        SessionFixture f;
        auto *task = new JT_Register(f.client.rootTask());
        // Without an address the removal concerns the account itself. It goes out at once, with no
        // form fetched first, which is why there is no key to send.
        task->unreg();
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("to")), QStringLiteral("example.com"));
        QCOMPARE(childTags(queryTag(req)), QStringList { QStringLiteral("remove") });
        // The own server answers without a sender.
        answer(f, QString(), QStringLiteral("result"));
        QVERIFY(task->success());
    }
};

class SearchGatewayTasksTest : public QObject {
    Q_OBJECT

private slots:
    void searchAnswerFillsItemsAndDataForm()
    {
        SessionFixture f;
        Form form(Jid(QStringLiteral("users.example.com")));
        // The field name becomes the element name: "nick" is written as a nick child of the query,
        // with no key since none was set.
        form.append(FormField(QStringLiteral("nick"), QStringLiteral("rom")));
        auto *task = new JT_Search(f.client.rootTask());
        task->set(form);
        task->go(false);
        QCOMPARE(childTags(queryTag(f.stream.written.last())), QStringList { QStringLiteral("nick") });
        answer(f, QStringLiteral("users.example.com"), QStringLiteral("result"),
            QStringLiteral("<query xmlns='jabber:iq:search'>"
                           "<item jid='romeo@example.net'><nick>Romeo</nick><email>r@example.net</email></item>"
                           "<item><first>Nobody</first></item>"
                           "<x xmlns='jabber:x:data' type='result'><reported><field var='jid'/></reported></x>"
                           "</query>"));
        QVERIFY(task->success());
        // The second item has no jid and is still listed. Code that uses the results has to expect
        // an empty address.
        QCOMPARE(task->results().size(), 2);
        QCOMPARE(task->results().at(0).jid().full(), QStringLiteral("romeo@example.net"));
        QCOMPARE(task->results().at(0).nick(), QStringLiteral("Romeo"));
        // Parts an item does not mention read as empty strings.
        QCOMPARE(task->results().at(0).first(), QString());
        QCOMPARE(task->results().at(0).email(), QStringLiteral("r@example.net"));
        QVERIFY(task->results().at(1).jid().isEmpty());
        QCOMPARE(task->results().at(1).first(), QStringLiteral("Nobody"));
        // Items and a data form can come in the same reply, and neither displaces the other.
        QVERIFY(task->hasXData());
    }

    void searchFormAnswerFillsTheForm()
    {
        SessionFixture f;
        auto *task = new JT_Search(f.client.rootTask());
        task->get(Jid(QStringLiteral("users.example.com")));
        task->go(false);
        answer(f, QStringLiteral("users.example.com"), QStringLiteral("result"),
            QStringLiteral("<query xmlns='jabber:iq:search'><instructions>Find</instructions><key>s1</key>"
                           "<first/><last/><unknown/></query>"));
        QVERIFY(task->success());
        QCOMPARE(task->form().jid().full(), QStringLiteral("users.example.com"));
        QCOMPARE(task->form().instructions(), QStringLiteral("Find"));
        QCOMPARE(task->form().key(), QStringLiteral("s1"));
        // The first and last elements become fields although they are empty; unknown is not a
        // field name and is dropped.
        QCOMPARE(task->form().size(), 2);
        QVERIFY(!task->hasXData());
    }

    void gatewayTakesOnlyTheTransportsAnswer_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("translated");
        QTest::addColumn<QString>("prompt");
        // The prompt column holds "123" because that is what the test sets. It stays in place
        // unless the reply brings a prompt of its own.
        QTest::newRow("translated") << QStringLiteral("<jid>123@icq.example.com</jid>")
                                    << QStringLiteral("123@icq.example.com") << QStringLiteral("123");
        // An empty query is a success with nothing translated, so the caller has to look at the
        // address and not only at success().
        QTest::newRow("no jid") << QString() << QString() << QStringLiteral("123");
        // Here the reply's prompt replaces the one that was set: "123" becomes "0123".
        QTest::newRow("new prompt") << QStringLiteral("<prompt>0123</prompt>") << QString() << QStringLiteral("0123");
    }

    void gatewayTakesOnlyTheTransportsAnswer()
    {
        QFETCH(QString, payload);
        QFETCH(QString, translated);
        QFETCH(QString, prompt);
        SessionFixture f;
        auto *task = new JT_Gateway(f.client.rootTask());
        task->set(Jid(QStringLiteral("icq.example.com")), QStringLiteral("123"));
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        // The text the user typed travels to the transport as the prompt element.
        QCOMPARE(subTagText(queryTag(f.stream.written.last()), QStringLiteral("prompt")), QStringLiteral("123"));
        const QString query = QStringLiteral("<query xmlns='jabber:iq:gateway'>%1</query>").arg(payload);
        // The same payload under the same id, but from a different transport, must not finish the
        // task.
        answer(f, QStringLiteral("aim.example.com"), QStringLiteral("result"), query);
        QCOMPARE(finished.count(), 0);
        answer(f, QStringLiteral("icq.example.com"), QStringLiteral("result"), query);
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        QCOMPARE(task->translatedJid().full(), translated);
        QCOMPARE(task->prompt(), prompt);
    }
};

class VCardTaskTest : public QObject {
    Q_OBJECT

private slots:
    void ownVCardFetchIsAnsweredByTheServer_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("found");
        const QString card = QStringLiteral("<vCard xmlns='vcard-temp'><FN>Juliet</FN></vCard>");
        // A server may answer for the user's own account without a sender or in the name of the
        // bare JID; both have to be accepted.
        QTest::newRow("no sender") << QString() << card << true;
        QTest::newRow("own bare JID") << QStringLiteral("juliet@example.com") << card << true;
        // Neither the case of the tag nor the namespace decides whether this is taken as a card.
        QTest::newRow("upper case, other namespace")
            << QString() << QStringLiteral("<VCARD xmlns='urn:other'><FN>Juliet</FN></VCARD>") << true;
        QTest::newRow("empty result") << QString() << QString() << false;
    }

    void ownVCardFetchIsAnsweredByTheServer()
    {
        QFETCH(QString, from);
        QFETCH(QString, payload);
        QFETCH(bool, found);
        SessionFixture f;
        auto *task = new JT_VCard(f.client.rootTask());
        task->get(Jid(QStringLiteral("juliet@example.com")));
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.firstChildElement().namespaceURI(), QStringLiteral("vcard-temp"));
        answer(f, from, QStringLiteral("result"), payload);
        QCOMPARE(finished.count(), 1);
        // The reply is of type result in every row, so success depends on whether a card was found
        // in it.
        QCOMPARE(task->success(), found);
        QCOMPARE(!task->vcard().isNull(), found);
        if (!found) {
            // The reply carried no error, so this code and text come from the task itself. A
            // refusal by the peer keeps its own code instead, such as the 405 in the room test.
            QCOMPARE(task->statusCode(), 1);
            QCOMPARE(task->statusString(), QStringLiteral("No vCard available"));
        }
    }

    void contactVCardComesOnlyFromTheContact()
    {
        SessionFixture f;
        auto *task = new JT_VCard(f.client.rootTask());
        task->get(Jid(QStringLiteral("romeo@example.net")));
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        const QString card = QStringLiteral("<vCard xmlns='vcard-temp'><NICKNAME>R</NICKNAME></vCard>");
        // Same server and same id, but another user: the card is ignored and the request stays
        // open for the contact.
        answer(f, QStringLiteral("tybalt@example.net"), QStringLiteral("result"), card);
        QCOMPARE(finished.count(), 0);
        answer(f, QStringLiteral("romeo@example.net"), QStringLiteral("result"), card);
        QVERIFY(task->success());
        QDomDocument doc;
        // The document creates the nodes of the exported card, so it is declared first.
        const QDomElement out = task->vcard().toXml(&doc);
        QCOMPARE(out.namespaceURI(), QStringLiteral("vcard-temp"));
        QCOMPARE(subTagText(out, QStringLiteral("NICKNAME")), QStringLiteral("R"));
    }

    void publishOwnVCardWritesNoAddress()
    {
        SessionFixture f;
        QDomDocument doc;
        // Written in lower case and without a namespace on purpose; the stanza sent further down
        // must nevertheless have the proper form.
        doc.setContent(QStringLiteral("<vcard><FN>Juliet</FN></vcard>"));
        const VCard card = VCard::fromXml(doc.documentElement());
        QVERIFY(!card.isNull());
        // An FN element is not a card root, so the result is null. That is how a caller tells a
        // failed read from a card.
        QVERIFY(VCard::fromXml(doc.documentElement().firstChildElement()).isNull());

        auto *task = new JT_VCard(f.client.rootTask());
        task->set(f.client.jid(), card, false);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        // A card set for the user's own address goes out without "to", which leaves it to the own
        // server.
        QVERIFY(!req.hasAttribute(QStringLiteral("to")));
        const QDomElement sent = req.firstChildElement();
        // Tag and namespace are written in the standard form whatever the card was read from:
        // "vcard" went in and "vCard" comes out.
        QCOMPARE(sent.tagName(), QStringLiteral("vCard"));
        QCOMPARE(sent.namespaceURI(), QStringLiteral("vcard-temp"));
        QCOMPARE(subTagText(sent, QStringLiteral("FN")), QStringLiteral("Juliet"));
        // The content of the reply to a publish is of no interest, so even an unknown element
        // counts as success.
        answer(f, QString(), QStringLiteral("result"), QStringLiteral("<whatever/>"));
        QVERIFY(task->success());
    }

    void publishToARoomIsAddressedToIt()
    {
        SessionFixture f;
        VCard card = VCard::createEmpty();
        card.setFullName(QStringLiteral("Kivora Room"));
        VCard::Phone phone;
        phone.work = true;
        phone.number = QStringLiteral("123");
        card.setPhones({ phone });
        const Jid room(QStringLiteral("room@conference.example.com"));
        auto *task = new JT_VCard(f.client.rootTask());
        // The last argument is true here and false for the user's own card. With it the stanza has
        // to carry the room's address.
        task->set(room, card, true);
        // The address is known from set() on, before anything has been sent.
        QCOMPARE(task->jid().full(), room.full());
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("type")), QStringLiteral("set"));
        QCOMPARE(req.attribute(QStringLiteral("to")), room.full());
        // What the room receives reads back as the card that was set.
        const VCard sent = VCard::fromXml(req.firstChildElement());
        QCOMPARE(sent.fullName(), QStringLiteral("Kivora Room"));
        // The round trip covers nested data as well: the phone entry and its work flag have to
        // survive writing and reading back.
        QCOMPARE(sent.phones().size(), 1);
        QVERIFY(sent.phones().constFirst().work);
        answer(f, room.full(), QStringLiteral("error"), notAllowed);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!task->success());
        // The stanza error, not the missing-card answer.
        QCOMPARE(task->statusCode(), 405);
    }

    void fetchRemembersItsAddress()
    {
        SessionFixture f;
        const Jid contact(QStringLiteral("romeo@example.net"));
        auto *task = new JT_VCard(f.client.rootTask());
        task->get(contact);
        QCOMPARE(task->jid().full(), contact.full());
        task->go(false);
        const QDomElement req = f.stream.written.last();
        QCOMPARE(req.attribute(QStringLiteral("type")), QStringLiteral("get"));
        QCOMPARE(req.attribute(QStringLiteral("to")), contact.full());
        // A fetch carries an empty vCard element; any content would make it look like a card being
        // published.
        QVERIFY(req.firstChildElement().firstChild().isNull());
    }
};

class BitsOfBinaryServingTest : public QObject {
    Q_OBJECT

private slots:
    // An offer to a full JID covers that one resource, an offer to a bare JID covers all resources
    // of that user. The rows set an offer against a requester to check both rules.
    void itemIsServedOnlyToThePeerItWasOfferedTo_data()
    {
        QTest::addColumn<QString>("offeredTo");
        QTest::addColumn<QString>("requester");
        QTest::addColumn<bool>("served");
        QTest::newRow("the full JID") << QStringLiteral("romeo@example.net/orchard")
                                      << QStringLiteral("romeo@example.net/orchard") << true;
        QTest::newRow("another resource")
            << QStringLiteral("romeo@example.net/orchard") << QStringLiteral("romeo@example.net/phone") << false;
        QTest::newRow("any resource of a bare JID")
            << QStringLiteral("romeo@example.net") << QStringLiteral("romeo@example.net/phone") << true;
        QTest::newRow("somebody else") << QStringLiteral("romeo@example.net") << QStringLiteral("tybalt@example.net/x")
                                       << false;
        // An empty offeredTo makes the test skip the outgoing message, so the item is in the store
        // but has been named to nobody.
        QTest::newRow("never offered") << QString() << QStringLiteral("romeo@example.net/orchard") << false;
    }

    void itemIsServedOnlyToThePeerItWasOfferedTo()
    {
        QFETCH(QString, offeredTo);
        QFETCH(QString, requester);
        QFETCH(bool, served);
        SessionFixture f;
        MemoryBoBCache cache;
        f.client.bobManager()->setCache(&cache);
        // append() stores the bytes and returns the item with its content id, which the message
        // and the request below both use.
        const BoBData b = f.client.bobManager()->append("smile", QStringLiteral("image/png"));

        if (!offeredTo.isEmpty()) {
            // Naming the item in an outgoing stanza offers it to the addressee.
            QDomElement msg = f.client.doc()->createElement(QStringLiteral("message"));
            msg.setAttribute(QStringLiteral("to"), offeredTo);
            QDomElement img = f.client.doc()->createElement(QStringLiteral("img"));
            // The offer is recognised by the "cid:" reference in the stanza being sent; the test
            // makes no separate call to grant access.
            img.setAttribute(QStringLiteral("src"), QStringLiteral("cid:") + b.cid());
            msg.appendChild(img);
            f.client.send(msg);
        }
        // Removes the offering message, so that the size check below counts only replies.
        f.stream.written.clear();

        f.stream.receive(QStringLiteral("<iq type='get' id='b1' from='%1'><data xmlns='urn:xmpp:bob' cid='%2'/></iq>")
                             .arg(requester, b.cid()));
        // A refused request is answered as well, with an error, so the requester is not left
        // waiting.
        QCOMPARE(f.stream.written.size(), 1);
        const QDomElement reply = f.stream.written.last();
        QCOMPARE(reply.attribute(QStringLiteral("to")), requester);
        QCOMPARE(reply.attribute(QStringLiteral("id")), QStringLiteral("b1"));
        QCOMPARE(reply.attribute(QStringLiteral("type")), served ? QStringLiteral("result") : QStringLiteral("error"));
        // Reading the data element back into a BoBData undoes the base64 coding, so the comparison
        // is with the original bytes.
        if (served)
            QCOMPARE(BoBData(reply.firstChildElement(QStringLiteral("data"))).data(), QByteArray("smile"));
        else
            QVERIFY(!reply.firstChildElement(QStringLiteral("error")).isNull());
    }

    void fetchFindsTheStoreBeforeAsking()
    {
        SessionFixture f;
        MemoryBoBCache cache;
        f.client.bobManager()->setCache(&cache);
        const BoBData b = f.client.bobManager()->append("smile", QStringLiteral("image/png"));
        auto *task = new JT_BitsOfBinary(f.client.rootTask());
        task->get(Jid(QStringLiteral("romeo@example.net/orchard")), b.cid());
        QSignalSpy finished(task, &Task::finished);
        task->go(false);
        // The item was in the store, so the task finished inside go(). The spy had to be connected
        // before that call to see it.
        QCOMPARE(finished.count(), 1);
        QVERIFY(task->success());
        QVERIFY(f.stream.written.isEmpty());
    }

    void answerWithAnotherItemLeavesNothing()
    {
        SessionFixture f;
        MemoryBoBCache cache;
        f.client.bobManager()->setCache(&cache);
        auto *task = new JT_BitsOfBinary(f.client.rootTask());
        // Asks for the id of "wanted", while the reply brings "other" under an id that does match
        // its own data. The item is sound in itself, just not the one requested.
        task->get(Jid(QStringLiteral("romeo@example.net/orchard")), registrationCidOf("wanted"));
        task->go(false);
        answer(f, QStringLiteral("romeo@example.net/orchard"), QStringLiteral("result"),
            QStringLiteral("<data xmlns='urn:xmpp:bob' cid='%1' type='text/plain'>%2</data>")
                .arg(registrationCidOf("other"), QString::fromLatin1(QByteArray("other").toBase64())));
        // The iq was a result, so the task counts as successful although it has no item. Callers
        // have to check data() as well as success().
        QVERIFY(task->success());
        QVERIFY(task->data().isNull());
        // The unrequested item must not slip into the store either, where later lookups would find
        // it.
        QVERIFY(cache.items.isEmpty());
    }

    // The form is wrapped twice, the iq holding a captcha element and that holding the data form.
    // An error reply, here a refused answer, makes the task fail.
    void captchaAnswerIsSubmittedAsForm()
    {
        SessionFixture f;
        XData form;
        form.setType(XData::Submit);
        auto *task = new JT_CaptchaSender(f.client.rootTask());
        task->set(Jid(QStringLiteral("chat.example.com")), form);
        task->go(false);
        const QDomElement captcha = f.stream.written.last().firstChildElement();
        QCOMPARE(captcha.namespaceURI(), QStringLiteral("urn:xmpp:captcha"));
        QCOMPARE(captcha.firstChildElement().namespaceURI(), QStringLiteral("jabber:x:data"));
        answer(f, QStringLiteral("chat.example.com"), QStringLiteral("error"), notAllowed);
        QVERIFY(!task->success());
    }
};

// Each test class needs its own registration line, while the one .moc include below serves all
// four, since moc works on a whole source file.
KIVORA_TEST(RegistrationTasksTest)
KIVORA_TEST(SearchGatewayTasksTest)
KIVORA_TEST(VCardTaskTest)
KIVORA_TEST(BitsOfBinaryServingTest)
#include "tst_registration.moc"
