/*
 * Runs AesgcmLinks against a local HTTPS server in a child process to test how encrypted file
 * links are opened, downloaded, decrypted and stored. initTestCase() has to come first, since it
 * starts that server and builds the crypto object and TLS configuration the tests share. A
 * download test typically seals bytes with serve(), wraps the returned link in a chat message,
 * hands it to open() and waits on spies for fileReady or fileFailed. The outcome is then checked
 * on disk and against the paths the server prints. Two tests make no download: one checks the file
 * modes of the Signal store, the other the local names derived from links.
 */
#include "testregistry.h"

#include "aesgcmlinks.h"
#include "crypto.h"
#include "signallayer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QSslCertificate>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

#include <sys/stat.h>

using namespace kivomemo;

namespace {

// The python HTTPS server of aesgcmserver.py, noting every request it answers.
class FileLinkServer {
public:
    // Blocks until the script has printed its first line, because the port is known only from
    // there. "port 40123" gives 40123; anything else leaves m_port at 0 and puts the script's
    // error output in the test log.
    FileLinkServer(const QString &certFolder, const QString &files)
    {
        // Standard output carries the line protocol, so error text must stay out of it.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/plugins/aesgcmserver.py"), certFolder,
                files });
        // One read may bring only part of a line, hence the loop. It ends without a line if the
        // process exits or stays silent for 60 seconds; readLine() then yields nothing usable and
        // the port remains 0.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(60000)) { }
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("port "))
            m_port = line.mid(5).toInt();
        if (!m_port)
            qWarning() << "file server:" << m_process.readAllStandardError();
    }
    ~FileLinkServer()
    {
        // Closing its standard input is the script's signal to end. It gets ten seconds before it
        // is killed, and the last wait collects the process so that QProcess isn't destroyed while
        // it still runs.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    int port() const { return m_port; }
    // The paths asked for so far.
    QStringList requests()
    {
        // Takes in output that has already arrived without blocking. A request the server has only
        // just answered may therefore be absent, and a caller expecting one has to poll.
        m_process.waitForReadyRead(0);
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("get "))
                m_requests.append(QString::fromUtf8(line.mid(4)));
        }
        // The list is cumulative over the whole run, across tests, so callers filter it by file
        // name or compare its size before and after.
        return m_requests;
    }

private:
    QProcess m_process;
    QStringList m_requests;
    // Zero means that no server is listening.
    int m_port = 0;
};

// Builds the incoming chat message that carries the link. The link goes in as a text node, so
// characters special to XML are escaped rather than parsed. The document belongs to the caller and
// stays alive while the element is in use.
QDomElement fileLinkMessage(QDomDocument &doc, const QString &body)
{
    doc.setContent(QStringLiteral("<message from='bob@example.org/Kivora' to='alice@example.org/Kivora' "
                                  "type='chat' id='f1'><body/></message>"));
    QDomElement message = doc.documentElement();
    message.firstChildElement(QStringLiteral("body")).appendChild(doc.createTextNode(body));
    return message;
}

// Reads the body back out of the message XML that fileReady carries as a string.
QString bodyOf(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    return doc.documentElement().firstChildElement(QStringLiteral("body")).text();
}

// Permission bits alone: a regular file's 0100600 masked with 0777 gives 0600. A failed stat()
// gives -1, which equals no real mode, so a missing file fails the comparison too.
int modeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

} // namespace

