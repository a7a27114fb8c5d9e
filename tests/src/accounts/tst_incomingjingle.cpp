#include "testregistry.h"

#include "incomingjingle.h"

#include <QtTest/QTest>

namespace {

const QString fileTransfer = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");
const QString rtp = QStringLiteral("urn:xmpp:jingle:apps:rtp:1");

// "photo" was shared with carol only; nothing else is shared.
class SharedWithCarol : public SharedFileAccess {
public:
    bool isSharedWith(const QString &file, const XMPP::Jid &peer) const override
    {
        return file == QLatin1String("photo") && peer.bare() == QLatin1String("carol@example.org");
    }
};

JingleOffer::Content content(int senders, const QString &file = QString())
{
    JingleOffer::Content c;
    c.senders = senders;
    c.requestedFile = file;
    return c;
}

} // namespace

Q_DECLARE_METATYPE(QList<JingleOffer::Content>)

// What becomes of an incoming Jingle session before any event is made of it.
class IncomingJingleTest : public QObject {
    Q_OBJECT

private slots:
    void decidesBySessionContents_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("applications");
        QTest::addColumn<QList<JingleOffer::Content>>("contents");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("condition");

        const QString carol = QStringLiteral("carol@example.org/laptop");
        const QString mallory = QStringLiteral("mallory@example.net/x");
        const int request = JingleOffer::SendersResponder;
        const int offer = JingleOffer::SendersInitiator;
        QTest::newRow("call is left to others")
            << carol << QStringList { rtp, fileTransfer }
            << QList<JingleOffer::Content> { content(JingleOffer::SendersBoth) } << int(JingleDecision::Ignore) << 0;
        QTest::newRow("files mixed with a call")
            << carol << QStringList { fileTransfer, rtp } << QList<JingleOffer::Content> { content(offer) }
            << int(JingleDecision::Terminate) << int(JingleDecision::GeneralError);
        QTest::newRow("two files offered")
            << carol << QStringList { fileTransfer } << QList<JingleOffer::Content> { content(offer), content(offer) }
            << int(JingleDecision::Offer) << 0;
        QTest::newRow("file shared with the peer")
            << carol << QStringList { fileTransfer } << QList<JingleOffer::Content> { content(request, "photo") }
            << int(JingleDecision::AutoAccept) << 0;
        QTest::newRow("shared file asked for by another peer")
            << mallory << QStringList { fileTransfer } << QList<JingleOffer::Content> { content(request, "photo") }
            << int(JingleDecision::Terminate) << int(JingleDecision::FailedApplication);
        QTest::newRow("file never shared")
            << carol << QStringList { fileTransfer } << QList<JingleOffer::Content> { content(request, "secrets") }
            << int(JingleDecision::Terminate) << int(JingleDecision::FailedApplication);
        QTest::newRow("shared file with an unshared one")
            << carol << QStringList { fileTransfer }
            << QList<JingleOffer::Content> { content(request, "photo"), content(request, "secrets") }
            << int(JingleDecision::Terminate) << int(JingleDecision::FailedApplication);
        QTest::newRow("offer with a request")
            << carol << QStringList { fileTransfer }
            << QList<JingleOffer::Content> { content(offer), content(request, "photo") }
            << int(JingleDecision::Terminate) << int(JingleDecision::FailedApplication);
        QTest::newRow("both ways") << carol << QStringList { fileTransfer }
                                   << QList<JingleOffer::Content> { content(JingleOffer::SendersBoth) }
                                   << int(JingleDecision::Terminate) << int(JingleDecision::FailedApplication);
    }

    void decidesBySessionContents()
    {
        QFETCH(QString, peer);
        QFETCH(QStringList, applications);
        QFETCH(QList<JingleOffer::Content>, contents);
        QFETCH(int, verdict);
        QFETCH(int, condition);
        JingleOffer offer;
        offer.peer = XMPP::Jid(peer);
        offer.applicationTypes = applications;
        offer.contents = contents;
        SharedWithCarol sharing;
        const JingleDecision decision = JingleDecision::decide(offer, &sharing);
        QCOMPARE(int(decision.verdict), verdict);
        QCOMPARE(decision.condition, condition);
        if (condition == JingleDecision::GeneralError)
            QCOMPARE(decision.text, QStringLiteral("FileTransfer is not compatible with anything else"));
        if (condition == JingleDecision::FailedApplication)
            QCOMPARE(decision.text, QStringLiteral("file request failed, so expected only file offer"));
    }

    void withoutFileSharingNothingIsServedUnasked()
    {
        JingleOffer offer;
        offer.peer = XMPP::Jid(QStringLiteral("carol@example.org/laptop"));
        offer.applicationTypes = { fileTransfer };
        offer.contents = { content(JingleOffer::SendersResponder, QStringLiteral("photo")) };
        QCOMPARE(int(JingleDecision::decide(offer, nullptr).verdict), int(JingleDecision::Terminate));
    }
};

KIVORA_TEST(IncomingJingleTest)
#include "tst_incomingjingle.moc"
