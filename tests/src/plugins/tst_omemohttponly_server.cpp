/*
 * Runs the whole program against a private server and checks that an encrypted share stops cleanly
 * when the upload address is not https. Setup starts the server, then a session on a fresh profile
 * with the plug-in switched on, then the one account the case works with. The case drives the real
 * windows, from the chat's share action through the file chooser to the share dialog. It judges
 * the outcome by the sent XML, the chat text, the dialog's file model, the server's disk and the
 * peer's events. Teardown deletes the session before it removes the plug-in and ends the server
 * fixture.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivoptions.h"
#include "modaldriver.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "pluginmanager.h"
#include "plugintestsupport.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testprofile.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <memory>

using namespace PluginTest;

namespace {

const QString httpOnlyPeerScript = QStringLiteral(TESSEL_TEST_DIR "/omemooccupant.py");
const QString httpOnlyDeviceListNode = QStringLiteral("eu.siacs.conversations.axolotl.devicelist");

// The dialog is a window of its own, not a child of the chat, so it is looked up by object name
// among the top-level widgets; null means that none is on screen.
QWidget *visibleShareDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("FileShareDlg") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Zero-width spaces are dropped, or a file name broken by one would not be found by contains().
QString httpOnlyChatText(QWidget *window)
{
    QString text;
    for (const QTextEdit *view : window->findChildren<QTextEdit *>(QStringLiteral("chatTextView")))
        text += view->toPlainText();
    return text.remove(QChar(0x200b));
}

} // namespace

// A file shared into an OMEMO chat on a server whose upload service hands out plain http
// addresses only, as the private prosody's does by default: an "aesgcm" link needs https,
// so nothing of the file may reach that service. The peer is an independent OMEMO client
// (python-omemo over slixmpp).
class OmemoHttpOnlyShareServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    // Created in initTestCase and deleted in cleanupTestCase, since nothing else owns it.
    KivCon *session = nullptr;
    KivAccount *alice = nullptr;
    QTemporaryDir files;

    // What the server's upload service keeps.
    QStringList storedUploads() const
    {
        // The whole path is matched, folder names included, so an empty list means that nothing
        // below the data folder has "file_share" in its path.
        QStringList found;
        QDirIterator it(fixture.server()->dataDirectory(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("file_share")))
                found.append(path);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("omemohttponly")));
        QVERIFY(!installDeliveredPlugin(QStringLiteral("tessel")).isEmpty());
        setOmemoTrustsEveryDevice(true);
        session = new KivCon;
        PluginManager *manager = session->pluginManager();
        // Set before init(), so that a question about loading a plug-in is answered at once and
        // does not wait for a user.
        manager->setLoadQuestion([](const PluginLoadQuestion &) { return true; });
        QVERIFY(session->init());
        // The plug-in has to be known to the manager before the option can switch it on; each step
        // gets its own wait, during which the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(hostOf(manager, QStringLiteral("omemo")), 10000);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), true);
        QTRY_VERIFY_WITH_TIMEOUT(manager->isPluginEnabled(QStringLiteral("omemo")), 10000);
        alice = fixture.onlineAccountIn(session->contactList(), QStringLiteral("omhttpa"));
        QVERIFY(alice);
    }

    void cleanupTestCase()
    {
        // A case that stopped at a failed check leaves its dialog open. Each deletion takes one
        // out of the top-level list, so the loop ends.
        while (QWidget *dialog = visibleShareDialog())
            delete dialog;
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), false);
        delete session;
        session = nullptr;
        // The program took its plug-ins down with it.
        removeDeliveredPlugin(QStringLiteral("tessel"));
        setOmemoTrustsEveryDevice(false);
        fixture.endCase();
    }

    // The slot is asked for and refused: no byte, sealed or not, is put on the service, the
    // peer gets no link, and the chat says why.
    void anEncryptedShareUploadsNothingWithoutHttps()
    {
        XMPP::Jid peerJid;
        // The spy is set up before the peer subscribes, or a device list that comes early would go
        // unrecorded.
        QSignalSpy incoming(alice->client(), &XMPP::Client::xmlIncoming);
        auto peer = KivoraTest::subscribedScriptedPeer(
            fixture, alice, QStringLiteral("omhttpp"), QStringLiteral("peer"), httpOnlyPeerScript, &peerJid);
        QVERIFY(peer);
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                // The closing quote after the bare address keeps out stanzas from a full address
                // with a resource.
                return anyTextHasAll(spiedTexts(incoming),
                    { QStringLiteral("from=\"") + peerJid.bare() + QLatin1Char('"'), httpOnlyDeviceListNode,
                        QStringLiteral("<device ") });
            },
            20000));
        const QString name = QStringLiteral("kivora-http-only.pdf");
        const QString path = files.filePath(name);
        // The array starts unfilled, so the loop has to write all 30000 bytes.
        QByteArray bytes(30000, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        auto *chat = qobject_cast<KivChatDlg *>(alice->openChat(peerJid, KivAccount::ActivateByUser));
        QVERIFY(chat);
        QAction *share = chat->chatAction(QStringLiteral("chat_share_files"));
        QVERIFY(share && share->isEnabled());
        QSignalSpy aliceOut(alice->client(), &XMPP::Client::xmlOutgoing);
        KivoraTest::ModalDriver modals;
        // The answer is queued before trigger(), because done() is asked right after it with no
        // wait between. The accept is queued too, so it runs after this handler has returned.
        modals.then<QFileDialog>([path](QFileDialog *dialog) {
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(path);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        });
        share->trigger();
        QVERIFY(modals.done());
        QWidget *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&dialog] { return (dialog = visibleShareDialog()) != nullptr; }, 10000));
        QPushButton *button
            = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply);
        QTest::mouseClick(button, Qt::LeftButton);
        // An enabled "Retry" marks the end of the failed attempt; before that the checks below
        // would look too early.
        QVERIFY(KivoraTest::waitUntil(
            [&] { return button->text() == QLatin1String("Retry") && button->isEnabled(); }, 30000));

        // A slot was asked for, and that was all.
        QVERIFY(anyTextHasAll(spiedTexts(aliceOut), { QStringLiteral("urn:xmpp:http:upload:0") }));
        const QString told = httpOnlyChatText(chat);
        QVERIFY2(told.contains(QStringLiteral("Not shared: ") + name), qPrintable(told));
        QVERIFY2(told.contains(QLatin1String("no https address")), qPrintable(told));
        auto *model = qobject_cast<MultiFileTransferModel *>(
            dialog->findChild<QAbstractItemView *>(QStringLiteral("lv_files"))->model());
        QVERIFY(model);
        // One file was chosen, so it is row 0.
        QCOMPARE(model->item(0)->state(), MultiFileTransferItem::Failed);
        QVERIFY(dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/omemo-share-http-only.png")));
        // Leaves time for a late upload or message to show up in the two checks that follow.
        KivoraTest::expectNothingFor(300);
        QCOMPARE(storedUploads(), QStringList());
        // Other kinds of event may be pending; only these two carry a message the peer could read.
        for (const auto &event : peer->pendingEvents())
            QVERIFY2(event.name != QLatin1String("decrypted") && event.name != QLatin1String("plain"),
                qPrintable(event.name));
        // After a failure the dialog stays open, so the case closes it itself.
        delete dialog;
        delete chat;
    }
};

KIVORA_TEST(OmemoHttpOnlyShareServerTest)
#include "tst_omemohttponly_server.moc"
