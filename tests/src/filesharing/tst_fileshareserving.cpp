/*
 * Drives a FileSharingManager from shared bytes to markup, registry entry and served answer.
 * sharingOf() takes the Sha256 from the bytes a test supplies, so a test can work out the expected
 * id without asking the manager. Served bytes come back through readReply() for a QNetworkReply or
 * rawGet() for a plain socket, and are compared with slices of patterned() data. The tests share
 * the folder of testDataDir(), so init() empties its shares folder first; otherwise a file stored
 * by one test could count as cached in the next.
 */
#include "testregistry.h"

#include "filecache.h"
#include "filesharingdeviceopener.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "message.h"
#include "reference.h"
#include "testdatadir.h"
#include "webserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const XMPP::Jid sharer(QStringLiteral("alice@example.org/desk"));

// Fills a buffer so that a slice from the wrong offset shows up. i * 7 alone repeats every 256
// bytes; adding i / 251 shifts each repeat. Byte 0 is 0, byte 256 is (1792 + 1) & 0xff = 1, and
// byte 524288, a whole number of 256-byte periods on, is 40.
QByteArray patterned(qsizetype size)
{
    // Left uninitialized because the loop below writes each byte before anything reads it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Describes a share of the given bytes. Size and hash both follow from data, so equal bytes give
// the same id and different bytes keep shares apart; name and default source are fixed and play no
// part in the id.
XMPP::MediaSharing sharingOf(const QByteArray &data, const QString &type, const QStringList &sources = {})
{
    XMPP::MediaSharing sharing;
    sharing.file.setName(QStringLiteral("kivora-share.bin"));
    sharing.file.setSize(quint64(data.size()));
    sharing.file.setMediaType(type);
    sharing.file.setHashes({ XMPP::Hash(XMPP::Hash::Sha256, data) });
    sharing.sources
        = sources.isEmpty() ? QStringList { QStringLiteral("https://upload.example.org/kivora.bin") } : sources;
    return sharing;
}

// A reply read as a media player reads it: as the bytes come.
struct ReadReply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;
    // Stays 0 when finished() did not come in time, so a test comparing it with 1 catches both a
    // stalled reply and one that finishes twice.
    int finishedCount = 0;
};

// Reads a reply to its end while running the event loop. The reply must not have finished yet: the
// spy sees only signals emitted after it is made, so an earlier finished() would be missed and the
// wait would run its full 20 seconds. On that timeout the result holds the bytes so far, with
// status 0 and no headers.
ReadReply readReply(QNetworkReply *reply)
{
    ReadReply result;
    // Empties the reply at each signal, so the body is put together from the separate pieces and a
    // lost or repeated chunk changes it.
    QObject::connect(reply, &QIODevice::readyRead, reply, [&]() { result.body += reply->readAll(); });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000))
        return result;
    // A later second finished() would show here.
    QCoreApplication::processEvents();
    // Picks up bytes that were still buffered when finished() arrived without a readyRead() of
    // their own.
    result.body += reply->readAll();
    result.finishedCount = finished.count();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    // Names keep the spelling the reply gave them, so lookups in the result are case-sensitive,
    // unlike those in rawGet(), which lowercases them.
    for (const auto &pair : reply->rawHeaderPairs())
        result.headers.insert(pair.first, pair.second);
    return result;
}

// One raw HTTP exchange with the local web server, the way a web view's media element
// talks to it; the connection stays open for keep-alive, so the body ends by its length.
struct RawAnswer {
    int status = 0;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    // True once the announced length has arrived or, with no length given, once the server has
    // closed the connection. A timeout or a cut-off body leaves it false, even if some bytes are
    // in body.
    bool complete = false;
};

