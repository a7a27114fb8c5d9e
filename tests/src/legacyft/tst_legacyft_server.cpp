/*
 * Runs legacy file transfers end to end between alice, a real account logged in to a private
 * server, and bob, a scripted peer, and checks the windows, the disk and the peer's own reports.
 * For an incoming file the peer makes an offer, takeOffer picks it out of the account's event
 * queue, and a FileRequestDlg accepts it; for an outgoing one the dialog makes the request. Once
 * the data stream is connected, the dialog asks TestHost for the Transfer Manager, whose row then
 * carries progress and result. Server, account and peer are shared by all tests, while host is new
 * for each, so a test puts back whatever it changes on the account.
 */
#include "testregistry.h"

#include "client.h"
#include "eventqueue.h"
#include "filerequestdlg.h"
#include "filetransdlg.h"
#include "filetransfer.h"
#include "filetransferhandler.h"
#include "filetransferhost.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "receivednames.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "transfers.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <functional>
#include <memory>

namespace {

// The program's side of the windows: one Transfer Manager, and the boxes written down
// unless the manager is to show them.
class TestHost : public FileTransferHost {
public:
    // Borrowed from the fixture, which keeps the list alive for longer than any one host.
    KivContactList *list = nullptr;
    // Made on first request only. A null manager after a transfer therefore proves that no dialog
    // got as far as handing over, and several tests check just that.
    std::unique_ptr<FileTransDlg> manager;
    QStringList messages;
    // Read once, when the manager is made, so a test has to set it before its transfer connects.
    bool showsBoxes = false;
    // Runs each time a request dialog hands over a connected transfer.
    std::function<void()> handingOver;

    KivContactList *contactList() const override { return list; }
    void trackDialog(QWidget *) override { }
    void untrackDialog(QWidget *) override { }
    FileTransDlg *fileTransferDialog() override
    {
        // Runs before the manager is returned and thus before the transfer is passed to it, which
        // lets a test tamper with the file at exactly that point.
        if (handingOver)
            handingOver();
        if (!manager) {
            // With a reporter the error text lands in messages. Without one the manager opens a
            // modal box, which would hold up any test that is not prepared to close it.
            manager = std::make_unique<FileTransDlg>(this);
            if (!showsBoxes)
                manager->setErrorReporter([this](const QString &, const QString &text) { messages << text; });
        }
        return manager.get();
    }
};

// The same size and seed give the same bytes in every run, so a failure can be repeated.
// bounded(256) yields 0 to 255, so every byte value can occur.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// Gives an empty array both for an empty file and for one that cannot be opened. A caller that
// must tell these apart needs QFile::exists as well.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces an existing file and reports a short write as failure. It does not create folders, so
// the parent must exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Legacy file transfer between our account and a slixmpp peer that speaks stream
// initiation over SOCKS5 bytestreams, through the private prosody's proxy.
class LegacyFileTransferServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob") } };
    // Connected to the fixture's server, so it has to be gone before the fixture shuts that down.
    std::unique_ptr<KivoraTest::ScriptedPeer> bob;
    // Set once in initTestCase and not deleted here. It is the same login in every test.
    KivAccount *alice = nullptr;
    std::unique_ptr<TestHost> host;

    // The offer the account queued as a file event, taken out of the event.
    XMPP::FileTransfer *takeOffer()
    {
        QList<KivEvent::Ptr> events;
        // Keeps the event loop running while it waits, since the offer arrives over the network.
        // After 15 seconds the caller gets null.
        if (!QTest::qWaitFor(
                [&] {
                    events = alice->eventQueue()->eventsOfKind(KivEvent::File);
                    return !events.isEmpty();
                },
                15000))
            return nullptr;
        // The list was filtered by kind, which is what makes the static cast valid.
        auto *event = static_cast<FileEvent *>(events.first().data());
        auto *transfer = qobject_cast<XMPP::FileTransfer *>(event->takeFileTransfer());
        // The event must leave the queue, because the next call takes the first file event it
        // finds and would otherwise return to this one.
        alice->eventQueue()->dequeue(events.first());
        return transfer;
    }

    // Null both when there is no manager yet and when no row has the name, so it can be polled
    // from the start of a transfer. The first match wins, which is enough because each test has a
    // fresh manager.
    FileTransItem *managerRow(const QString &name) const
    {
        if (!host->manager)
            return nullptr;
        FileTransView *view = host->manager->view();
        for (int row = 0; row < view->count(); ++row) {
            if (view->itemAtRow(row)->name == name)
                return view->itemAtRow(row);
        }
        return nullptr;
    }

