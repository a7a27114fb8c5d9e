/*
 * Drives stream-initiation file transfers through a client session whose stream the tests script
 * by hand: they feed stanzas in with receive() and inspect what the client wrote. Helpers build
 * the peer's offers and answers as XML text, and two fixtures provide the starting points, one
 * ready to receive an offer and one with an offer already sent. The tests follow both roles from
 * offer through answer to in-band stream and close, and cover refusals, ranges, stream ids and the
 * end of the session. Written stanzas stay queued until they are taken or cleared, so each check
 * depends on what was removed before it.
 */
#include "client.h"
#include "filetransfer.h"
#include "ibbconnection.h"
#include "ibbmanager.h"
#include "jid.h"
#include "jt_filetransfer.h"
#include "sessionstream.h"
#include "testregistry.h"
#include "xmlprint.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <memory>

using namespace XMPP;

namespace {

// The full address of the peer. Stanzas that a transfer should act on come from it, and replies
// are compared with it.
const QString ftRomeo = QStringLiteral("romeo@example.net/orchard");
const QString ftIbbNS = QStringLiteral("http://jabber.org/protocol/ibb");
const QString ftS5bNS = QStringLiteral("http://jabber.org/protocol/bytestreams");
const QString ftSiNS = QStringLiteral("http://jabber.org/protocol/si");
const QString ftProfileNS = QStringLiteral("http://jabber.org/protocol/si/profile/file-transfer");
const QString ftXDataNS = QStringLiteral("jabber:x:data");

// Gives one option per method, in the order of the list; an empty list leaves a field without
// options.
QString offerMethodsXml(const QStringList &methods)
{
    QString options;
    for (const QString &m : methods)
        options += QStringLiteral("<option><value>%1</value></option>").arg(m);
    return QStringLiteral("<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' "
                          "type='form'><field var='stream-method' type='list-single'>%1</field></x></feature>")
        .arg(options);
}

// An offer from romeo; offerFileXml is the whole file element (or nothing).
QString offerFromRomeo(const QString &id, const QString &sid, const QString &offerFileXml, const QStringList &methods)
{
    // The iq id is what the reply has to repeat, while the si id names the stream that is opened
    // later. The values go in unescaped, so they must already be valid XML. The multi-argument
    // arg() replaces the markers in a single pass, so a percent sign inside the file element is
    // not taken for another marker.
    return QStringLiteral("<iq type='set' id='%1' from='%2' to='juliet@example.com/balcony'>"
                          "<si xmlns='http://jabber.org/protocol/si' id='%3' "
                          "profile='http://jabber.org/protocol/si/profile/file-transfer'>%4%5</si></iq>")
        .arg(id, ftRomeo, sid, offerFileXml, offerMethodsXml(methods));
}

// Both parameters are whole attributes with their quotes, so a row can leave one out or smuggle in
// more, such as a hash after the size. The empty range element is what makes supportsRange() true
// on the receiving side.
QString offerFileXml(const QString &nameAttr, const QString &sizeAttr)
{
    return QStringLiteral("<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' %1 %2>"
                          "<desc>notes</desc><range/></file>")
        .arg(nameAttr, sizeAttr);
}

// The element as the stream writes it, without the line breaks between tags.
QString compactXml(const QDomElement &e)
{
    // Only a bare line break between two tags is removed; line breaks inside text stay as they
    // are.
    return xmlToString(e).replace(QLatin1String(">\n<"), QLatin1String("><")).trimmed();
}

// Takes stanzas off the queue until one is an iq of the wanted type. Those passed over are
// dropped, so iqs of different types must be asked for in the order they were sent; whatever
// follows the match stays queued. Without a match the queue ends up empty and a null element comes
// back, whose attributes and children read as empty.
QDomElement takeSentIq(SessionStream &stream, const QString &type)
{
    while (!stream.written.isEmpty()) {
        const QDomElement e = stream.takeWritten();
        if (e.tagName() == QLatin1String("iq") && e.attribute(QStringLiteral("type")) == type)
            return e;
    }
    return QDomElement();
}

// Relies on the condition being the first child of the error element. A null iq gives an empty
// name, so a missing refusal shows up as a failed comparison.
QString refusalCondition(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("error")).firstChildElement().tagName();
}

// Found by tag name, so the position of the text among the error's children does not matter.
QString refusalText(const QDomElement &iq)
{
    return iq.firstChildElement(QStringLiteral("error")).firstChildElement(QStringLiteral("text")).text();
}

// Transfers handed out here belong to the caller. Tests declare their owners after the fixture, so
// the transfers are destroyed while the client and its manager still exist.
struct FtTransferFixture {
    FtTransferFixture()
    {
        f.client.setFileTransferEnabled(true);
        // What the session setup wrote is thrown away, so that an empty queue in a test means that
        // nothing was sent.
        f.stream.written.clear();
    }
    FileTransferManager *manager() const { return f.client.fileTransferManager(); }

