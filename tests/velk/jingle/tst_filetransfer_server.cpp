/*
 * Sends one generated file of 5,000,000 bytes from alice to bob through a prosody server started
 * by the fixture, then checks both the outcome and the stanzas that carried it. A FileAccount
 * joins a logged-in client with its Jingle manager and a record of what it wrote, so the test can
 * first compare bytes and end states and afterwards read the offer out of that record. Both
 * accounts must be logged in and must have learned each other's capabilities before the session
 * starts. Each side hands over its device when its application asks for one.
 */
#include "../client/clientaccount.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "discoitem.h"
#include "filetransferapplication.h"
#include "jingleibb.h"
#include "jinglepeerrecords.h"
#include "jinglesession.h"
#include "prosodyfixture.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

using namespace XMPP;
using namespace XMPP::Jingle;
using namespace KivoraTest;

namespace {

// A logged-in velk client with file transfer over the in-band transport, and the
// stanzas it wrote.
struct FileAccount {
    // The managers and the stanza recorder are set up before login. The login result goes into ok
    // because a QVERIFY here would just return from the constructor and let the test carry on.
    FileAccount(const ProsodyServer &server, const QString &user)
        : account(server, server.account(user))
    {
        jingle = new Manager(&account.client);
        jingle->registerTransport(new IBB::Manager(jingle));
        jingle->registerApplication(new FileTransfer::Manager(jingle));
        keepWrittenStanzas(account.client, jingle, written);
        ok = account.loginWithResource(QStringLiteral("kivora"));
    }

    // What the other announces, with sha-256 as its only hash function.
    void learnCapsOf(const FileAccount &other)
    {
        learnCapsWithSha256Only(account.client, other.account.client, other.account.fullJid());
    }

    // Looks at direct children only, so a deeper element such as the hash has to be reached by
    // walking down from a result. Matches keep the order in which they were written.
    QList<QDomElement> sentChildren(const QString &tag, const QString &ns) const
    {
        QList<QDomElement> found;
        for (const QDomElement &e : written) {
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                if (c.tagName() == tag && c.namespaceURI() == ns)
                    found.append(c);
            }
        }
        return found;
    }

    // Declared first because the Jingle manager is built on its client.
    ClientAccount account;
    Manager *jingle = nullptr;
    QList<QDomElement> written;
    bool ok = false;
};

// A null pointer counts as finished, since QPointer clears itself when the application is deleted.
// Callers that go on to use the application must therefore check the pointer again.
bool finished(const QPointer<FileTransfer::Application> &app)
{
    return !app || app->state() == State::Finished;
}

} // namespace

