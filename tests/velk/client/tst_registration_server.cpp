/*
 * Runs client sessions against a server started once for the whole class and checks account
 * registration, vCards and bits of binary end to end. A test logs in through ClientAccount,
 * creates a task on that session's root task, runs it with runClientTask and then reads the
 * outcome from the task. The server outlives the sessions, so what one session stores there is
 * found by the next; the registration test relies on this and hands its account from block to
 * block.
 */
#include "clientaccount.h"
#include "memorybobcache.h"
#include "prosodyfixture.h"
#include "testregistry.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "form.h"
#include "jt_bitsofbinary.h"
#include "jt_register.h"
#include "jt_vcard.h"
#include "vcard.h"
#include "xdata.h"
#include "xmlhelpers.h"

using namespace XMPP;

namespace {

// Collects what a session shows in an XML console or a debug log.
struct ConsoleLog {
    // Both signals append to the one string, so a single contains() check covers the XML and the
    // debug text alike. The lambdas hold a pointer to this object, so it must stay where it was
    // built and not be copied.
    explicit ConsoleLog(Client *client)
    {
        QObject::connect(client, &Client::xmlOutgoing, client, [this](const QString &t) { text += t; });
        QObject::connect(client, &Client::debugText, client, [this](const QString &t) { text += t; });
    }
    QString text;
};

} // namespace

class RegistrationServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    KivoraTest::ProsodyFixture server;

    Jid jidOf(const QString &user, const QString &resource = QStringLiteral("kivora")) const
    {
        return Jid(user, server->domain(), resource);
    }