    // Offers a file from ftRomeo and takes it as the application would.
    FileTransfer *offered(const QString &sid = QStringLiteral("ft_s1"), qint64 size = 120)
    {
        // The offer is handled within receive(), so the transfer can be fetched right after it
        // without running the event loop. The iq id is fixed as "offer1", which tests look for in
        // the reply.
        f.stream.receive(offerFromRomeo(QStringLiteral("offer1"), sid,
            offerFileXml(QStringLiteral("name='a.txt'"), QStringLiteral("size='%1'").arg(size)), { ftIbbNS }));
        return manager()->nextIncoming();
    }

    SessionFixture f;
};

// A transfer that sent its offer to ftRomeo, with the offer iq.
struct FtSendingFixture : FtTransferFixture {
    FtSendingFixture()
    {
        ft = manager()->newTransfer();
        ft->sendFile(Jid(ftRomeo), QStringLiteral("song.ogg"), 120, QStringLiteral("A song"));
        // The base constructor emptied the queue, so the first "set" found is the offer. It is
        // taken here because answer() needs its id, and because later searches for a "set" would
        // otherwise find it again.
        offer = takeSentIq(f.stream, QStringLiteral("set"));
    }
    // This body runs before the base class is destroyed, so the transfer goes while its manager
    // still exists.
    ~FtSendingFixture() { delete ft; }

    // Replies as the peer, under the id of the stored offer so that the client can match the two.
    // payload is everything inside the iq: an si element, an error element or nothing at all.
    void answer(const QString &payload, const QString &type = QStringLiteral("result"))
    {
        f.stream.receive(QStringLiteral("<iq type='%1' id='%2' from='%3' to='juliet@example.com/balcony'>%4</iq>")
                             .arg(type, offer.attribute(QStringLiteral("id")), ftRomeo, payload));
    }

    FileTransfer *ft = nullptr;
    QDomElement offer;
};

// A null rangeAttrs leaves out the file element, which asks for the whole file. An empty string
// that is not null would still produce a range element, only without attributes. "offset='100'"
// gives <range offset='100'/>.
QString answerPayload(const QString &rangeAttrs, const QString &method)
{
    const QString file = rangeAttrs.isNull()
        ? QString()
        : QStringLiteral("<file xmlns='http://jabber.org/protocol/si/profile/file-transfer'><range %1/></file>")
              .arg(rangeAttrs);
    return QStringLiteral("<si xmlns='http://jabber.org/protocol/si'>%1<feature "
                          "xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='submit'>"
                          "<field var='stream-method'><value>%2</value></field></x></feature></si>")
        .arg(file, method);
}

} // namespace

class FileTransferTest : public QObject {
    Q_OBJECT

private slots:
    void offerCarriesFileRangeAndMethodForm()
    {
        FtSendingFixture s;
        // The transfer stays in this state until the peer has answered.
        QCOMPARE(s.ft->state(), int(FileTransfer::Offering));
        QCOMPARE(s.offer.attribute(QStringLiteral("to")), ftRomeo);
        const QDomElement si = s.offer.firstChildElement();
        QCOMPARE(si.tagName(), QStringLiteral("si"));
        QCOMPARE(si.namespaceURI(), ftSiNS);
        QCOMPARE(si.attribute(QStringLiteral("profile")), ftProfileNS);
        // The two must agree, since the in-band stream is later opened under streamId() and the
        // peer knows the transfer by the si id.
        QCOMPARE(si.attribute(QStringLiteral("id")), s.ft->streamId());
        // The id keys the peer's bytestream: 128 random bits, not a guessable counter.
        QVERIFY(QRegularExpression(QStringLiteral("^ft_[0-9a-f]{32}$")).match(s.ft->streamId()).hasMatch());

        const QDomElement file = si.firstChildElement(QStringLiteral("file"));
        QCOMPARE(file.namespaceURI(), ftProfileNS);
        QCOMPARE(file.attribute(QStringLiteral("name")), QStringLiteral("song.ogg"));
        QCOMPARE(file.attribute(QStringLiteral("size")), QStringLiteral("120"));
        QCOMPARE(file.firstChildElement(QStringLiteral("desc")).text(), QStringLiteral("A song"));
        // The empty element tells the peer that it may ask for a part of the file.
        QVERIFY(!file.firstChildElement(QStringLiteral("range")).isNull());

        const QDomElement x = si.firstChildElement(QStringLiteral("feature")).firstChildElement(QStringLiteral("x"));
        QCOMPARE(x.namespaceURI(), ftXDataNS);
        QCOMPARE(x.attribute(QStringLiteral("type")), QStringLiteral("form"));
        const QDomElement field = x.firstChildElement(QStringLiteral("field"));
        QCOMPARE(field.attribute(QStringLiteral("var")), QStringLiteral("stream-method"));
        QCOMPARE(field.attribute(QStringLiteral("type")), QStringLiteral("list-single"));
        QStringList values;
        // Collected in document order, because the order is part of what is checked.
        for (QDomElement o = field.firstChildElement(QStringLiteral("option")); !o.isNull();
             o = o.nextSiblingElement(QStringLiteral("option")))
            values << o.firstChildElement(QStringLiteral("value")).text();
        // SOCKS5 first, in-band as the fallback.
        QCOMPARE(values, (QStringList { ftS5bNS, ftIbbNS }));
    }

