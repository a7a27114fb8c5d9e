/*
 * Joins two XMPP clients in memory and runs whole Jingle file offers from Alice to Bob. A stanza
 * one client writes is logged and handed to the other by the router on a later event-loop turn, so
 * the cases must wait with the loop running for its effects. Alice builds a session from files on
 * disk. Bob's side wraps the incoming session in the object under test, answers it, and his
 * transfers write the files. The cases then compare the signals, the folder's contents and the
 * logged session-terminate with what was expected. Peers, router and transfers are built anew for
 * each case, while the hub and the sending folder are shared by them.
 */
#include "client.h"
#include "filetransferapplication.h"
#include "incomingtransfer.h"
#include "jinglemanager.h"
#include "jinglerouter.h"
#include "jinglesession.h"
#include "pairedtransport.h"
#include "testregistry.h"
#include "testwait.h"
#include "transfers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace KivoraTest;
namespace FT = XMPP::Jingle::FileTransfer;
using XMPP::Jingle::Origin;

namespace {

// Both peers build their transport manager with this one value, so the two ends cannot differ in
// the features they claim.
constexpr XMPP::Jingle::TransportFeatures streamFeatures { 0x0868 };

// A client with the Jingle file-transfer manager and the paired transport.
struct Peer {
    // Both peers must be given the same hub, since it is the one object their two transport
    // managers have in common.
    Peer(const QString &user, PairedHub *hub)
    {
        // The stream is set before the start, so whatever the client writes from then on goes to
        // it instead of a network connection.
        client.setStream(&stream);
        client.start(QStringLiteral("example.org"), user, QStringLiteral("pw"), QStringLiteral("kivora"));
        jingle = new XMPP::Jingle::Manager(&client);
        jingle->registerApplication(new FT::Manager(&client));
        jingle->registerTransport(new PairedTransportManager(hub, streamFeatures, 4096, jingle));
    }

    // Declared before the client so that it is destroyed after it: members go in reverse order,
    // and the client holds a pointer to this stream.
    RouterStream stream;
    XMPP::Client client;
    XMPP::Jingle::Manager *jingle = nullptr;
};

// Carries the stanzas of the two peers to each other on the next event-loop turn.
class Router : public QObject {
public:
    // The peer is kept as a plain pointer, so it must outlive the router. Targets are looked up
    // when a stanza is written, so the order in which peers are added does not matter, as long as
    // both are in before they talk.
    void add(Peer *peer)
    {
        peers.append(peer);
        connect(&peer->stream, &RouterStream::wrote, this, [this, peer](QDomElement e) {
            // No server stands between the two to stamp the sender, so the router does it. Copies
            // of a QDomElement share one node, so the logged stanza and the delivered one both
            // carry the attribute.
            e.setAttribute(QStringLiteral("from"), peer->client.jid().full());
            wire.append({ peer, e });
            // A stanza whose address is no added peer's full JID is logged but goes nowhere. Each
            // delivery is a timer bound to the router, so one still pending when the router is
            // destroyed never runs and cannot touch a peer destroyed after it.
            for (Peer *target : std::as_const(peers)) {
                if (target->client.jid().full() == e.attribute(QStringLiteral("to")))
                    QTimer::singleShot(0, this, [target, e] { target->stream.deliver(e); });
            }
        });
    }

    // The reason of the session-terminate the peer sent; empty while it sent none.
    QString terminatedBy(const Peer *peer) const
    {
        // Reads the log from the oldest stanza on, so the first terminate of that peer counts. The
        // reason is the tag name of the first element inside it: <reason><decline/></reason> gives
        // "decline". A terminate without a reason reads the same as none sent.
        for (const auto &[from, stanza] : wire) {
            const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
            if (from == peer && jingle.attribute(QStringLiteral("action")) == QLatin1String("session-terminate"))
                return jingle.firstChildElement(QStringLiteral("reason")).firstChildElement().tagName();
        }
        return QString();
    }

