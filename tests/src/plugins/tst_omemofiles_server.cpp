#include "testregistry.h"

#include "client.h"
#include "eventqueue.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "message.h"
#include "openurl.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "pluginprograminfo.h"
#include "plugintestsupport.h"
#include "proxymanager.h"
#include "proxyserver.h"
#include "serverfixture.h"
#include "serversession.h"

#include "interfaces/kivplugin.h"
#include "interfaces/pluginfilters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <sys/stat.h>

using namespace PluginTest;

namespace {

const QString omemoFilesPlugin = QStringLiteral("omemo");

// Python's own AES-GCM opens what the plug-in sealed; the plain bytes, or a null array.
QByteArray openWithPython(const QByteArray &anchor, const QByteArray &data)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys\n"
                           "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                           "anchor, data = (bytes.fromhex(p) for p in sys.stdin.read().split(','))\n"
                           "print(AESGCM(anchor[12:]).decrypt(anchor[:12], data, None).hex())\n") });
    python.write(anchor.toHex() + ',' + data.toHex());
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << "python:" << python.readAllStandardError();
        return {};
    }
    return QByteArray::fromHex(python.readAllStandardOutput().trimmed()) + QByteArray("");
}

QString queuedEvents(KivAccount *account)
{
    QDomDocument doc;
    doc.appendChild(account->eventQueue()->toXml(&doc));
    return doc.toString(-1);
}

// The queued message with that body, as the chat will show it, or an empty message.
XMPP::Message queuedMessage(KivAccount *account, const QString &body)
{
    for (const KivEvent::Ptr &event : account->eventQueue()->eventsOfKind(KivEvent::Message)) {
        const auto *message = qobject_cast<const MessageEvent *>(event.data());
        if (message && message->message().displayMessage().body() == body)
            return message->message();
    }
    return XMPP::Message();
}

} // namespace

