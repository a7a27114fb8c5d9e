/*
 * Sends real files between two logged-in accounts and checks the Transfer Manager's rows, the
 * transfer windows and the files on disk. A case sets the save chooser, calls offer() to get the
 * sender's and receiver's windows, then clicks, cancels or waits until the rows have settled. Rows
 * are looked up by file name and direction through the host, which makes the manager when it is
 * first asked for. Since the server and both clients work asynchronously, results are polled with
 * a time limit, and failures print the rows as they stand.
 */
#include "accountoffers.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "discoitem.h"
#include "eventqueue.h"
#include "filerequestdlg.h"
#include "filetransdlg.h"
#include "filetransfer.h"
#include "filetransferhost.h"
#include "kivaccount.h"
#include "kivevent.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "multifiletransferdlg.h"
#include "prosodyserver.h"
#include "serverfixture.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "testwait.h"
#include "transfers.h"
#include "windowregistry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <functional>
#include <memory>

// The helpers have names of their own: the area's test files are compiled together.
namespace TransferManagerServer {

// The program's side of the legacy windows: the one Transfer Manager over the case's
// accounts, made on first use as the controller makes it.
class ManagerHost : public FileTransferHost {
public:
    // Set by init() for each case; the host does not own it.
    KivContactList *list = nullptr;
    std::unique_ptr<FileTransDlg> manager;
    // Error texts from the manager, and from the request dialogs that are told to report here.
    // Cases check at their end that it is empty, so an error that would have shown a message box
    // fails the case.
    QStringList messages;

    KivContactList *contactList() const override { return list; }
    void trackDialog(QWidget *) override { }
    void untrackDialog(QWidget *) override { }
    FileTransDlg *fileTransferDialog() override
    {
        // Resetting the pointer is all a case needs to do to get a fresh window: the next call
        // makes it and connects its error reporter again.
        if (!manager) {
            manager = std::make_unique<FileTransDlg>(this);
            manager->setErrorReporter([this](const QString &, const QString &text) { messages << text; });
        }
        return manager.get();
    }
};

// The receiving account's transfer windows, made as the controller makes them.
class IncomingWindows : public WindowRegistry::Maker {
public:
    // The choosers are handed over before the offer is loaded and at the moment the window is
    // made, so a case must fill them in before it opens the offer.
    QWidget *createIncomingFileTransferWindow(KivAccount *account, IncomingTransfer *transfer) override
    {
        auto *window = new MultiFileTransferDlg(account, nullptr);
        window->setChoosers(choosers);
        window->initIncoming(transfer);
        incoming.append(window);
        return window;
    }