    void disabledMethodIsNeitherOfferedNorChosen()
    {
        FtTransferFixture t;
        t.manager()->setMethodDisabled(ftIbbNS, true);
        QCOMPARE(t.manager()->streamPriority(), QStringList { ftS5bNS });
        t.manager()->setMethodDisabled(ftS5bNS, true);
        QVERIFY(t.manager()->streamPriority().isEmpty());
        QVERIFY(!t.manager()->managerForMethod(ftIbbNS));
        QSignalSpy ready(t.manager(), &FileTransferManager::incomingReady);
        // The peer names both methods, yet none is left on this side, so the offer is refused and
        // the application does not hear of it.
        t.f.stream.receive(offerFromRomeo(
            QStringLiteral("o1"), QStringLiteral("s1"), offerFileXml("name='a'", "size='1'"), { ftS5bNS, ftIbbNS }));
        const QDomElement refusal = takeSentIq(t.f.stream, QStringLiteral("error"));
        QCOMPARE(refusalCondition(refusal), QStringLiteral("not-acceptable"));
        QCOMPARE(ready.count(), 0);
        // Enabled again with in-band first, yet SOCKS5 ends up in front: the priority does not
        // depend on the order in which methods are switched on.
        t.manager()->setDisabled(ftIbbNS, false);
        QCOMPARE(t.manager()->streamPriority(), QStringList { ftIbbNS });
        t.manager()->setDisabled(ftS5bNS, false);
        QCOMPARE(t.manager()->streamPriority(), (QStringList { ftS5bNS, ftIbbNS }));
    }

    void offeredThumbnailIsServedAsBitsOfBinary()
    {
        FtTransferFixture t;
        std::unique_ptr<FileTransfer> ft(t.manager()->newTransfer());
        ft->sendFile(Jid(ftRomeo), QStringLiteral("photo.png"), 10, QString(),
            Thumbnail(QByteArray("kivora-thumb"), QStringLiteral("image/png"), 32, 24));
        // A missing step in this chain gives a null element, which the namespace check below then
        // catches.
        const QDomElement thumb = takeSentIq(t.f.stream, QStringLiteral("set"))
                                      .firstChildElement(QStringLiteral("si"))
                                      .firstChildElement(QStringLiteral("file"))
                                      .firstChildElement(QStringLiteral("thumbnail"));
        QCOMPARE(thumb.namespaceURI(), QStringLiteral("urn:xmpp:thumbs:1"));
        const QString uri = thumb.attribute(QStringLiteral("uri"));
        QVERIFY(uri.startsWith(QLatin1String("cid:")));
        // The bytes stay out of the offer; the peer fetches them by that id.
        QVERIFY(thumb.text().isEmpty());

        // The peer's offer of the same thumbnail reads back into the transfer.
        t.f.stream.receive(offerFromRomeo(QStringLiteral("o2"), QStringLiteral("s2"),
            QStringLiteral("<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='p.png' "
                           "size='10'><thumbnail xmlns='urn:xmpp:thumbs:1' uri='%1' mime-type='image/png' "
                           "width='32' height='24'/></file>")
                .arg(uri),
            { ftIbbNS }));
        std::unique_ptr<FileTransfer> in(t.manager()->nextIncoming());
        QVERIFY(in);
        QCOMPARE(in->thumbnail().uri.toString(), uri);
        QCOMPARE(in->thumbnail().width, 32u);
        // The file element above has no range child, unlike those built by offerFileXml.
        QVERIFY(!in->supportsRange());
    }

    void copyKeepsRegistrationAndStreamId()
    {
        FtTransferFixture t;
        std::unique_ptr<FileTransfer> ft(t.offered());
        QVERIFY(t.manager()->isRegistered(ft.get()));
        // The copy is registered in its own right and keeps the stream id and file name, but not
        // the state: the original is awaiting a decision while the copy is Idle.
        std::unique_ptr<FileTransfer> copy(new FileTransfer(*ft));
        QVERIFY(t.manager()->isRegistered(copy.get()));
        QCOMPARE(copy->streamId(), ft->streamId());
        QCOMPARE(copy->fileName(), ft->fileName());
        QCOMPARE(copy->state(), int(FileTransfer::Idle));
        // The copy is reset: it cannot answer the original's offer.
        copy->acceptOffer();
        QVERIFY(t.f.stream.written.isEmpty());
        // Destroying the copy may take away its own registration only, not that of the original
        // with the same stream id.
        copy.reset();
        QVERIFY(t.manager()->isRegistered(ft.get()));
    }

    // With the same peer on the other end, equal ids would leave no way to tell the two streams
    // apart.
    void transfersToOnePeerGetDistinctStreamIds()
    {
        FtTransferFixture t;
        FileTransfer *a = t.manager()->newTransfer();
        FileTransfer *b = t.manager()->newTransfer();
        a->sendFile(Jid(ftRomeo), QStringLiteral("a"), 1, QString());
        b->sendFile(Jid(ftRomeo), QStringLiteral("b"), 1, QString());
        QVERIFY(a->streamId() != b->streamId());
        delete a;
        delete b;
    }