// Sends one GET and collects the answer until its length is reached, the connection ends or 10
// seconds pass without data. Each line in extraHeaders must end with its own CRLF, because the
// blank line closing the request is added directly after it. The waiting is done with QSignalSpy,
// which runs the event loop, so a server living in this thread can answer meanwhile.
RawAnswer rawGet(const QUrl &server, const QByteArray &path, const QByteArray &extraHeaders)
{
    RawAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(server.host(), quint16(server.port()));
    if (!socket.waitForConnected(10000))
        return answer;
    socket.write(
        "GET " + path + " HTTP/1.1\r\nHost: " + server.authority().toLatin1() + "\r\n" + extraHeaders + "\r\n");
    QByteArray data;
    // -1 means the blank line after the headers has not been seen; for length it means no
    // Content-Length was given. Zero would be a real value for the latter: an empty body is
    // complete at once.
    qsizetype headerEnd = -1;
    qint64 length = -1;
    QSignalSpy readable(&socket, &QIODevice::readyRead);
    QSignalSpy gone(&socket, &QAbstractSocket::disconnected);
    while (true) {
        data += socket.readAll();
        // The headers are parsed once, on the pass where their end first appears. Until then the
        // search starts over on all the data, so a separator split between two reads is still
        // found.
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
            // removes. In a status line such as "HTTP/1.1 206 Partial Content" the second word
            // gives 206; value() turns a missing word into an empty one, hence status 0.
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            answer.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    answer.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
            }
            length
                = answer.headers.contains("content-length") ? answer.headers.value("content-length").toLongLong() : -1;
        }
        // The 4 is the blank line's CRLF CRLF. With headerEnd at 120 and a length of 100, the
        // answer is complete at 224 bytes.
        if (headerEnd >= 0 && length >= 0 && data.size() - headerEnd - 4 >= length) {
            answer.complete = true;
            break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            // Without a length the close ends the body; a reset is a failure.
            answer.complete = length < 0 && socket.error() == QAbstractSocket::RemoteHostClosedError;
            break;
        }
        readable.clear();
        // Gives up only if nothing came and the connection is still up. A disconnect during the
        // wait goes round once more, so the last bytes are read and the close is judged above.
        if (!socket.bytesAvailable() && !readable.wait(10000) && !gone.count())
            break;
    }
    if (headerEnd >= 0)
        answer.body = data.mid(headerEnd + 4);
    return answer;
}

} // namespace

// The registry of shared files, the share markup of displayed messages, the serving of
// shares on the "kiv" route and the local web server, and the media opener.
class FileShareServingTest : public QObject {
    Q_OBJECT

private slots:
    void init() { QDir(testDataDir() + QStringLiteral("/shares")).removeRecursively(); }

    void registryNeverHandsOutAFreedItem()
    {
        FileSharingManager manager;
        const QByteArray data("kivora registry");
        auto *first = new FileSharingItem(sharingOf(data, QStringLiteral("image/png")), sharer, nullptr, &manager);
        manager.registerItem(first);
        // Copied out now, since it is still needed after the item is deleted.
        const XMPP::Hash hash = first->sums().first();
        QCOMPARE(manager.item(hash), first);
        auto *second = new FileSharingItem(sharingOf(data, QStringLiteral("image/png")), sharer, nullptr, &manager);
        manager.registerItem(second);
        // A later item with the same hash takes over the entry, although the earlier one is still
        // alive.
        QCOMPARE(manager.item(hash), second);
        delete second;
        // Deleting the current holder empties the entry; the lookup does not fall back to first,
        // which still exists and has the same hash.
        QCOMPARE(manager.item(hash), nullptr);
        delete first;
        QCOMPARE(manager.item(hash), nullptr);
    }

