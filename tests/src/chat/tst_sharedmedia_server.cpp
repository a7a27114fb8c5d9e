/*
 * Takes shared files through a prosody server in both directions and compares what arrives with
 * what was sent. Incoming, bob uploads a picture and announces it in hand-written XML, and alice's
 * window must fetch it only on a click. Outgoing, a file or recorded note given to the window must
 * pass through the share dialog and reach a scripted peer as one link. The tests share the server
 * that initTestCase() starts, but each builds its own environment, contact list and window and
 * first empties the shares directory, which outlives a test.
 */
#include "testregistry.h"

#include "accountenvironment.h"
#include "chatedit.h"
#include "chatview.h"
#include "client.h"
#include "curlclient.h"
#include "filesharingmanager.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "serverfixture.h"
#include "serversession.h"
#include "standinnoterecorder.h"
#include "testwait.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace {

// What the program gives its accounts of file sharing: the one manager and the HTTP client.
class SharingEnvironment : public AccountEnvironment {
public:
    // The getters are const but hand out pointers that can be written through, so both members are
    // mutable.
    FileSharingManager *fileSharingManager() const override { return &sharing; }
    QNetworkAccessManager *networkAccessManager() const override { return &network; }
    mutable FileSharingManager sharing;
    mutable QNetworkAccessManager network;
};