    // A row with a condition expects a refusal with that condition and text. A row without one
    // expects the offer to be taken, with the given file name and, if there is one, the digest in
    // lower-case hex.
    void incomingOfferIsReadOrRefused_data()
    {
        QTest::addColumn<QString>("offer");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("md5");

        const QStringList both { ftS5bNS, ftIbbNS };
        QTest::newRow("negative size") << offerFromRomeo("o", "s", offerFileXml("name='a.txt'", "size='-1'"), both)
                                       << "bad-request"
                                       << "Bad file size" << QString() << QString();
        QTest::newRow("size with letters")
            << offerFromRomeo("o", "s", offerFileXml("name='a.txt'", "size='12a'"), both) << "bad-request"
            << "Bad file size" << QString() << QString();
        // A missing size is an error and is not read as zero; an explicit size of 0 is accepted
        // further down.
        QTest::newRow("no size") << offerFromRomeo("o", "s", offerFileXml("name='a.txt'", ""), both) << "bad-request"
                                 << "Bad file size" << QString() << QString();
        QTest::newRow("empty name") << offerFromRomeo("o", "s", offerFileXml("name=''", "size='5'"), both)
                                    << "bad-request"
                                    << "Bad file name" << QString() << QString();
        // Nothing is left of this name once the folder is stripped, so it is refused like an empty
        // one.
        QTest::newRow("name only a folder")
            << offerFromRomeo("o", "s", offerFileXml("name='x/'", "size='5'"), both) << "bad-request"
            << "Bad file name" << QString() << QString();
        QTest::newRow("no file element") << offerFromRomeo("o", "s", QString(), both) << "bad-request"
                                         << "No file offered" << QString() << QString();
        // The file is fine here; the offer fails because it shares no method with this side.
        QTest::newRow("no known method") << offerFromRomeo(
            "o", "s", offerFileXml("name='a.txt'", "size='5'"), { QStringLiteral("urn:example:carrier") })
                                         << "not-acceptable"
                                         << "No valid stream types" << QString() << QString();
        QTest::newRow("socks5 only") << offerFromRomeo("o", "s", offerFileXml("name='a.txt'", "size='5'"), { ftS5bNS })
                                     << QString() << QString() << "a.txt" << QString();
        // Only the last component of the path is kept, so the peer cannot choose a folder through
        // the name.
        QTest::newRow("relative path") << offerFromRomeo(
            "o", "s", offerFileXml("name='../../x/evil.txt'", "size='5'"), both)
                                       << QString() << QString() << "evil.txt" << QString();
        // Backslashes count as separators too, whatever the separator of the platform the test
        // runs on.
        QTest::newRow("backslash path") << offerFromRomeo(
            "o", "s", offerFileXml("name='..\\..\\x\\evil.txt'", "size='5'"), both)
                                        << QString() << QString() << "evil.txt" << QString();
        // An empty file is a valid offer.
        QTest::newRow("plain name, in-band only")
            << offerFromRomeo("o", "s", offerFileXml("name='notes.txt'", "size='0'"), { ftIbbNS }) << QString()
            << QString() << "notes.txt" << QString();
        // The digest is read liberally: one that cannot be read means nothing to check.
        QTest::newRow("with its digest") << offerFromRomeo(
            "o", "s", offerFileXml("name='a.txt'", "size='5' hash=' 5D41402ABC4B2A76B9719D911017C592'"), both)
                                         << QString() << QString() << "a.txt"
                                         << "5d41402abc4b2a76b9719d911017c592";
        QTest::newRow("unreadable digest")
            << offerFromRomeo("o", "s", offerFileXml("name='a.txt'", "size='5' hash='not-a-digest'"), both) << QString()
            << QString() << "a.txt" << QString();
        // Ten hex digits are five bytes, while an MD5 digest has sixteen. The offer still stands,
        // only without a digest.
        QTest::newRow("digest too short")
            << offerFromRomeo("o", "s", offerFileXml("name='a.txt'", "size='5' hash='5d41402abc'"), both) << QString()
            << QString() << "a.txt" << QString();
    }