    void shareMarkupFollowsTheBody_data()
    {
        QTest::addColumn<QString>("body");
        // begin, end, media type; begin -1 for no span.
        QTest::addColumn<QList<QVariantList>>("references");
        QTest::addColumn<QString>("expected");

        // The test gives the reference at list position n the bytes "file-n", so id0 belongs to
        // the first reference in a row, wherever its span lies in the body.
        const QString id0 = XMPP::Hash(XMPP::Hash::Sha256, QByteArray("file-0")).toString();
        const QString id1 = XMPP::Hash(XMPP::Hash::Sha256, QByteArray("file-1")).toString();
        // kivora.png takes up characters 5 to 14, so the end given here is its last character, and
        // the expected text still has the final g.
        QTest::newRow("span replaced, text around kept")
            << QStringLiteral("look kivora.png now") << QList<QVariantList> { { 5, 14, QStringLiteral("image/png") } }
            << QStringLiteral("look <share id=\"%1\" text=\"kivora.png\"/> now").arg(id0);
        QTest::newRow("no span goes after the body")
            << QStringLiteral("a note") << QList<QVariantList> { { -1, -1, QStringLiteral("audio/ogg") } }
            << QStringLiteral("a note<share id=\"%1\"/>").arg(id0);
        // The null QString, not an empty one, tells the test that this row expects no share items.
        QTest::newRow("document stays text")
            << QStringLiteral("report.pdf") << QList<QVariantList> { { 0, 9, QStringLiteral("application/pdf") } }
            << QString();
        // The first reference, id0, covers "two" at 4 to 6 and the second, id1, covers "one" at 0
        // to 2. The markup therefore has id1 first.
        QTest::newRow("body order, not list order")
            << QStringLiteral("one two")
            << QList<QVariantList> { { 4, 6, QStringLiteral("image/png") }, { 0, 2, QStringLiteral("image/jpeg") } }
            << QStringLiteral("<share id=\"%1\" text=\"one\"/> <share id=\"%2\" text=\"two\"/>").arg(id1, id0);
        // The first span takes "abcd". The second starts at 2, inside it, so it loses its place
        // and its text, and its share follows the remaining "ef".
        QTest::newRow("overlap goes after the body")
            << QStringLiteral("abcdef")
            << QList<QVariantList> { { 0, 4, QStringLiteral("image/png") }, { 2, 6, QStringLiteral("image/png") } }
            << QStringLiteral("<share id=\"%1\" text=\"abcd\"/>ef<share id=\"%2\"/>").arg(id0, id1);
        // End exclusive (XEP-0372): the span stops before the space that follows it.
        QTest::newRow("end exclusive") << QStringLiteral("see pic now")
                                       << QList<QVariantList> { { 4, 7, QStringLiteral("image/png") } }
                                       << QStringLiteral("see <share id=\"%1\" text=\"pic\"/> now").arg(id0);
        // Position 3 is the length of the body, still a valid place for a span; with nothing
        // covered, the share has no text attribute.
        QTest::newRow("empty span at the end")
            << QStringLiteral("pic") << QList<QVariantList> { { 3, 3, QStringLiteral("image/png") } }
            << QStringLiteral("pic<share id=\"%1\"/>").arg(id0);
        // Indexes count code points: a character beyond the basic plane counts once.
        QTest::newRow("code points") << QStringLiteral("\U0001F600 pic")
                                     << QList<QVariantList> { { 2, 5, QStringLiteral("image/png") } }
                                     << QStringLiteral("\U0001F600 <share id=\"%1\" text=\"pic\"/>").arg(id0);
        // Older Kivora versions began at the space before the link and ended on its last
        // character, in UTF-16 units.
        QTest::newRow("older Kivora") << QStringLiteral("see pic")
                                      << QList<QVariantList> { { 3, 6, QStringLiteral("image/png") } }
                                      << QStringLiteral("see<share id=\"%1\" text=\"pic\"/>").arg(id0);
        // Some writers end on the last character: the word is not cut short.
        QTest::newRow("end on the last character")
            << QStringLiteral("see pic now") << QList<QVariantList> { { 4, 6, QStringLiteral("image/png") } }
            << QStringLiteral("see <share id=\"%1\" text=\"pic\"/> now").arg(id0);
        // The span starts on the space, which is dropped from the text and from the result alike.
        QTest::newRow("older Kivora without text")
            << QStringLiteral(" pic") << QList<QVariantList> { { 0, 3, QStringLiteral("image/png") } }
            << QStringLiteral("<share id=\"%1\" text=\"pic\"/>").arg(id0);
        // The address has 38 characters and the span 39, so the trailing space is covered but must
        // not show up in the link. The %20 in the expected text survives arg(), which fills only
        // the lowest-numbered marker, here %1.
        QTest::newRow("web address encoded")
            << QStringLiteral("https://upload.example.org/my file.png ")
            << QList<QVariantList> { { 0, 39, QStringLiteral("image/png") } }
            << QStringLiteral("<share id=\"%1\" text=\"https://upload.example.org/my%20file.png\"/>").arg(id0);
        // Positions count in the raw body, where "pic" starts at 9. In the escaped text it starts
        // at 21, so escaping before cutting out the span would hit the wrong place.
        QTest::newRow("markup in the body escaped")
            << QStringLiteral("<b>x</b> pic") << QList<QVariantList> { { 9, 11, QStringLiteral("image/png") } }
            << QStringLiteral("&lt;b&gt;x&lt;/b&gt; <share id=\"%1\" text=\"pic\"/>").arg(id0);
    }

