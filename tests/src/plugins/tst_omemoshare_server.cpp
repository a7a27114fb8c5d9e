/*
 * Shares files from the windows of a running program and follows them to the peer, the upload
 * server and the chat server's disk. Setup starts the upload server first, because the chat server
 * is given its address, and then one session with one account that the cases share. Each case
 * makes a fresh peer, opens a chat or a room, sends a random file through the share dialog and
 * compares what the peer and the servers got with the bytes on disk. Trust in the upload server is
 * switched through the process-wide TLS defaults, so cleanup() sets it again after each row and
 * cleanupTestCase() puts the first defaults back.
 */
#include "testregistry.h"

#include "chatview.h"
#include "client.h"
#include "gcmaindlg.h"
#include "iconaction.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <memory>

using namespace PluginTest;

namespace {

const QString sharePeerScript = QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py");
const QString shareDeviceListNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");

// Joins the text of the chat views below the given window, so it serves chat and room windows
// alike.
QString windowText(QWidget *window)
{
    QString text;
    for (const QTextEdit *view : window->findChildren<QTextEdit *>(QStringLiteral("chatTextView")))
        text += view->toPlainText();
    // The view breaks long words with zero-width spaces.
    return text.remove(QChar(0x200b));
}

// Returns null when no share dialog is on screen, which shareThrough() polls for and cleanup()
// uses to end its loop.
QWidget *shownShareDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("FileShareDlg") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The same button starts the share and, after a failure, reads "Retry", so one pointer serves both
// clicks as long as the dialog lives.
QPushButton *shareButton(QWidget *dialog)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(QDialogButtonBox::Apply) : nullptr;
}

// An unreadable file gives an empty array, just as an empty file does, so callers compare the
// result with a known size or content.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives 64 lower-case hex digits for the 32 bytes of the hash, to be compared as text with the
// digest the peer reports.
QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Files shared from chat and room windows of a running program whose OMEMO plug-in
// encrypts the conversation, with an independent OMEMO client (python-omemo over
// slixmpp) as the peer: the file leaves sealed, as an "aesgcm" link inside the encrypted
// message and nowhere else. The server's upload slots point at a loopback HTTPS server,
// which also lets a test make the upload fail on an untrusted certificate.
class OmemoShareServerTest : public QObject {
    Q_OBJECT

private:
    KivoraTest::ServerFixture fixture;
    // Created in initTestCase and deleted in cleanupTestCase; manager is obtained from it and is
    // not deleted here.
    KivCon *session = nullptr;
    KivAccount *alice = nullptr;
    PluginManager *manager = nullptr;
    QTemporaryDir certs;
    // The folder the upload server works on. Tests read it directly to see what was stored, while
    // the files to be shared lie apart in their own folder.
    QTemporaryDir uploads;
    QTemporaryDir files;
    std::unique_ptr<EncryptedFileServer> fileServer;
    // The TLS defaults before any test changed them: trustUploads() starts from this copy and
    // cleanupTestCase() restores it.
    QSslConfiguration programSsl;
    // Counted up before each use, so the rooms of one run get different names, the first one
    // starting with "omshare1@".
    int roomNumber = 0;

    // Whether the program trusts the upload service's certificate.
    void trustUploads(bool trusted)
    {
        // Starting from the saved copy each time means that false really takes the CA away again,
        // and that repeated calls with true do not pile up certificates.
        QSslConfiguration ssl = programSsl;
        if (trusted)
            ssl.addCaCertificates(QSslCertificate::fromPath(certs.filePath(QStringLiteral("ca.pem"))));
        QSslConfiguration::setDefaultConfiguration(ssl);
        // Connections made before keep the trust they were made with.
        if (session && session->networkAccessManager())
            session->networkAccessManager()->clearConnectionCache();
    }

    // The name is the last part of the option's path: "always-enabled" sets
    // "plugins.options.omemo.always-enabled".
    void setOmemoOption(const char *name, bool on)
    {
        KivOptions::instance()->setOption(QStringLiteral("plugins.options.omemo.") + QLatin1String(name), on);
    }