// Draws a green field with a white line along row 45 and returns it as PNG data. The upload, the
// announced size and digest, and the final comparison all rest on these same bytes.
QByteArray picture()
{
    QImage image(QSize(160, 90), QImage::Format_RGB32);
    image.fill(QColor(0x2a, 0x7f, 0x62));
    for (int x = 20; x < 140; ++x)
        image.setPixelColor(x, 45, Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The shown top-level window of that name, null while there is none.
QWidget *topLevelNamed(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // A window that is closed but not yet deleted is still in this list, so the name alone
        // could find a leftover from an earlier row.
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// A slixmpp peer that reports every chat message with the references it carries.
const char messagePeerScript[] = R"(
def message(msg):
    if msg['type'] not in ('chat', 'normal') or not msg['body']:
        return
    refs = [r.attrib.get('uri', '') for r in msg.xml.iter('{urn:xmpp:reference:0}reference')]
    spans = [[r.attrib.get('begin', ''), r.attrib.get('end', '')]
             for r in msg.xml.findall('{urn:xmpp:reference:0}reference')]
    peer.emit("message", {"from": str(msg["from"]), "body": msg["body"], "uris": refs, "spans": spans,
                          "length": len(msg["body"])})
xmpp.add_event_handler("message", message)
)";

// Finds the text view inside the message log rather than in the whole window, where the editor
// could be found instead. Null when the window has no log.
QTextEdit *textViewOf(KivChatDlg *dlg)
{
    auto *log = dlg->findChild<ChatView *>(QStringLiteral("log"));
    return log ? log->findChild<QTextEdit *>() : nullptr;
}

} // namespace

// A picture a contact shares through the server's upload service, as it reaches the plain
// build's chat window: a placeholder first, the picture once the user clicks it.
class SharedMediaServerTest : public QObject {
    Q_OBJECT

    enum Way { Pasted, Dropped, Recorded };

    // Alice owns the window under test throughout. Bob sends the picture and later serves only as
    // an address, while carol's account is used by the scripted peer.
    KivoraTest::ServerFixture fixture { { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol") } };

private slots:
    // start() returns an empty string on success and otherwise the reason, which QCOMPARE prints.
    // When this fails, QtTest skips the tests.
    void initTestCase() { QCOMPARE(fixture.start(), QString()); }

    void sharedPictureOpensFromTheChatWindow()
    {
        // picture() draws the same image on each run, so a copy left in the shares could already
        // be cached before the click and spoil the check for that.
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        SharingEnvironment environment;
        KivContactList contacts(&environment);
        KivAccount *alice = KivoraTest::loggedInAccount(*fixture.server(), QStringLiteral("alice"), &contacts);
        KivAccount *bob = KivoraTest::loggedInAccount(*fixture.server(), QStringLiteral("bob"), &contacts);
        QVERIFY(alice && bob);

        // Bob puts the picture on the upload service.
        const QByteArray png = picture();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kivora-view.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        // Closing flushes the buffered bytes to disk, so the upload reads the whole file.
        file.close();
        // The upload goes over HTTP, apart from the XMPP stream, so bob's client needs a network
        // manager before it starts.
        bob->client()->setNetworkAccessManager(&environment.network);
        XMPP::HttpFileUpload *upload = bob->client()->httpFileUploadManager()->upload(
            path, QStringLiteral("kivora-view.png"), QStringLiteral("image/png"));
        // The event loop has not run since the upload was started, so a result that comes from the
        // network cannot arrive before the spy listens.
        QSignalSpy uploaded(upload, &XMPP::HttpFileUpload::finished);
        QVERIFY(uploaded.wait(30000));
        QVERIFY(upload->success());
        // Copied out first, because the slot belongs to the upload object that is deleted next.
        const QString getUrl = upload->getHttpSlot().getUrl;
        delete upload;

        KivChatDlg *dlg = KivChatDlg::create(XMPP::Jid(bob->jid().bare()), alice, nullptr);
        dlg->setCloseConfirmation([] { return true; });
        // The window is created directly and not through the account, so the test passes bob's
        // messages on to it. The comparison leaves the resource out, and with the window as
        // context the connection ends when it is deleted.
        connect(alice->client(), &XMPP::Client::messageReceived, dlg, [dlg, bob](const XMPP::Message &m) {
            if (m.from().compare(bob->jid(), false))
                dlg->incomingMessage(m);
        });
        dlg->resize(640, 420);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));

        // The message as a sharing client writes it: the link as the body, a reference to
        // it with the file's description and its source.
        const QString digest
            = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toBase64());
        // The address stands in both an attribute and element text, where a bare & or quote would
        // break the XML.
        const QString escapedUrl = getUrl.toHtmlEscaped();
        bob->client()->send(
            QStringLiteral("<message xmlns='jabber:client' to='%1' type='chat' id='kivora-share-1'><body>%2</body>"
                           "<reference xmlns='urn:xmpp:reference:0' type='data' uri='%2' begin='0' end='%3'>"
                           "<media-sharing xmlns='urn:xmpp:sims:1'><file xmlns='urn:xmpp:jingle:apps:file-transfer:5'>"
                           "<media-type>image/png</media-type><name>kivora-view.png</name><size>%4</size>"
                           "<hash xmlns='urn:xmpp:hashes:2' algo='sha-256'>%5</hash></file>"
                           "<sources><reference xmlns='urn:xmpp:reference:0' type='data' uri='%2'/></sources>"
                           "</media-sharing></reference></message>")
                .arg(alice->jid().full(), escapedUrl)
                .arg(getUrl.size() - 1)
                .arg(png.size())
                .arg(digest));

        QTextEdit *view = textViewOf(dlg);
        QVERIFY(view);
        // The placeholder is recognised by the media type in its text, which the message body, a
        // mere link, does not supply.
        QVERIFY(
            KivoraTest::waitUntil([view] { return view->toPlainText().contains(QStringLiteral("image/png")); }, 20000));
        // The markup that stands for the share inside the view must not show through as text.
        QVERIFY(!view->toPlainText().contains(QStringLiteral("<share")));
        const XMPP::Hash hash(XMPP::Hash::Sha256, png);
        // Receiving and showing the message must not download anything; the item may appear only
        // after the click.
        QVERIFY(!environment.sharing.cacheItem(hash));
        dlg->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/chat-shared-image-placeholder.png"));

        // A click on the placeholder fetches the picture into the shares and shows it.
        const QTextCursor found = view->document()->find(QStringLiteral("image/png"));
        QVERIFY(!found.isNull());
        // find() returns a cursor that selects the match and stands at its end. A second cursor at
        // the start of the selection makes cursorRect() point to the beginning of the placeholder
        // instead.
        QTextCursor middle(view->document());
        middle.setPosition(found.selectionStart());
        // cursorRect() gives viewport coordinates, and a text edit receives its mouse events
        // through the viewport, so the click goes there and not to the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(middle).center());
        QString cachedPath;
        // The same call tells when the picture is in the cache and fills in the path that is read
        // below.
        QVERIFY(KivoraTest::waitUntil([&] { return environment.sharing.cacheItem(hash, false, &cachedPath); }, 30000));
        QFile cached(cachedPath);
        QVERIFY(cached.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(cached.readAll(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(png, QCryptographicHash::Sha256));
        // Being cached and being drawn are separate steps, so the view gets its own wait for the
        // placeholder to go.
        QVERIFY(KivoraTest::waitUntil(
            [view] { return !view->toPlainText().contains(QStringLiteral("image/png")); }, 20000));
        bool imageShown = false;
        // An image appears in plain text only as a substitute character, so the test walks the
        // fragments of each block and looks for an image format.
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it)
                imageShown |= it.fragment().charFormat().isImageFormat();
        }
        QVERIFY(imageShown);
        QVERIFY(dlg->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/chat-shared-image.png")));
        // The window goes while the account, contact list and environment it works with still
        // exist; those are locals and end with the function.
        delete dlg;
    }

    // "Share Files" asks for files and opens the dialog with them, ready to share.
    void shareFilesActionOpensTheDialog()
    {
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        SharingEnvironment environment;
        KivContactList contacts(&environment);
        KivAccount *alice = KivoraTest::loggedInAccount(*fixture.server(), QStringLiteral("alice"), &contacts);
        QVERIFY(alice);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kivora-plan.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("Kivora release plan\n") > 0);
        file.close();

        // The window gets this registry as its source of actions, and it is declared first so that
        // it outlives the window.
        KivActionList registry(&contacts);
        KivChatDlg *dlg = KivChatDlg::create(
            XMPP::Jid(fixture.server()->account(QStringLiteral("bob")).jid()), alice, nullptr, &registry);
        dlg->setCloseConfirmation([] { return true; });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QAction *share = dlg->chatAction(QStringLiteral("chat_share_files"));
        QVERIFY(share && share->isEnabled());

        KivoraTest::ModalDriver modals;
        // The step is set up before the action is triggered, because a modal dialog runs its own
        // event loop and code placed after trigger() would come too late to answer it.
        modals.then<QFileDialog>([path](QFileDialog *dialog) {
            // This object name belongs to the line edit of Qt's own file dialog; a native dialog
            // would have no such child.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(path);
            // Queued, so that this handler has returned before the dialog closes and its event
            // loop ends.
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        });
        share->trigger();
        QVERIFY(modals.done());
        QWidget *shareDlg = nullptr;
        // The share dialog may come up after trigger() has returned, so it is looked for
        // repeatedly, and the assignment inside the condition keeps the one found.
        QVERIFY(
            KivoraTest::waitUntil([&] { return (shareDlg = topLevelNamed(QStringLiteral("FileShareDlg"))); }, 10000));
        QCOMPARE(shareDlg->windowTitle(), QStringLiteral("Share Files"));
        auto *list = shareDlg->findChild<QListView *>(QStringLiteral("lv_files"));
        QVERIFY(list && list->isVisible());
        // The list shows the bare file name, without the temporary directory it was picked from.
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("kivora-plan.txt"));
        delete dlg;
    }

    // What the user hands to the chat window, a pasted or dropped file or a recorded note,
    // opens "Share Files"; on Share it is uploaded and the peer, a slixmpp client, gets
    // one message whose link fetches the same bytes.
    void sharedFromTheChatWindowReachesThePeer_data()
    {
        // The enum travels as an int, which QtTest can store in a column without a metatype
        // declaration.
        QTest::addColumn<int>("way");
        // What the user was writing meanwhile; it stays in the editor.
        QTest::addColumn<QString>("draft");
        QTest::newRow("pasted file") << int(Pasted) << QStringLiteral("Kivora draft");
        // If sharing sent its link by way of the editor, this draft could be run as a command or
        // lost. It must come through as plain text, untouched.
        QTest::newRow("dropped file, draft reads like a command") << int(Dropped) << QStringLiteral("/clear");
        QTest::newRow("recorded note") << int(Recorded) << QStringLiteral("Kivora draft");
    }

    void sharedFromTheChatWindowReachesThePeer()
    {
        QFETCH(int, way);
        QFETCH(QString, draft);
        QDir(FileSharingManager::sharesDirectory()).removeRecursively();
        // Set before the window is created, so that voice notes are already enabled when its
        // editor is built.
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), true);
        SharingEnvironment environment;
        KivContactList contacts(&environment);
        KivAccount *alice = KivoraTest::loggedInAccount(*fixture.server(), QStringLiteral("alice"), &contacts);
        QVERIFY(alice);
        alice->client()->setNetworkAccessManager(&environment.network);
        const KivoraTest::ProsodyServer::Account carol = fixture.server()->account(QStringLiteral("carol"));
        // The peer logs in before anything is shared, so it is online when the message comes.
        KivoraTest::ScriptedPeer peer(*fixture.server());
        QVERIFY(
            peer.start(carol.jid() + QStringLiteral("/peer"), carol.password, QString::fromUtf8(messagePeerScript)));

        KivChatDlg *dlg = KivChatDlg::create(XMPP::Jid(carol.jid()), alice, nullptr);
        dlg->setCloseConfirmation([] { return true; });
        // The window only emits aSend. Without this connection the message would never reach the
        // account, and the wait for the peer would run out.
        connect(dlg, &ChatDlg::aSend, alice, [alice](XMPP::Message &m) { alice->dj_sendMessage(m); });
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        ChatEdit *edit = dlg->findChild<ChatEdit *>();
        QVERIFY(edit);
        // A draft the user is writing is not swallowed by the shared file's message.
        edit->setPlainText(draft);

        QTemporaryDir dir;
        QByteArray bytes;
        if (way == Recorded) {
            bytes = StandInNoteRecorder::audioBytes(3000);
            edit->setRecorderFactory([] { return new StandInNoteRecorder(3000, '\x40'); });
            QVERIFY(edit->recordButton() && edit->recordButton()->isEnabled());
            QTest::mousePress(edit->recordButton(), Qt::LeftButton);
            QTest::mouseRelease(edit->recordButton(), Qt::LeftButton);
        } else {
            const QString path = dir.filePath(QStringLiteral("kivora-notes.txt"));
            // Each line starts with its own number, from 0 to 299, so a lost, repeated or swapped
            // part would change the comparison at the end.
            for (int i = 0; i < 300; ++i)
                bytes += QByteArray::number(i) + " Kivora shared notes\n";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            file.close();
            if (way == Pasted) {
                // As from a file manager's copy.
                auto *copied = new QMimeData;
                // The clipboard carries the file as a URL, not as its content, which is what tells
                // the editor to share it rather than insert text.
                copied->setUrls({ QUrl::fromLocalFile(path) });
                // The clipboard takes ownership of the data, hence the allocation with new. The
                // drag below only lends its data to two events, so there a local object is enough.
                QApplication::clipboard()->setMimeData(copied);
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_End);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            } else {
                // A drag from a file manager, entering the window and let go over it.
                QMimeData dragged;
                dragged.setUrls({ QUrl::fromLocalFile(path) });
                // Near the top edge and halfway across, so the drop is aimed at the window as a
                // whole and not at the editor.
                const QPoint at(dlg->width() / 2, 4);
                // Qt delivers a drop only where the drag was accepted on entering. Events sent by
                // hand skip that rule, so the test checks the acceptance itself.
                QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, {});
                QCoreApplication::sendEvent(dlg, &enter);
                QVERIFY(enter.isAccepted());
                QDropEvent drop(QPointF(at), Qt::CopyAction, &dragged, Qt::LeftButton, {});
                QCoreApplication::sendEvent(dlg, &drop);
            }
        }
        QWidget *shareDlg = nullptr;
        QVERIFY(
            KivoraTest::waitUntil([&] { return (shareDlg = topLevelNamed(QStringLiteral("FileShareDlg"))); }, 10000));
        QCOMPARE(shareDlg->windowTitle(), QStringLiteral("Share Files"));
        // The dialog deletes itself when it is finished, which would leave the plain pointer
        // dangling; the guarded one turns null.
        QPointer<QWidget> shareGuard = shareDlg;
        // The Apply button of the standard box is the one that shares.
        QTest::mouseClick(
            shareDlg->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply),
            Qt::LeftButton);

        // The message can be sent only after the upload has given its link, so this one wait
        // covers the upload, the sending and the delivery.
        const std::optional<QJsonObject> message = peer.waitForEvent(QStringLiteral("message"), 30000);
        QVERIFY(message);
        const QString body = message->value(QStringLiteral("body")).toString();
        // The body is the link alone, and the reference spans all of it: begin and end
        // count code points, end exclusive (XEP-0372).
        QVERIFY2(body.startsWith(QStringLiteral("http://")), qPrintable(body));
        const QString url = body;
        // The peer collects addresses from references at any depth, including the one nested among
        // the sources, so the list may hold the link more than once.
        QVERIFY(message->value(QStringLiteral("uris")).toVariant().toStringList().contains(url));
        const QJsonArray spans = message->value(QStringLiteral("spans")).toArray();
        // Spans come only from references directly under the message, so the nested source adds
        // none and exactly one is left.
        QCOMPARE(spans.size(), 1);
        QCOMPARE(spans.first().toArray().at(0).toString(), QStringLiteral("0"));
        // The length is counted by the peer in Python, where len() gives code points;
        // QString::size() would count UTF-16 units. A link of 60 characters needs the end "60".
        QCOMPARE(spans.first().toArray().at(1).toString(),
            QString::number(message->value(QStringLiteral("length")).toInt()));
        // Fetched by curl, outside the program, so the link has to work for a client that knows
        // nothing of alice's session.
        const QList<KivoraTest::CurlTransfer> fetched = KivoraTest::runCurl({ QStringLiteral("-s"), url });
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().status, 200);
        QCOMPARE(fetched.first().body, bytes);
        // Everything was published, so the dialog goes; the draft stays.
        QTRY_VERIFY_WITH_TIMEOUT(!shareGuard, 10000);
        // Compared only after the dialog has gone, so that anything it does to the editor while
        // finishing would show up here.
        QCOMPARE(edit->toPlainText(), draft);
        delete dlg;
    }
};

KIVORA_TEST(SharedMediaServerTest)
#include "tst_sharedmedia_server.moc"