    // Builds a message from the row, compares the markup, then asks for it a second time. Items
    // found on the second call must be the very same pointers, which shows that displaying a
    // message again does not add to the registry.
    void shareMarkupFollowsTheBody()
    {
        QFETCH(QString, body);
        QFETCH(QList<QVariantList>, references);
        QFETCH(QString, expected);
        FileSharingManager manager;
        XMPP::Message message(XMPP::Jid(QStringLiteral("kivora@example.org")));
        message.setFrom(sharer);
        message.setBody(body);
        int n = 0;
        QList<XMPP::Reference> list;
        for (const QVariantList &row : references) {
            XMPP::Reference reference(XMPP::Reference::Data, QStringLiteral("https://upload.example.org/x"));
            // A begin of -1 leaves the range unset, which is how a reference without a span is
            // made.
            if (row.at(0).toInt() >= 0)
                reference.setRange(row.at(0).toInt(), row.at(1).toInt());
            // Numbering the bytes gives each reference its own hash; equal bytes would make them
            // one share in the registry.
            reference.setMediaSharing(sharingOf(QByteArray("file-") + QByteArray::number(n++), row.at(2).toString()));
            list.append(reference);
        }
        message.setReferences(list);
        QList<FileSharingItem *> items;
        const QString html = manager.insertShareMarkup(message, nullptr, &items);
        // isNull() is the row's mark for a document. The message does have a reference, so the
        // body text comes back rather than a null string, but no item is made for it.
        if (expected.isNull()) {
            QVERIFY(items.isEmpty());
            QCOMPARE(html, QStringLiteral("report.pdf"));
            return;
        }
        QCOMPARE(html, expected);
        for (FileSharingItem *item : std::as_const(items))
            QCOMPARE(manager.item(item->sums().first()), item);

        // Shown again, the message reuses its items instead of making new ones.
        QList<FileSharingItem *> again;
        QCOMPARE(manager.insertShareMarkup(message, nullptr, &again), expected);
        QCOMPARE(again, items);
        // The items are children of the manager, so an extra one made by the second call would be
        // counted here even if it was not put in the list.
        QCOMPARE(manager.findChildren<FileSharingItem *>().size(), items.size());
    }

    // The link a span covers ends where the chat view's links end: the sentence's
    // punctuation after it stays text, brackets opened inside it stay in it, and a span
    // that stops one character short of the link (a writer that took end as the last
    // character) still gets the whole link.
    void shareLinkLeavesTheSentenceOut_data()
    {
        QTest::addColumn<QString>("body");
        // The span as sent, in code points, end exclusive.
        QTest::addColumn<int>("begin");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("after");

        const QString picture = QStringLiteral("https://upload.example.org/kivora.png");
        // The address is plain ASCII, so its UTF-16 size is also its count of code points: 37.
        // After "see " a full span runs from 4 to 41, and one that is short by a character ends at
        // 40.
        const int p = int(picture.size());
        const QString wiki = QStringLiteral("https://wiki.example.org/Kivora_(app)");
        const int w = int(wiki.size());
        const QString see = QStringLiteral("see ");
        for (const char *mark : { ".", ",", "!", "?", ")", "\"" }) {
            const QString text = QString::fromLatin1(mark);
            QTest::addRow("%s at the end", mark) << see + picture + text << 4 << 4 + p << see << picture << text;
        }
        QTest::newRow("comma before more words") << picture + QStringLiteral(", then more") << 0 << p << QString()
                                                 << picture << QStringLiteral(", then more");
        QTest::newRow("two marks at the end")
            << see + picture + QStringLiteral("?!") << 4 << 4 + p << see << picture << QStringLiteral("?!");
        QTest::newRow("link in brackets") << QStringLiteral("(") + picture + QStringLiteral(")") << 1 << 1 + p
                                          << QStringLiteral("(") << picture << QStringLiteral(")");
        // The closing bracket pairs with one opened inside the address and stays in the link,
        // while the full stop after it goes back to the sentence.
        QTest::newRow("bracket of the link, then a full stop")
            << see + wiki + QStringLiteral(".") << 4 << 4 + w << see << wiki << QStringLiteral(".");
        // The address is 27 characters long, so the span from 3 ends at 30. Its final slash is
        // part of the link, not punctuation to be trimmed.
        QTest::newRow("slash at the end of the link")
            << QStringLiteral("at https://upload.example.org/.") << 3 << 30 << QStringLiteral("at ")
            << QStringLiteral("https://upload.example.org/") << QStringLiteral(".");
        QTest::newRow("one short, at the end") << see + picture << 4 << 3 + p << see << picture << QString();
        QTest::newRow("one short, then a full stop")
            << see + picture + QStringLiteral(".") << 4 << 3 + p << see << picture << QStringLiteral(".");
        // The character left out is the address's own closing bracket. It has to be regained,
        // because it pairs with the one in "_(app".
        QTest::newRow("one short of the link's own bracket") << wiki << 0 << w - 1 << QString() << wiki << QString();
        // The whole link would end at 1 + p, so the span lacks the final g. That letter is taken
        // back in, but the bracket after it was opened before the link and stays outside.
        QTest::newRow("one short, in brackets") << QStringLiteral("(") + picture + QStringLiteral(")") << 1 << p
                                                << QStringLiteral("(") << picture << QStringLiteral(")");
    }