    // Not owned.
    QList<Peer *> peers;
    // What was written since the router was made, in order, each stanza with the peer that wrote
    // it.
    QList<QPair<Peer *, QDomElement>> wire;
};

// The same size and seed give the same bytes on each run. Files of one offer get different seeds,
// so contents that landed under each other's names would be noticed.
QByteArray bytesOf(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// A file that cannot be opened reads as empty, which fails a comparison with the non-empty
// contents used here, so callers need no separate check that the file exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The object of a peer's offer of files, over two clients joined in memory: what it knows
// of the offer, and what the answers it takes make of the files and the session.
class IncomingTransferTest : public QObject {
    Q_OBJECT

private:
    // Declared ahead of the peers, whose transport managers hold a pointer to it, so it is
    // destroyed after them.
    PairedHub hub;
    std::unique_ptr<Peer> alice;
    std::unique_ptr<Peer> bob;
    std::unique_ptr<Router> router;
    // Bob's own file transfers name and write what arrives; their session object is a
    // spare one, as only the offer's session carries data.
    std::unique_ptr<XMPP::Client> spare;
    std::unique_ptr<Transfers> transfers;
    // Alice's, which read what she sends when a case has them do it.
    std::unique_ptr<XMPP::Client> aliceSpare;
    std::unique_ptr<Transfers> aliceTransfers;
    // Turns null when the offer is destroyed, which is how the cases see that it went with its
    // session.
    QPointer<IncomingTransfer> offer;
    // Alice's end of the session, for a case that ends it from her side.
    QPointer<XMPP::Jingle::Session> sending;
    // Lasts over the cases. A file of the same name is truncated and written again by the next
    // offer, so one that a case removed does no harm to later ones.
    QTemporaryDir sendDir;

    // Alice offers the files, of their sizes, to Bob; the offer as it reached him. With
    // sender, her transfers read the files.
    IncomingTransfer *offerFiles(
        const QStringList &names, const QList<QByteArray> &contents, Transfers *sender = nullptr)
    {
        // Meant to run once per case: a second call would connect a second handler, and a session
        // arriving then would get two offer objects.
        connect(bob->jingle, &XMPP::Jingle::Manager::incomingSession, this,
            [this](XMPP::Jingle::Session *session) { offer = new IncomingTransfer(transfers.get(), session); });
        XMPP::Jingle::Session *session = alice->jingle->newSession(bob->client.jid());
        sending = session;
        for (int i = 0; i < names.size(); ++i) {
            const QString path = sendDir.filePath(names.at(i));
            QFile file(path);
            // A null result stops the case at its own check of the returned offer, before anything
            // is sent.
            if (!file.open(QIODevice::WriteOnly) || file.write(contents.at(i)) != contents.at(i).size())
                return nullptr;
            file.close();
            auto *content = qobject_cast<FT::Application *>(session->newContent(FT::NS, Origin::Initiator));
            if (sender) {
                sender->sendJingleFile(content, path, content, {});
            } else {
                // Without a sender the file is opened only when the content asks for data, and
                // from the offset it asks for. The device is a child of the content and goes with
                // it. If opening or seeking fails, no device is set.
                connect(content, &FT::Application::deviceRequested, content, [content, path](quint64 offset) {
                    auto *device = new QFile(path, content);
                    if (device->open(QIODevice::ReadOnly) && device->seek(qint64(offset)))
                        content->setDevice(device, true);
                });
            }
            // The index in the description lets a case tell which file an entry of the offer
            // stands for: the second file is "Kivora 1".
            content->setFile(QFileInfo(path), QStringLiteral("Kivora %1").arg(i), XMPP::Thumbnail());
            session->addContent(content);
        }
        // Sent only after the loop has added the contents, so that one offer carries all the
        // files.
        session->initiate();
        // The offer reaches Bob through the router's timers, so it cannot be there yet when
        // initiate returns. The wait turns the loop, and gives null after ten seconds without an
        // offer.
        return waitUntil([this] { return !offer.isNull(); }, 10000) ? offer.data() : nullptr;
    }

private slots:
    void init()
    {
        QVERIFY(sendDir.isValid());
        alice = std::make_unique<Peer>(QStringLiteral("alice"), &hub);
        bob = std::make_unique<Peer>(QStringLiteral("bob"), &hub);
        router = std::make_unique<Router>();
        router->add(alice.get());
        router->add(bob.get());
        // Each knows what the other's client can do, as its presence would have told.
        learnCaps(alice->client, bob->client, bob->client.jid());
        learnCaps(bob->client, alice->client, alice->client.jid());
        spare = std::make_unique<XMPP::Client>();
        transfers = std::make_unique<Transfers>(spare.get());
        aliceSpare = std::make_unique<XMPP::Client>();
        aliceTransfers = std::make_unique<Transfers>(aliceSpare.get());
    }

    // Users go before what they use: the offer before the transfers it was built with, the
    // transfers before their clients, and the router before the peers it points to. An offer
    // already gone is a null pointer here, and deleting that does nothing.
    void cleanup()
    {
        delete offer.data();
        aliceTransfers.reset();
        aliceSpare.reset();
        transfers.reset();
        spare.reset();
        router.reset();
        bob.reset();
        alice.reset();
    }

    void anOfferIsAnsweredOnce_data()
    {
        QTest::addColumn<QStringList>("files");
        // Files of the receiving folder before the answer.
        QTest::addColumn<QStringList>("existing");
        // "folder", "as chosen.bin" or "no"; the file rejected before, if any.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("rejected");
        // The name each file landed under in the folder, empty for none.
        QTest::addColumn<QStringList>("landed");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        const int ended = int(IncomingTransfer::State::Ended);
        const int declined = int(IncomingTransfer::State::Declined);
        const QStringList two { QStringLiteral("kivora-a.bin"), QStringLiteral("kivora-b.bin") };
        QTest::newRow("two files into a folder")
            << two << QStringList() << "folder" << QString() << two << ended << "success";
        // The file already there keeps its name, so the folder ends up with two files,
        // "kivora-a.bin" and "kivora-a (1).bin".
        QTest::newRow("a name taken there gets a free one")
            << QStringList { "kivora-a.bin" } << QStringList { "kivora-a.bin" } << "folder" << QString()
            << QStringList { "kivora-a (1).bin" } << ended << "success";
        QTest::newRow("the one file as the user chose")
            << QStringList { "kivora-a.bin" } << QStringList() << "as chosen.bin" << QString()
            << QStringList { "chosen.bin" } << ended << "success";
        QTest::newRow("the offer declined")
            << two << QStringList() << "no" << QString() << QStringList { "", "" } << declined << "decline";
        // The entries of "landed" go by the position in "files", so the empty first one stands for
        // the file left out.
        QTest::newRow("one of two left out")
            << two << QStringList() << "folder"
            << "kivora-a.bin" << QStringList { "", "kivora-b.bin" } << ended << "success";
        // The empty answer matches no branch of the case, so nothing but the rejection of the file
        // can have ended the session.
        QTest::newRow("the only file left out declines at once")
            << QStringList { "kivora-a.bin" } << QStringList() << QString() << "kivora-a.bin" << QStringList { "" }
            << declined << "decline";
    }

    void anOfferIsAnsweredOnce()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, existing);
        QFETCH(QString, answer);
        QFETCH(QString, rejected);
        QFETCH(QStringList, landed);
        QFETCH(int, state);
        QFETCH(QString, reason);
        QList<QByteArray> contents;
        quint64 total = 0;
        for (int i = 0; i < files.size(); ++i) {
            // Sizes differ as well as contents: two files are 20000 and 21000 bytes, 41000 in
            // total.
            contents.append(bytesOf(20000 + 1000 * i, quint32(i + 1)));
            total += quint64(contents.last().size());
        }
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const QString &name : existing) {
            QFile there(folder.filePath(name));
            QVERIFY(there.open(QIODevice::WriteOnly) && there.write("kept") == 4);
        }