    MultiFileTransferDlg::Choosers choosers;
    // Guarded pointers, because a window may be deleted before cleanup() gets to it; they then
    // read as null.
    QList<QPointer<MultiFileTransferDlg>> incoming;
};

// The same seed gives the same bytes, so a failing case can be repeated with the same file.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Rounded up to whole words: 5 bytes need (5 + 3) / 4 = 2 words, of which the copy takes the
    // first 5 bytes. Rounding down would make memcpy read past the end.
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    memcpy(bytes.data(), words.constData(), size_t(size));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives an empty array, which never equals a 32-byte digest, so a
    // missing file fails the comparison.
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// What the peer's client can do, as its presence would tell.
void learnCapsOf(KivAccount *account, KivAccount *peer)
{
    // The peer's own feature list is hashed and registered under that hash, then tied to the
    // peer's address in the account's caps manager. The account thus knows what the peer supports
    // without asking over the network. It works in one direction, so a pair needs two calls.
    const XMPP::DiscoItem item = peer->client()->makeDiscoResult(QStringLiteral("https://kivora.example.org"));
    const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
    XMPP::CapsRegistry::instance()->addEntry(spec, item);
    account->client()->capsManager()->updateCaps(peer->client()->jid(), spec);
}

QPushButton *button(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // Null both without a button box and when the box lacks that button.
    return box ? box->button(which) : nullptr;
}

// The Transfer Manager's row of that file in that direction.
FileTransItem *rowOf(FileTransDlg *manager, const QString &name, bool upload)
{
    // The first match wins, and the peer is not compared, so each case uses file names of its own.
    // A null manager gives null. Rows can be removed and the window replaced, so callers look a
    // row up again instead of keeping the pointer across such steps.
    FileTransView *view = manager ? manager->view() : nullptr;
    for (int row = 0; view && row < view->count(); ++row) {
        FileTransItem *item = view->itemAtRow(row);
        if (item->name == name && item->upload == upload)
            return item;
    }
    return nullptr;
}

// Puts all rows into one line for failure messages, in the form "to peer name: info". It accepts a
// null manager too, since a case may fail before there is a window.
QString rowsOf(FileTransDlg *manager)
{
    QStringList rows;
    FileTransView *view = manager ? manager->view() : nullptr;
    for (int row = 0; view && row < view->count(); ++row) {
        FileTransItem *item = view->itemAtRow(row);
        rows << QStringLiteral("%1 %2 %3: %4").arg(item->upload ? "to" : "from", item->peer, item->name, item->info);
    }
    return rows.join(QStringLiteral("; "));
}

// Opens the row's menu in the view and picks the entry of that text.
bool pickFromRowMenu(FileTransDlg *manager, FileTransItem *item, const QString &entry)
{
    FileTransView *view = manager->view();
    bool picked = false;
    // Queued before the mouse press, so that it runs while the menu is open. The lambda writes to
    // a local by reference, which holds as long as the press does not return before the menu has
    // closed.
    QTimer::singleShot(0, view, [&picked, entry] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            // The text is compared with its "&" mnemonic. A disabled entry is passed over, so the
            // caller gets false instead of a click without effect.
            if (action->text() == entry && action->isEnabled()) {
                action->trigger();
                picked = true;
            }
        }
        // Triggering an action from code does not close the popup, so it is closed here, also when
        // nothing matched.
        menu->close();
    });
    const QRect rect = view->visualItemRect(item);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, rect.center());
    return picked;
}

// The Transfer Manager of two of our accounts through the private prosody: the Jingle
// files one sends the other, followed by the accounts' transfers, beside the legacy ones.
class TransferManagerServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Registered by address as the window maker in each init(), so it lives as long as the test
    // object.
    IncomingWindows windows;
    std::unique_ptr<ManagerHost> host;
    // The senders' windows made by offer(), kept so that cleanup() can delete those still there.
    QList<QPointer<MultiFileTransferDlg>> outgoing;
    // Shared by all cases, which is a second reason for distinct file names.
    QTemporaryDir sendDir;

    // The sender's transfer window for the files, Send clicked; the receiver's window of
    // the offer, opened from its event, in *received.
    QPointer<MultiFileTransferDlg> offer(
        KivAccount *a, KivAccount *b, const QStringList &paths, QPointer<MultiFileTransferDlg> *received)
    {
        // Both sides must know each other's features before the sender's window is set up for the
        // peer.
        learnCapsOf(a, b);
        learnCapsOf(b, a);
        auto *dialog = new MultiFileTransferDlg(a, nullptr);
        outgoing.append(dialog);
        dialog->initOutgoing(b->client()->jid(), paths);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        // The result tells how far it got: null if the sender's window never appeared, and a
        // window with *received still null if no event came in 20 seconds or it did not open.
        // Callers therefore check both pointers.
        if (!KivoraTest::waitUntil([b] { return b->eventQueue()->count() > 0; }, 20000))
            return dialog;
        // Opening the event leads to createIncomingFileTransferWindow(), which appends to the
        // list; the last entry is the window for this offer.
        if (!b->offers()->openFileEvent(b->eventQueue()->peekNext()) || windows.incoming.isEmpty())
            return dialog;
        *received = windows.incoming.last();
        return dialog;
    }

    // The legacy offer b got from a, taken out of its event.
    XMPP::FileTransfer *takeLegacyOffer(KivAccount *b)
    {
        QList<KivEvent::Ptr> events;
        if (!QTest::qWaitFor(
                [&] {
                    // The list is read anew at every poll, and the last reading is used after the
                    // wait.
                    events = b->eventQueue()->eventsOfKind(KivEvent::File);
                    return !events.isEmpty();
                },
                15000))
            return nullptr;
        auto *event = static_cast<FileEvent *>(events.first().data());
        // The transfer is taken out of the event before the event leaves the queue, so it can be
        // given to a dialog of its own. The cast gives null if the event carried another kind of
        // transfer.
        auto *transfer = qobject_cast<XMPP::FileTransfer *>(event->takeFileTransfer());
        b->eventQueue()->dequeue(events.first());
        return transfer;
    }

    // Makes the window if there is none. Code that must not cause that reads host->manager
    // directly.
    FileTransDlg *manager() { return host->fileTransferDialog(); }