    void shareLinkLeavesTheSentenceOut()
    {
        QFETCH(QString, body);
        QFETCH(int, begin);
        QFETCH(int, end);
        QFETCH(QString, before);
        QFETCH(QString, link);
        QFETCH(QString, after);
        FileSharingManager manager;
        XMPP::Message message(XMPP::Jid(QStringLiteral("kivora@example.org")));
        message.setFrom(sharer);
        message.setBody(body);
        XMPP::Reference reference(XMPP::Reference::Data, link);
        reference.setRange(begin, end);
        // Using the body as the file's bytes makes the id follow from the row's own text, with no
        // separate value to keep in step.
        const QByteArray data = body.toUtf8();
        reference.setMediaSharing(sharingOf(data, QStringLiteral("image/png")));
        message.setReferences({ reference });
        QList<FileSharingItem *> items;
        const QString id = XMPP::Hash(XMPP::Hash::Sha256, data).toString();
        // One arg() call with four values fills the markers in a single pass, so a percent sign in
        // the body or link cannot be taken for another marker. The parts are escaped separately,
        // as a quotation mark after the link appears as an entity in the result.
        QCOMPARE(manager.insertShareMarkup(message, nullptr, &items),
            QStringLiteral("%1<share id=\"%2\" text=\"%3\"/>%4")
                .arg(before.toHtmlEscaped(), id, link.toHtmlEscaped(), after.toHtmlEscaped()));
    }

    void messageWithoutReferencesIsLeftAlone()
    {
        FileSharingManager manager;
        XMPP::Message message(XMPP::Jid(QStringLiteral("kivora@example.org")));
        message.setBody(QStringLiteral("plain words"));
        QList<FileSharingItem *> items;
        // Without references the result is null rather than the body, so a caller can tell
        // "nothing to replace" from a message whose text was worked through.
        QVERIFY(manager.insertShareMarkup(message, nullptr, &items).isNull());
        QVERIFY(items.isEmpty());
    }

    void mimeDataGivesFilesThenAudioThenImage()
    {
        QTemporaryDir dir(testDataDir() + QStringLiteral("/mime-XXXXXX"));
        const QString path = dir.path() + QStringLiteral("/kivora.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kivora file");
        // Closed before the manager sees the path, so the buffered text is on disk when the file
        // is read.
        file.close();
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        FileSharingManager manager;

        // Carries a file address and a picture at once; the single item has to be the file, or the
        // same content could be shared twice.
        QMimeData both;
        both.setUrls({ QUrl::fromLocalFile(path) });
        both.setImageData(image);
        const QList<FileSharingItem *> fileOnly = manager.addMimeData(&both, nullptr);
        QCOMPARE(fileOnly.size(), 1);
        QCOMPARE(fileOnly.first()->fileName(), path);

        // A recording is recognised by its amplitudes travelling along with it. The type offered
        // is video/mp4, but the item reports audio/mp4 and keeps the amplitude bytes unchanged in
        // its metadata.
        QMimeData note;
        note.setData(QStringLiteral("video/mp4"), QByteArray("kivora note"));
        note.setData(QStringLiteral("application/x-kiv-amplitudes"), QByteArray("\x01\x80\xff", 3));
        const QList<FileSharingItem *> audio = manager.addMimeData(&note, nullptr);
        QCOMPARE(audio.size(), 1);
        QCOMPARE(audio.first()->mimeType(), QStringLiteral("audio/mp4"));
        QCOMPARE(
            audio.first()->metaData().value(QStringLiteral("amplitudes")).toByteArray(), QByteArray("\x01\x80\xff", 3));

        // Audio bytes without amplitudes are not taken as a recording, so nothing is added.
        QMimeData unpaired;
        unpaired.setData(QStringLiteral("audio/ogg"), QByteArray("kivora"));
        QVERIFY(manager.addMimeData(&unpaired, nullptr).isEmpty());

        QMimeData picture;
        picture.setImageData(image);
        const QList<FileSharingItem *> pictures = manager.addMimeData(&picture, nullptr);
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(pictures.first()->mimeType(), QStringLiteral("image/png"));
        // Unlike a file from disk, the picture has its hash at once and can be looked up without
        // waiting.
        QCOMPARE(manager.item(pictures.first()->sums().first()), pictures.first());

        // Of a file, a folder and a path that does not exist, only the file gives an item; the
        // other two are passed over without spoiling the call.
        QCOMPARE(manager.addFiles({ path, dir.path(), dir.path() + QStringLiteral("/missing") }, nullptr).size(), 1);
    }