        QPointer<IncomingTransfer> transfer = offerFiles(files, contents);
        QVERIFY(transfer);
        QCOMPARE(transfer->peer(), alice->client.jid());
        QCOMPARE(transfer->state(), IncomingTransfer::State::Offered);
        // The offer lists the files in the session's order.
        QCOMPARE(transfer->files().size(), files.size());
        // The position in the offer, which need not be the position in "files", so it is found by
        // name. It stays -1 when the row rejects nothing.
        int rejectedIndex = -1;
        for (int at = 0; at < files.size(); ++at) {
            const IncomingTransfer::File file = transfer->files().at(at);
            const qsizetype i = files.indexOf(file.name);
            QVERIFY2(i >= 0, qPrintable(file.name));
            QCOMPARE(file.size, std::optional<quint64>(quint64(contents.at(i).size())));
            QCOMPARE(file.description, QStringLiteral("Kivora %1").arg(i));
            if (file.name == rejected)
                rejectedIndex = at;
        }
        // The spies are in place before the first answer, because rejecting the only file already
        // ends the offer. They keep copies of the arguments, which can still be read once the
        // offer is gone.
        QSignalSpy states(transfer, &IncomingTransfer::stateChanged);
        QSignalSpy changed(transfer, &IncomingTransfer::fileChanged);
        QSignalSpy progress(transfer, &IncomingTransfer::progressChanged);
        QSignalSpy started(transfers.get(), &Transfers::transferStarted);
        QSignalSpy ended(transfers.get(), &Transfers::transferEnded);