    // The receive dialog of the peer's next offer, saving to target.
    QPointer<FileRequestDlg> receiveDialog(
        const QString &target, const std::function<void(XMPP::FileTransfer *)> &prepare = {})
    {
        XMPP::FileTransfer *transfer = takeOffer();
        // A missing offer is usually explained on the peer's side, so its log is printed before
        // the test fails.
        if (!transfer) {
            bob->dumpLog();
            return nullptr;
        }
        // Runs before the dialog is made, so that settings on the transfer are in force by the
        // time it is accepted.
        if (prepare)
            prepare(transfer);
        // Held in a QPointer because the dialog deletes itself when it is finished. Tests watch
        // for null to learn that it has closed.
        QPointer<FileRequestDlg> dialog = new FileRequestDlg(QDateTime::currentDateTime(), transfer, alice, host.get());
        // Chooser, confirmer and reporter stand in for modal windows that would wait for a user.
        dialog->setSaveFileChooser([target](const QString &) { return target; });
        dialog->setCancelConfirmer([] { return true; });
        dialog->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        dialog->show();
        return dialog;
    }

    // The name offered is independent of the source file's own name. With hold set, the peer
    // pauses the transfer, reports "holding" and goes on only after a "release" call.
    void offerFromPeer(const QString &path, const QString &name, bool hold = false)
    {
        bob->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("name"), name },
                { QStringLiteral("path"), path }, { QStringLiteral("hold"), hold } });
    }

    // Only opens the dialog for the file. The request goes out when the test clicks pb_start.
    QPointer<FileRequestDlg> sendDialog(const QString &path)
    {
        QPointer<FileRequestDlg> dialog
            = new FileRequestDlg(XMPP::Jid(bob->jid()), host.get(), alice, QStringList { path });
        dialog->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        dialog->setCancelConfirmer([] { return true; });
        dialog->show();
        return dialog;
    }

