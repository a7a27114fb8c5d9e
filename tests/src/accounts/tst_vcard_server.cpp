#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "pepmanager.h"
#include "programdirs.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "serverinfomanager.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testwait.h"
#include "userlistitem.h"
#include "vcardfactory.h"
#include "vcardfactory_p.h"
#include "vcardrequest.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <algorithm>

namespace {

XMPP::VCard4 card(const QString &nickname, const QString &fullName, const QByteArray &photo = QByteArray())
{
    XMPP::VCard4 c;
    if (!fullName.isEmpty())
        c.setFullName({ { {}, fullName } });
    if (!nickname.isEmpty())
        c.addNickName({ nickname });
    if (!photo.isEmpty())
        c.setPhoto(XMPP::VCard4::UriOrData(photo, QStringLiteral("image/png")));
    if (c.isNull())
        c.setNotes({ { {}, QStringLiteral("nothing else") } });
    return c;
}

// The account's outgoing stanzas of one kind, oldest first.
QList<QDomElement> sent(const KivAccount *account, const QString &tag)
{
    QList<QDomElement> stanzas;
    for (const QString &text : KivoraTest::ringTexts(account, false)) {
        QDomDocument doc;
        if (doc.setContent(text, true) && doc.documentElement().tagName() == tag)
            stanzas.append(doc.documentElement());
    }
    return stanzas;
}

// The card requests the account sent: "<to> vCard" or "<to> <node>".
QStringList cardRequests(const KivAccount *account)
{
    QStringList requests;
    for (const QDomElement &iq : sent(account, QStringLiteral("iq"))) {
        if (iq.attribute(QStringLiteral("type")) != QLatin1String("get"))
            continue;
        const QString to = iq.attribute(QStringLiteral("to"));
        if (!iq.firstChildElement(QStringLiteral("vCard")).isNull())
            requests.append(to + QStringLiteral(" vCard"));
        const QString node = iq.firstChildElement(QStringLiteral("pubsub"))
                                 .firstChildElement(QStringLiteral("items"))
                                 .attribute(QStringLiteral("node"));
        if (node == QLatin1String("urn:xmpp:vcard4"))
            requests.append(to + QLatin1Char(' ') + node);
    }
    return requests;
}

// The photo hash of a presence in hexadecimal; null without one.
QString photoHashOf(const QDomElement &presence)
{
    for (QDomElement x = presence.firstChildElement(QStringLiteral("x")); !x.isNull();
         x = x.nextSiblingElement(QStringLiteral("x"))) {
        if (x.namespaceURI() == QLatin1String("vcard-temp:x:update"))
            return x.firstChildElement(QStringLiteral("photo")).text();
    }
    return QString();
}

// A small PNG: the server keeps a card's photo as an avatar, which must be an image.
QByteArray pngImage(Qt::GlobalColor color)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString sha1Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

} // namespace

// The card store in the account: the own card's photo in presence, the own nickname
// from the own card, contacts named after their cards, and cache files that spare
// requests in a later run.
class AccountCardsServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    QString previousProfile;

    VCardFactory *store() const { return fixture.environment()->cards; }

    // Publishes the account's card through vcard-temp, which the server also puts on the
    // account's vCard 4 node; true once the server took it.
    bool publish(KivAccount *account, const XMPP::VCard4 &card)
    {
        XMPP::Task *task = store()->publishVCard(account, card, XMPP::Jid(), VCardFactory::ForceVCardTemp);
        if (!task)
            return false;
        QSignalSpy finished(task, &XMPP::Task::finished);
        bool ok = false;
        connect(task, &XMPP::Task::finished, this, [&ok, task] { ok = task->success(); });
        return finished.wait() && ok;
    }

    // Cards with a nickname, with only a full name and without a name.
    static void ownCardNames()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<bool>("named");
        QTest::newRow("nickname first") << QStringLiteral("Ally") << QStringLiteral("Alice Example") << true;
        QTest::newRow("full name") << QString() << QStringLiteral("Alice Example") << true;
        QTest::newRow("no name") << QString() << QString() << false;
    }

    static void setResolveNicks(bool on)
    {
        KivOptions::instance()->setOption(QStringLiteral("options.contactlist.resolve-nicks-on-contact-add"), on);
    }