    // Returns the full path, or an empty string when the file could not be opened or was written
    // short. A name used twice replaces the earlier file.
    QString writeFile(const QString &name, qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // Qt::Uninitialized leaves the array unfilled, so each byte is set here, over the full
        // range 0 to 255.
        for (char &c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
            return QString();
        return path;
    }

    // The python device of a fresh user, subscribed both ways, whose devices alice knows.
    std::unique_ptr<KivoraTest::ScriptedPeer> omemoPeer(const QString &prefix, XMPP::Jid *jid)
    {
        // Has to exist before the subscription, which may bring the device list at once; a list
        // that arrived unseen would make the wait below run out.
        QSignalSpy incoming(alice->client(), &XMPP::Client::xmlIncoming);
        auto peer
            = KivoraTest::subscribedScriptedPeer(fixture, alice, prefix, QStringLiteral("peer"), sharePeerScript, jid);
        if (!peer)
            return nullptr;
        // Without the device list alice has no device of the peer to encrypt to, so a share
        // started earlier could fail for a reason the test is not about.
        const bool known = KivoraTest::waitUntil(
            [&] {
                return anyTextHasAll(spiedTexts(incoming),
                    { QStringLiteral("from=\"") + jid->bare() + QLatin1Char('"'), shareDeviceListNode,
                        QStringLiteral("<device ") });
            },
            20000);
        // When the list does not come in time, the peer is destroyed here and the caller gets
        // null. The move has to be written out, because a conditional expression does not move a
        // local variable by itself.
        return known ? std::move(peer) : nullptr;
    }

    // Picks the file in the file chooser that "Share Files" opens; the share dialog.
    QWidget *shareThrough(QAction *action, const QString &path)
    {
        KivoraTest::ModalDriver modals;
        // The answer to the file chooser has to be in place before trigger(), since done() is
        // checked directly after it. Accepting through the queue lets this handler return before
        // the chooser closes.
        modals.then<QFileDialog>([path](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(path);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        });
        action->trigger();
        if (!modals.done())
            return nullptr;
        // The share dialog may come up a little after the chooser has closed, so it is polled for;
        // the lambda stores the pointer as it tests it.
        QWidget *dialog = nullptr;
        return KivoraTest::waitUntil([&dialog] { return (dialog = shownShareDialog()) != nullptr; }, 10000) ? dialog
                                                                                                            : nullptr;
    }

    // The room window the join dialog of the main window opened.
    GCMainDlg *joinRoom(const QString &room, const QString &nick)
    {
        IconAction *join
            = session->mainWin()->actionList()->actionsForType(3).action(QStringLiteral("menu_join_groupchat"));
        // A missing action, dialog or input field ends the method with null, which the caller's
        // check reports.
        if (!join)
            return nullptr;
        join->trigger();
        QDialog *dialog = nullptr;
        const bool opened = KivoraTest::waitUntil(
            [&] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    // Compared by class name, which needs no header of the dialog.
                    if (widget->isVisible() && widget->inherits("MUCJoinDlg"))
                        dialog = qobject_cast<QDialog *>(widget);
                }
                return dialog != nullptr;
            },
            10000);
        if (!opened)
            return nullptr;
        const XMPP::Jid roomJid(room);
        // Only the first entry spells out its pair type; the two braced entries after it are
        // converted to that type.
        for (const auto &[name, text] : { std::pair<const char *, QString>("le_host", roomJid.domain()),
                 { "le_room", roomJid.node() }, { "le_nick", nick } }) {
            auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
            if (!edit)
                return nullptr;
            edit->setText(text);
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_join")), Qt::LeftButton);
        GCMainDlg *window = nullptr;
        const bool joined = KivoraTest::waitUntil(
            [&] {
                // A room window can be a top-level window or sit inside another one, so both
                // places are searched. With several visible rooms the last one found wins, which
                // is why a case deletes its room window at the end.
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (auto *own = qobject_cast<GCMainDlg *>(widget); own && own->isVisible())
                        window = own;
                    for (GCMainDlg *inside : widget->findChildren<GCMainDlg *>()) {
                        if (inside->isVisible())
                            window = inside;
                    }
                }
                // A visible window shows only that joining began. Two nicks mean that alice and
                // the peer who created the room are both listed.
                return window && window->occupantNicks().size() >= 2;
            },
            20000);
        return joined ? window : nullptr;
    }

    // What the server's message archives hold, all together; they must hold something.
    QString archives() const
    {
        // An empty result would satisfy any check that something is absent, so the caller first
        // looks for the encrypted messages in it.
        QString text;
        QDirIterator it(fixture.server()->dataDirectory(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("archive")))
                text += QString::fromUtf8(contentOf(path));
        }
        return text;
    }

    // Everything the server keeps on disk.
    QString serverData() const
    {
        // Wider than archives(), as no path is left out. The files are read as UTF-8, and binary
        // ones come out garbled, but a plain ASCII file name can still be found in them.
        QString text;
        QDirIterator it(fixture.server()->dataDirectory(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            text += QString::fromUtf8(contentOf(it.next()));
        return text;
    }

private slots:
    void initTestCase()
    {
        fileServer = std::make_unique<EncryptedFileServer>(certs.path(), uploads.path());
        QVERIFY(fileServer->port() > 0);
        fixture.server()->setUploadExternalUrl(QStringLiteral("https://127.0.0.1:%1/").arg(fileServer->port()));
        QCOMPARE(fixture.start(), QString());
        // Read before the first trustUploads(), which would otherwise have changed it already.
        programSsl = QSslConfiguration::defaultConfiguration();

        QVERIFY(KivoraTest::freshProfile(QStringLiteral("omemoshare")));
        QVERIFY(!installDeliveredPlugin(QStringLiteral("tessel")).isEmpty());
        setOmemoTrustsEveryDevice(true);
        session = new KivCon;
        manager = session->pluginManager();
        // Set before init(), so that no question about loading a plug-in waits for a user.
        manager->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
        QVERIFY(session->init());
        QTRY_VERIFY_WITH_TIMEOUT(hostOf(manager, QStringLiteral("omemo")), 10000);
        // The option can take effect only once the manager knows the plug-in, hence the wait
        // before it and another one after it.
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), true);
        QTRY_VERIFY_WITH_TIMEOUT(manager->isPluginEnabled(QStringLiteral("omemo")), 10000);
        // One account for every case: the join dialog then needs no choice of account.
        alice = fixture.onlineAccountIn(session->contactList(), QStringLiteral("omsharea"));
        QVERIFY(alice);
    }

    // Runs after each data row, also after a failed one, so that missing trust, switched-off
    // encryption or an open dialog does not reach the next row.
    void cleanup()
    {
        trustUploads(true);
        setOmemoOption("always-enabled", true);
        while (QWidget *dialog = shownShareDialog())
            delete dialog;
    }

    void cleanupTestCase()
    {
        // The default configuration belongs to the whole process, so tests run later in it would
        // inherit the added CA.
        QSslConfiguration::setDefaultConfiguration(programSsl);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), false);
        // The session goes while both servers still run, and the plug-in is removed only after
        // that.
        delete session;
        session = nullptr;
        // The program took its plug-ins down with it.
        removeDeliveredPlugin(QStringLiteral("tessel"));
        setOmemoTrustsEveryDevice(false);
        fileServer.reset();
        fixture.endCase();
    }

    void encryptedShareIsALinkInsideTheEncryptedMessage_data()
    {
        QTest::addColumn<bool>("inRoom");
        QTest::newRow("chat") << false;
        QTest::newRow("room") << true;
    }

    // The peer reads the text and then the link, fetches the link and opens the same
    // bytes; the server has the file only sealed, under a name of no meaning, and its
    // archive holds neither the link nor the file's name.
    void encryptedShareIsALinkInsideTheEncryptedMessage()
    {
        QFETCH(bool, inRoom);
        trustUploads(true);
        XMPP::Jid peerJid;
        // Each row has its own user prefix, so the second row does not meet the devices or
        // messages of the first.
        auto peer = omemoPeer(inRoom ? QStringLiteral("omshareroomp") : QStringLiteral("omsharechatp"), &peerJid);
        QVERIFY(peer);
        const QString name = inRoom ? QStringLiteral("kivora-room-minutes.pdf") : QStringLiteral("kivora-budget.ods");
        const QString path = writeFile(name, 150000);
        QVERIFY(!path.isEmpty());
        const QByteArray plain = contentOf(path);

        // Turns null if the window is destroyed on the way, which keeps the screenshot and the
        // deletion at the end valid.
        QPointer<QWidget> window;
        QAction *share = nullptr;
        QString room;
        if (inRoom) {
            room = QStringLiteral("omshare%1@%2").arg(++roomNumber).arg(fixture.server()->mucDomain());
            // The peer makes the room first, so that alice finds a second occupant there, which
            // joinRoom() waits for.
            QVERIFY(peer->call(QStringLiteral("create"), { { "room", room }, { "nick", "Pyo" } }, 15000));
            GCMainDlg *roomWindow = joinRoom(room, QStringLiteral("Alice"));
            QVERIFY(roomWindow);
            window = roomWindow;
            share = roomWindow->roomAction(QStringLiteral("gchat_share_files"));
        } else {
            auto *chat = qobject_cast<KivChatDlg *>(alice->openChat(peerJid, KivAccount::ActivateByUser));
            QVERIFY(chat);
            window = chat;
            share = chat->chatAction(QStringLiteral("chat_share_files"));
        }
        QVERIFY(share && share->isEnabled());

        // Starts only now, so it records the traffic of the share and not that of the subscription
        // or the join.
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        QWidget *dialog = shareThrough(share, path);
        QVERIFY(dialog);
        // The dialog is destroyed after a successful share, and this pointer turning null is how
        // the test sees it.
        const QPointer<QWidget> dialogGuard = dialog;
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit")), QStringLiteral("voila le budget"));
        QTest::mouseClick(shareButton(dialog), Qt::LeftButton);

        // Two messages: the text, and the link alone, which peers take as the file.
        QStringList texts;
        // Exactly two events are taken, and an error in either of them ends the case with its
        // text.
        for (int i = 0; i < 2; ++i) {
            const auto decrypted = peer->waitForEvent(QStringLiteral("decrypted"), 30000);
            QVERIFY(decrypted);
            QCOMPARE(decrypted->value(QStringLiteral("error")).toString(), QString());
            texts.append(decrypted->value(QStringLiteral("text")).toString());
        }
        // Removing the typed text by value leaves the link as the one remaining entry, whichever
        // of the two came first.
        QVERIFY2(texts.removeAll(QStringLiteral("voila le budget")) == 1, qPrintable(texts.join(QLatin1Char('\n'))));
        const QString link = texts.first();
        const QString base = QStringLiteral("aesgcm://127.0.0.1:%1/").arg(fileServer->port());
        QVERIFY2(link.startsWith(base), qPrintable(link));
        // The name must be missing even from the encrypted link, since its address part is what
        // the upload server gets to see.
        QVERIFY(!link.contains(name));
        QTRY_VERIFY_WITH_TIMEOUT(!dialogGuard, 10000);

        // The peer opens what the link names with the key the link holds.
        const auto opened = peer->call(
            QStringLiteral("fetch"), { { "link", link }, { "ca", certs.filePath(QStringLiteral("ca.pem")) } }, 30000);
        QVERIFY(opened);
        // Equal digests show that the peer fetched the data, opened it with the key after the "#"
        // and got the very bytes alice shared.
        QCOMPARE(opened->toObject().value(QStringLiteral("sha256")).toString(), sha256Hex(plain));
        // The server holds the file only sealed: its tag longer, no byte of it the same.
        const QString address = link.section(QLatin1Char('#'), 0, 0).mid(base.size());
        // Its name is random and tells nothing of the file's type either.
        const QString uploadName = address.section(QLatin1Char('/'), -1);
        // For a link ending in "/ab/0123#ff" the address ends in "ab/0123" and the upload name is
        // "0123". A real one has to be exactly 32 lower-case hex digits, which leaves no room for
        // a file extension.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(uploadName).hasMatch(), qPrintable(uploadName));
        // Uploads lie directly in the folder under the last part of their path.
        const QString stored = uploads.filePath(uploadName);
        const QByteArray sealed = contentOf(stored);
        // AES-GCM keeps the length and adds a tag of 16 bytes, so 150000 bytes are stored as
        // 150016.
        QCOMPARE(sealed.size(), plain.size() + 16);
        // The tag is cut off first; with different lengths the comparison would hold even for
        // unsealed data.
        QVERIFY(sealed.left(plain.size()) != plain);

        // Nothing about the file went out in clear, the request for the upload slot included.
        const QStringList out = spiedTexts(aliceOut);
        // With nothing recorded the loop below would pass without having checked anything.
        QVERIFY(!out.isEmpty());
        for (const QString &xml : out) {
            QVERIFY2(!xml.contains(name), qPrintable(xml));
            QVERIFY2(!xml.contains(address), qPrintable(xml));
            // The first three would describe the file beside the encrypted body, and "voil" begins
            // the text typed into the dialog.
            for (const char *leak : { "urn:xmpp:reference:0", "urn:xmpp:sims:1", "thumbnail", "voil" })
                QVERIFY2(!xml.contains(QLatin1String(leak)), qPrintable(xml));
        }
        // The archive keeps the encrypted messages and nothing more of the file.
        const QString archived = archives();
        // Shows that the archive was found and holds the conversation, which gives the absence
        // checks after it their meaning.
        QVERIFY(archived.contains(QLatin1String("eu.siacs.conversations.axolotl")));
        QVERIFY(!archived.contains(address));
        QVERIFY(!serverData().contains(name));

        // Alice's own window shows what she sent.
        QTRY_VERIFY2_WITH_TIMEOUT(windowText(window).contains(base), qPrintable(windowText(window)), 10000);
        // The grab is taken from window->window(), as a room or chat may sit inside a larger
        // window. The row's value in the file name keeps the two pictures apart.
        if (window)
            window->window()->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-share-%1.png").arg(inRoom));
        // Closes the room or chat before the next row; if the window is already gone the pointer
        // is null and deleting it does nothing.
        delete window.data();
    }

    void failedUploadIsToldAndTriedAgain_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain chat") << false;
        QTest::newRow("encrypted chat") << true;
    }

    // The upload service's certificate is not trusted: the chat says why nothing was
    // shared, the peer gets nothing, and "Retry" shares the file once it is trusted.
    void failedUploadIsToldAndTriedAgain()
    {
        QFETCH(bool, encrypted);
        // Decides whether this row's chat is encrypted; cleanup() switches the option on again
        // after the plain row.
        setOmemoOption("always-enabled", encrypted);
        XMPP::Jid peerJid;
        auto peer = omemoPeer(encrypted ? QStringLiteral("omsharefailp") : QStringLiteral("omshareplainp"), &peerJid);
        QVERIFY(peer);
        const QString name = encrypted ? QStringLiteral("kivora-sealed.bin") : QStringLiteral("kivora-plain.bin");
        const QString path = writeFile(name, 40000);
        QVERIFY(!path.isEmpty());
        const QByteArray plain = contentOf(path);
        auto *chat = qobject_cast<KivChatDlg *>(alice->openChat(peerJid, KivAccount::ActivateByUser));
        QVERIFY(chat);
        QAction *share = chat->chatAction(QStringLiteral("chat_share_files"));
        QVERIFY(share && share->isEnabled());

        // Trust is taken away just before the share. The cleared connection cache matters here,
        // because a connection left open by an earlier case would still let the upload through.
        trustUploads(false);
        QWidget *dialog = shareThrough(share, path);
        QVERIFY(dialog);
        const QPointer<QWidget> dialogGuard = dialog;
        QPushButton *button = shareButton(dialog);
        QTest::mouseClick(button, Qt::LeftButton);
        // The button dies with the dialog, so the guard is tested first. The wait ends on success
        // as well as on failure, and the next check tells the two apart.
        QTRY_VERIFY_WITH_TIMEOUT(
            !dialogGuard || (button->text() == QLatin1String("Retry") && button->isEnabled()), 30000);
        QVERIFY2(dialogGuard, "the file was shared: the upload did not fail");
        const QString told = windowText(chat);
        QVERIFY2(told.contains(QStringLiteral("Not shared: ") + name), qPrintable(told));
        // The reason comes from the TLS error text, so only one word of it is looked for, in
        // either case.
        QVERIFY2(told.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(told));
        QVERIFY(told.contains(QLatin1String("Retry")));
        auto *model = qobject_cast<MultiFileTransferModel *>(
            dialog->findChild<QAbstractItemView *>(QStringLiteral("lv_files"))->model());
        QVERIFY(model);
        // The one chosen file is row 0, and it stays in the list as failed so that it can be sent
        // again.
        QCOMPARE(model->item(0)->state(), MultiFileTransferItem::Failed);
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-share-failed-%1.png").arg(encrypted)));
        QVERIFY(chat->window()->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR")
            + QStringLiteral("/omemo-share-failed-chat-%1.png").arg(encrypted)));
        // Nothing reached the peer: no link, no reference to a file only this program has.
        KivoraTest::expectNothingFor(300);
        // Events of other kinds may be pending; only "plain" and "decrypted" stand for a message
        // that reached the peer.
        QVERIFY(peer->pendingEvents().isEmpty() || [&] {
            for (const auto &event : peer->pendingEvents()) {
                if (event.name == QLatin1String("plain") || event.name == QLatin1String("decrypted"))
                    return false;
            }
            return true;
        }());
        // In the plain row a file that got through would lie here under its own name, as the check
        // after the retry shows.
        QVERIFY(QDir(uploads.path()).entryList(QDir::Files).filter(name).isEmpty());

        // The dialog and its file list are still the same, so trust and a second click are all
        // that the retry needs.
        trustUploads(true);
        QTest::mouseClick(button, Qt::LeftButton);
        QByteArray stored;
        if (encrypted) {
            // No text was typed into the dialog this time, so the first message to arrive is
            // already the link.
            const auto linked = peer->waitForEvent(QStringLiteral("decrypted"), 30000);
            QVERIFY(linked);
            const QString link = linked->value(QStringLiteral("text")).toString();
            QVERIFY2(link.startsWith(QLatin1String("aesgcm://")), qPrintable(link));
            const auto opened = peer->call(QStringLiteral("fetch"),
                { { "link", link }, { "ca", certs.filePath(QStringLiteral("ca.pem")) } }, 30000);
            QVERIFY(opened);
            QCOMPARE(opened->toObject().value(QStringLiteral("sha256")).toString(), sha256Hex(plain));
        } else {
            const auto message = peer->waitForEvent(QStringLiteral("plain"), 30000);
            QVERIFY(message);
            const QString body = message->value(QStringLiteral("body")).toString();
            // Without encryption the link is an ordinary https address that keeps the file's name
            // at its end, unlike the random name of a sealed upload.
            QVERIFY2(
                body.startsWith(QStringLiteral("https://127.0.0.1:%1/").arg(fileServer->port())), qPrintable(body));
            QVERIFY(body.endsWith(name));
            // A plain message may describe its file with a reference, which the encrypted share
            // must not send in clear.
            QVERIFY(message->value(QStringLiteral("xml")).toString().contains(QLatin1String("urn:xmpp:reference:0")));
            // Stored under its own name and byte for byte the same, 40000 bytes with no tag added.
            QCOMPARE(contentOf(uploads.filePath(name)), plain);
        }
        // As after a first successful share, the dialog has to go away by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!dialogGuard, 10000);
        delete chat;
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated moc code is included
// below, where the class is fully known.
KIVORA_TEST(OmemoShareServerTest)
#include "tst_omemoshare_server.moc"