        if (!rejected.isEmpty()) {
            QVERIFY(transfer->rejectFile(rejectedIndex));
            QVERIFY(transfer->isRejected(rejectedIndex));
            // Once is enough.
            QVERIFY(!transfer->rejectFile(rejectedIndex));
            QCOMPARE(transfer->wantedCount(), files.size() - 1);
        }
        // "as chosen.bin" without its first three characters is the file name, "chosen.bin".
        if (answer == QLatin1String("folder"))
            QVERIFY(transfer->accept(folder.path()));
        else if (answer.startsWith(QLatin1String("as ")))
            QVERIFY(transfer->acceptAs(folder.filePath(answer.mid(3))));
        else if (answer == QLatin1String("no"))
            transfer->reject();

        // In each row it is Bob who ends the session, with "success" after the files came or
        // "decline" when he took none, so his terminate marks the end of the exchange.
        QVERIFY(waitUntil([&] { return !router->terminatedBy(bob.get()).isEmpty(); }, 20000));
        QCOMPARE(router->terminatedBy(bob.get()), reason);
        // The offer goes with its session; what it said last stays.
        QVERIFY(waitUntil([&] { return transfer.isNull(); }, 10000));
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().first().value<IncomingTransfer::State>(), IncomingTransfer::State(state));
        QStringList found;
        for (int i = 0; i < files.size(); ++i) {
            if (landed.at(i).isEmpty())
                continue;
            found.append(landed.at(i));
            const QString path = folder.filePath(landed.at(i));
            QCOMPARE(readAll(path), contents.at(i));
        }
        // Nothing else is there: no partial file, nothing of a file left out.
        QStringList wanted = existing + found;
        // entryList sorts by name, so the expected names are sorted too: "kivora-a (1).bin" comes
        // before "kivora-a.bin", as a space sorts before a dot.
        wanted.sort();
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), wanted);
        // Bob's transfers followed each file taken, from the answer to the name it took.
        QStringList followed;
        // A declined offer must leave no trace here: the loop has nothing to visit, and the
        // comparisons after it are between zero counts and empty lists.
        for (const QList<QVariant> &arguments : std::as_const(ended)) {
            const TransferInfo info = arguments.first().value<TransferInfo>();
            QCOMPARE(info.state, TransferInfo::State::Done);
            QCOMPARE(info.direction, TransferInfo::Direction::Receiving);
            QCOMPARE(info.peer, alice->client.jid());
            QCOMPARE(info.bytes, info.size);
            QCOMPARE(QFileInfo(info.path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
            followed.append(info.fileName);
        }
        QCOMPARE(started.size(), ended.size());
        followed.sort();
        found.sort();
        QCOMPARE(followed, found);
        // Only an offer that was taken has progress to check. The last value must lie between the
        // bytes that landed and the bytes offered. With one of two files left out that is 21000 to
        // 41000, so the check does not settle whether a rejected file counts.
        if (state == int(IncomingTransfer::State::Ended)) {
            QVERIFY(!changed.isEmpty());
            quint64 taken = 0;
            for (int i = 0; i < files.size(); ++i)
                taken += landed.at(i).isEmpty() ? 0 : quint64(contents.at(i).size());
            QVERIFY(!progress.isEmpty());
            QVERIFY(progress.last().first().toULongLong() >= taken);
            QVERIFY(progress.last().first().toULongLong() <= total);
        }
    }

    void followedFilesSayHowTheyEnded_data()
    {
        QTest::addColumn<QString>("how");
        // How each side's file ended: a state's name, or "not done" for the side that did
        // not end it, which may hear of the end as its stream closing before it hears why.
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        QTest::newRow("whole") << "whole"
                               << "Done"
                               << "Done";
        QTest::newRow("the sender cancels") << "sender cancels"
                                            << "Cancelled"
                                            << "not done";
        QTest::newRow("the receiver leaves it out") << "receiver cancels"
                                                    << "not done"
                                                    << "Cancelled";
        QTest::newRow("the file went before it was sent") << "file gone"
                                                          << "Failed"
                                                          << "not done";
    }

    // Both sides' transfers follow a file from the offer or the answer to its end, and say
    // how it ended; either can end a running one.
    void followedFilesSayHowTheyEnded()
    {
        QFETCH(QString, how);
        QFETCH(QString, sent);
        QFETCH(QString, received);
        // "not done" takes any ended state but Done, so either a failure or a cancel passes. Apart
        // from "Done" and "Failed", any other name is read as Cancelled, a mistyped one in a row
        // included.
        const auto endedAs = [](const TransferInfo &info, const QString &expected) {
            if (expected == QLatin1String("not done"))
                return !info.isRunning() && info.state != TransferInfo::State::Done;
            const TransferInfo::State state = expected == QLatin1String("Done") ? TransferInfo::State::Done
                : expected == QLatin1String("Failed")                           ? TransferInfo::State::Failed
                                                                                : TransferInfo::State::Cancelled;
            // A failure says why; other ends need no words.
            return info.state == state && info.error.isEmpty() == (state != TransferInfo::State::Failed);
        };
        const QString name = QStringLiteral("kivora-followed.bin");
        // Enough data that a cancel at the first progress finds bytes still to come, which the
        // later check of a short count relies on.
        const QByteArray bytes = bytesOf(200000, 21);
        QSignalSpy sentEnded(aliceTransfers.get(), &Transfers::transferEnded);
        QSignalSpy receivedEnded(transfers.get(), &Transfers::transferEnded);
        QPointer<IncomingTransfer> transfer = offerFiles({ name }, { bytes }, aliceTransfers.get());
        QVERIFY(transfer);
        // Alice's is followed from the offer on, Bob's only once he takes it.
        QCOMPARE(aliceTransfers->followedTransfers().size(), 1);
        // A copy from before the answer. Its id is what Alice's transfers are later asked to
        // cancel and dismiss.
        const TransferInfo offered = aliceTransfers->followedTransfers().first();
        QCOMPARE(offered.direction, TransferInfo::Direction::Sending);
        QCOMPARE(offered.peer, bob->client.jid());
        QCOMPARE(offered.fileName, name);
        QCOMPARE(offered.size, qint64(bytes.size()));
        QVERIFY(offered.isRunning());
        QVERIFY(transfers->followedTransfers().isEmpty());
        // The offer with the file's name and size has already reached Bob, so the loss can only
        // show once he accepts and the data is wanted.
        if (how == QLatin1String("file gone"))
            QVERIFY(QFile::remove(sendDir.filePath(name)));
        // A cancel at the first bytes Bob gets, before the rest can come.
        bool cancelled = false;
        // Progress can be told many times, and the flag is set before the cancel so that a signal
        // raised during it does not cancel again. Rows whose name does not end in "cancels" pass
        // through untouched.
        connect(transfers.get(), &Transfers::transferProgressed, this, [&](int id, qint64 got) {
            if (cancelled || got <= 0 || !how.endsWith(QLatin1String("cancels")))
                return;
            cancelled = true;
            // Each side has ids of its own: Alice's comes from the copy taken at the offer, Bob's
            // from the signal.
            if (how == QLatin1String("sender cancels"))
                QVERIFY(aliceTransfers->cancelTransfer(offered.id));
            else
                QVERIFY(transfers->cancelTransfer(id));
        });
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(transfer->accept(folder.path()));
        // Checked without turning the loop, so the file must be followed by the time accept
        // returns.
        QCOMPARE(transfers->followedTransfers().size(), 1);

        // The two sides learn of the end at different moments, so the wait is for both.
        QVERIFY(waitUntil([&] { return !sentEnded.isEmpty() && !receivedEnded.isEmpty(); }, 20000));
        const TransferInfo sentInfo = sentEnded.first().first().value<TransferInfo>();
        const TransferInfo receivedInfo = receivedEnded.first().first().value<TransferInfo>();
        QVERIFY2(
            endedAs(sentInfo, sent), qPrintable(QStringLiteral("%1 %2").arg(int(sentInfo.state)).arg(sentInfo.error)));
        QVERIFY2(endedAs(receivedInfo, received),
            qPrintable(QStringLiteral("%1 %2").arg(int(receivedInfo.state)).arg(receivedInfo.error)));
        QCOMPARE(receivedInfo.direction, TransferInfo::Direction::Receiving);
        QCOMPARE(receivedInfo.peer, alice->client.jid());
        // One end per side: a cancel that also closes the stream must not be reported a second
        // time.
        QCOMPARE(sentEnded.size(), 1);
        QCOMPARE(receivedEnded.size(), 1);
        if (received == QLatin1String("Done")) {
            QCOMPARE(readAll(receivedInfo.path), bytes);
            QCOMPARE(sentInfo.bytes, qint64(bytes.size()));
        } else {
            // The folder began empty, and hidden files are listed too, so a partial file left
            // behind would be found even under a hidden name.
            QVERIFY(receivedInfo.bytes < qint64(bytes.size()));
            QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
        // Ended ones stay listed until dismissed; a running one is no longer cancelled.
        QCOMPARE(aliceTransfers->followedTransfers().first().state, sentInfo.state);
        QVERIFY(!aliceTransfers->cancelTransfer(offered.id));
        aliceTransfers->dismissTransfer(offered.id);
        QVERIFY(aliceTransfers->followedTransfers().isEmpty());
    }

    // The offer goes with its session, whoever ended it.
    void theOfferGoesWithItsSession()
    {
        // This plain pointer is good only until the session ends. The checks after that go through
        // the member pointer, which turns null, and through the spy.
        IncomingTransfer *transfer = offerFiles({ QStringLiteral("kivora-gone.bin") }, { bytesOf(100, 9) });
        QVERIFY(transfer);
        QPointer<XMPP::Jingle::Session> session = transfer->session();
        QVERIFY(session);
        QSignalSpy states(transfer, &IncomingTransfer::stateChanged);
        QVERIFY(sending);
        // Alice ends it, so Bob's side hears of it only through the router, without having
        // answered.
        sending->terminate(XMPP::Jingle::Reason::Cancel);
        QVERIFY(waitUntil([&] { return offer.isNull() && session.isNull(); }, 10000));
        QVERIFY(!states.isEmpty());
        // The first change is already the last state: an offer withdrawn by the other side goes
        // straight to Ended, and does not count as declined.
        QCOMPARE(states.first().first().value<IncomingTransfer::State>(), IncomingTransfer::State::Ended);
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file,
// and its generated code needs to see that definition.
KIVORA_TEST(IncomingTransferTest)
#include "tst_incomingtransfer.moc"