private slots:
    void initTestCase()
    {
        previousProfile = ProgramInfo::activeProfileName();
        ProgramInfo::setActiveProfileName(QStringLiteral("cards"));
        // The cases look at the store's queue: the accounts' own cards stay out of it.
        KivOptions::instance()->setOption(QStringLiteral("options.vcard.query-own-vcard-on-login"), false);
        QCOMPARE(fixture.start(), QString());
    }

    void cleanupTestCase()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.vcard.query-own-vcard-on-login"), true);
        ProgramInfo::setActiveProfileName(previousProfile);
    }

    void init()
    {
        // Each case's program has a store of its own; the cards of earlier cases stay in
        // their files.
        fixture.newContactList();
        VCardFactoryTestAccess::loader(store())->setInterval(20);
        setResolveNicks(true);
    }

    void cleanup()
    {
        fixture.endCase();
        setResolveNicks(true);
    }

    // After a new start the card comes from its file, and a photo hash that matches it
    // asks nothing of the server; another hash does.
    void aCachedCardSparesTheRequestInALaterRun()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("keeper"), QStringLiteral("pictured"));
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        const QByteArray photo = pngImage(Qt::darkGreen);
        QVERIFY(publish(bob, card(QStringLiteral("pic"), QStringLiteral("Pictured"), photo)));
        const XMPP::Jid bobJid(bob->jid().bare());
        VCardRequest *request = store()->requestVCard(alice, bobJid, VCardFactory::ForceVCardTemp);
        QSignalSpy finished(request, &VCardRequest::finished);
        QVERIFY(finished.wait());

        VCardFactoryTestAccess::forgetMemory(store());
        const QStringList requestsBefore = cardRequests(alice);
        store()->checkPhotoHash(alice, bobJid.withResource(QStringLiteral("phone")), {},
            QCryptographicHash::hash(photo, QCryptographicHash::Sha1));
        QVERIFY(!VCardFactoryTestAccess::loader(store())->queuedJids().contains(bobJid.bare()));
        QCOMPARE(VCardFactoryTestAccess::recentJids(store()), QStringList { bobJid.bare() });
        QCOMPARE(cardRequests(alice), requestsBefore);

        store()->checkPhotoHash(
            alice, bobJid, {}, QCryptographicHash::hash(pngImage(Qt::red), QCryptographicHash::Sha1));
        QVERIFY(KivoraTest::waitUntil([&] { return cardRequests(alice).size() > requestsBefore.size(); }));
        QCOMPARE(
            cardRequests(alice).mid(requestsBefore.size()), QStringList { bobJid.bare() + QStringLiteral(" vCard") });
    }

    // The cached own card gives the photo hash of the very first presence, without asking
    // the server for the card.
    void theFirstPresenceCarriesTheCachedPhoto()
    {
        const UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("owner")));
        const QByteArray photo("the owner's photo");
        const XMPP::Jid own(record.jid);
        store()->storeVCard(own, card(QStringLiteral("owner"), QString(), photo), VCardFactory::Silent);
        VCardFactoryTestAccess::forgetMemory(store());

        KivAccount *account = fixture.loggedIn(record);
        QVERIFY(account);
        const QList<QDomElement> presences = sent(account, QStringLiteral("presence"));
        QVERIFY(!presences.isEmpty());
        QCOMPARE(photoHashOf(presences.first()), sha1Hex(photo));
        QVERIFY(cardRequests(account).isEmpty());
    }

    // The own card on the vCard 4 node names the user and brings the photo hash into the
    // next presence.
    void theOwnCardNamesTheUser_data() { ownCardNames(); }

    void theOwnCardNamesTheUser()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, fullName);
        QFETCH(bool, named);
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("named")));
        QVERIFY(account);
        QVERIFY(KivoraTest::waitUntil([account] { return account->client()->serverInfoManager()->hasPEP(); }));
        const QByteArray photo = QByteArray("photo of ") + QTest::currentDataTag();
        QSignalSpy published(account->pepManager(), &PEPManager::publish_success);
        QVERIFY(store()->publishVCard(account, card(nickname, fullName, photo), XMPP::Jid(), {}));
        QVERIFY(published.wait());

        QSignalSpy nickChanged(account, &KivAccount::nickChanged);
        const int presencesBefore = int(sent(account, QStringLiteral("presence")).size());
        store()->requestVCard(account, account->jid());
        QVERIFY(nickChanged.wait());
        QCOMPARE(account->nick(), named ? (nickname.isEmpty() ? fullName : nickname) : account->jid().node());
        QVERIFY(
            KivoraTest::waitUntil([&] { return sent(account, QStringLiteral("presence")).size() > presencesBefore; }));
        QCOMPARE(photoHashOf(sent(account, QStringLiteral("presence")).at(presencesBefore)), sha1Hex(photo));
    }

    // A new photo on the own card is announced with the status the user chose, priority
    // and all; the photo alone changes.
    void aNewOwnPhotoKeepsTheChosenPriority()
    {
        KivAccount *account = fixture.loggedIn(fixture.freshUser(QStringLiteral("busy")));
        QVERIFY(account);
        QVERIFY(KivoraTest::waitUntil([account] { return account->client()->serverInfoManager()->hasPEP(); }));
        account->setStatus(XMPP::Status(XMPP::Status::DND, QStringLiteral("in a meeting"), 5), true, true);

        const QByteArray photo = pngImage(Qt::blue);
        QSignalSpy published(account->pepManager(), &PEPManager::publish_success);
        QVERIFY(store()->publishVCard(account, card(QStringLiteral("busy"), QString(), photo), XMPP::Jid(), {}));
        QVERIFY(published.wait());
        store()->requestVCard(account, account->jid());
        const auto announced = [&] {
            QList<QDomElement> found;
            for (const QDomElement &presence : sent(account, QStringLiteral("presence"))) {
                if (photoHashOf(presence) == sha1Hex(photo))
                    found.append(presence);
            }
            return found;
        };
        QVERIFY(KivoraTest::waitUntil([&] { return !announced().isEmpty(); }));
        for (const QDomElement &presence : announced()) {
            QCOMPARE(presence.firstChildElement(QStringLiteral("show")).text(), QStringLiteral("dnd"));
            QCOMPARE(presence.firstChildElement(QStringLiteral("priority")).text(), QStringLiteral("5"));
        }
        QCOMPARE(account->status().priority(), 5);
    }

    // On a server that keeps cards, the cached own card names the user at the first
    // login, and later settings changes keep that name; a card without a name leaves
    // the JID's node.
    void theCachedOwnCardNamesTheUser_data() { ownCardNames(); }

    void theCachedOwnCardNamesTheUser()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, fullName);
        QFETCH(bool, named);
        const UserAccount record = fixture.record(fixture.freshUser(QStringLiteral("cached")));
        const XMPP::Jid own(record.jid);
        store()->storeVCard(own, card(nickname, fullName), VCardFactory::Silent);
        KivAccount *account = fixture.loggedIn(record);
        QVERIFY(account);
        QVERIFY(KivoraTest::waitUntil(
            [account] { return account->client()->serverInfoManager()->serverFeatures().hasVCard(); }));
        const QString expected = named ? (nickname.isEmpty() ? fullName : nickname) : own.node();
        QTRY_COMPARE(account->nick(), expected);

        UserAccount changed = account->storedSettings();
        changed.name = QStringLiteral("renamed account");
        account->setUserAccount(changed);
        QCOMPARE(account->nick(), expected);
    }

    void aContactIsRenamedAfterItsCard_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("name");
        QTest::newRow("nickname wins") << QStringLiteral("bobby") << QStringLiteral("Bob Builder")
                                       << QStringLiteral("bobby");
        QTest::newRow("full name alone") << QString() << QStringLiteral("Bob Builder") << QStringLiteral("Bob Builder");
        QTest::newRow("no name") << QString() << QString() << QStringLiteral("Old Name");
    }

    void aContactIsRenamedAfterItsCard()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, fullName);
        QFETCH(QString, name);
        const auto accounts = fixture.freshPair(QStringLiteral("renamer"), QStringLiteral("renamed"));
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        QVERIFY(publish(bob, card(nickname, fullName)));
        const XMPP::Jid bobJid(bob->jid().bare());
        alice->dj_add(bobJid, QStringLiteral("Old Name"), {}, false);
        QVERIFY(KivoraTest::waitUntil([&] { return alice->find(bobJid) && alice->find(bobJid)->inList(); }));

        alice->renameContactFromVCard(bobJid);
        // The account's request, which the store hands to anyone asking for the same JID.
        VCardRequest *request = store()->requestVCard(alice, bobJid);
        QSignalSpy finished(request, &VCardRequest::finished);
        QVERIFY(finished.wait());
        QVERIFY(request->succeeded());
        QCOMPARE(alice->find(bobJid)->name(), name);
    }

    // A contact that arrives by a roster push without a name is named after its card,
    // when the options ask for it, unless the user named it while the card was coming.
    void aContactAddedWithoutANameTakesItsCardsName_data()
    {
        QTest::addColumn<bool>("resolve");
        QTest::addColumn<QString>("namedMeanwhile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("resolving") << true << QString() << QStringLiteral("addie");
        QTest::newRow("not resolving") << false << QString() << QString();
        QTest::newRow("named while the card comes") << true << QStringLiteral("Buddy") << QStringLiteral("Buddy");
    }

    void aContactAddedWithoutANameTakesItsCardsName()
    {
        QFETCH(bool, resolve);
        QFETCH(QString, namedMeanwhile);
        QFETCH(QString, expected);
        setResolveNicks(resolve);
        const auto accounts = fixture.freshPair(QStringLiteral("adder"), QStringLiteral("added"));
        const auto alice = accounts.first;
        const auto bob = accounts.second;
        QVERIFY(alice && bob);
        QVERIFY(publish(bob, card(QStringLiteral("addie"), QStringLiteral("Added Person"))));
        const XMPP::Jid bobJid(bob->jid().bare());
        // Requests stay queued, so that one filed by the push shows.
        VCardFactory::QueuedLoader *loader = VCardFactoryTestAccess::loader(store());
        loader->setInterval(60000);
        alice->dj_add(bobJid, QString(), {}, false);
        QVERIFY(KivoraTest::waitUntil([&] { return alice->find(bobJid) && alice->find(bobJid)->inList(); }));
        QCOMPARE(loader->queuedJids().contains(bobJid.bare()), resolve);
        if (!resolve) {
            QVERIFY(alice->find(bobJid)->name().isEmpty());
            return;
        }
        const QList<VCardRequest *> pending = loader->pending();
        const auto filed = std::find_if(
            pending.cbegin(), pending.cend(), [&](const VCardRequest *request) { return request->jid() == bobJid; });
        QVERIFY(filed != pending.cend());
        QSignalSpy fetched(*filed, &VCardRequest::finished);
        if (!namedMeanwhile.isEmpty())
            alice->dj_rename(bobJid, namedMeanwhile);
        loader->setInterval(20);
        QVERIFY(fetched.wait());
        QCOMPARE(alice->find(bobJid)->name(), expected);
        // The server's push of that name leaves it so.
        QVERIFY(KivoraTest::waitUntil([&] {
            return !KivoraTest::ringTexts(alice, true)
                        .filter(QStringLiteral("jabber:iq:roster"))
                        .filter(QStringLiteral("name=\"%1\"").arg(expected))
                        .isEmpty();
        }));
        QCOMPARE(alice->find(bobJid)->name(), expected);
    }
};

KIVORA_TEST(AccountCardsServerTest)

#include "tst_vcard_server.moc"
