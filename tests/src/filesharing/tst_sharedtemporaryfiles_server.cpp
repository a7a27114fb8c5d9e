#include "testregistry.h"

#include "chatedit.h"
#include "client.h"
#include "filesharedlg.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"
#include "filesystems.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "message.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "programstart.h"
#include "reference.h"
#include "serverfixture.h"
#include "serversession.h"
#include "standinnoterecorder.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace {

// The ways the user hands the chat window data that exist in memory only, which the
// program writes to the temporary folder before they go into the shares.
enum Way { PastedPicture, DroppedPicture, RecordedNote };

QImage picture(const QColor &colour)
{
    QImage image(QSize(120, 80), QImage::Format_RGB32);
    image.fill(colour);
    for (int x = 10; x < 110; ++x)
        image.setPixelColor(x, x % 80, Qt::white);
    return image;
}

// The shown top-level window of that name, null while there is none.
QWidget *topLevelNamed(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QString viewText(QWidget *chat)
{
    auto *view
        = chat->findChild<QWidget *>(QStringLiteral("log"))->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
    return view ? view->toPlainText() : QString();
}

// The files the program left in a folder of its own names.
QStringList ownFilesIn(const QString &folder)
{
    return QDir(folder).entryList({ QStringLiteral("kiv*") }, QDir::Files | QDir::Hidden);
}

QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void saveShot(QWidget *widget, const QString &name)
{
    widget->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())).filePath(name));
}

} // namespace