    // A file from disk is hashed away from the caller: the item comes back at once and is
    // known by its hash when that is there; one deleted while hashing stops quietly.
    void fileIsKnownByItsHashOnceHashed()
    {
        QTemporaryDir dir(testDataDir() + QStringLiteral("/hash-XXXXXX"));
        const QString path = dir.path() + QStringLiteral("/kivora-archive.bin");
        // The extra 3 bytes make the last read a short one for any larger power-of-two block size,
        // so a hash that covered only full blocks would differ.
        QByteArray bytes(24 * 1024 * 1024 + 3, Qt::Uninitialized);
        // The multiplication is done in quint32, because it passes 32 bits for large i; unsigned
        // arithmetic wraps, where a signed overflow would be undefined.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((quint32(i) * 7919u) >> 5);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        const XMPP::Hash sha1(XMPP::Hash::Sha1, bytes);
        FileSharingManager manager;

        // No event loop runs between making and deleting this item, so it is registered while it
        // has no hash and removed before one can be delivered.
        auto *gone = new FileSharingItem(path, nullptr, &manager);
        QVERIFY(gone->isHashing());
        QVERIFY(gone->sums().isEmpty());
        manager.registerItem(gone);
        delete gone;
        QVERIFY(!manager.item(sha1));

        const QList<FileSharingItem *> items = manager.addFiles({ path }, nullptr);
        QCOMPARE(items.size(), 1);
        FileSharingItem *item = items.first();
        QVERIFY(item->isHashing());
        // What is known without reading the file through is there at once.
        QCOMPARE(item->size(), std::optional<qint64>(bytes.size()));
        QCOMPARE(item->storage(), FileSharingItem::LinkedFile);
        QVERIFY(!manager.item(sha1));
        // Set up before the event loop runs again, so the signal cannot slip by. The wait also
        // gives a late result for the deleted item its chance to arrive, and the lookup afterwards
        // must still give the second item.
        QSignalSpy hashed(item, &FileSharingItem::hashed);
        QVERIFY(hashed.wait(30000));
        QVERIFY(!item->isHashing());
        QCOMPARE(item->sums(), QList<XMPP::Hash> { sha1 });
        QCOMPARE(manager.item(sha1), item);
        delete item;
    }

    void cachedShareServedWithRanges_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        // start and length name the slice of the data expected in the body; rows that end in an
        // error have 0 for both.
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("contentRange");