// The delivered OMEMO plug-in in the real plug-in manager: its command entry for other
// plug-ins, and an encrypted file link that arrives in a message from a kivora contact
// and is fetched from a loopback HTTPS server.
class OmemoFilesServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    // The program's proxy profiles, which the plug-ins ask for theirs.
    ProxyManager proxyManager;
    PluginManager *manager = nullptr;
    QTemporaryDir certs;
    QTemporaryDir served;
    std::unique_ptr<EncryptedFileServer> files;
    const QString filesCa = QStringLiteral("files-ca.pem");

    CommandExecutor *commands() const
    {
        PluginHost *host = hostOf(manager, omemoFilesPlugin);
        return host ? qobject_cast<CommandExecutor *>(host->instance()) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        files = std::make_unique<EncryptedFileServer>(certs.path(), served.path());
        QVERIFY(files->port() > 0);
        // The file server's CA is in the program's certificate folder, where the accounts'
        // logins find theirs: the toolkit's own store does not know it.
        QVERIFY(KivoraTest::installCaFile(certs.filePath(QStringLiteral("ca.pem")), filesCa));

        manager = new PluginManager(&proxyManager);
        QCOMPARE(startTrustingOmemo(manager, fixture), QString());
        QVERIFY(commands());
    }

    void cleanupTestCase()
    {
        stopTrustingOmemo(manager);
        KivoraTest::removeTestCa(filesCa);
        files.reset();
        fixture.endCase();
        delete manager;
        manager = nullptr;
    }

    void encryptedDataOpensInPython_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("one byte") << QByteArray("k");
        QTest::newRow("a file") << QByteArray("Kivora ✓ file\n").repeated(5000);
    }

    void encryptedDataOpensInPython()
    {
        QFETCH(QByteArray, plain);
        QVariantHash result { { QStringLiteral("kept"), 7 }, { QStringLiteral("data"), QStringLiteral("old") } };
        QVERIFY(commands()->runCommand(0, { { QStringLiteral("encrypt_data"), plain } }, &result));
        const QByteArray data = result.value(QStringLiteral("data")).toByteArray();
        const QByteArray anchor = result.value(QStringLiteral("anchor")).toByteArray();
        QCOMPARE(data.size(), plain.size() + 16);
        QCOMPARE(anchor.size(), 44);
        QCOMPARE(result.value(QStringLiteral("kept")).toInt(), 7);
        QCOMPARE(openWithPython(anchor, data), plain);
        // Every file gets a key of its own.
        QVariantHash second;
        QVERIFY(commands()->runCommand(0, { { QStringLiteral("encrypt_data"), plain } }, &second));
        QVERIFY(second.value(QStringLiteral("anchor")).toByteArray() != anchor);
    }

    void commandsFollowTheKeysAndTheSwitch()
    {
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omfca"), QStringLiteral("omfcb"));
        QVERIFY(alice && bob);
        const int account = manager->accountIndexOf(alice);
        const QString contact = QStringLiteral("bob@example.org/Kivora");
        QVariantHash result;
        // The first key present decides: is_enabled_for comes before encrypt_data.
        QVERIFY(commands()->runCommand(account,
            { { QStringLiteral("encrypt_data"), QByteArray("x") }, { QStringLiteral("is_enabled_for"), contact } },
            &result));
        QVERIFY(result.isEmpty());
        QVERIFY(!commands()->runCommand(account, { { QStringLiteral("unknown"), 1 } }, &result));
        QVERIFY(!commands()->runCommand(account,
            { { QStringLiteral("encrypt_message"), QStringLiteral("<message to='bob@example.org'><body>") } },
            &result));
        QVERIFY(result.isEmpty());

        // Switched off, the plug-in answers nothing.
        auto *plugin = qobject_cast<KivPlugin *>(hostOf(manager, omemoFilesPlugin)->instance());
        QVERIFY(plugin && plugin->disable());
        for (const QString &key :
            { QStringLiteral("is_enabled_for"), QStringLiteral("encrypt_data"), QStringLiteral("encrypt_message") })
            QVERIFY(!commands()->runCommand(account, { { key, QStringLiteral("<message/>") } }, &result));
        QVERIFY(result.isEmpty());
        QVERIFY(plugin->enable());
        QVERIFY(commands()->runCommand(account, { { QStringLiteral("is_enabled_for"), contact } }, &result));
        delete alice;
        delete bob;
    }

    // The account asks the plug-in that encrypts a chat to seal a file for it, through
    // the same command entry; switched off, no plug-in encrypts anything.
    void accountSealsFilesWithThePluginOfTheChat()
    {
        KivAccount *alice = fixture.loggedIn(fixture.freshUser(QStringLiteral("omfseal")));
        QVERIFY(alice);
        const XMPP::Jid bob(QStringLiteral("bob@example.org"));
        const QByteArray plain = QByteArray("Kivora sealed file\n").repeated(100);
        QByteArray sealed;
        QByteArray key;
        QVERIFY(alice->encryptsFor(bob));
        QVERIFY(alice->encryptFileFor(bob, plain, &sealed, &key));
        QCOMPARE(sealed.size(), plain.size() + 16);
        QCOMPARE(openWithPython(key, sealed), plain);

        auto *plugin = qobject_cast<KivPlugin *>(hostOf(manager, omemoFilesPlugin)->instance());
        QVERIFY(plugin && plugin->disable());
        QVERIFY(!alice->encryptsFor(bob));
        QVERIFY(!alice->encryptFileFor(bob, plain, &sealed, &key));
        QVERIFY(plugin->enable());
        delete alice;
    }

    void fileLinkFromTrustedDeviceShowsLocalCopy_data()
    {
        QTest::addColumn<bool>("proxied");
        QTest::newRow("direct") << false;
        // Once the user sets a proxy for the program, the plug-in's download takes it too.
        QTest::newRow("through the program's proxy") << true;
    }

    void fileLinkFromTrustedDeviceShowsLocalCopy()
    {
        QFETCH(bool, proxied);
        KivoraTest::ProxyServer proxy(KivoraTest::ProxyServer::HttpConnect);
        OptionsTree proxyChoices;
        if (proxied) {
            QString error;
            QVERIFY2(proxy.start(&error), qPrintable(error));
            proxyManager.init(&proxyChoices);
            ProxyItem item;
            item.name = QStringLiteral("Kivora office");
            item.type = QStringLiteral("http");
            item.settings.host = proxy.host();
            item.settings.port = proxy.port();
            proxyManager.pd_applyList({ item }, 0);
            proxyChoices.setOption(QStringLiteral("proxy.Default"), proxyManager.lastEdited());
            // The stored choice, as the program reads it when it binds the manager at its start.
            proxyManager.init(&proxyChoices);
        }
        const auto clearProxy = qScopeGuard([this, proxied] {
            if (proxied)
                proxyManager.pd_applyList({}, -1);
        });
        const QString suffix = proxied ? QStringLiteral("p") : QString();
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omfa") + suffix, QStringLiteral("omfb") + suffix);
        QVERIFY(alice && bob);
        QSignalSpy bobMessages(bob->client(), &XMPP::Client::messageReceived);
        QSignalSpy aliceMessages(alice->client(), &XMPP::Client::messageReceived);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        QSignalSpy bobIn(bob->client(), &XMPP::Client::xmlIncoming);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        // Each side has the other's device list before the first message.
        const QString deviceList = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");
        QTRY_VERIFY_WITH_TIMEOUT(
            spySawAll(
                aliceIn, { QStringLiteral("from=\"") + bob->jid().bare(), deviceList, QStringLiteral("<device id=") })
                && spySawAll(bobIn,
                    { QStringLiteral("from=\"") + alice->jid().bare(), deviceList, QStringLiteral("<device id=") }),
            20000);
        const auto send = [](KivAccount *from, KivAccount *to, const QString &text) {
            XMPP::Message message(XMPP::Jid(to->jid().bare()));
            message.setType(XMPP::Message::Chat);
            message.setBody(text);
            from->client()->sendMessage(message);
        };
        // One exchange settles each side's trust in the other's device.
        send(alice, bob, QStringLiteral("hello"));
        QTRY_VERIFY_WITH_TIMEOUT(!bobMessages.isEmpty(), 30000);
        send(bob, alice, QStringLiteral("hi"));
        QTRY_VERIFY_WITH_TIMEOUT(!aliceMessages.isEmpty(), 30000);

        // Alice shares a file as an encrypted link, sealed by her own plug-in's command.
        const QByteArray plain = QByteArray("Kivora shared file\n").repeated(300);
        QVariantHash sealed;
        QVERIFY(commands()->runCommand(
            manager->accountIndexOf(alice), { { QStringLiteral("encrypt_data"), plain } }, &sealed));
        QFile blob(served.filePath(QStringLiteral("report.txt")));
        QVERIFY(blob.open(QIODevice::WriteOnly));
        blob.write(sealed.value(QStringLiteral("data")).toByteArray());
        blob.close();
        const QString link
            = QStringLiteral("aesgcm://127.0.0.1:%1/share/report.txt#%2")
                  .arg(files->port())
                  .arg(QString::fromLatin1(sealed.value(QStringLiteral("anchor")).toByteArray().toHex()));
        const qsizetype before = bobMessages.size();
        send(alice, bob, link);
        QTRY_VERIFY_WITH_TIMEOUT(bobMessages.size() > before, 30000);
        QCOMPARE(bobMessages.last().first().value<XMPP::Message>().body(), link);

        // The copy lands in the data folder and the chat gets the message again with its link.
        const QString folder
            = hostOf(manager, omemoFilesPlugin)->programInfo()->dataDirectory(1) + QStringLiteral("/aesgcm_files");
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(folder).entryList({ QStringLiteral("*_report.txt") }, QDir::Files).isEmpty(), 30000);
        const QString local = folder + QLatin1Char('/')
            + QDir(folder).entryList({ QStringLiteral("*_report.txt") }, QDir::Files).first();
        QFile stored(local);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), plain);
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(local).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        const QString fileLink = QUrl::fromLocalFile(local).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!queuedMessage(bob, fileLink).body().isEmpty(), 20000);
        // The copy with the local link came encrypted as the link did: its line is locked,
        // and its text stays off the disk with the rest of what came encrypted.
        QVERIFY(queuedMessage(bob, fileLink).wasEncrypted());
        QCOMPARE(queuedMessage(bob, fileLink).encryptionProtocol(), QStringLiteral("OMEMO"));
        QVERIFY2(!queuedEvents(bob).contains(fileLink), qPrintable(queuedEvents(bob)));
        QFile::remove(local);
        if (proxied) {
            QFile log(proxy.logFile());
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray tunnel = QStringLiteral("CONNECT 127.0.0.1:%1").arg(files->port()).toLatin1();
            QVERIFY2(log.readAll().contains(tunnel), qPrintable(proxy.logFile()));
        }
        delete alice;
        delete bob;
    }

    // From a device bob has not decided on, the link waits until he opens it, through the
    // program's own link opener as a click in the chat does.
    void fileLinkFromUndecidedDeviceWaitsForTheClick()
    {
        const auto [alice, bob] = fixture.freshPair(QStringLiteral("omfc"), QStringLiteral("omfd"));
        QVERIFY(alice && bob);
        QSignalSpy bobMessages(bob->client(), &XMPP::Client::messageReceived);
        QSignalSpy aliceIn(alice->client(), &XMPP::Client::xmlIncoming);
        QVERIFY(KivoraTest::subscribeBothWays(alice, bob));
        QTRY_VERIFY_WITH_TIMEOUT(
            spySawAll(aliceIn,
                { QStringLiteral("from=\"") + bob->jid().bare(),
                    QStringLiteral("eu.siacs.conversations.axolotl.devicelist"), QStringLiteral("<device id=") }),
            20000);

        const QByteArray plain = QByteArray("Kivora opened on a click\n").repeated(100);
        QVariantHash sealed;
        QVERIFY(commands()->runCommand(
            manager->accountIndexOf(alice), { { QStringLiteral("encrypt_data"), plain } }, &sealed));
        QFile blob(served.filePath(QStringLiteral("clicked.txt")));
        QVERIFY(blob.open(QIODevice::WriteOnly));
        blob.write(sealed.value(QStringLiteral("data")).toByteArray());
        blob.close();
        const QString link
            = QStringLiteral("aesgcm://127.0.0.1:%1/share/clicked.txt#%2")
                  .arg(files->port())
                  .arg(QString::fromLatin1(sealed.value(QStringLiteral("anchor")).toByteArray().toHex()));
        XMPP::Message message(XMPP::Jid(bob->jid().bare()));
        message.setType(XMPP::Message::Chat);
        message.setBody(link);
        alice->client()->sendMessage(message);
        QTRY_VERIFY_WITH_TIMEOUT(!bobMessages.isEmpty(), 30000);
        QCOMPARE(bobMessages.last().first().value<XMPP::Message>().body(), QStringLiteral("[UNTRUSTED]: ") + link);
        const QString folder
            = hostOf(manager, omemoFilesPlugin)->programInfo()->dataDirectory(1) + QStringLiteral("/aesgcm_files");
        QVERIFY(QDir(folder).entryList({ QStringLiteral("*_clicked.txt") }, QDir::Files).isEmpty());

        QVERIFY(openUrl(link));
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(folder).entryList({ QStringLiteral("*_clicked.txt") }, QDir::Files).isEmpty(), 30000);
        const QString local = folder + QLatin1Char('/')
            + QDir(folder).entryList({ QStringLiteral("*_clicked.txt") }, QDir::Files).first();
        QFile stored(local);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), plain);
        // The marker stays in front of the local link.
        const QString fileLink = QStringLiteral("[UNTRUSTED]: ") + QUrl::fromLocalFile(local).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!queuedMessage(bob, fileLink).body().isEmpty(), 20000);
        QVERIFY(queuedMessage(bob, fileLink).wasEncrypted());
        QFile::remove(local);
        delete alice;
        delete bob;
    }

    // The program's own schemes stay with the program; a plug-in's goes when it is switched off.
    void pluginsAddLinkSchemesOnly()
    {
        PluginHost *host = hostOf(manager, omemoFilesPlugin);
        QVERIFY(host);
        QObject receiver;
        for (const char *scheme : { "https", "xmpp", "file", "aesgcm", "Bad scheme" })
            QVERIFY2(!host->programInfo()->registerUrlHandler(QString::fromLatin1(scheme), &receiver, "deleteLater"),
                scheme);
        QVERIFY(isUrlSchemeRegistered(QStringLiteral("aesgcm")));
        KivOptions *options = KivOptions::instance();
        options->setOption(QStringLiteral("plugins.auto-load.") + omemoFilesPlugin, false);
        QTRY_VERIFY_WITH_TIMEOUT(!manager->isPluginEnabled(omemoFilesPlugin), 10000);
        QVERIFY(!isUrlSchemeRegistered(QStringLiteral("aesgcm")));
        options->setOption(QStringLiteral("plugins.auto-load.") + omemoFilesPlugin, true);
        QTRY_VERIFY_WITH_TIMEOUT(manager->isPluginEnabled(omemoFilesPlugin), 10000);
        QVERIFY(isUrlSchemeRegistered(QStringLiteral("aesgcm")));
    }
};

KIVORA_TEST(OmemoFilesServerTest)
#include "tst_omemofiles_server.moc"