    void incomingOfferIsReadOrRefused()
    {
        QFETCH(QString, offer);
        QFETCH(QString, condition);
        QFETCH(QString, text);
        QFETCH(QString, fileName);
        QFETCH(QString, md5);

        FtTransferFixture t;
        QSignalSpy ready(t.manager(), &FileTransferManager::incomingReady);
        // Handled before receive() returns, so the spy and the queue can be checked at once.
        t.f.stream.receive(offer);
        if (!condition.isEmpty()) {
            const QDomElement refusal = takeSentIq(t.f.stream, QStringLiteral("error"));
            QCOMPARE(refusal.attribute(QStringLiteral("to")), ftRomeo);
            QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("o"));
            QCOMPARE(refusal.firstChildElement(QStringLiteral("error")).attribute(QStringLiteral("type")),
                QStringLiteral("cancel"));
            QCOMPARE(refusalCondition(refusal), condition);
            QCOMPARE(refusalText(refusal), text);
            // The offer itself is not echoed back.
            QVERIFY(refusal.firstChildElement(QStringLiteral("si")).isNull());
            QCOMPARE(ready.count(), 0);
            // A refused offer must not wait in the manager's queue either.
            QVERIFY(!t.manager()->nextIncoming());
            return;
        }
        QCOMPARE(ready.count(), 1);
        // An accepted offer gets no reply yet; that is left to the application's decision.
        QVERIFY(t.f.stream.written.isEmpty());
        std::unique_ptr<FileTransfer> ft(t.manager()->nextIncoming());
        QVERIFY(ft);
        QCOMPARE(ft->state(), int(FileTransfer::AwaitingDecision));
        QCOMPARE(ft->fileName(), fileName);
        QCOMPARE(ft->fileHash().type(), md5.isEmpty() ? Hash::Unknown : Hash::Md5);
        // The row with a digest has a leading blank and capitals, so this also shows that both are
        // tolerated. Without a digest the data is empty and so is its hex form.
        QCOMPARE(QString::fromLatin1(ft->fileHash().data().toHex()), md5);
        QCOMPARE(ft->fileDescription(), QStringLiteral("notes"));
        QVERIFY(ft->supportsRange());
        QCOMPARE(ft->peer().full(), ftRomeo);
        // This side's order decides: SOCKS5 whenever the peer offers it.
        QCOMPARE(ft->method(), offer.contains(ftS5bNS) ? ftS5bNS : ftIbbNS);
        // An offer is handed out once; the second call finds the queue empty.
        QVERIFY(!t.manager()->nextIncoming());
    }

    void declineAnswersForbiddenOnce()
    {
        FtTransferFixture t;
        std::unique_ptr<FileTransfer> ft(t.offered());
        // Cancelling while the offer is undecided is how the application declines it.
        ft->cancel();
        const QDomElement refusal = takeSentIq(t.f.stream, QStringLiteral("error"));
        QCOMPARE(refusal.attribute(QStringLiteral("id")), QStringLiteral("offer1"));
        QCOMPARE(refusalCondition(refusal), QStringLiteral("forbidden"));
        QCOMPARE(refusalText(refusal), QStringLiteral("Declined"));
        QCOMPARE(ft->state(), int(FileTransfer::Idle));
        // The offer's iq has had its reply, so neither a second cancel nor a late accept may send
        // another one.
        ft->cancel();
        ft->acceptOffer();
        QVERIFY(t.f.stream.written.isEmpty());
    }

    void destroyingUndecidedOfferSendsNothing()
    {
        FtTransferFixture t;
        // Unlike cancel(), plain deletion does not answer the peer.
        delete t.offered();
        QVERIFY(t.f.stream.written.isEmpty());
    }

    // offerFileXml is the file element expected in the answer, and transferLength the number of
    // bytes that remain to be received.
    void acceptSendsExactAnswerOnce_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("offerFileXml");
        QTest::addColumn<qint64>("transferLength");

        const QString range
            = QStringLiteral("<file xmlns=\"http://jabber.org/protocol/si/profile/file-transfer\">%1</file>");
        // The offered file has 2000 bytes. A length of 0 stands for "up to the end", so an offset
        // of 1000 leaves 2000 - 1000 = 1000 bytes, while a length of 10 is taken as it is.
        QTest::newRow("whole file") << qint64(0) << qint64(0) << QString() << qint64(2000);
        QTest::newRow("from 1000") << qint64(1000) << qint64(0) << range.arg("<range offset=\"1000\"/>")
                                   << qint64(1000);
        QTest::newRow("first 10") << qint64(0) << qint64(10) << range.arg("<range length=\"10\"/>") << qint64(10);
        // Two attributes come in no fixed order: that row is checked by its attributes alone.
        QTest::newRow("10 from 5") << qint64(5) << qint64(10) << QString() << qint64(10);
    }

    void acceptSendsExactAnswerOnce()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        // This local variable hides the helper function of the same name for the rest of the test.
        QFETCH(QString, offerFileXml);
        QFETCH(qint64, transferLength);

        FtTransferFixture t;
        std::unique_ptr<FileTransfer> ft(t.offered(QStringLiteral("ft_s1"), 2000));
        ft->acceptOffer(offset, length);
        QCOMPARE(ft->state(), int(FileTransfer::Connecting));
        QCOMPARE(ft->transferLength(), transferLength);
        const QDomElement answer = takeSentIq(t.f.stream, QStringLiteral("result"));
        QCOMPARE(answer.attribute(QStringLiteral("id")), QStringLiteral("offer1"));
        QCOMPARE(answer.attribute(QStringLiteral("to")), ftRomeo);
        const QDomElement range = answer.firstChildElement()
                                      .firstChildElement(QStringLiteral("file"))
                                      .firstChildElement(QStringLiteral("range"));
        // A request for the whole file leaves the range element out instead of sending one with
        // zeros.
        QCOMPARE(range.isNull(), offset == 0 && length == 0);
        // A zero value is not written as an attribute. A missing attribute reads as a null string,
        // which compares equal to QString().
        QCOMPARE(range.attribute(QStringLiteral("offset")), offset ? QString::number(offset) : QString());
        QCOMPARE(range.attribute(QStringLiteral("length")), length ? QString::number(length) : QString());
        // Compares the text for each row but "10 from 5", which has a range and no expected
        // element. The whole-file row has no expected element either, but since it sends no range
        // it is still compared.
        if (!offerFileXml.isNull() || range.isNull())
            QCOMPARE(compactXml(answer.firstChildElement()),
                QStringLiteral("<si xmlns=\"http://jabber.org/protocol/si\">%1<feature "
                               "xmlns=\"http://jabber.org/protocol/feature-neg\"><x xmlns=\"jabber:x:data\" "
                               "type=\"submit\"><field var=\"stream-method\"><value>http://jabber.org/protocol/ibb</"
                               "value></field></x></feature></si>")
                    .arg(offerFileXml));
        // A second accept must not send a second answer to the same offer.
        ft->acceptOffer(offset, length);
        QVERIFY(t.f.stream.written.isEmpty());
        // Accepted and waiting for the stream: cancelling tells the peer nothing.
        ft->cancel();
        QVERIFY(t.f.stream.written.isEmpty());
    }

    void answerNamesSocks5MethodExactly()
    {
        FtTransferFixture t;
        // Calling the task directly checks the SOCKS5 answer without a transfer that would go on
        // to wait for a stream. It is declared after the fixture, so it is gone before the client
        // is.
        JT_PushFT task(t.f.client.rootTask());
        // With an offset of 1000 and a length of 0, the range carries the offset alone.
        task.sendAccept(Jid(ftRomeo), QStringLiteral("o1"), 1000, 0, ftS5bNS);
        const QDomElement answer = takeSentIq(t.f.stream, QStringLiteral("result"));
        QCOMPARE(compactXml(answer.firstChildElement()),
            QStringLiteral(
                "<si xmlns=\"http://jabber.org/protocol/si\"><file "
                "xmlns=\"http://jabber.org/protocol/si/profile/file-transfer\"><range offset=\"1000\"/></file><feature "
                "xmlns=\"http://jabber.org/protocol/feature-neg\"><x xmlns=\"jabber:x:data\" type=\"submit\"><field "
                "var=\"stream-method\"><value>http://jabber.org/protocol/bytestreams</value></field></x></feature></"
                "si>"));
    }

    // error holds the expected code, or -1 for an answer that is accepted. transferLength is
    // compared just in the accepted case, hence the zeros in the failing rows.
    void answerDecidesSendersOutcome_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("transferLength");

        const QString err
            = QStringLiteral("<error type='cancel'><%1 xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");
        QTest::newRow("declined") << "error" << err.arg("forbidden") << int(FileTransfer::Rejected) << qint64(0);
        QTest::newRow("bad request") << "error" << err.arg("bad-request") << int(FileTransfer::BadRequest) << qint64(0);
        QTest::newRow("not found") << "error" << err.arg("item-not-found") << int(FileTransfer::NegotiationFailed)
                                   << qint64(0);
        // 100 + 50 = 150 runs past the 120 bytes that the fixture offers.
        QTest::newRow("range past the end") << "result" << answerPayload("offset='100' length='50'", ftIbbNS)
                                            << int(FileTransfer::NegotiationFailed) << qint64(0);
        // One more than the 120 bytes of the file.
        QTest::newRow("offset past the end")
            << "result" << answerPayload("offset='121'", ftIbbNS) << int(FileTransfer::NegotiationFailed) << qint64(0);
        // The whole value must be a number; it is not read as 1 with the rest ignored.
        QTest::newRow("offset not a number")
            << "result" << answerPayload("offset='1x'", ftIbbNS) << int(FileTransfer::NegotiationFailed) << qint64(0);
        QTest::newRow("negative length") << "result" << answerPayload("length='-5'", ftIbbNS)
                                         << int(FileTransfer::NegotiationFailed) << qint64(0);
        // A result without a payload names no method, so it counts as a failure and not as
        // consent.
        QTest::newRow("no si") << "result" << QString() << int(FileTransfer::NegotiationFailed) << qint64(0);
        // No length means up to the end: 120 - 100 = 20, the same as the next row spells out.
        QTest::newRow("offset alone") << "result" << answerPayload("offset='100'", ftIbbNS) << -1 << qint64(20);
        QTest::newRow("offset and length")
            << "result" << answerPayload("offset='100' length='20'", ftIbbNS) << -1 << qint64(20);
        QTest::newRow("whole file") << "result" << answerPayload(QString(), ftIbbNS) << -1 << qint64(120);
    }

    void answerDecidesSendersOutcome()
    {
        QFETCH(QString, type);
        QFETCH(QString, payload);
        QFETCH(int, error);
        QFETCH(qint64, transferLength);

        FtSendingFixture s;
        // The spies go in before the answer, since its outcome is signalled while answer() is
        // still running.
        QSignalSpy errors(s.ft, &FileTransfer::error);
        QSignalSpy accepted(s.ft, &FileTransfer::accepted);
        s.answer(payload, type);
        if (error >= 0) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().first().toInt(), error);
            QCOMPARE(accepted.count(), 0);
            // A failed transfer falls back to Idle and does not stay in Offering.
            QCOMPARE(s.ft->state(), int(FileTransfer::Idle));
            return;
        }
        QCOMPARE(errors.count(), 0);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(s.ft->state(), int(FileTransfer::Connecting));
        QCOMPARE(s.ft->transferLength(), transferLength);
        QCOMPARE(s.ft->method(), ftIbbNS);
        // The in-band stream opens under the offer's stream id.
        const QDomElement open = takeSentIq(s.f.stream, QStringLiteral("set"));
        // The fixture has already taken the offer, so the "set" found above can be the request to
        // open the stream.
        const QDomElement openEl = open.firstChildElement(QStringLiteral("open"));
        QCOMPARE(openEl.namespaceURI(), ftIbbNS);
        QCOMPARE(openEl.attribute(QStringLiteral("sid")), s.ft->streamId());
    }

    void senderWritesOnlyItsRangeAndEndsWhenConfirmed()
    {
        FtSendingFixture s;
        s.answer(answerPayload("offset='100'", ftIbbNS));
        // Accepting is not enough to send data: the peer must first confirm this request, and the
        // reply needs its id.
        const QDomElement open = takeSentIq(s.f.stream, QStringLiteral("set"));
        QSignalSpy connected(s.ft, &FileTransfer::connected);
        s.f.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(open.attribute(QStringLiteral("id")), ftRomeo));
        QCOMPARE(connected.count(), 1);
        QCOMPARE(s.ft->state(), int(FileTransfer::Streaming));
        // 120 bytes offered minus the offset of 100 leaves 20 to send.
        QCOMPARE(s.ft->bytesWanted(), 20);

        QSignalSpy written(s.ft, &FileTransfer::bytesWritten);
        // Far more than is wanted, to show that the surplus is cut off: 20 of the 100 bytes go
        // out.
        s.ft->sendData(QByteArray(100, 'k'));
        QCOMPARE(s.ft->bytesWanted(), 0);
        // Nothing more fits while the block is in flight.
        s.ft->sendData(QByteArray(5, 'x'));
        const QDomElement data = takeSentIq(s.f.stream, QStringLiteral("set"));
        // Exactly twenty bytes of the first block, so neither its surplus nor the "x" bytes have
        // slipped in.
        QCOMPARE(QByteArray::fromBase64(data.firstChildElement(QStringLiteral("data")).text().toLatin1()),
            QByteArray(20, 'k'));
        // A null element means that no further block or other request was sent.
        QVERIFY(takeSentIq(s.f.stream, QStringLiteral("set")).isNull());
        s.f.stream.receive(
            QStringLiteral("<iq type='result' id='%1' from='%2'/>").arg(data.attribute(QStringLiteral("id")), ftRomeo));
        // The signal counts bytes of the file, so it reports 20 and not the 100 passed in or the
        // longer base64 text. With the last byte confirmed, the sender finishes by itself and lets
        // go of the connection.
        QCOMPARE(written.count(), 1);
        QCOMPARE(written.first().first().toLongLong(), qlonglong(20));
        QCOMPARE(s.ft->state(), int(FileTransfer::Idle));
        QVERIFY(!s.ft->connection());
    }

    // The offer is for 120 bytes, so a close after 119 comes one byte early.
    void receiverReportsOnlyAnEarlyClose_data()
    {
        QTest::addColumn<int>("sentBytes");
        QTest::addColumn<bool>("lost");
        QTest::newRow("complete") << 120 << false;
        QTest::newRow("one byte short") << 119 << true;
    }

    void receiverReportsOnlyAnEarlyClose()
    {
        QFETCH(int, sentBytes);
        QFETCH(bool, lost);

        FtTransferFixture t;
        std::unique_ptr<FileTransfer> ft(t.offered(QStringLiteral("ft_s1"), 120));
        ft->acceptOffer();
        // Drops the answer to the offer, so that the searches below find replies to the stream
        // requests only.
        t.f.stream.written.clear();
        QSignalSpy accepted(ft.get(), &FileTransfer::accepted);
        QSignalSpy connected(ft.get(), &FileTransfer::connected);
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        QByteArray received;
        connect(ft.get(), &FileTransfer::readyRead, this, [&received](const QByteArray &b) { received += b; });

        // A stream from someone else under the same id is not this transfer's.
        t.f.stream.receive(
            QStringLiteral("<iq type='set' id='x1' from='mallory@example.org/r'><open "
                           "xmlns='http://jabber.org/protocol/ibb' sid='ft_s1' block-size='4096'/></iq>"));
        QCOMPARE(refusalCondition(takeSentIq(t.f.stream, QStringLiteral("error"))), QStringLiteral("forbidden"));
        // The refused attempt must leave the transfer waiting, because the real peer opens the
        // same stream id next.
        QCOMPARE(accepted.count(), 0);

        t.f.stream.receive(QStringLiteral("<iq type='set' id='open1' from='%1'><open "
                                          "xmlns='http://jabber.org/protocol/ibb' sid='ft_s1' block-size='4096'/></iq>")
                               .arg(ftRomeo));
        QCOMPARE(accepted.count(), 1);
        // accepted has arrived by the time receive() returns, while connected follows from the
        // event loop. wait() needs a signal that comes during the wait, so this would fail if
        // connected had been emitted earlier.
        QVERIFY(connected.wait(1000));
        QCOMPARE(ft->state(), int(FileTransfer::Streaming));
        QCOMPARE(
            takeSentIq(t.f.stream, QStringLiteral("result")).attribute(QStringLiteral("id")), QStringLiteral("open1"));

        // Both sizes fit within the block size of 4096, so a single data stanza with seq 0 carries
        // everything.
        t.f.stream.receive(
            QStringLiteral("<iq type='set' id='d1' from='%1'><data xmlns='http://jabber.org/protocol/ibb' "
                           "sid='ft_s1' seq='0'>%2</data></iq>")
                .arg(ftRomeo, QString::fromLatin1(QByteArray(sentBytes, 'r').toBase64())));
        t.f.stream.receive(QStringLiteral("<iq type='set' id='c1' from='%1'><close "
                                          "xmlns='http://jabber.org/protocol/ibb' sid='ft_s1'/></iq>")
                               .arg(ftRomeo));
        QCOMPARE(received, QByteArray(sentBytes, 'r'));
        // The transfer ends as Idle either way; the error alone tells an early close from a
        // complete file.
        QCOMPARE(ft->state(), int(FileTransfer::Idle));
        QCOMPARE(errors.count(), lost ? 1 : 0);
        if (lost)
            QCOMPARE(errors.first().first().toInt(), int(FileTransfer::StreamLost));
    }

    void answerWithUnofferedMethodRunsOut()
    {
        FtSendingFixture s;
        QSignalSpy errors(s.ft, &FileTransfer::error);
        // A method that was not in the offer is neither accepted nor reported as an error: right
        // after the answer the transfer is still Offering, as if no answer had come.
        s.answer(answerPayload(QString(), QStringLiteral("urn:example:carrier")));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(s.ft->state(), int(FileTransfer::Offering));
    }

    void offerWithoutSessionFailsInsteadOfHanging()
    {
        // A bare client without a session, so there is no peer that could ever answer.
        Client client;
        client.setFileTransferEnabled(true);
        std::unique_ptr<FileTransfer> ft(client.fileTransferManager()->newTransfer());
        QSignalSpy errors(ft.get(), &FileTransfer::error);
        ft->sendFile(Jid(ftRomeo), QStringLiteral("a"), 1, QString());
        // The failure is reported from the event loop, after sendFile() has returned. A caller can
        // therefore still connect to the signal after sending, and must not expect the outcome at
        // once.
        QVERIFY(errors.wait(1000));
        QCOMPARE(errors.first().first().toInt(), int(FileTransfer::NegotiationFailed));
        QCOMPARE(ft->state(), int(FileTransfer::Idle));
    }

    void offerEndsWithTheSession()
    {
        FtSendingFixture s;
        QSignalSpy errors(s.ft, &FileTransfer::error);
        s.f.client.close();
        // Closing the session has to end the pending offer, as no answer can arrive any more. The
        // check allows for a signal that comes later from the event loop, and the count must be
        // one.
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toInt(), int(FileTransfer::NegotiationFailed));
        // The transfer outlives the session in a usable state; the fixture's destructor deletes
        // it.
        QCOMPARE(s.ft->state(), int(FileTransfer::Idle));
    }

    void switchingOffDropsTheManager()
    {
        FtTransferFixture t;
        QPointer<FileTransferManager> m = t.manager();
        // Switching on what is already on keeps the same manager, so pointers to it stay valid.
        t.f.client.setFileTransferEnabled(true);
        QCOMPARE(t.manager(), m.data());
        t.f.client.setFileTransferEnabled(false);
        // The manager is gone as soon as the call returns, with no event loop in between. Code
        // that keeps a pointer to it needs a guarded one, as here.
        QVERIFY(!m);
        QVERIFY(!t.f.client.fileTransferManager());
        // Nobody takes offers now: the session says so as for any unknown request.
        t.f.stream.receive(offerFromRomeo("o", "s", offerFileXml("name='a'", "size='1'"), { ftIbbNS }));
        QCOMPARE(refusalCondition(takeSentIq(t.f.stream, QStringLiteral("error"))),
            QStringLiteral("feature-not-implemented"));
    }
};

KIVORA_TEST(FileTransferTest)
#include "tst_filetransfer.moc"