        QTest::newRow("whole") << 1000 << QByteArray() << 200 << qint64(0) << qint64(1000) << QByteArray();
        // A range that covers the whole file is still answered as a range: 206 with Content-Range,
        // not 200.
        QTest::newRow("open range") << 1000 << QByteArray("bytes=0-") << 206 << qint64(0) << qint64(1000)
                                    << QByteArray("bytes 0-999/1000");
        // Both ends are inclusive, so 100-199 is 199 - 100 + 1 = 100 bytes.
        QTest::newRow("middle") << 1000 << QByteArray("bytes=100-199") << 206 << qint64(100) << qint64(100)
                                << QByteArray("bytes 100-199/1000");
        QTest::newRow("last byte past the end cut") << 1000 << QByteArray("bytes=900-5000") << 206 << qint64(900)
                                                    << qint64(100) << QByteArray("bytes 900-999/1000");
        // A start beyond the data cannot be cut to fit as a late end can. The answer is 416, and
        // its Content-Range gives only the size.
        QTest::newRow("past the end") << 1000 << QByteArray("bytes=5000-") << 416 << qint64(0) << qint64(0)
                                      << QByteArray("bytes */1000");
        // Several ranges, a suffix and another unit can be read but are not served, hence 501; a
        // number that cannot be parsed is the client's mistake, hence 400.
        QTest::newRow("several ranges") << 1000 << QByteArray("bytes=0-10,20-30") << 501 << qint64(0) << qint64(0)
                                        << QByteArray();
        QTest::newRow("suffix") << 1000 << QByteArray("bytes=-500") << 501 << qint64(0) << qint64(0) << QByteArray();
        QTest::newRow("other unit") << 1000 << QByteArray("items=0-10") << 501 << qint64(0) << qint64(0)
                                    << QByteArray();
        QTest::newRow("malformed") << 1000 << QByteArray("bytes=abc-") << 400 << qint64(0) << qint64(0) << QByteArray();
        // Past one chunk, where a reply that waits for a write notification would stall.
        QTest::newRow("large whole") << 3 * 524288 + 77 << QByteArray() << 200 << qint64(0) << qint64(3 * 524288 + 77)
                                     << QByteArray();
        // The size is 3 * 524288 + 77 = 1572941. Starting at 524000, 288 bytes before a multiple
        // of 524288, the slice of 1048941 bytes crosses several such boundaries and ends on an odd
        // remainder.
        QTest::newRow("large range") << 3 * 524288 + 77 << QByteArray("bytes=524000-") << 206 << qint64(524000)
                                     << qint64(3 * 524288 + 77 - 524000) << QByteArray("bytes 524000-1572940/1572941");
    }

    // Runs the same row through both ways of serving, so that the status, Content-Range and bytes
    // stay alike for a network reply and the web server. The bytes are stored first, so the share
    // is answered from the cache folder and not from its source address.
    void cachedShareServedWithRanges()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        QFETCH(QByteArray, contentRange);
        FileSharingManager manager;
        const QByteArray data = patterned(size);
        const XMPP::MediaSharing sharing = sharingOf(data, QStringLiteral("audio/x-vorbis+ogg"));
        QVERIFY(manager.storeInShares(
            sharing.file.hashes(), data, { { QStringLiteral("type"), QStringLiteral("audio/x-vorbis+ogg") } }, -1));
        auto *item = new FileSharingItem(sharing, sharer, nullptr, &manager);
        // The manager's, as the items it makes for a message.
        item->setParent(&manager);
        manager.registerItem(item);

        // Through the "kiv" route.
        QNetworkRequest request(
            QUrl(QStringLiteral("http://kiv/kiv/account/a1/sharedfile/") + sharing.file.hashes().first().toString()));
        // The whole-file row sends no Range header at all; an empty one would be a different
        // request.
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        std::unique_ptr<QNetworkReply> reply(
            manager.answerNetworkRequest(nullptr, sharing.file.hashes().first().toString(), request));
        const ReadReply answer = readReply(reply.get());
        QCOMPARE(answer.finishedCount, 1);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.headers.value("Content-Range"), contentRange);
        if (status >= 400) {
            QVERIFY(answer.error != QNetworkReply::NoError);
            QVERIFY(answer.body.isEmpty());
        } else {
            QCOMPARE(answer.error, QNetworkReply::NoError);
            // Sizes are compared first, so a short body is reported with its numbers before the
            // contents are checked.
            QCOMPARE(answer.body.size(), length);
            QVERIFY(answer.body == data.mid(start, length));
            QCOMPARE(answer.headers.value("Content-Length").toLongLong(), length);
            QCOMPARE(answer.headers.value("Accept-Ranges"), QByteArray("bytes"));
            // The share was described as audio/x-vorbis+ogg; the answer carries the common name
            // for it.
            QCOMPARE(answer.headers.value("Content-Type"), QByteArray("audio/ogg"));
            QCOMPARE(answer.headers.value("Connection"), QByteArray("keep-alive"));
        }

        // Through the local web server, behind its token.
        WebServer server(nullptr);
        QVERIFY(server.isListening());
        // The handler holds the manager by reference. The server is declared after the manager and
        // so destroyed before it, which keeps that reference valid for as long as requests can
        // come in.
        server.route(QStringLiteral("/kiv/account"),
            [&manager](qhttp::server::QHttpRequest *webRequest, qhttp::server::QHttpResponse *response) {
                const QString path = webRequest->url().path();
                // The id is the last part of the path: for /kiv/account/a1/sharedfile/ID, section
                // -1 gives ID.
                manager.answerWebRequest(nullptr, path.section(QLatin1Char('/'), -1), webRequest, response);
                return true;
            });
        const QByteArray path = "/kiv/account/a1/sharedfile/" + sharing.file.hashes().first().toString().toLatin1();
        const QByteArray token = WebServer::accessHeaderName() + ": " + server.accessToken() + "\r\n";
        const RawAnswer web
            = rawGet(server.serverUrl(), path, token + (range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n"));
        QCOMPARE(web.status, status);
        QCOMPARE(web.headers.value("content-range"), contentRange);
        if (status < 400) {
            QVERIFY(web.complete);
            QCOMPARE(web.body.size(), length);
            QVERIFY(web.body == data.mid(start, length));
        }
        // The same path without the token header is refused, whatever the row, so the id alone
        // does not open a share.
        QCOMPARE(rawGet(server.serverUrl(), path, QByteArray()).status, 403);
    }

    void unknownShareIsNotFound()
    {
        FileSharingManager manager;
        const QString id = XMPP::Hash(XMPP::Hash::Sha256, QByteArray("nobody shared this")).toString();
        // An unknown id still gives a reply object, which the caller owns, and it reports the
        // failure through the usual status, error and finished() signal.
        std::unique_ptr<QNetworkReply> reply(
            manager.answerNetworkRequest(nullptr, id, QNetworkRequest(QUrl(QStringLiteral("http://kiv/x")))));
        const ReadReply answer = readReply(reply.get());
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.error, QNetworkReply::ContentNotFoundError);
        QCOMPARE(answer.finishedCount, 1);
    }

    void abortedReplyStopsOnce()
    {
        FileSharingManager manager;
        const QByteArray data = patterned(4 * 524288);
        const XMPP::MediaSharing sharing = sharingOf(data, QStringLiteral("video/mp4"));
        QVERIFY(manager.storeInShares(sharing.file.hashes(), data, {}, -1));
        auto *item = new FileSharingItem(sharing, sharer, nullptr, &manager);
        // The manager's, as the items it makes for a message.
        item->setParent(&manager);
        manager.registerItem(item);
        std::unique_ptr<QNetworkReply> reply(manager.answerNetworkRequest(
            nullptr, sharing.file.hashes().first().toString(), QNetworkRequest(QUrl(QStringLiteral("http://kiv/x")))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // Waits for the first bytes and leaves them unread, so that abort() meets a transfer that
        // has begun.
        QVERIFY(QTest::qWaitFor([&]() { return reply->bytesAvailable() > 0; }, 10000));
        reply->abort();
        // wait() counts only signals that come after it starts. finished() must therefore be
        // emitted from the event loop and not inside abort(), and the transfer must not have ended
        // before.
        QVERIFY(finished.wait(10000));
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(reply->errorString(), QStringLiteral("aborted"));
    }

    void openerFindsCachedFilesAndServerUrls()
    {
        FileSharingManager manager;
        const QByteArray data("kivora note bytes");
        XMPP::MediaSharing sharing = sharingOf(data, QStringLiteral("audio/ogg"));
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        sharing.file.setAmplitudes(QByteArray("\x00\xff\x80", 3));
        auto *item = new FileSharingItem(sharing, sharer, nullptr, &manager);
        // The manager's, as the items it makes for a message.
        item->setParent(&manager);
        manager.registerItem(item);
        const QString id = sharing.file.hashes().first().toString();

        QUrl server;
        // The opener asks for the server address through this function, which reads the local
        // variable. Assigning to server below thus switches the same opener between the web build
        // and the plain one.
        FileSharingDeviceOpener opener(&manager, QStringLiteral("a1"), [&server]() { return server; });
        QCOMPARE(opener.sharedItem(id), item);
        QCOMPARE(FileSharingDeviceOpener::sourceHash(QUrl(QStringLiteral("share:/") + id)),
            FileSharingDeviceOpener::sourceHash(QUrl(QStringLiteral("share:") + id)));
        // Another scheme in front of a valid id gives no hash, so an ordinary web address is not
        // mistaken for a share.
        QVERIFY(!FileSharingDeviceOpener::sourceHash(QUrl(QStringLiteral("https:") + id)).isValid());

        const QList<float> amplitudes = opener.metadata(QUrl(QStringLiteral("share:") + id))
                                            .toMap()
                                            .value(QStringLiteral("amplitudes"))
                                            .value<QList<float>>();
        QCOMPARE(amplitudes.size(), 3);
        QCOMPARE(amplitudes.at(0), 0.0f);
        // The expected numbers equal the byte divided by 255.1: 255 gives 0.99961 and 128 gives
        // 0.50176, so even the highest byte stays just below 1.
        QVERIFY(qAbs(amplitudes.at(1) - 0.99961f) < 1e-4f);
        QVERIFY(qAbs(amplitudes.at(2) - 0.50176f) < 1e-4f);
        QVERIFY(!opener.metadata(QUrl(QStringLiteral("https://example.org/x"))).isValid());

        // Not cached, web build: the web server's address of the file.
        server = QUrl(QStringLiteral("http://127.0.0.1:4711"));
        QUrl url(QStringLiteral("share:") + id);
        // A null device does not mean failure here: open() has rewritten url in place, and the
        // player is to load that address itself.
        QCOMPARE(opener.open(url), nullptr);
        QCOMPARE(url.toString(), QStringLiteral("http://127.0.0.1:4711/kiv/account/a1/sharedfile/") + id);

        // Not cached, plain build: a download device.
        server = QUrl();
        url = QUrl(QStringLiteral("share:") + id);
        QIODevice *device = opener.open(url);
        QVERIFY(device);
        QVERIFY(device->isOpen());
        QCOMPARE(url.scheme(), QStringLiteral("share"));
        // Becomes null when the device is deleted. close() may leave the deletion to the event
        // loop, hence the retrying check; the test must not delete the device itself.
        QPointer<QIODevice> guard(device);
        opener.close(device);
        QTRY_VERIFY(!guard);

        // Cached: a local file in both builds.
        QVERIFY(manager.storeInShares(sharing.file.hashes(), data, {}, -1));
        // The server address is set again to show that a cached file is preferred to it.
        server = QUrl(QStringLiteral("http://127.0.0.1:4711"));
        url = QUrl(QStringLiteral("share:") + id);
        QCOMPARE(opener.open(url), nullptr);
        QVERIFY(url.isLocalFile());
        QFile cached(url.toLocalFile());
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(cached.readAll(), data);
    }
};

KIVORA_TEST(FileShareServingTest)
#include "tst_fileshareserving.moc"