private slots:
    void initTestCase()
    {
        // start returns an error text, so an empty string means that the server is running.
        QCOMPARE(fixture.start(), QString());
        fixture.newContactList();
        QVERIFY(KivIconset::instance()->loadSystem());
        UserAccount record = fixture.record(QStringLiteral("alice"));
        // The proxy is entered in the record before login, so the account has it from the start.
        // Without it the SOCKS5 tests would lack the route they are meant to use.
        record.bytestreamsProxy = XMPP::Jid(fixture.server()->proxyDomain());
        alice = fixture.loggedIn(record);
        QVERIFY(alice);
        bob = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        // Logs in with a fixed resource, so that the peer's full address is known to the tests.
        QVERIFY(bob->start(QStringLiteral("bob@%1/peer").arg(fixture.server()->domain()),
            fixture.server()->account(QStringLiteral("bob")).password, QString::fromUtf8(LEGACY_PEER_SCRIPT)));
    }

    // Runs before each test and each data row, so messages starts empty and no row of an earlier
    // transfer can be found by name.
    void init()
    {
        host = std::make_unique<TestHost>();
        host->list = fixture.contactList();
    }

    void cleanup() { host.reset(); }

    void cleanupTestCase()
    {
        // The peer goes first, while the server it is connected to is still there.
        bob.reset();
        fixture.endCase();
    }

    // partSize is the length of a ".part" file already on disk, with -1 for none, and offset is
    // the position the receiver should ask for. The offer is 200 * 1024 = 204800 bytes: a part of
    // 1000 fits and resumes at 1000, while one of 300000 is longer than the offer and starts at 0.
    void receivesIntoPartFileAndRenames_data()
    {
        QTest::addColumn<int>("partSize");
        QTest::addColumn<bool>("targetExists");
        // The offsets below are written as 0LL and 1000LL because QTest wants a row value to have
        // exactly the type of its column.
        QTest::addColumn<qlonglong>("offset");
        QTest::newRow("fresh") << -1 << false << 0LL;
        QTest::newRow("resumes after 1000 bytes") << 1000 << false << 1000LL;
        QTest::newRow("part longer than the offer starts over") << 300000 << false << 0LL;
        QTest::newRow("existing target starts over") << 1000 << true << 0LL;
    }

    // Accepts an offer with the row's files already in place, then checks the offset the peer was
    // told, the final content and that the ".part" file is gone.
    void receivesIntoPartFileAndRenames()
    {
        QFETCH(int, partSize);
        QFETCH(bool, targetExists);
        QFETCH(qlonglong, offset);
        const QByteArray data = randomBytes(200 * 1024, 73);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora-notes.bin"));
        const QString part = target + QStringLiteral(".part");
        if (partSize >= 0) {
            // The start of the same file, or junk where it is longer than the offer.
            const QByteArray held = partSize <= data.size() ? data.left(partSize) : randomBytes(partSize, 5);
            QVERIFY(writeFile(part, held));
        }
        if (targetExists)
            QVERIFY(writeFile(target, "older Kivora notes"));
        // What the peer offers, read from a file of its own.
        const QString source = dir.filePath(QStringLiteral("peer-source.bin"));
        QVERIFY(writeFile(source, data));

        bob->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("kivora-notes.bin") }, { QStringLiteral("path"), source } });
        XMPP::FileTransfer *transfer = takeOffer();
        if (!transfer)
            bob->dumpLog();
        QVERIFY(transfer);

        QPointer<FileRequestDlg> dialog = new FileRequestDlg(QDateTime::currentDateTime(), transfer, alice, host.get());
        QString proposed;
        // The chooser runs within the click on Accept, so proposed is filled in as soon as the
        // click returns.
        dialog->setSaveFileChooser([&](const QString &name) {
            proposed = name;
            return target;
        });
        dialog->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Receive File"));
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("pb_start"));
        QVERIFY(start);
        QCOMPARE(start->text(), QStringLiteral("&Accept"));
        // Only the fresh row takes the picture, so the later rows do not overwrite it.
        if (partSize < 0)
            QVERIFY(dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/filerequestdlg-receive.png"));
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(proposed, QStringLiteral("kivora-notes.bin"));

        // The peer reports the offset it was actually sent, so this tests the answer on the wire
        // and not only the state of the dialog.
        const auto answered = bob->waitForEvent(QStringLiteral("answered"), 15000);
        QVERIFY(answered);
        QCOMPARE(answered->value(QStringLiteral("offset")).toInteger(), offset);
        QTRY_VERIFY_WITH_TIMEOUT(managerRow(QStringLiteral("kivora-notes.bin")), 15000);
        // The dialog hands the transfer to the manager and closes, so once the row exists the
        // dialog must be gone.
        QVERIFY(!dialog);
        FileTransItem *row = managerRow(QStringLiteral("kivora-notes.bin"));
        // done is set for failed transfers too, which is why the error text is checked separately.
        QTRY_VERIFY_WITH_TIMEOUT(row->done, 30000);
        QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
        QVERIFY(row->info.endsWith(QStringLiteral("[Done]")));
        QVERIFY(!QFile::exists(part));
        // Covers the resumed case as well: the first 1000 bytes come from the old part and the
        // rest from the peer, and only both together give the right digest.
        QCOMPARE(QCryptographicHash::hash(readAll(target), QCryptographicHash::Sha256),
            QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        // The path may be released a little after the row is done, hence the retry.
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
    }

    // md5 tells the peer which digest to put in the offer, with an empty string for none, and cut
    // makes it end the stream early. An empty failure means that the download has to succeed. A
    // digest that cannot be read counts as none, so that row succeeds, and a cut stream gives the
    // lost connection error even if a digest was offered.
    void downloadTakesItsNameOnlyWhenItMatches_data()
    {
        QTest::addColumn<int>("partSize");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("size");
        const QString mismatch = QStringLiteral("The received file does not match its checksum");
        const QString lost = QStringLiteral("Lost connection / Cancelled.");
        const int size = 120 * 1024;
        QTest::newRow("its digest") << -1 << false << "right" << false << "" << size;
        QTest::newRow("resumed, its digest") << 1000 << false << "right" << false << "" << size;
        QTest::newRow("an unreadable digest") << -1 << false << "unreadable" << false << "" << size;
        QTest::newRow("a wrong digest") << -1 << false << "wrong" << false << mismatch << size;
        QTest::newRow("resumed, a wrong digest") << 1000 << false << "wrong" << false << mismatch << size;
        QTest::newRow("a wrong digest over an existing file") << -1 << true << "wrong" << false << mismatch << size;
        // With no bytes to transfer, the digest alone decides between these two rows.
        QTest::newRow("empty, its digest") << -1 << false << "right" << false << "" << 0;
        QTest::newRow("empty, a wrong digest") << -1 << false << "wrong" << false << mismatch << 0;
        QTest::newRow("ends short") << -1 << false << "" << true << lost << size;
        QTest::newRow("ends short, with its digest") << -1 << false << "right" << true << lost << size;
    }

    // The offer's MD5 digest decides whether the ".part" file becomes the chosen file; a
    // stream that ends short leaves the ".part" file to resume from.
    void downloadTakesItsNameOnlyWhenItMatches()
    {
        QFETCH(int, partSize);
        QFETCH(bool, targetExists);
        QFETCH(QString, md5);
        QFETCH(bool, cut);
        QFETCH(QString, failure);
        QFETCH(int, size);
        const QByteArray data = randomBytes(size, 90);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = QStringLiteral("kivora-checked.bin");
        const QString target = dir.filePath(name);
        const QString part = target + QStringLiteral(".part");
        // A true beginning of the data, so in the resumed rows a mismatch can come only from the
        // digest and not from the part.
        if (partSize >= 0)
            QVERIFY(writeFile(part, data.left(partSize)));
        const QByteArray older("older Kivora data");
        if (targetExists)
            QVERIFY(writeFile(target, older));
        const QString source = dir.filePath(QStringLiteral("peer-source.bin"));
        QVERIFY(writeFile(source, data));

        bob->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("name"), name },
                { QStringLiteral("path"), source }, { QStringLiteral("md5"), md5 }, { QStringLiteral("short"), cut } });
        QPointer<FileRequestDlg> dialog = receiveDialog(target);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        FileTransItem *row = nullptr;
        // The lookup is repeated on each try because the row appears only once the stream is
        // connected. The && keeps done from being read through a null pointer.
        QTRY_VERIFY_WITH_TIMEOUT((row = managerRow(name)) && row->done, 30000);
        if (failure.isEmpty()) {
            QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
            QVERIFY(row->info.endsWith(QStringLiteral("[Done]")));
            QCOMPARE(readAll(target), data);
            QVERIFY(!QFile::exists(part));
            QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
        } else {
            QCOMPARE(row->error, failure);
            QVERIFY2(row->info.endsWith(QStringLiteral("[Error: %1]").arg(failure)), qPrintable(row->info));
            // One failure gives one message, and it ends with the same text that the row shows.
            QCOMPARE(host->messages.size(), 1);
            QVERIFY2(host->messages.first().endsWith(failure), qPrintable(host->messages.first()));
            // A failed download neither creates nor removes the chosen file; an older file there
            // also keeps its content.
            QCOMPARE(QFile::exists(target), targetExists);
            if (targetExists)
                QCOMPARE(readAll(target), older);
            // What ended short is kept to resume from; what arrived wrong is not.
            if (cut) {
                // The part must be a real beginning of the data, neither empty nor complete, since
                // a later offer would continue from its length.
                const QByteArray kept = readAll(part);
                QVERIFY(!kept.isEmpty() && kept.size() < data.size());
                QVERIFY(data.startsWith(kept));
            } else {
                QVERIFY(!QFile::exists(part));
            }
        }
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
    }

    // Sends a file through the dialog as a user would, and compares what the peer says it was
    // offered and received with the file on disk.
    void sendsToThePeer()
    {
        // 300 * 1024 is 307200, the number that the size label has to show below.
        const QByteArray data = randomBytes(300 * 1024, 74);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kivora-report.bin"));
        QVERIFY(writeFile(path, data));

        QPointer<FileRequestDlg> dialog
            = new FileRequestDlg(XMPP::Jid(bob->jid()), host.get(), alice, QStringList { path });
        dialog->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Send File"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lb_size"))->text(), QStringLiteral("307200 byte(s)"));
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("pb_start"));
        QCOMPARE(start->text(), QStringLiteral("&Send"));
        // The user writes a description and sends with Control+Return from it.
        auto *description = dialog->findChild<QTextEdit *>(QStringLiteral("te_desc"));
        QVERIFY(description);
        QTest::keyClicks(description, QStringLiteral("Quarterly numbers"));
        // Control+Return must start the request from inside the text field and not add a line to
        // the description. The status text and the description in the offer show both.
        QTest::keyClick(description, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lb_status"))->text(), QStringLiteral("Requesting..."));
        // Disabled while the request is pending, so a second click cannot send the offer twice.
        QVERIFY(!start->isEnabled());

        const auto offer = bob->waitForEvent(QStringLiteral("offer"), 15000);
        QVERIFY(offer);
        QCOMPARE(offer->value(QStringLiteral("size")).toInteger(), qint64(data.size()));
        QCOMPARE(offer->value(QStringLiteral("desc")).toString(), QStringLiteral("Quarterly numbers"));
        const auto received = bob->waitForEvent(QStringLiteral("received"), 30000);
        QVERIFY(received);
        // The peer reports the digest as lower-case hex, which is what toHex produces.
        QCOMPARE(received->value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
        // The peer's report and the manager's row reach the test by different ways, so the row is
        // polled and not assumed to be there.
        QTRY_VERIFY_WITH_TIMEOUT(managerRow(QStringLiteral("kivora-report.bin")), 15000);
        FileTransItem *row = managerRow(QStringLiteral("kivora-report.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(row->done, 30000);
        QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
        QVERIFY(!dialog);
        host->manager->resize(640, 240);
        host->manager->show();
        QVERIFY(QTest::qWaitForWindowExposed(host->manager.get()));
        QVERIFY(host->manager->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/transfermanager.png"));
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
    }

    void declinedOfferClosesTheSendDialog()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file name selects the peer's answer: badRequestEndsTheRequestWithAMessage sends the
        // same content and differs only in the name. Renaming this file would change what is
        // tested.
        const QString path = dir.filePath(QStringLiteral("decline.txt"));
        QVERIFY(writeFile(path, "Kivora"));
        QPointer<FileRequestDlg> dialog
            = new FileRequestDlg(XMPP::Jid(bob->jid()), host.get(), alice, QStringList { path });
        dialog->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        dialog->show();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        // Compares the whole list, so a second message about the same refusal would fail too.
        QTRY_COMPARE_WITH_TIMEOUT(
            host->messages, QStringList { QStringLiteral("File was rejected by remote user.") }, 15000);
        QTRY_VERIFY(!dialog);
        // The refusal came before any data stream, so nothing was handed over and no manager was
        // made.
        QVERIFY(!host->manager);
    }

    // Two offers are accepted into the same target while the first is still running. The second
    // must be turned away without harming the first.
    void secondAcceptIntoTheSamePartIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora-held.bin"));
        const QString first = dir.filePath(QStringLiteral("first.bin"));
        const QString second = dir.filePath(QStringLiteral("second.bin"));
        const QByteArray data = randomBytes(100 * 1024, 75);
        QVERIFY(writeFile(first, data));
        QVERIFY(writeFile(second, randomBytes(1000, 76)));

        // Held open by the peer, so the ".part" file is certain to be in use when the second offer
        // is accepted.
        offerFromPeer(first, QStringLiteral("kivora-held.bin"), true);
        QPointer<FileRequestDlg> running = receiveDialog(target);
        QVERIFY(running);
        QTest::mouseClick(running->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        QVERIFY(bob->waitForEvent(QStringLiteral("holding"), 15000));
        QTRY_VERIFY_WITH_TIMEOUT(!running, 15000);
        // The registry holds the path of the ".part" file and not that of the target, since the
        // part is what two transfers would both write to.
        QCOMPARE(FileTransferHandler::activeFiles(), QStringList { target + QStringLiteral(".part") });

        offerFromPeer(second, QStringLiteral("kivora-held.bin"));
        QPointer<FileRequestDlg> refused = receiveDialog(target);
        QVERIFY(refused);
        auto *start = refused->findChild<QPushButton *>(QStringLiteral("pb_start"));
        QTest::mouseClick(start, Qt::LeftButton);
        // Checked without waiting, because the refusal is decided within the click and involves no
        // network.
        QCOMPARE(host->messages, QStringList { QStringLiteral("This file is being transferred already!") });
        // Still offered: the user may pick another name or reject.
        QVERIFY(refused && start->isEnabled());
        // Rejects the second offer. The confirmer set in receiveDialog answers yes, so no question
        // is shown.
        QTest::mouseClick(refused->findChild<QPushButton *>(QStringLiteral("pb_stop")), Qt::LeftButton);
        QTRY_VERIFY(!refused);

        QVERIFY(bob->call(QStringLiteral("release")));
        FileTransItem *row = nullptr;
        // Both offers have the same name, but only the first was handed over, so this finds the
        // right row.
        QTRY_VERIFY_WITH_TIMEOUT((row = managerRow(QStringLiteral("kivora-held.bin"))) && row->done, 30000);
        QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
        // The first file has to arrive whole, which shows that the refused attempt wrote nothing
        // into its part.
        QCOMPARE(readAll(target), data);
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
    }

    void receivedFileLandsUnderTheNameTheTransfersChose_data() { KivoraTest::addReceivedNameRows(); }

    // The account's transfers name the file and announce it once it is in place.
    void receivedFileLandsUnderTheNameTheTransfersChose()
    {
        KivoraTest::ReceivedNameCase names;
        QVERIFY(names.prepare(80 * 1024));
        QStringList received;
        // Records the peer and the path together, so one comparison covers both, and the length of
        // the list shows whether the file was announced more than once.
        const QMetaObject::Connection watch = connect(
            alice->transfers(), &Transfers::fileReceived, this, [&](const XMPP::Jid &peer, const QString &path) {
                received.append(peer.full() + QLatin1Char(' ') + path);
            });
        // The lambda refers to a local list while the account lives on after the test. Without
        // this guard, a check that returns early would leave a connection writing into a list that
        // no longer exists.
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });

        // In the rows where the name gets taken the peer holds the transfer, which leaves time to
        // create the other file.
        offerFromPeer(names.source, names.offered, names.taken);
        XMPP::FileTransfer *transfer = takeOffer();
        QVERIFY(transfer);
        QPointer<FileRequestDlg> dialog = new FileRequestDlg(QDateTime::currentDateTime(), transfer, alice, host.get());
        QString asked;
        dialog->setSaveFileChooser([&](const QString &name) {
            asked = name;
            return QDir(names.folder).filePath(name);
        });
        dialog->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        dialog->show();
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        // What the dialog suggests may differ from what the peer offered, so the two are separate
        // fields of the case.
        QCOMPARE(asked, names.proposed);
        if (names.taken) {
            QVERIFY(bob->waitForEvent(QStringLiteral("holding"), 15000));
            // Puts a file under the chosen name after the user has accepted. The download must
            // then land under another name, and neither file may be lost.
            QVERIFY(writeFile(names.chosen(), "saved by the user meanwhile"));
            QVERIFY(bob->call(QStringLiteral("release")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 30000);
        QCOMPARE(received, QStringList { bob->jid() + QLatin1Char(' ') + names.landedPath() });
        // Read right after the announcement and without a retry, so the file has to be complete
        // and in place when fileReceived is sent.
        QCOMPARE(readAll(names.landedPath()), names.data);
        if (names.taken)
            QCOMPARE(readAll(names.chosen()), QByteArray("saved by the user meanwhile"));
        QVERIFY(names.onlySourceBeside());
        // The row keeps the proposed name even where the file has landed under another one.
        FileTransItem *row = managerRow(names.proposed);
        QVERIFY(row);
        QTRY_VERIFY(row->done);
        QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
        // Opening the row opens the received file, not one that took its name meanwhile.
        QStringList opened;
        // Takes the place of the desktop's file opener, so no outside program is started and the
        // path can be compared.
        host->manager->setFileOpener([&](const QString &path) { opened << path; });
        host->manager->openFile(host->manager->view()->model()->index(host->manager->view()->row(row), 0));
        QCOMPARE(opened, QStringList { names.landedPath() });
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
    }

    // All bytes arrive and only the last step, the rename, fails. The data must then stay in the
    // ".part" file and the row must show an error and not "[Done]".
    void failedRenameKeepsThePartAndShowsTheError()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder of the final name, with something in it, cannot be replaced by the file.
        const QString target = dir.filePath(QStringLiteral("kivora-blocked.bin"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(writeFile(target + QStringLiteral("/kept.txt"), "Kivora"));
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        const QByteArray data = randomBytes(50 * 1024, 77);
        QVERIFY(writeFile(source, data));

        offerFromPeer(source, QStringLiteral("kivora-blocked.bin"));
        QPointer<FileRequestDlg> dialog = receiveDialog(target);
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        FileTransItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = managerRow(QStringLiteral("kivora-blocked.bin"))) && row->done, 30000);
        QVERIFY(!row->error.isEmpty());
        QVERIFY2(row->info.contains(QStringLiteral("[Error: ")), qPrintable(row->info));
        QVERIFY(!row->info.contains(QStringLiteral("[Done]")));
        // The manager reports the failure once, with the file and the contact named in the text.
        QCOMPARE(host->messages.size(), 1);
        QVERIFY(host->messages.first().startsWith(QStringLiteral("Transfer of kivora-blocked.bin with ")));
        QCOMPARE(readAll(target + QStringLiteral(".part")), data);
        QVERIFY(QFileInfo(target).isDir());
    }

    // The offer promises 300 * 1024 bytes, but the file is cut to 100 * 1024 before reading
    // begins. The sender must report this instead of waiting for data that will not come.
    void sourceThatShrinksEndsWithAnError()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kivora-shrinks.bin"));
        QVERIFY(writeFile(path, randomBytes(300 * 1024, 78)));
        // Cut down as the data channel opens, before the first block is read.
        host->handingOver = [path] {
            // Changes the file on disk by its path, while the sender still goes by the size it has
            // offered.
            QFile(path).resize(100 * 1024);
        };
        QPointer<FileRequestDlg> dialog = sendDialog(path);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        FileTransItem *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = managerRow(QStringLiteral("kivora-shrinks.bin"))) && row->done, 30000);
        QCOMPARE(row->error, QStringLiteral("File I/O error (The file became shorter while it was being sent.)"));
        QCOMPARE(host->messages.size(), 1);
        const auto received = bob->waitForEvent(QStringLiteral("received"), 15000);
        QVERIFY(received);
        // The peer gets the 102400 bytes that were left, so what could be read was sent before the
        // transfer ended with its error.
        QCOMPARE(received->value(QStringLiteral("size")).toInteger(), 100 * 1024);
    }

    // The Transfer Manager says a failed transfer in an information box, over its window.
    void transferErrorIsSaidInAnInformationBox()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kivora-cut.bin"));
        QVERIFY(writeFile(path, randomBytes(300 * 1024, 79)));
        // Has to come before the transfer connects, because the host decides about the reporter
        // when it makes the manager.
        host->showsBoxes = true;
        host->handingOver = [path] {
            QFile(path).resize(100 * 1024);
        };
        // The box runs its own event loop inside the transfer code, so its handler is registered
        // before the transfer starts.
        KivoraTest::ModalDriver modals;
        QPointer<QWidget> boxParent;
        modals.then<QMessageBox>([&boxParent](QMessageBox *box) {
            // The parent is noted while the box is open. Afterwards the box may be gone.
            boxParent = box->parentWidget();
            box->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())
                + QStringLiteral("/legacyft-transfer-error.png"));
            // Closes the box and so lets the code that opened it continue.
            box->button(QMessageBox::Ok)->click();
        });
        QPointer<FileRequestDlg> dialog = sendDialog(path);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(modals.done(), 30000);
        QCOMPARE(modals.titles, QStringList { QStringLiteral("Transfer Error") });
        QCOMPARE(modals.icons, QList<QMessageBox::Icon> { QMessageBox::Information });
        QCOMPARE(modals.texts.size(), 1);
        QVERIFY2(modals.texts.first().startsWith(QStringLiteral("Transfer of kivora-cut.bin with ")),
            qPrintable(modals.texts.first()));
        QVERIFY(modals.texts.first().contains(QStringLiteral("\nReason: File I/O error")));
        QVERIFY(host->manager);
        // The box must belong to the manager's window, which is what keeps it above that window.
        QCOMPARE(boxParent.data(), static_cast<QWidget *>(host->manager.get()));
        // Nothing was written down, since this host gave the manager no reporter and the box took
        // its place.
        QVERIFY(host->messages.isEmpty());
        FileTransItem *row = managerRow(QStringLiteral("kivora-cut.bin"));
        QVERIFY(row && row->done);
        // Waits until the peer is finished with the shortened stream, so that it does not run on
        // into the next test.
        QVERIFY(bob->waitForEvent(QStringLiteral("received"), 15000));
    }

    // An error answer to the request differs from a refusal: the dialog reports it but stays open
    // and returns to its ready state, so the user can try again.
    void badRequestEndsTheRequestWithAMessage()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("badrequest.txt"));
        // The same content as in the declined offer; the name "badrequest.txt" is what makes the
        // peer answer with an error.
        QVERIFY(writeFile(path, "Kivora"));
        QPointer<FileRequestDlg> dialog = sendDialog(path);
        auto *start = dialog->findChild<QPushButton *>(QStringLiteral("pb_start"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(host->messages.size(), 1, 15000);
        QVERIFY2(host->messages.first().startsWith(QStringLiteral("The contact could not take the request.")),
            qPrintable(host->messages.first()));
        // Back to ready, not stuck in "Requesting...".
        QVERIFY(dialog && start->isEnabled());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lb_status"))->text(), QStringLiteral("Ready"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("pb_stop"))->text(), QStringLiteral("&Close"));
        // The dialog does not close by itself in this case, so the test closes it and waits for it
        // to be deleted.
        dialog->close();
        QTRY_VERIFY(!dialog);
    }

    void partFileThatCannotBeOpenedEndsTheRequest()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        QVERIFY(writeFile(source, randomBytes(4000, 80)));
        offerFromPeer(source, QStringLiteral("kivora-nowhere.bin"));
        // The folder "gone" is never created, so the ".part" file cannot be opened there.
        QPointer<FileRequestDlg> dialog = receiveDialog(dir.filePath(QStringLiteral("gone/kivora-nowhere.bin")));
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(host->messages.size(), 1, 15000);
        QVERIFY2(
            host->messages.first().startsWith(QStringLiteral("File I/O error")), qPrintable(host->messages.first()));
        QTRY_VERIFY(!dialog);
        // The transfer fails before it is handed over, so the message comes from the dialog and no
        // manager exists.
        QVERIFY(!host->manager);
        // The path must be released after a failure as well, or a later accept into the same file
        // would be refused as already running.
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
    }

    void fallsBackInBandWhenSocks5Fails_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::newRow("from the peer") << true;
        QTest::newRow("to the peer") << false;
    }

    // SOCKS5 fails for real: the peer's only streamhost is a closed port here, and the
    // account's proxy does not exist while no direct host is offered.
    void fallsBackInBandWhenSocks5Fails()
    {
        QFETCH(bool, incoming);
        const QByteArray data = randomBytes(150 * 1024, incoming ? 81 : 82);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = QStringLiteral("kivora-fallback.bin");
        // A sent file is offered under its own file name, so the outgoing source must be called
        // name. The incoming source needs another one, because the download is saved as name in
        // the same folder.
        const QString source = dir.filePath(incoming ? QStringLiteral("peer-source.bin") : name);
        QVERIFY(writeFile(source, data));
        const UserAccount saved = alice->userAccount();
        // Later tests use the same account, so the proxy must be put back even when a check
        // returns early.
        const auto restore = qScopeGuard([&] { alice->setUserAccount(saved); });
        // Set up before the offer, so that the whole negotiation is captured from its first
        // stanza.
        QSignalSpy outgoing(alice->client(), &XMPP::Client::xmlOutgoing);

        if (incoming) {
            bob->send(QStringLiteral("send"),
                { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("name"), name },
                    { QStringLiteral("path"), source }, { QStringLiteral("refuse"), true } });
            const QString target = dir.filePath(name);
            QPointer<FileRequestDlg> dialog = receiveDialog(target);
            QVERIFY(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
            const auto refused = bob->waitForEvent(QStringLiteral("refused"), 30000);
            QVERIFY(refused);
            // The peer confirms that its SOCKS5 offer was turned down. A successful transfer alone
            // would not show that the fallback was used.
            QVERIFY(refused->value(QStringLiteral("refused")).toBool());
            QVERIFY(bob->waitForEvent(QStringLiteral("sent"), 30000));
            FileTransItem *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = managerRow(name)) && row->done, 30000);
            QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
            QVERIFY(row->info.endsWith(QStringLiteral("[Done]")));
            QCOMPARE(readAll(target), data);
        } else {
            UserAccount record = saved;
            // Only the proxy is changed, to a name that does not exist; the rest of the account
            // record stays as it was.
            record.bytestreamsProxy = XMPP::Jid(QStringLiteral("proxy.nowhere.example.org"));
            alice->setUserAccount(record);
            QPointer<FileRequestDlg> dialog = sendDialog(source);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
            // Allows more time than the other tests, because the SOCKS5 attempt has to fail first.
            const auto received = bob->waitForEvent(QStringLiteral("received"), 40000);
            if (!received)
                bob->dumpLog();
            QVERIFY(received);
            // The peer names the method that carried the bytes, so a working SOCKS5 stream would
            // fail here even with the right content.
            QCOMPARE(
                received->value(QStringLiteral("method")).toString(), QStringLiteral("http://jabber.org/protocol/ibb"));
            QCOMPARE(received->value(QStringLiteral("sha256")).toString(),
                QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
            FileTransItem *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = managerRow(name)) && row->done, 30000);
            QVERIFY2(row->error.isEmpty(), qPrintable(row->error));
        }
        // The bytes went in band, after SOCKS5 had been tried.
        const auto sent = [&](const QString &needle) {
            // Each spy entry holds one outgoing stanza as text, and a match in any of them is
            // enough.
            return std::any_of(outgoing.cbegin(), outgoing.cend(),
                [&](const QList<QVariant> &args) { return args.at(0).toString().contains(needle); });
        };
        QVERIFY(sent(QStringLiteral("http://jabber.org/protocol/bytestreams")));
        // The proof of the fallback depends on the direction: when receiving, alice sends the
        // error that refuses the streamhosts, and when sending, she opens the in-band stream
        // herself.
        QVERIFY(sent(incoming ? QStringLiteral("remote-server-not-found") : QStringLiteral("<open ")));
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
    }

    // The peer's SOCKS5 offer fails and, with inband set to false, no in-band stream follows. The
    // receiver must give up by itself after its waiting time.
    void failsWhenNoInBandStreamFollowsTheRefusal()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("peer-source.bin"));
        QVERIFY(writeFile(source, randomBytes(20000, 83)));
        bob->send(QStringLiteral("send"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("kivora-stranded.bin") }, { QStringLiteral("path"), source },
                { QStringLiteral("refuse"), true }, { QStringLiteral("inband"), false } });
        const QString target = dir.filePath(QStringLiteral("kivora-stranded.bin"));
        // Shortens the wait for the in-band stream to 300 ms before the dialog accepts, so the
        // test does not sit through the usual waiting time.
        QPointer<FileRequestDlg> dialog
            = receiveDialog(target, [](XMPP::FileTransfer *transfer) { transfer->setInBandWaitMs(300); });
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        QVERIFY(bob->waitForEvent(QStringLiteral("refused"), 30000));
        QTRY_COMPARE_WITH_TIMEOUT(host->messages.size(), 1, 30000);
        QVERIFY2(host->messages.first().startsWith(QStringLiteral("Unable to connect to peer for data transfer.")),
            qPrintable(host->messages.first()));
        QTRY_VERIFY(!dialog);
        // No stream was ever connected, so there is neither a manager nor a file under the chosen
        // name.
        QVERIFY(!host->manager);
        QVERIFY(!QFile::exists(target));
        QTRY_VERIFY(FileTransferHandler::activeFiles().isEmpty());
    }

    // With the option on, an offer from a contact outside the roster is answered with an error by
    // the account itself, and no event is queued for the user.
    void strangersOfferIsDeclinedWhileStrangersAreIgnored()
    {
        const QString option = QStringLiteral("options.messages.ignore-non-roster-contacts");
        KivOptions::instance()->setOption(option, true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("source.bin"));
        QVERIFY(writeFile(source, randomBytes(1000, 79)));
        QSignalSpy outgoing(alice->client(), &XMPP::Client::xmlOutgoing);
        offerFromPeer(source, QStringLiteral("kivora-unasked.bin"));
        // The result is kept and checked later, so that a timeout does not end the test before the
        // option is switched back.
        const bool declined = QTest::qWaitFor(
            [&] {
                return std::any_of(outgoing.cbegin(), outgoing.cend(), [](const QList<QVariant> &args) {
                    const QString text = args.at(0).toString();
                    // Both words must be in the same stanza, so an unrelated error does not count
                    // as the refusal.
                    return text.contains(QStringLiteral("type=\"error\""))
                        && text.contains(QStringLiteral("forbidden"));
                });
            },
            15000);
        // Options are shared by the whole program. If this one stayed on, later offers from the
        // peer would be declined as well.
        KivOptions::instance()->setOption(option, false);
        QVERIFY(declined);
        QVERIFY(alice->eventQueue()->eventsOfKind(KivEvent::File).isEmpty());
    }
};

KIVORA_TEST(LegacyFileTransferServerTest)
#include "tst_legacyft_server.moc"