private slots:
    // An empty string from start() counts as success. Any other text fails the comparison, is
    // printed with it, and keeps the tests from running without a server.
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    // The blocks must run in this order: create dave, change the password, try the old one,
    // unregister with the new one, then try that again. Each block closes its session at the
    // closing brace, so the next login starts afresh.
    void registerChangePasswordAndUnregister()
    {
        const QString first = QStringLiteral("Fi7st-pass-dave");
        const QString second = QStringLiteral("Se2ond-pass-dave");
        {
            ClientAccount anon(*server, QString());
            ConsoleLog log(&anon.client);
            QVERIFY(anon.login(Jid(server->domain()), false));

            auto *get = new JT_Register(anon.client.rootTask());
            get->getForm(Jid(server->domain()));
            QVERIFY(runClientTask(get));
            QVERIFY2(get->success(), qPrintable(get->statusString()));
            QVERIFY(!get->isRegistered());

            Form form(Jid(server->domain()));
            // Taken by value because setValue() changes the field; the filled copy goes into the
            // form that is sent back.
            for (FormField f : get->form()) {
                if (f.realName() == QLatin1String("username"))
                    f.setValue(QStringLiteral("dave"));
                else if (f.realName() == QLatin1String("password"))
                    f.setValue(first);
                form.append(f);
            }
            // Fails if the server asks for more than the two fields the loop can fill.
            QCOMPARE(form.size(), 2);
            auto *set = new JT_Register(anon.client.rootTask());
            set->setForm(form);
            QVERIFY(runClientTask(set));
            QVERIFY2(set->success(), qPrintable(set->statusString()));
            // Shows that the log did catch the registration exchange. Without this check an empty
            // log would also pass the next line, which wants the password kept out of it.
            QVERIFY(log.text.contains(QStringLiteral("jabber:iq:register")));
            QVERIFY(!log.text.contains(first));
        }
        {
            ClientAccount dave(*server, first);
            ConsoleLog log(&dave.client);
            QVERIFY(dave.login(jidOf(QStringLiteral("dave"))));
            auto *change = new JT_Register(dave.client.rootTask());
            change->changePassword(QStringLiteral("dave"), second);
            QVERIFY(runClientTask(change));
            QVERIFY2(change->success(), qPrintable(change->statusString()));
            QVERIFY(!log.text.contains(second));
        }
        {
            // The task's own success is not enough: a refused login with the old password shows
            // that the server really switched.
            ClientAccount old(*server, first);
            QVERIFY(!old.login(jidOf(QStringLiteral("dave"))));
        }
        {
            ClientAccount dave(*server, second);
            QVERIFY(dave.login(jidOf(QStringLiteral("dave"))));
            auto *remove = new JT_Register(dave.client.rootTask());
            remove->unreg();
            QVERIFY(runClientTask(remove));
            QVERIFY2(remove->success(), qPrintable(remove->statusString()));
        }
        {
            // This password worked in the block before, so the refusal can only come from the
            // account being gone.
            ClientAccount gone(*server, second);
            QVERIFY(!gone.login(jidOf(QStringLiteral("dave"))));
        }
    }

    void ownVCardIsPublishedAndFetched()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"))));

        QDomDocument doc;
        // The true argument turns on namespace processing, so the elements carry vcard-temp as
        // their namespace and not as a plain attribute.
        doc.setContent(QStringLiteral("<vCard xmlns='vcard-temp'><FN>Alice Liddell</FN>"
                                      "<NICKNAME>alice</NICKNAME></vCard>"),
            true);
        auto *publish = new JT_VCard(alice.client.rootTask());
        publish->set(alice.fullJid(), VCard::fromXml(doc.documentElement()), false);
        QVERIFY(runClientTask(publish));
        QVERIFY2(publish->success(), qPrintable(publish->statusString()));

        auto *fetch = new JT_VCard(alice.client.rootTask());
        // Asks for the bare JID, since the card belongs to the account and not to the resource
        // that published it.
        fetch->get(Jid(alice.fullJid().bare()));
        QVERIFY(runClientTask(fetch));
        QVERIFY2(fetch->success(), qPrintable(fetch->statusString()));
        QDomDocument out;
        const QDomElement card = fetch->vcard().toXml(&out);
        QCOMPARE(subTagText(card, QStringLiteral("FN")), QStringLiteral("Alice Liddell"));
    }

    void bitsOfBinaryAreServedToTheOfferedPeerOnly()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        ClientAccount carol(*server, server->account(QStringLiteral("carol")));
        QVERIFY(alice.login(jidOf(QStringLiteral("alice"), QStringLiteral("bob-test"))));
        QVERIFY(bob.login(jidOf(QStringLiteral("bob"))));
        QVERIFY(carol.login(jidOf(QStringLiteral("carol"))));

        MemoryBoBCache cache;
        alice.client.bobManager()->setCache(&cache);
        QByteArray picture;
        // Steps through all 256 byte values, zero included, because 7 and 256 share no factor: i =
        // 37 gives 259, stored as byte 3. Data cut at a zero byte or handled as text would fail
        // the comparison below.
        for (int i = 0; i < 2000; ++i)
            picture.append(char(i * 7));
        const BoBData item = alice.client.bobManager()->append(picture, QStringLiteral("image/png"), 60);

        // A message naming the item offers it to bob.
        QDomElement msg = alice.client.doc()->createElement(QStringLiteral("message"));
        msg.setAttribute(QStringLiteral("to"), bob.fullJid().full());
        msg.setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
        msg.appendChild(textTag(*alice.client.doc(), QStringLiteral("body"), QStringLiteral("look")));
        QDomElement img = alice.client.doc()->createElement(QStringLiteral("img"));
        img.setAttribute(QStringLiteral("src"), QStringLiteral("cid:") + item.cid());
        msg.appendChild(img);
        alice.client.send(msg);

        auto *fetch = new JT_BitsOfBinary(bob.client.rootTask());
        fetch->get(alice.fullJid(), item.cid());
        QVERIFY(runClientTask(fetch));
        QVERIFY2(fetch->success(), qPrintable(fetch->statusString()));
        QCOMPARE(fetch->data().data(), picture);
        QCOMPARE(fetch->data().type(), QStringLiteral("image/png"));

        // Carol asks for the same item from the same full JID as bob did. The one difference is
        // that no message naming it went to her, and she gets the same answer as for an item that
        // does not exist.
        auto *probe = new JT_BitsOfBinary(carol.client.rootTask());
        probe->get(alice.fullJid(), item.cid());
        QVERIFY(runClientTask(probe));
        QVERIFY(!probe->success());
        QCOMPARE(probe->error().condition, int(Stanza::Error::ItemNotFound));
    }
};

KIVORA_TEST(RegistrationServerTest)
#include "tst_registration_server.moc"