// Encrypted file links against a real HTTPS server on loopback, whose CA only this test
// trusts.
class OmemoFilesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_certs;
    QTemporaryDir m_served;
    std::unique_ptr<FileLinkServer> m_server;
    std::shared_ptr<Crypto> m_crypto;
    QSslConfiguration m_ssl;
    // Counts up over all tests, since they share one served folder; each blob gets a name of its
    // own and requests can be told apart by it.
    int m_fileNumber = 0;

    // Encrypts the bytes as a sender would and serves the blob; the message body's link.
    QString serve(const QByteArray &plain, int keyLength = 32, int ivLength = 12)
    {
        // The full IV and key go into the link, while encryption uses at most 12 and 32 bytes of
        // them. With the defaults the fragment holds 12 + 32 = 44 bytes, or 88 hex digits. A
        // 16-byte IV makes it 48 bytes, so a reader that splits after 12 finds a key of the wrong
        // length.
        const QByteArray iv = m_crypto->randomBytes(ivLength);
        const QByteArray key = m_crypto->randomBytes(keyLength);
        const auto sealed
            = m_crypto->aesGcm(CipherDirection::Encrypt, iv.left(12), key.left(32), plain, QByteArray(16, '\0'));
        const QString name = QStringLiteral("note%1.txt").arg(++m_fileNumber);
        QFile blob(m_served.filePath(name));
        blob.open(QIODevice::WriteOnly);
        // The served file is the ciphertext with the authentication tag directly behind it.
        blob.write(QByteArray(sealed.first + sealed.second));
        blob.close();
        return QStringLiteral("aesgcm://127.0.0.1:%1/upload/%2#%3")
            .arg(m_server->port())
            .arg(name, QString::fromLatin1(QByteArray(iv + key).toHex()));
    }

    // A fresh object for every caller, so waiting links and running downloads don't carry over
    // between tests. Crypto and TLS settings come from initTestCase().
    std::unique_ptr<AesgcmLinks> makeLinks(const QString &data)
    {
        auto links = std::make_unique<AesgcmLinks>();
        links->setCrypto(m_crypto);
        links->setDataDirectory(data);
        links->setSslConfiguration(m_ssl);
        return links;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certs.isValid() && m_served.isValid());
        // The certificate folder starts empty and nothing here writes to it, so ca.pem comes from
        // the server process. It can be read only once the constructor has seen the port line.
        m_server = std::make_unique<FileLinkServer>(m_certs.path(), m_served.path());
        QVERIFY(m_server->port() > 0);
        m_crypto = std::make_shared<Crypto>();
        m_ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the system's CA list instead of adding to it. A missing or unreadable ca.pem
        // gives an empty list, which the next check catches before downloads start failing for an
        // unclear reason.
        m_ssl.setCaCertificates(QSslCertificate::fromPath(m_certs.filePath(QStringLiteral("ca.pem"))));
        QVERIFY(!m_ssl.caCertificates().isEmpty());
    }

    // Ends the child process while the two temporary folders it works with still exist.
    void cleanupTestCase() { m_server.reset(); }

    // Follows one link through its whole life: shown untouched, fetched on a click, stored under a
    // derived name, and answered from disk the second time.
    void linkIsFetchedOnlyAfterClick()
    {
        QTemporaryDir data;
        auto links = makeLinks(data.path());
        QSignalSpy ready(links.get(), &AesgcmLinks::fileReady);
        QSignalSpy failed(links.get(), &AesgcmLinks::fileFailed);
        const QByteArray plain = QByteArray("Kivora file ✓\n").repeated(1000);
        const QString link = serve(plain);
        const QString path = link.section(QLatin1Char('#'), 0, 0).mid(8);

        QDomDocument doc;
        QDomElement message = fileLinkMessage(doc, link);
        // With false as the last argument the link is merely remembered for a later click; the
        // tests that pass true see the download start at once.
        links->open(3, message, false);
        // Shown as it came; nothing is fetched before the user asks.
        QCOMPARE(message.firstChildElement(QStringLiteral("body")).text(), link);
        QCOMPARE(links->runningDownloads(), 0);
        QVERIFY(m_server->requests().filter(path.section(QLatin1Char('/'), -1)).isEmpty());

        // A click on the link in a chat reaches the handler the plug-in registers.
        QDesktopServices::setUrlHandler(QStringLiteral("aesgcm"), links.get(), "openClickedLink");
        const bool opened = QDesktopServices::openUrl(QUrl(link));
        // A failing QVERIFY returns from the test, so the result is kept in a variable and the
        // handler removed before it is checked.
        QDesktopServices::unsetUrlHandler(QStringLiteral("aesgcm"));
        QVERIFY(opened);
        QVERIFY(ready.wait(20000));
        QCOMPARE(failed.size(), 0);
        // The number given to open() comes back with the signal, which ties the file to its
        // account.
        QCOMPARE(ready.first().at(0).toInt(), 3);
        const QString local = links->localPath(link);
        // The stored name is the SHA-256 of the https address without the fragment, in hex, then
        // an underscore and the file name. For note1.txt that is 64 + 1 + 9 = 74 characters.
        const QString expectedName
            = QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("https://127.0.0.1:%1/upload/%2")
                                                               .arg(m_server->port())
                                                               .arg(QFileInfo(path).fileName())
                                                               .toUtf8(),
                  QCryptographicHash::Sha256)
                                      .toHex())
            + QLatin1Char('_') + QFileInfo(path).fileName();
        QCOMPARE(local, data.path() + QStringLiteral("/aesgcm_files/") + expectedName);
        // The signal's message has the link in its body replaced by the address of the local file.
        QCOMPARE(bodyOf(ready.first().at(1).toString()), QUrl::fromLocalFile(local).toString());
        QFile stored(local);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), plain);
        QCOMPARE(modeOf(local), 0600);
        QCOMPARE(modeOf(data.path() + QStringLiteral("/aesgcm_files")), 0700);
        // Hidden files are counted as well, so a partial or temporary file left beside the
        // finished one would fail here.
        QCOMPARE(QDir(data.path() + QStringLiteral("/aesgcm_files")).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // The same link again is the local copy, without asking the server.
        const int asked = int(m_server->requests().size());
        QDomDocument again;
        QDomElement second = fileLinkMessage(again, link);
        links->open(3, second, false);
        QCOMPARE(second.firstChildElement(QStringLiteral("body")).text(), QUrl::fromLocalFile(local).toString());
        QCOMPARE(links->runningDownloads(), 0);
        QCOMPARE(int(m_server->requests().size()), asked);

        // A link the program never showed is not fetched on a click.
        links->openClickedLink(QUrl(serve("other")));
        QCOMPARE(links->runningDownloads(), 0);
    }

    // Links kept for a click are bounded: the oldest is forgotten, the newest still fetches.
    void waitingLinksAreBounded()
    {
        QTemporaryDir data;
        auto links = makeLinks(data.path());
        QSignalSpy failed(links.get(), &AesgcmLinks::fileFailed);
        // 44 bytes, the length of a 12-byte IV and a 32-byte key, make the link well formed. No
        // blob exists for these links, as a download is only ever meant to start and fail.
        const QString key = QString::fromLatin1(QByteArray(44, 'a').toHex());
        const auto linkAt = [&](int i) {
            return QStringLiteral("aesgcm://127.0.0.1:%1/upload/absent%2.txt#%3").arg(m_server->port()).arg(i).arg(key);
        };
        // Twenty more than the limit, so links 0 to 19 should be dropped. Link 0 then does nothing
        // on a click, while the last one starts a download.
        const int count = AesgcmLinks::MaxWaitingLinks + 20;
        for (int i = 0; i < count; ++i) {
            QDomDocument doc;
            QDomElement message = fileLinkMessage(doc, linkAt(i));
            links->open(2, message, false);
        }
        QCOMPARE(links->waitingLinks(), AesgcmLinks::MaxWaitingLinks);
        links->openClickedLink(QUrl(linkAt(0)));
        QCOMPARE(links->runningDownloads(), 0);
        links->openClickedLink(QUrl(linkAt(count - 1)));
        QCOMPARE(links->runningDownloads(), 1);
        // Lets the started download end in its expected failure before the links object goes away.
        QVERIFY(failed.wait(20000));
    }

    void repeatedLinkIsDownloadedOnce()
    {
        QTemporaryDir data;
        auto links = makeLinks(data.path());
        QSignalSpy ready(links.get(), &AesgcmLinks::fileReady);
        const QString link = serve(QByteArray(300000, 'k'));
        const QString name = link.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('/'), -1);
        // Both calls happen before the event loop runs again, so the second meets the first one's
        // download still in progress. The body keeps the link, as there is no local copy yet.
        for (int i = 0; i < 2; ++i) {
            QDomDocument doc;
            QDomElement message = fileLinkMessage(doc, link);
            links->open(1, message, true);
            QCOMPARE(message.firstChildElement(QStringLiteral("body")).text(), link);
        }
        QCOMPARE(links->runningDownloads(), 1);
        QVERIFY(ready.wait(20000));
        // The server's output reaches this process through a pipe and can lag behind fileReady,
        // hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests().filter(name).size(), 1, 10000);
        QCOMPARE(links->runningDownloads(), 0);
        // The repeat joined the running download and brought no second signal.
        QCOMPARE(ready.size(), 1);
    }

    // The fragment carries no cipher name, so the key length decides: 28 bytes in all leave 16 for
    // AES-128, 44 leave 32 for AES-256.
    void keyLengthChoosesCipher_data()
    {
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("ivLength");
        QTest::addColumn<bool>("stored");
        QTest::newRow("aes-128") << 16 << 12 << true;
        QTest::newRow("aes-256") << 32 << 12 << true;
        // The key then takes the IV's four extra bytes and is 36 bytes long.
        QTest::newRow("16-byte iv") << 32 << 16 << false;
    }

    void keyLengthChoosesCipher()
    {
        QFETCH(int, keyLength);
        QFETCH(int, ivLength);
        QFETCH(bool, stored);
        QTemporaryDir data;
        auto links = makeLinks(data.path());
        QSignalSpy ready(links.get(), &AesgcmLinks::fileReady);
        QSignalSpy failed(links.get(), &AesgcmLinks::fileFailed);
        const QString link = serve("short file", keyLength, ivLength);
        QDomDocument doc;
        QDomElement message = fileLinkMessage(doc, link);
        links->open(1, message, true);
        // Waits for either outcome, since the rows differ in which signal they expect.
        QTRY_COMPARE_WITH_TIMEOUT(ready.size() + failed.size(), 1, 20000);
        QCOMPARE(ready.size(), stored ? 1 : 0);
        QCOMPARE(QFile::exists(links->localPath(link)), stored);
    }

    // Each row names a fault the test sets up and a piece of the error text that must reach the
    // user.
    void refusedFileIsNotStored_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("oversize") << QStringLiteral("oversize") << QStringLiteral("larger than");
        QTest::newRow("bad key") << QStringLiteral("bad key") << QStringLiteral("could not be decrypted");
        QTest::newRow("missing file") << QStringLiteral("missing") << QStringLiteral("could not be downloaded");
        QTest::newRow("folder not writable") << QStringLiteral("unwritable") << QStringLiteral("could not be saved");
    }

    void refusedFileIsNotStored()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        QTemporaryDir data;
        auto links = makeLinks(data.path());
        QSignalSpy ready(links.get(), &AesgcmLinks::fileReady);
        QSignalSpy failed(links.get(), &AesgcmLinks::fileFailed);
        QString link = serve(QByteArray(4096, 'x'));
        // The limit has to be set before open(); the 4096 bytes served are well above 1024.
        if (fault == QLatin1String("oversize"))
            links->setSizeLimit(1024);
        // Changes the last byte of the key. Where it already is 00 it becomes 01, so the key
        // differs in every case and the authentication tag can't match.
        if (fault == QLatin1String("bad key"))
            link.replace(
                link.size() - 2, 2, link.endsWith(QLatin1String("00")) ? QStringLiteral("01") : QStringLiteral("00"));
        if (fault == QLatin1String("missing"))
            link.replace(QStringLiteral("/upload/note"), QStringLiteral("/upload/gone"));
        // A plain file takes the place of the download folder, so the folder can't be created.
        // Unlike removed permissions, this also stops a test run as root.
        if (fault == QLatin1String("unwritable")) {
            QFile inTheWay(data.filePath(QStringLiteral("aesgcm_files")));
            QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        }
        QDomDocument doc;
        QDomElement message = fileLinkMessage(doc, link);
        links->open(2, message, true);
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.first().at(0).toInt(), 2);
        // The failure names the sender from the message, so that the error can be shown in the
        // right chat.
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("bob@example.org/Kivora"));
        QVERIFY2(failed.first().at(2).toString().contains(text), qPrintable(failed.first().at(2).toString()));
        QCOMPARE(ready.size(), 0);
        QVERIFY(!QFileInfo(links->localPath(link)).isFile());
        QCOMPARE(links->runningDownloads(), 0);
    }

    // The store's log of recent writes holds key material as the store does.
    void storeFilesArePrivate()
    {
        QTemporaryDir data;
        // The layer must stay alive while the files are listed: SQLite normally deletes the -wal
        // file when the last connection closes.
        Signal layer(m_crypto, data.path(), QStringLiteral("files"));
        // A write is needed for the log to come into being.
        layer.updateDeviceList(QStringLiteral("bob@example.org"), { 7 }, {});
        const QStringList files = QDir(data.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(files.contains(QStringLiteral("omemo-files.sqlite-wal")), qPrintable(files.join(u' ')));
        for (const QString &file : files)
            QCOMPARE(modeOf(data.filePath(file)), 0600);
    }

    // The expected name is what follows the hash. An empty name still gives a path, ending in the
    // underscore, while "-" stands for no path at all. "..%2F..%2Fevil.sh" decodes to
    // "../../evil.sh", of which the last part alone may remain.
    void localNameStaysInFolder_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("aesgcm://example.org/a/photo.jpg#00") << QStringLiteral("photo.jpg");
        QTest::newRow("encoded slash") << QStringLiteral("aesgcm://example.org/a/..%2F..%2Fevil.sh#00")
                                       << QStringLiteral("evil.sh");
        QTest::newRow("encoded backslash")
            << QStringLiteral("aesgcm://example.org/a/..%5Cboot.ini#00") << QStringLiteral("boot.ini");
        QTest::newRow("no segment") << QStringLiteral("aesgcm://example.org/#00") << QString();
        QTest::newRow("no file link") << QStringLiteral("https://example.org/a/photo.jpg#00") << QStringLiteral("-");
    }

    void localNameStaysInFolder()
    {
        QFETCH(QString, link);
        QFETCH(QString, name);
        AesgcmLinks links;
        // Only a path is computed here, so the folder need not exist.
        links.setDataDirectory(QStringLiteral("/data"));
        const QString path = links.localPath(link);
        if (name == QLatin1String("-")) {
            QVERIFY(path.isEmpty());
            return;
        }
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QStringLiteral("/data/aesgcm_files"));
        // Takes everything after the first underscore, so a file name with underscores of its own
        // would still compare whole.
        QCOMPARE(info.fileName().section(QLatin1Char('_'), 1), name);
        QCOMPARE(info.fileName().section(QLatin1Char('_'), 0, 0).size(), 64);
        // Two servers with the same file name keep two copies.
        QString elsewhere = link;
        elsewhere.replace(QStringLiteral("example.org"), QStringLiteral("files.example.org"));
        QVERIFY(links.localPath(elsewhere) != path);
    }
};

KIVORA_TEST(OmemoFilesTest)
#include "tst_omemofiles.moc"