// Pictures and voice notes shared from the chat window of the running program while the
// temporary folder is on another file system than the data folder (a tmpfs, as several
// desktops have it): each goes into the shares, and the contact, another account, fetches
// it from us over the Jingle source the message names. Shares that cannot take the file
// are told in the chat and the dialog, and nothing is sent for it.
class SharedTemporaryFilesServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    KivCon *controller = nullptr;
    KivAccount *alice = nullptr;
    KivAccount *bob = nullptr;
    QList<XMPP::Message> atBob;
    std::unique_ptr<KivoraTest::OtherFileSystemDir> temporary;
    QByteArray savedTmpDir;

    FileSharingManager *shares() const { return controller->fileSharingManager(); }

    KivChatDlg *openChat()
    {
        auto *chat
            = qobject_cast<KivChatDlg *>(alice->openChat(XMPP::Jid(bob->jid().bare()), KivAccount::ActivateByUser));
        if (!chat)
            return nullptr;
        chat->setCloseConfirmation([] { return true; });
        chat->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(chat->window()))
            return nullptr;
        return QTest::qWaitFor([chat] { return !chat->historyBufferPending(); }) ? chat : nullptr;
    }

    // Hands the chat the data as the user does, each variant other bytes: the note's
    // bytes, or the picture, that the shares should then hold.
    static bool handOver(KivChatDlg *chat, int way, int variant, QByteArray *note, QImage *image)
    {
        ChatEdit *edit = chat->findChild<ChatEdit *>();
        if (!edit)
            return false;
        if (way == RecordedNote) {
            const int padding = 2000 + variant;
            edit->setRecorderFactory([padding] { return new StandInNoteRecorder(padding, '\x52'); });
            if (!edit->recordButton() || !edit->recordButton()->isEnabled())
                return false;
            QTest::mousePress(edit->recordButton(), Qt::LeftButton);
            QTest::mouseRelease(edit->recordButton(), Qt::LeftButton);
            *note = StandInNoteRecorder::audioBytes(padding);
            return true;
        }
        *image = picture(QColor::fromHsv((variant * 47) % 360, 200, 180));
        if (way == PastedPicture) {
            // As a screenshot tool puts it on the clipboard: image data, no file.
            auto *copied = new QMimeData;
            copied->setImageData(*image);
            QApplication::clipboard()->setMimeData(copied);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Dragged out of another program and let go over the editor.
            QMimeData dragged;
            dragged.setImageData(*image);
            const QPoint at = edit->viewport()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &dragged, Qt::LeftButton, {});
            QCoreApplication::sendEvent(edit->viewport(), &enter);
            if (!enter.isAccepted())
                return false;
            QDragMoveEvent move(at, Qt::CopyAction, &dragged, Qt::LeftButton, {});
            QCoreApplication::sendEvent(edit->viewport(), &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &dragged, Qt::LeftButton, {});
            QCoreApplication::sendEvent(edit->viewport(), &drop);
        }
        return true;
    }

    // Whether bob got the message, waiting until he has or the dialog offers to try again.
    bool sentOrRefused(const QPointer<QPushButton> &share)
    {
        return KivoraTest::waitUntil(
                   [this, &share] { return !atBob.isEmpty() || (share && share->isEnabled()); }, 30000)
            && !atBob.isEmpty();
    }

    static QPushButton *shareButtonOf(QWidget *dialog)
    {
        return dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Apply);
    }

    // The file alice sent bob, as the reference of his message names it: in her shares,
    // and served to him over the message's Jingle source. Returns the bytes bob fetched.
    QByteArray checkSharedAndFetched(const XMPP::Message &message)
    {
        const QList<XMPP::Reference> references = message.references();
        if (references.size() != 1) {
            qWarning("%lld references", qlonglong(references.size()));
            return QByteArray();
        }
        XMPP::MediaSharing sharing = references.first().mediaSharing();
        QStringList jingle;
        for (const QString &source : std::as_const(sharing.sources)) {
            if (FileSharingItem::sourceType(source) == FileSharingItem::JingleSource)
                jingle.append(source);
        }
        if (jingle != QStringList { QStringLiteral("xmpp:%1?jingle-ft").arg(alice->client()->jid().full()) }) {
            qWarning("Jingle sources %s", qPrintable(jingle.join(QLatin1Char(' '))));
            return QByteArray();
        }
        sharing.sources = jingle;

        // Bob's side, as a contact's client fetches it: with no shares of its own to find
        // the file in, so that every byte comes from alice.
        FileSharingItem fetched(sharing, message.from(), bob->client(), nullptr);
        FileShareDownloader *downloader = fetched.download();
        if (!downloader)
            return QByteArray();
        QByteArray bytes;
        connect(
            downloader, &QIODevice::readyRead, downloader, [&bytes, downloader] { bytes += downloader->readAll(); });
        QSignalSpy done(&fetched, &FileSharingItem::downloadFinished);
        downloader->open(QIODevice::ReadOnly);
        if (!done.count() && !done.wait(60000)) {
            qWarning("the download did not end");
            return QByteArray();
        }
        if (!fetched.log().isEmpty())
            qWarning("download: %s", qPrintable(fetched.log().join(QLatin1Char('\n'))));
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(fixture.start(), QString());
        controller = KivoraTest::startProgram(QStringLiteral("sharedtemporaryfiles"));
        QVERIFY(controller);
        KivOptions::instance()->setOption(QStringLiteral("options.media.audio-message"), true);
        alice = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("sta"));
        bob = fixture.onlineAccountIn(controller->contactList(), QStringLiteral("stb"));
        QVERIFY(alice && bob);
        QVERIFY(KivoraTest::mutualContacts(alice, bob));
        connect(bob->client(), &XMPP::Client::messageReceived, this, [this](const XMPP::Message &message) {
            if (!message.references().isEmpty())
                atBob.append(message);
        });
        // Each knows the other takes Jingle files, from the capabilities in its presence.
        QVERIFY(KivoraTest::waitUntil(
            [this] { return bob->canReceiveJingleFiles(alice->jid()) && alice->canReceiveJingleFiles(bob->jid()); },
            20000));
    }

    void init()
    {
        atBob.clear();
        // A run that died in the middle may have left the shares locked.
        KivoraTest::UnwritableFolder::setImmutable(FileSharingManager::sharesDirectory(), false);
        temporary = std::make_unique<KivoraTest::OtherFileSystemDir>(FileSharingManager::sharesDirectory());
        if (!temporary->isValid())
            QSKIP(qPrintable(temporary->whyNot()));
        savedTmpDir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary->path()));
    }

    void cleanup()
    {
        if (temporary && temporary->isValid()) {
            if (savedTmpDir.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", savedTmpDir);
        }
        temporary.reset();
        if (QWidget *dialog = topLevelNamed(QStringLiteral("FileShareDlg")))
            delete dialog;
        for (QWidget *window : alice->findChatDialogs(XMPP::Jid(bob->jid().bare()), false))
            delete window;
    }

    void cleanupTestCase()
    {
        delete controller;
        controller = nullptr;
        fixture.endCase();
    }

    void sharedDataReachTheSharesAndTheContact_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("pasted picture") << int(PastedPicture);
        QTest::newRow("dropped picture") << int(DroppedPicture);
        QTest::newRow("recorded note") << int(RecordedNote);
    }

    void sharedDataReachTheSharesAndTheContact()
    {
        QFETCH(int, way);
        const QString sharesFolder = FileSharingManager::sharesDirectory();
        QCOMPARE(QDir::tempPath(), temporary->path());
        QVERIFY(KivoraTest::fileSystemOf(QDir::tempPath()) != KivoraTest::fileSystemOf(sharesFolder));

        KivChatDlg *chat = openChat();
        QVERIFY(chat);
        QImage image;
        QByteArray note;
        QVERIFY(handOver(chat, way, way, &note, &image));
        QWidget *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (dialog = topLevelNamed(QStringLiteral("FileShareDlg"))); }, 10000));
        // What the dialog shows is written in the temporary folder.
        QCOMPARE(ownFilesIn(QDir::tempPath()).size(), 1);
        const QPointer<QWidget> dialogGuard = dialog;
        const QPointer<QPushButton> share = shareButtonOf(dialog);
        QTest::mouseClick(share, Qt::LeftButton);

        QVERIFY2(sentOrRefused(share), qPrintable(viewText(chat)));
        QTRY_VERIFY_WITH_TIMEOUT(!dialogGuard, 10000);
        const XMPP::Message message = atBob.takeFirst();
        const QList<XMPP::Hash> hashes = message.references().value(0).mediaSharing().file.hashes();
        QVERIFY(!hashes.isEmpty());
        QString stored;
        QVERIFY(shares()->cacheItem(hashes.first(), false, &stored));
        QCOMPARE(QFileInfo(stored).canonicalPath(), QFileInfo(sharesFolder).canonicalFilePath());
        const QByteArray bytes = readAllOf(stored);
        if (way == RecordedNote)
            QCOMPARE(bytes, note);
        else
            QCOMPARE(QImage::fromData(bytes).convertToFormat(image.format()), image);
        // Moved, not copied: nothing is left in the temporary folder.
        QCOMPARE(ownFilesIn(QDir::tempPath()), QStringList());

        QCOMPARE(checkSharedAndFetched(message), bytes);
    }

    // The shares folder takes no file: the dialog and the chat say so, the contact gets
    // nothing, and the picture waits in the temporary folder for Retry, which shares it
    // once the folder takes files again.
    void sharesThatTakeNoFileAreToldAndNothingIsSent()
    {
        const QString sharesFolder = FileSharingManager::sharesDirectory();
        KivChatDlg *chat = openChat();
        QVERIFY(chat);
        QImage image;
        QWidget *dialog = nullptr;
        QPointer<QPushButton> share;
        {
            KivoraTest::UnwritableFolder locked(sharesFolder);
            if (!locked.isEffective())
                QSKIP("this file system lets the test write into a folder without write rights");
            QByteArray note;
            QVERIFY(handOver(chat, PastedPicture, 11, &note, &image));
            QVERIFY(
                KivoraTest::waitUntil([&] { return (dialog = topLevelNamed(QStringLiteral("FileShareDlg"))); }, 10000));
            share = shareButtonOf(dialog);
            QTest::mouseClick(share, Qt::LeftButton);
            // A dialog that believed it shared the picture goes.
            QVERIFY(KivoraTest::waitUntil([&share] { return !share || share->isEnabled(); }, 30000));
            QVERIFY2(share, qPrintable(viewText(chat)));
            QCOMPARE(share->text(), QStringLiteral("Retry"));
            auto *shareDialog = qobject_cast<FileShareDlg *>(dialog);
            QVERIFY(shareDialog);
            QCOMPARE(shareDialog->model()->item(0)->state(), MultiFileTransferItem::Failed);
            const QString reason
                = shareDialog->model()->index(0, 0).data(MultiFileTransferModel::ErrorStringRole).toString();
            QVERIFY2(reason.startsWith(QStringLiteral("Could not be kept in the shares folder: ")), qPrintable(reason));
            QVERIFY2(viewText(chat).contains(QStringLiteral("Not shared: ")), qPrintable(viewText(chat)));
            QVERIFY2(viewText(chat).contains(reason), qPrintable(viewText(chat)));
            // The picture stands for the list; under it, the dialog itself tells what failed.
            QVERIFY(dialog->findChild<QListView *>(QStringLiteral("lv_files"))->isHidden());
            auto *failure = dialog->findChild<QLabel *>(QStringLiteral("lb_failure"));
            QVERIFY(failure);
            QVERIFY(failure->isVisible());
            QVERIFY2(failure->text().startsWith(QStringLiteral("Not shared: ")), qPrintable(failure->text()));
            QVERIFY2(failure->text().contains(reason), qPrintable(failure->text()));
            saveShot(dialog, QStringLiteral("sharedtemporary-failed-dialog.png"));
            saveShot(chat->window(), QStringLiteral("sharedtemporary-failed-chat.png"));
            KivoraTest::expectNothingFor(KivoraTest::longestQuietWindowMs);
            QVERIFY(atBob.isEmpty());
            QCOMPARE(ownFilesIn(QDir::tempPath()).size(), 1);
        }

        QTest::mouseClick(share, Qt::LeftButton);
        QVERIFY2(sentOrRefused(share), qPrintable(viewText(chat)));
        const XMPP::Message message = atBob.takeFirst();
        QString stored;
        QVERIFY(
            shares()->cacheItem(message.references().value(0).mediaSharing().file.hashes().value(0), false, &stored));
        const QByteArray bytes = readAllOf(stored);
        QCOMPARE(QImage::fromData(bytes).convertToFormat(image.format()), image);
        QCOMPARE(ownFilesIn(QDir::tempPath()), QStringList());
        QCOMPARE(checkSharedAndFetched(message), bytes);
    }
};

KIVORA_TEST(SharedTemporaryFilesServerTest)
#include "tst_sharedtemporaryfiles_server.moc"