private slots:
    void initTestCase()
    {
        QVERIFY(sendDir.isValid());
        // start() reports by text: an empty string means the server is running, and anything else
        // is shown as the reason.
        QCOMPARE(fixture.start(), QString());
        QVERIFY(KivIconset::instance()->loadSystem());
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), false);
    }

    void init()
    {
        // The new contact list comes first, because the host made below is given a pointer to it.
        fixture.newContactList();
        fixture.environment()->windows.setMaker(&windows);
        windows.incoming.clear();
        // A new host for every case brings an empty message list and no manager window.
        host = std::make_unique<ManagerHost>();
        host->list = fixture.contactList();
    }

    void cleanup()
    {
        // The manager goes first, while the accounts and the contact list it works with still
        // exist; the fixture ends the case last.
        host.reset();
        for (const auto &list : { windows.incoming, outgoing }) {
            // Windows that are already gone are null here, and deleting null does nothing.
            for (const QPointer<MultiFileTransferDlg> &window : list)
                delete window.data();
        }
        outgoing.clear();
        // The choosers capture a case's local variables by reference, so they must not outlive it.
        windows.choosers = {};
        fixture.endCase();
    }

    // A sends B a file: the Transfer Manager follows A's upload from its first byte to done
    // and B's download to the name it took; one made afterwards lists both.
    void jingleFilesAreListedFromStartToDone()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("ma"), QStringLiteral("mb"));
        KivAccount *a = accounts.first;
        KivAccount *b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString name = QStringLiteral("kivora-album.bin");
        const QByteArray bytes = randomBytes(3 * 1024 * 1024, 11);
        const QString path = sendDir.filePath(name);
        QVERIFY(writeFile(path, bytes));
        const QString target = receiveDir.filePath(name);
        // Answers the question for a save name without a dialog. It has to be set before offer(),
        // which makes the receiver's window.
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            return target;
        };

        // Opened before anything is sent, as a user who follows the transfer there does.
        manager()->show();
        QVERIFY(QTest::qWaitForWindowExposed(manager()));
        QCOMPARE(manager()->view()->count(), 0);
        // How far each row came whenever its transfer moved, seen after the window heard it.
        QList<int> uploadSteps;
        QList<int> downloadSteps;
        // Qt calls slots in the order they were connected. The manager was made above and listens
        // already, so its row has been updated by the time this lambda reads it; connecting
        // earlier would record the previous step.
        connect(a->transfers(), &Transfers::transferProgressed, this, [&] {
            if (FileTransItem *row = rowOf(manager(), name, true))
                uploadSteps << row->progress;
        });
        connect(b->transfers(), &Transfers::transferProgressed, this, [&] {
            if (FileTransItem *row = rowOf(manager(), name, false))
                downloadSteps << row->progress;
        });

        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, { path }, &received);
        QVERIFY(sent && received);
        // The offer waits for B: A's row is there, not done; B has accepted nothing yet.
        FileTransItem *upload = rowOf(manager(), name, true);
        QVERIFY2(upload, qPrintable(rowsOf(manager())));
        // Having a row does not mean bytes are moving: the upload is listed as soon as it is
        // offered, with its full size and local path.
        QVERIFY(!upload->done);
        QCOMPARE(upload->size, qint64(bytes.size()));
        QCOMPARE(upload->path, path);
        // Compared by prefix, because the peer's text may go on after the bare address, for
        // instance with a resource.
        QVERIFY2(upload->peer.startsWith(b->jid().bare()), qPrintable(upload->peer));
        QVERIFY(!rowOf(manager(), name, false));

        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        FileTransItem *download = nullptr;
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         // Both rows are looked up at each poll, so the pointers used after the
                         // wait are the current ones.
                         download = rowOf(manager(), name, false);
                         upload = rowOf(manager(), name, true);
                         return upload && download && upload->done && download->done;
                     },
                     60000),
            qPrintable(rowsOf(manager())));
        QVERIFY2(upload->info.endsWith(QStringLiteral("[Done]")), qPrintable(upload->info));
        QVERIFY2(download->info.endsWith(QStringLiteral("[Done]")), qPrintable(download->info));
        for (FileTransItem *row : { upload, download }) {
            // Progress has a scale of its own, on which 8192 is the whole file, here 3145728
            // bytes. The sent field holds the real byte count.
            QCOMPARE(row->progress, 8192);
            QCOMPARE(row->sent, qint64(bytes.size()));
            QVERIFY(row->error.isEmpty());
        }
        QCOMPARE(download->path, target);
        QVERIFY2(download->peer.startsWith(a->jid().bare()), qPrintable(download->peer));
        QVERIFY(!download->fileIcon.isNull());
        // The rows say what the program believes; the digest shows that the file on disk really
        // has the sender's content.
        QCOMPARE(sha256Of(target), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        // The bars moved on the way, and only forwards.
        for (const QList<int> &steps : { uploadSteps, downloadSteps }) {
            // At least one step must lie strictly between 0 and 8192. A bar that jumps from empty
            // to full would pass the order check below but fail here.
            QVERIFY2(std::any_of(steps.cbegin(), steps.cend(), [](int step) { return step > 0 && step < 8192; }),
                qPrintable(QStringLiteral("%1 steps").arg(steps.size())));
            // Equal neighbours count as sorted, so a step too small to move the bar is allowed.
            QVERIFY(std::is_sorted(steps.cbegin(), steps.cend()));
        }
        QVERIFY(manager()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/transfermanager-jingle.png"));

        // A done download opens with a double click, and its folder from the menu.
        QStringList opened;
        QStringList shown;
        // The openers are replaced by recorders, so no file manager or viewer starts on the test
        // machine.
        manager()->setFileOpener([&opened](const QString &file) { opened << file; });
        manager()->setFolderOpener([&shown](const QString &file) { shown << file; });
        const QRect rect = manager()->view()->visualItemRect(download);
        QTest::mouseClick(manager()->view()->viewport(), Qt::LeftButton, {}, rect.center());
        // Press, release and double click together must open the file exactly once; the list
        // compared below would show a second opening.
        QTest::mouseDClick(manager()->view()->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(opened, QStringList { target });
        QVERIFY(pickFromRowMenu(manager(), download, QStringLiteral("&Open Containing Folder")));
        // The folder opener is given the file's path, not the folder's.
        QCOMPARE(shown, QStringList { target });

        // The window made after the transfers lists them as they ended.
        host->manager.reset();
        // The upload and download pointers died with the old window, so rows are looked up by name
        // from here on. The new window was not there during the transfers and can know them only
        // from what the accounts still follow.
        QCOMPARE(manager()->view()->count(), 2);
        QVERIFY(rowOf(manager(), name, true) && rowOf(manager(), name, true)->info.endsWith(QStringLiteral("[Done]")));
        QVERIFY(rowOf(manager(), name, false) && rowOf(manager(), name, false)->path == target);
        // Cleared rows are forgotten: the next window lists none of them.
        QTest::mouseClick(manager()->findChild<QPushButton *>(QStringLiteral("pb_clearFinished")), Qt::LeftButton);
        QCOMPARE(manager()->view()->count(), 0);
        // Clearing has to reach the accounts and not just the view: a window made later fills
        // itself from these lists, as the next lines check.
        QVERIFY(a->transfers()->followedTransfers().isEmpty());
        QVERIFY(b->transfers()->followedTransfers().isEmpty());
        host->manager.reset();
        QCOMPARE(manager()->view()->count(), 0);
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
    }

    void cancelledFilesSayHowTheyEnded_data()
    {
        QTest::addColumn<QString>("who");
        // False means the cancel comes while the offer is still unanswered. The receiver then has
        // no row at all, since a download is listed after it is accepted.
        QTest::addColumn<bool>("whileArriving");
        // Where the sender's and the receiver's rows end up: their status's end, "" for a row
        // that is gone or never was, "ended" for one that ended without its file (the side
        // that did not cancel may hear of it as its stream closing before it hears why).
        QTest::addColumn<QString>("senderRow");
        QTest::addColumn<QString>("receiverRow");
        QTest::newRow("sender's window, before the answer") << "sender's window" << false << "[Cancelled]"
                                                            << "";
        // Cancelling in the manager also removes the row there, so the sender's side expects no
        // row, while cancelling in the transfer window leaves one that reads [Cancelled].
        QTest::newRow("sender's manager, before the answer") << "sender's manager" << false << ""
                                                             << "";
        QTest::newRow("sender's window, while arriving") << "sender's window" << true << "[Cancelled]"
                                                         << "ended";
        QTest::newRow("sender's manager, while arriving") << "sender's manager" << true << ""
                                                          << "ended";
        // The mirror case: the receiver's row goes, and the sender's stays and has ended in some
        // way other than done.
        QTest::newRow("receiver's manager, while arriving") << "receiver's manager" << true << "ended"
                                                            << "";
    }

    // Cancelling a running file ends it for both sides, from its own window or from the
    // Transfer Manager; the rows say so, or go where the manager cancelled them.
    void cancelledFilesSayHowTheyEnded()
    {
        QFETCH(QString, who);
        QFETCH(bool, whileArriving);
        QFETCH(QString, senderRow);
        QFETCH(QString, receiverRow);
        const auto accounts = fixture.freshPair(QStringLiteral("mc"), QStringLiteral("md"));
        KivAccount *a = accounts.first;
        KivAccount *b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString name = QStringLiteral("kivora-cancelled.bin");
        // Far more than is in flight when the cancel comes.
        const QByteArray bytes = randomBytes(16 * 1024 * 1024, 12);
        const QString path = sendDir.filePath(name);
        QVERIFY(writeFile(path, bytes));
        const QString target = receiveDir.filePath(name);
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            return target;
        };
        // Makes the manager before the offer, so it follows the transfer from the start; it is
        // shown further down.
        QVERIFY(manager());

        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, { path }, &received);
        QVERIFY(sent && received);
        manager()->show();
        QVERIFY(QTest::qWaitForWindowExposed(manager()));
        const auto cancel = [&] {
            if (who == QLatin1String("sender's window")) {
                QTest::mouseClick(button(sent, QDialogButtonBox::Cancel), Qt::LeftButton);
            } else {
                const bool upload = who == QLatin1String("sender's manager");
                FileTransItem *row = rowOf(manager(), name, upload);
                // Inside a lambda a failing QVERIFY records the failure and leaves the lambda
                // only. The case then goes on to its waits and ends there.
                QVERIFY(row && !row->done);
                // The entry of the row's menu, as the menu emits it.
                emit manager()->view()->itemCancel(row->id);
            }
        };
        if (whileArriving) {
            // At the first bytes B gets, before the rest can come.
            bool cancelled = false;
            connect(b->transfers(), &Transfers::transferProgressed, this, [&](int, qint64 got) {
                if (!cancelled && got > 0) {
                    // Set before cancel() is called, so a progress signal raised during the cancel
                    // finds it true and does not cancel again.
                    cancelled = true;
                    cancel();
                }
            });
            QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
            // Accepting starts the file, and the cancel happens inside this wait, in the progress
            // handler.
            QVERIFY(KivoraTest::waitUntil([&] { return cancelled; }, 30000));
        } else if (who == QLatin1String("sender's window")) {
            cancel();
        } else {
            // Before the answer nothing is moving, so the real menu can be opened and used at
            // leisure.
            QVERIFY(pickFromRowMenu(manager(), rowOf(manager(), name, true), QStringLiteral("&Cancel")));
        }

        // Both transfer windows are over.
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The sender's window may be deleted, hidden or still open with a Close button,
                // depending on how it was ended. The receiver's must be open and offer Close in
                // every case.
                return (!sent || !sent->isVisible() || button(sent, QDialogButtonBox::Close)->isVisible())
                    && button(received, QDialogButtonBox::Close)->isVisible();
            },
            30000));
        // Turns an expected text into a check. Empty means there must be no row; "ended" accepts a
        // finished row with any status but [Done]; anything else must be the end of the status,
        // with no error text, since a deliberate cancel is not an error.
        const auto rowEnds = [&](bool upload, const QString &expected) {
            FileTransItem *row = rowOf(manager(), name, upload);
            if (expected.isEmpty())
                return row == nullptr;
            if (expected == QLatin1String("ended"))
                return row && row->done && !row->info.endsWith(QStringLiteral("[Done]"));
            return row && row->done && row->info.endsWith(expected) && row->error.isEmpty();
        };
        // Both rows are polled together, because the news of the cancel reaches the other side
        // over the network and its row changes later.
        QVERIFY2(KivoraTest::waitUntil([&] { return rowEnds(true, senderRow) && rowEnds(false, receiverRow); }, 30000),
            qPrintable(rowsOf(manager())));
        if (!receiverRow.isEmpty())
            QVERIFY(rowOf(manager(), name, false)->sent < qint64(bytes.size()));
        // Nothing of it carries the name, nor lies beside it.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return QDir(receiveDir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 10000));
        // The account's list agrees with the window: a transfer removed by the manager is
        // forgotten, one cancelled in its own window is still followed.
        QCOMPARE(a->transfers()->followedTransfers().size(), senderRow.isEmpty() ? 0 : 1);
        if (senderRow == QLatin1String("[Cancelled]") && whileArriving)
            QVERIFY(
                manager()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/transfermanager-cancelled.png"));
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
    }

    // The legacy kind beside Jingle in one window: both directions of each, between A and B.
    void bothKindsAreListedTogether()
    {
        UserAccount first = fixture.record(fixture.freshUser(QStringLiteral("me")));
        UserAccount second = fixture.record(fixture.freshUser(QStringLiteral("mf")));
        // The proxy is entered in both records before the logins below, which work from these
        // records. It gives the legacy byte streams a route through the server.
        for (UserAccount *record : { &first, &second })
            record->bytestreamsProxy = XMPP::Jid(fixture.server()->proxyDomain());
        KivAccount *a = fixture.loggedIn(first);
        KivAccount *b = fixture.loggedIn(second);
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString jingleName = QStringLiteral("kivora-jingle.bin");
        const QString legacyName = QStringLiteral("kivora-legacy.bin");
        const QByteArray jingleBytes = randomBytes(200 * 1024, 13);
        // Sizes and seeds differ, so files that got mixed up would fail the digests at the end.
        const QByteArray legacyBytes = randomBytes(300 * 1024, 14);
        QVERIFY(writeFile(sendDir.filePath(jingleName), jingleBytes));
        QVERIFY(writeFile(sendDir.filePath(legacyName), legacyBytes));
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            return receiveDir.filePath(jingleName);
        };

        QPointer<MultiFileTransferDlg> received;
        // The Jingle file is accepted first and may still be running while the legacy one is
        // offered; the manager has to keep both apart.
        QPointer<MultiFileTransferDlg> sent = offer(a, b, { sendDir.filePath(jingleName) }, &received);
        QVERIFY(sent && received);
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);

        // The legacy file, offered from A's request dialog and accepted in B's.
        QPointer<FileRequestDlg> request
            = new FileRequestDlg(b->client()->jid(), host.get(), a, QStringList { sendDir.filePath(legacyName) });
        // Messages go to the host's list instead of a box that would block the case, and the final
        // check includes them.
        request->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        request->show();
        QTest::mouseClick(request->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);
        XMPP::FileTransfer *legacyOffer = takeLegacyOffer(b);
        QVERIFY(legacyOffer);
        QPointer<FileRequestDlg> answer = new FileRequestDlg(QDateTime::currentDateTime(), legacyOffer, b, host.get());
        // Set before Start is clicked, because that click is what asks for the name to save under.
        answer->setSaveFileChooser([&](const QString &) { return receiveDir.filePath(legacyName); });
        answer->setMessageReporter([this](const QString &, const QString &text) { host->messages << text; });
        answer->show();
        QTest::mouseClick(answer->findChild<QPushButton *>(QStringLiteral("pb_start")), Qt::LeftButton);

        // Reads host->manager directly, so the check does not make the window itself. Until there
        // is one, rowOf() returns null and the wait goes on.
        const auto allDone = [&] {
            for (const QString &name : { jingleName, legacyName }) {
                for (bool upload : { true, false }) {
                    FileTransItem *row = rowOf(host->manager.get(), name, upload);
                    if (!row || !row->done)
                        return false;
                }
            }
            return true;
        };
        QVERIFY2(KivoraTest::waitUntil(allDone, 60000),
            qPrintable(rowsOf(host->manager.get()) + QLatin1Char(' ') + host->messages.join('|')));
        // Two files, each listed as an upload and as a download because both accounts belong to
        // this one manager, make four rows. A duplicate would raise the count even though every
        // lookup above succeeds.
        QCOMPARE(manager()->view()->count(), 4);
        for (const QString &name : { jingleName, legacyName }) {
            for (bool upload : { true, false })
                QVERIFY2(rowOf(manager(), name, upload)->info.endsWith(QStringLiteral("[Done]")),
                    qPrintable(rowsOf(manager())));
        }
        // Each file is compared with its own bytes, which also shows that each save chooser's name
        // went to the right transfer.
        QCOMPARE(sha256Of(receiveDir.filePath(jingleName)),
            QCryptographicHash::hash(jingleBytes, QCryptographicHash::Sha256));
        QCOMPARE(sha256Of(receiveDir.filePath(legacyName)),
            QCryptographicHash::hash(legacyBytes, QCryptographicHash::Sha256));
        // A fixed size keeps the saved picture comparable from run to run.
        manager()->resize(640, 330);
        manager()->show();
        QVERIFY(QTest::qWaitForWindowExposed(manager()));
        QVERIFY(manager()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + "/transfermanager-bothkinds.png"));
        // Covers both kinds: the manager's errors and those of the two request dialogs arrive in
        // the same list.
        QVERIFY2(host->messages.isEmpty(), qPrintable(host->messages.join('\n')));
    }
};

KIVORA_TEST(TransferManagerServerTest)

} // namespace TransferManagerServer

#include "tst_transfermanager_server.moc"