// One file from one velk client to another over in-band streams through prosody; no
// independent Jingle file-transfer peer is packaged, so both ends are ours.
class FileTransferServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    ProsodyFixture server;
    // Holds the source file and removes it when the test object is destroyed.
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QCOMPARE(server.start(), QString());
    }

    void smallFileGoesInBandWithItsDigestInTheOffer()
    {
        FileAccount alice(*server, QStringLiteral("alice"));
        FileAccount bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.ok && bob.ok);
        // Both directions are taught sha-256 as the sole hash, which is why the offer is later
        // expected to carry exactly that algorithm.
        alice.learnCapsOf(bob);
        bob.learnCapsOf(alice);

        // Left uninitialised because the generator overwrites it all: 5000000 / 4 = 1250000 words
        // with no bytes left over. The fixed seed gives the same content on every run.
        QByteArray bytes(5000000, Qt::Uninitialized);
        QRandomGenerator generator(5);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QString path = dir.filePath(QStringLiteral("kivora-small.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        QPointer<FileTransfer::Application> received;
        QBuffer sink;
        // Connected before alice initiates, or the incoming session could be missed. Inside, the
        // device handler is likewise in place before accept() lets the transfer begin.
        QObject::connect(bob.jingle, &Manager::incomingSession, bob.jingle, [&](Session *s) {
            received = qobject_cast<FileTransfer::Application *>(s->contentList().first());
            QObject::connect(received, &FileTransfer::Application::deviceRequested, received,
                [&](quint64 offset, std::optional<quint64>) {
                    sink.open(QIODevice::WriteOnly);
                    // The position follows the requested offset, so the data lands where the
                    // application expects it.
                    sink.seek(qint64(offset));
                    received->setDevice(&sink);
                });
            s->accept();
        });

        Session *session = alice.jingle->newSession(bob.account.fullJid());
        QPointer<FileTransfer::Application> offered
            = qobject_cast<FileTransfer::Application *>(session->newContent(FileTransfer::NS, session->role()));
        QVERIFY(offered);
        offered->setFile(QFileInfo(path), QString(), Thumbnail());
        QFile source(path);
        QObject::connect(
            offered, &FileTransfer::Application::deviceRequested, offered, [&](quint64 offset, std::optional<quint64>) {
                source.open(QIODevice::ReadOnly);
                source.seek(qint64(offset));
                offered->setDevice(&source, false);
            });
        // The content is added once its file and device handler are set, and initiate() comes last
        // because it sends the offer.
        session->addContent(offered);
        session->initiate();

        // The extra test of received is needed: finished() is true for a null pointer, so without
        // it bob would count as done before the offer had even reached him.
        QVERIFY(KivoraTest::waitUntil([&] { return finished(offered) && received && finished(received); }, 60000));
        QVERIFY(received);
        QCOMPARE(received->lastReason().condition(), Reason::Success);
        QCOMPARE(received->verification(), FileTransfer::Application::Verification::Verified);
        QVERIFY(offered);
        QCOMPARE(offered->lastReason().condition(), Reason::Success);
        // Sizes go first so that a truncated transfer fails with two readable numbers.
        QCOMPARE(sink.data().size(), bytes.size());
        QVERIFY(sink.data() == bytes);

        // The offer: the digest of the file and the in-band transport with a random sid.
        const QList<QDomElement> initiates
            = alice.sentChildren(QStringLiteral("jingle"), QStringLiteral("urn:xmpp:jingle:1"));
        QDomElement offer;
        for (const QDomElement &j : initiates) {
            if (j.attribute(QStringLiteral("action")) == QLatin1String("session-initiate"))
                offer = j;
        }
        QVERIFY(!offer.isNull());
        // A missing level yields a null element, not a crash, and then fails the namespace check
        // below.
        const QDomElement content = offer.firstChildElement(QStringLiteral("content"));
        const QDomElement hash = content.firstChildElement(QStringLiteral("description"))
                                     .firstChildElement(QStringLiteral("file"))
                                     .firstChildElement(QStringLiteral("hash"));
        QCOMPARE(hash.namespaceURI(), QStringLiteral("urn:xmpp:hashes:2"));
        QCOMPARE(hash.attribute(QStringLiteral("algo")), QStringLiteral("sha-256"));
        // The element holds base64 text while QCryptographicHash returns raw bytes, so the text is
        // decoded before comparing.
        QCOMPARE(QByteArray::fromBase64(hash.text().toLatin1()),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        const QDomElement transport = content.firstChildElement(QStringLiteral("transport"));
        QCOMPARE(transport.namespaceURI(), IBB::transportNS);
        QVERIFY(QRegularExpression(QStringLiteral("^ibb_[0-9a-f]{32}$"))
                    .match(transport.attribute(QStringLiteral("sid")))
                    .hasMatch());
        QCOMPARE(transport.attribute(QStringLiteral("block-size")), QStringLiteral("65535"));

        // Only the initiator opens the stream, once; a digest in the offer needs no checksum.
        const QString ibbNS = QStringLiteral("http://jabber.org/protocol/ibb");
        // The count is checked before first() is used, which needs a non-empty list.
        QCOMPARE(alice.sentChildren(QStringLiteral("open"), ibbNS).size(), 1);
        QCOMPARE(alice.sentChildren(QStringLiteral("open"), ibbNS).first().attribute(QStringLiteral("stanza")),
            QStringLiteral("iq"));
        QCOMPARE(bob.sentChildren(QStringLiteral("open"), ibbNS).size(), 0);
        // The received notice may be in any of bob's Jingle stanzas, so the flag is gathered over
        // the whole loop, while a checksum in any of them fails at once.
        bool bobSentReceived = false;
        for (const QDomElement &j : bob.sentChildren(QStringLiteral("jingle"), QStringLiteral("urn:xmpp:jingle:1"))) {
            QVERIFY(j.firstChildElement(QStringLiteral("checksum")).isNull());
            bobSentReceived |= !j.firstChildElement(QStringLiteral("received")).isNull();
        }
        QVERIFY(bobSentReceived);
    }
};

KIVORA_TEST(FileTransferServerTest)
#include "tst_filetransfer_server.moc"
