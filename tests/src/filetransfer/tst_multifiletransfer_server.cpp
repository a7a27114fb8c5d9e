#include "accountoffers.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "client.h"
#include "contactlistmodel.h"
#include "discoitem.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlistview.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "modaldriver.h"
#include "multifiletransferdelegate.h"
#include "multifiletransferdlg.h"
#include "multifiletransfermodel.h"
#include "programlogging.h"
#include "prosodyserver.h"
#include "receivednames.h"
#include "scriptedpeer.h"
#include "serverfixture.h"
#include "serversession.h"
#include "testenvironment.h"
#include "testregistry.h"
#include "testwait.h"
#include "transfers.h"
#include "translationmanager.h"
#include "userlistitem.h"
#include "windowregistry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// What reaches the terminal while it lives: category, then text. The offscreen platform's
// notes on what it cannot do are left out, a real display has none.
struct TerminalLines {
    TerminalLines()
    {
        all().clear();
        previous = qInstallMessageHandler(&TerminalLines::handle);
    }
    ~TerminalLines()
    {
        qInstallMessageHandler(previous);
        // The test binary's own rules again.
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList &all()
    {
        static QStringList lines;
        return lines;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (!text.startsWith(QLatin1String("This plugin does not support")))
            all().append(QString::fromLatin1(context.category ? context.category : "") + QLatin1String(": ") + text);
    }
    QtMessageHandler previous = nullptr;
};

// The program's file windows, made as the controller makes them for the window registry,
// remembered for the test.
class FileWindows : public WindowRegistry::Maker {
public:
    QWidget *createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths) override
    {
        auto *window = new MultiFileTransferDlg(account, nullptr);
        window->setChoosers(choosers);
        window->initOutgoing(peer, paths);
        window->show();
        outgoing.append(window);
        return window;
    }
    QWidget *createIncomingFileTransferWindow(KivAccount *account, IncomingTransfer *transfer) override
    {
        auto *window = new MultiFileTransferDlg(account, nullptr);
        window->setChoosers(choosers);
        window->initIncoming(transfer);
        incoming.append(window);
        return window;
    }

    MultiFileTransferDlg::Choosers choosers;
    QList<QPointer<MultiFileTransferDlg>> outgoing;
    QList<QPointer<MultiFileTransferDlg>> incoming;
};

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// count files of random bytes in the folder, named after the pattern (%1 the file's number),
// each from its own seed, firstSeed on; their paths, none when one could not be written.
// Their bytes go to *contents when asked.
QStringList writeRandomFiles(const QTemporaryDir &folder, const QString &pattern, int count, int size,
    quint32 firstSeed, QList<QByteArray> *contents = nullptr)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = randomBytes(size, firstSeed + quint32(i));
        paths.append(folder.filePath(pattern.arg(i)));
        if (!writeFile(paths.last(), bytes))
            return {};
        if (contents)
            contents->append(bytes);
    }
    return paths;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The partial files beside the name, but the one given.
QStringList partsOf(const QString &path, const QString &except = QString())
{
    const QFileInfo info(path);
    QStringList parts = info.dir().entryList({ info.fileName() + QStringLiteral("*.part") }, QDir::Files);
    parts.removeAll(QFileInfo(except).fileName());
    return parts;
}

// The names of an element's attributes, sorted.
QStringList attributeNames(const QDomElement &element)
{
    QStringList names;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        names.append(attributes.item(i).nodeName());
    names.sort();
    return names;
}

// An element's children as "namespace tag", in their order.
QStringList childTags(const QDomElement &element)
{
    QStringList tags;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        tags.append(child.namespaceURI() + QLatin1Char(' ') + child.tagName());
    return tags;
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What the peer's client can do, as its presence would tell.
void learnCapsOf(KivAccount *account, KivAccount *peer)
{
    const XMPP::DiscoItem item = peer->client()->makeDiscoResult(QStringLiteral("https://kivora.example.org"));
    const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
    XMPP::CapsRegistry::instance()->addEntry(spec, item);
    account->client()->capsManager()->updateCaps(peer->client()->jid(), spec);
}

QPushButton *button(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

QAbstractItemModel *rows(QWidget *dialog)
{
    auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    return view ? view->model() : nullptr;
}

// The rows' status lines, for the failure message.
QString rowTexts(QWidget *dialog)
{
    QStringList texts;
    QAbstractItemModel *model = dialog ? rows(dialog) : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        texts.append(index.data().toString() + QLatin1Char(':')
            + index.data(MultiFileTransferModel::StateRole).toString() + QLatin1Char(':')
            + index.data(MultiFileTransferModel::ErrorStringRole).toString());
    }
    return texts.join(QStringLiteral("; "));
}

// The state of the row of that file, 0 when there is none.
int stateOf(QWidget *dialog, const QString &name)
{
    QAbstractItemModel *model = dialog ? rows(dialog) : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name)
            return index.data(MultiFileTransferModel::StateRole).toInt();
    }
    return 0;
}

// The status text of the row of that file.
QString errorOf(QWidget *dialog, const QString &name)
{
    QAbstractItemModel *model = dialog ? rows(dialog) : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name)
            return index.data(MultiFileTransferModel::ErrorStringRole).toString();
    }
    return QString();
}

QList<int> rowStates(QWidget *dialog)
{
    QList<int> states;
    QAbstractItemModel *model = rows(dialog);
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const int state = model->index(row, 0).data(MultiFileTransferModel::StateRole).toInt();
        if (state != 0)
            states.append(state);
    }
    return states;
}

// The window offers Close in place of Cancel and Send or Receive.
bool closeOffered(QWidget *dialog)
{
    return dialog && button(dialog, QDialogButtonBox::Close)->isVisible()
        && !button(dialog, QDialogButtonBox::Cancel)->isVisible()
        && !button(dialog, QDialogButtonBox::Apply)->isVisible();
}

// The session is over: Close offered and no row still under way (a sender offers Close
// once its last byte is out, before the peer's answer).
bool onlyCloseLeft(QWidget *dialog)
{
    return closeOffered(dialog) && !rowStates(dialog).contains(int(MultiFileTransferItem::Active));
}

// The session-terminate stanzas the receiver sent, once one is there. The dialogs settle
// when the files are done; the session's end may reach the ring a moment later.
QStringList sentTerminates(KivAccount *receiver)
{
    const auto terminates = [receiver] {
        return KivoraTest::ringTexts(receiver, false).filter(QStringLiteral("session-terminate"));
    };
    if (!KivoraTest::waitUntil([&] { return !terminates().isEmpty(); }, 10000))
        return QStringList();
    return terminates();
}

// The desktop's file manager, which the program asks over D-Bus to show a file, on a
// private session bus that the program's own session-bus connection is made to.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    ~StandInFileManager() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("kivora-filemanager"));
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    }

    // Empty once the program's session bus is the private one and the stand-in is on it.
    QString start()
    {
        if (bus.state() != QProcess::NotRunning)
            return QString();
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return QStringLiteral("dbus-daemon is missing (scripts/setup-deps.sh installs it)");
        bus.start(
            program, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!bus.waitForStarted() || !KivoraTest::waitUntil([this] { return bus.canReadLine(); }, 10000))
            return QStringLiteral("dbus-daemon gave no address");
        const QByteArray address = bus.readLine().trimmed();
        // The program's connection is made on its first use, from the variable; nothing
        // else of the process is to find the private bus afterwards.
        const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection program_ = QDBusConnection::sessionBus();
        if (previous.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
        QDBusConnection service
            = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("kivora-filemanager"));
        if (!program_.isConnected() || !service.isConnected())
            return QStringLiteral("no connection to the private bus");
        const QDBusReply<QString> programBus = program_.interface()->call(QStringLiteral("GetId"));
        const QDBusReply<QString> serviceBus = service.interface()->call(QStringLiteral("GetId"));
        if (programBus.value() != serviceBus.value())
            return QStringLiteral("the process's session bus was opened before the private one");
        if (!service.registerObject(
                QStringLiteral("/org/freedesktop/FileManager1"), this, QDBusConnection::ExportAllSlots)
            || !service.registerService(QStringLiteral("org.freedesktop.FileManager1")))
            return QStringLiteral("the stand-in could not take the file manager's name");
        return QString();
    }

    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown += uris;
    }

private:
    QProcess bus;
};

} // namespace

// A multi-file Jingle transfer between two accounts through the private prosody, driven
// through the real dialogs on both sides. No packaged client speaks Jingle file transfer,
// so the peer is a second Kivora account.
class MultiFileTransferServerTest : public QObject {
    Q_OBJECT

    KivoraTest::ServerFixture fixture;
    FileWindows windows;
    QTemporaryDir sendDir;
    // A slixmpp sender of Jingle files, started by the first case that needs it.
    std::unique_ptr<KivoraTest::ScriptedPeer> jinglePeer;
    StandInFileManager fileManager;

    KivoraTest::ScriptedPeer *startJinglePeer()
    {
        if (jinglePeer)
            return jinglePeer.get();
        const KivoraTest::ProsodyServer::Account account
            = fixture.server()->account(fixture.freshUser(QStringLiteral("slixft")));
        auto peer = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
        if (!peer->start(
                account.jid() + QStringLiteral("/peer"), account.password, QString::fromUtf8(JINGLE_FILE_PEER_SCRIPT)))
            return nullptr;
        jinglePeer = std::move(peer);
        return jinglePeer.get();
    }

    // The sender's dialog for the files, Send clicked; B's event opened into its dialog.
    QPointer<MultiFileTransferDlg> offer(KivAccount *a, KivAccount *b, const QStringList &paths,
        QPointer<MultiFileTransferDlg> *received, const QString &screenshot = QString())
    {
        learnCapsOf(a, b);
        learnCapsOf(b, a);
        auto *dialog = new MultiFileTransferDlg(a, nullptr);
        windows.outgoing.append(dialog);
        dialog->setChoosers(windows.choosers);
        dialog->initOutgoing(b->client()->jid(), paths);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        if (!screenshot.isEmpty())
            dialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + screenshot);
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        if (!KivoraTest::waitUntil([b] { return b->eventQueue()->count() > 0; }, 20000))
            return dialog;
        if (!b->offers()->openFileEvent(b->eventQueue()->peekNext()) || windows.incoming.isEmpty())
            return dialog;
        *received = windows.incoming.last();
        return dialog;
    }

    // The roles of a transfer where one side goes away once the offer is accepted.
    struct VanishingPair {
        KivAccount *staying = nullptr;
        KivAccount *going = nullptr;
        QPointer<MultiFileTransferDlg> stayingDialog;
        QString name;
    };

    // Two subscribed accounts; the one that goes away talks to the server through the relay.
    // Each knows the other takes files over in-band streams only, which go through the
    // server and so through the relay.
    bool makeVanishingPair(KivoraTest::FaultyRelay &relay, VanishingPair *pair)
    {
        if (!relay.listen(fixture.server()->host(), fixture.server()->c2sPort()))
            return false;
        UserAccount going = fixture.record(fixture.freshUser(QStringLiteral("fgo")));
        going.port = relay.port();
        pair->staying = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fst"))));
        pair->going = fixture.loggedIn(going);
        if (!pair->staying || !pair->going || !KivoraTest::subscribeBothWays(pair->staying, pair->going))
            return false;
        learnInBandCaps(pair->staying, pair->going->client()->jid());
        learnInBandCaps(pair->going, pair->staying->client()->jid());
        return true;
    }

    static void learnInBandCaps(KivAccount *account, const XMPP::Jid &peer)
    {
        XMPP::DiscoItem item;
        item.setNode(QStringLiteral("https://inband.example.org"));
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Peer") } });
        item.setFeatures(XMPP::Features(QStringList { QStringLiteral("urn:xmpp:jingle:1"),
            QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"), QStringLiteral("urn:xmpp:jingle:transports:ibb:1"),
            QStringLiteral("urn:xmpp:hashes:2"), QStringLiteral("urn:xmpp:hash-function-text-names:sha-256") }));
        const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
        XMPP::CapsRegistry::instance()->addEntry(spec, item);
        account->client()->capsManager()->updateCaps(peer, spec);
    }

    // The sender's dialog with Send clicked and the receiver's with Receive clicked, the file
    // saved under name in receiveDir; whichever is the staying account's goes to the pair.
    bool startVanishingTransfer(
        VanishingPair *pair, bool stayingSends, const QString &path, const QTemporaryDir &receiveDir)
    {
        KivAccount *sender = stayingSends ? pair->staying : pair->going;
        KivAccount *receiver = stayingSends ? pair->going : pair->staying;
        pair->name = QFileInfo(path).fileName();
        windows.choosers.saveFile = [&receiveDir](QWidget *, const QString &, const QString &proposed) {
            return receiveDir.filePath(proposed);
        };
        auto *sending = new MultiFileTransferDlg(sender, nullptr);
        windows.outgoing.append(sending);
        sending->initOutgoing(receiver->client()->jid(), { path });
        sending->show();
        if (!QTest::qWaitForWindowExposed(sending))
            return false;
        QTest::mouseClick(button(sending, QDialogButtonBox::Apply), Qt::LeftButton);
        if (!KivoraTest::waitUntil([receiver] { return receiver->eventQueue()->count() > 0; }, 20000)
            || !receiver->offers()->openFileEvent(receiver->eventQueue()->peekNext()) || windows.incoming.isEmpty())
            return false;
        QPointer<MultiFileTransferDlg> receiving = windows.incoming.last();
        if (!QTest::qWaitForWindowExposed(receiving))
            return false;
        pair->stayingDialog = stayingSends ? QPointer<MultiFileTransferDlg>(sending) : receiving;
        QTest::mouseClick(button(receiving, QDialogButtonBox::Apply), Qt::LeftButton);
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sendDir.isValid());
        // As the program does at start: among others, the English forms of counted texts.
        TranslationManager::instance();
        // A client whose connection breaks is offline at once: no session waits for it to
        // come back, which would keep what was sent to it unanswered.
        fixture.server()->disableModule(QStringLiteral("smacks"));
        QCOMPARE(fixture.start(), QString());
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), false);
    }
    void init()
    {
        fixture.newContactList();
        fixture.environment()->windows.setMaker(&windows);
        windows.incoming.clear();
        windows.outgoing.clear();
    }
    void cleanup()
    {
        for (const auto &list : { windows.incoming, windows.outgoing }) {
            for (const QPointer<MultiFileTransferDlg> &window : list)
                delete window.data();
        }
        windows.choosers.openFile = nullptr;
        windows.choosers.openFolder = nullptr;
        fixture.endCase();
    }

    void cleanupTestCase() { jinglePeer.reset(); }

    void threeFilesArriveIntactInOneSession()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("fa"), QStringLiteral("fb"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QStringList names = { QStringLiteral("kivora-notes.txt"), QStringLiteral("kivora-photo.bin"),
            QStringLiteral("empty-ish.dat") };
        const QList<QByteArray> contents = { randomBytes(150000, 1), randomBytes(700000, 2), randomBytes(1, 3) };
        QStringList paths;
        for (int i = 0; i < names.size(); ++i) {
            paths.append(sendDir.filePath(names.at(i)));
            QVERIFY(writeFile(paths.last(), contents.at(i)));
        }
        // Something of the same name is already there and must stay as it is.
        const QByteArray existing("kept by the receiver");
        QVERIFY(writeFile(receiveDir.filePath(names.first()), existing));
        QString askedCaption;
        windows.choosers.saveFolder = [&](QWidget *, const QString &caption) {
            askedCaption = caption;
            return receiveDir.path();
        };

        QStringList openedFiles;
        QStringList openedFolders;
        windows.choosers.openFile = [&](const QString &path) {
            openedFiles.append(path);
        };
        windows.choosers.openFolder = [&](const QString &path) {
            openedFolders.append(path);
        };

        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, paths, &received, QStringLiteral("multifiletransferdlg.png"));
        QVERIFY(sent);
        QVERIFY(received);
        QCOMPARE(received->windowTitle(), QStringLiteral("File Transfer"));
        for (MultiFileTransferDlg *dialog : { sent.data(), received.data() }) {
            QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("pb_openFile"))->isVisible());
            QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("pb_openFolder"))->isVisible());
        }
        QPushButton *receive = button(received, QDialogButtonBox::Apply);
        QCOMPARE(receive->text(), QStringLiteral("Receive"));
        QCOMPARE(rowStates(received).size(), 3);
        QTest::mouseClick(receive, Qt::LeftButton);
        QCOMPARE(askedCaption, QStringLiteral("Directory to save files"));

        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 60000));
        const QString outcome = QStringLiteral("received %1 / sent %2").arg(rowTexts(received), rowTexts(sent));
        QVERIFY2(rowStates(received) == (QList<int> { 4, 4, 4 }), qPrintable(outcome));
        QCOMPARE(sha256Of(receiveDir.filePath(names.first())),
            QCryptographicHash::hash(existing, QCryptographicHash::Sha256));
        QCOMPARE(sha256Of(receiveDir.filePath(QStringLiteral("kivora-notes (1).txt"))),
            QCryptographicHash::hash(contents.at(0), QCryptographicHash::Sha256));
        for (int i = 1; i < names.size(); ++i)
            QCOMPARE(sha256Of(receiveDir.filePath(names.at(i))),
                QCryptographicHash::hash(contents.at(i), QCryptographicHash::Sha256));
        QTRY_COMPARE_WITH_TIMEOUT(rowStates(received), (QList<int> { 4, 4, 4 }), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowStates(sent), (QList<int> { 4, 4, 4 }), 10000);
        QCOMPARE(QDir(receiveDir.path()).entryList({ QStringLiteral("*.part") }, QDir::Files), QStringList());
        // The receiver ended the session, and with success.
        const QStringList terminate = sentTerminates(b);
        QVERIFY(!terminate.isEmpty());
        QVERIFY2(terminate.last().contains(QStringLiteral("<success")), qPrintable(terminate.last()));
        sent->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-done.png"));
        QVERIFY(received->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-received.png")));

        // Both finished windows offer their files beside Close.
        for (MultiFileTransferDlg *dialog : { sent.data(), received.data() }) {
            auto *open = dialog->findChild<QPushButton *>(QStringLiteral("pb_openFile"));
            auto *folder = dialog->findChild<QPushButton *>(QStringLiteral("pb_openFolder"));
            QVERIFY(open && folder);
            QVERIFY(open->isVisible() && folder->isVisible());
            QCOMPARE(open->text(), QStringLiteral("&Open"));
            QCOMPARE(folder->text(), QStringLiteral("Open &Folder"));
        }
        // The selected row's file opens; without a selection, a finished one.
        auto *receivedRows = received->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        for (int r = 0; r < receivedRows->model()->rowCount(); ++r) {
            if (receivedRows->model()->index(r, 0).data().toString() == names.at(1))
                receivedRows->setCurrentIndex(receivedRows->model()->index(r, 0));
        }
        QTest::mouseClick(received->findChild<QPushButton *>(QStringLiteral("pb_openFile")), Qt::LeftButton);
        QCOMPARE(openedFiles, QStringList { receiveDir.filePath(names.at(1)) });
        QTest::mouseClick(sent->findChild<QPushButton *>(QStringLiteral("pb_openFolder")), Qt::LeftButton);
        QCOMPARE(openedFolders.size(), 1);
        QVERIFY2(paths.contains(openedFolders.first()), qPrintable(openedFolders.first()));

        // The row's menu shows a received file in the desktop's file manager, on each pick.
        const QString started = fileManager.start();
        if (!started.isEmpty())
            QSKIP(qPrintable(started));
        auto *view = received->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(view);
        const QString photo = receiveDir.filePath(names.at(1));
        for (int pick = 1; pick <= 2; ++pick) {
            QModelIndex row;
            for (int r = 0; r < view->model()->rowCount() && !row.isValid(); ++r) {
                if (view->model()->index(r, 0).data().toString() == names.at(1))
                    row = view->model()->index(r, 0);
            }
            QVERIFY(row.isValid());
            QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(row).center());
            QMenu *menu = nullptr;
            QVERIFY(KivoraTest::waitUntil(
                [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                5000));
            QCOMPARE(menu->actions().size(), 1);
            QAction *open = menu->actions().first();
            QCOMPARE(open->text(), QStringLiteral("Open Destination Folder"));
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(open).center());
            QTRY_COMPARE_WITH_TIMEOUT(fileManager.shown.size(), pick, 10000);
            QCOMPARE(fileManager.shown.last(), QUrl::fromLocalFile(photo).toString());
        }
    }

    // A transfer that goes well is nothing to tell the user: with the program's rules it
    // prints nothing, and "--debug" shows its steps in the library's own categories.
    void aTransferPrintsItsStepsOnlyWithDebug_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("quiet") << false;
        QTest::newRow("debug") << true;
    }
    void aTransferPrintsItsStepsOnlyWithDebug()
    {
        QFETCH(bool, debug);
        const auto [a, b] = fixture.freshPair(QStringLiteral("qa"), QStringLiteral("qb"));
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString path = sendDir.filePath(QStringLiteral("kivora-quiet.bin"));
        QVERIFY(writeFile(path, randomBytes(200000, 7)));
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &proposed) {
            return receiveDir.filePath(proposed);
        };

        TerminalLines terminal;
        ProgramLogging::apply(debug);
        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, { path }, &received);
        QVERIFY(sent && received);
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 60000));
        QTRY_COMPARE_WITH_TIMEOUT(rowStates(received), (QList<int> { 4 }), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rowStates(sent), (QList<int> { 4 }), 10000);

        const QStringList lines = TerminalLines::all();
        if (debug)
            QVERIFY2(lines.contains(QStringLiteral("velk.jingle.filetransfer: checksum matched")),
                qPrintable(lines.join(QLatin1Char('\n'))));
        else
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void receivedFileTakesItsNameOnlyWhenWhole_data()
    {
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("wrong");
        QTest::addColumn<QString>("cut");
        QTest::addColumn<bool>("replacing");
        QTest::addColumn<QString>("failure");
        // The reason the receiver ends the session with, where it is the one to end it.
        QTest::addColumn<QString>("told");
        const QString mismatch = QStringLiteral("The received file does not match its checksum");
        const QString halfway = QStringLiteral("The transfer ended after 20000 of 40000 bytes");
        QTest::newRow("digest in the offer, replacing") << "offer" << false << "" << true << ""
                                                        << "success";
        QTest::newRow("digest in a checksum") << "checksum" << false << "" << false << ""
                                              << "success";
        QTest::newRow("wrong digest in the offer") << "offer" << true << "" << false << mismatch << "media-error";
        QTest::newRow("wrong digest in the offer, replacing")
            << "offer" << true << "" << true << mismatch << "media-error";
        QTest::newRow("wrong checksum") << "checksum" << true << "" << false << mismatch << "media-error";
        QTest::newRow("stream closed halfway")
            << "offer" << false << "close" << false << halfway << "failed-application";
        QTest::newRow("content removed halfway with success") << "offer" << false << "remove" << true << halfway << "";
        QTest::newRow("session ended halfway with success")
            << "offer" << false << "terminate" << false << "The session ended"
            << "";
        QTest::newRow("cancelled halfway, replacing") << "offer" << false << "cancel" << true << ""
                                                      << "";
    }

    // The offer reaches the program's dialog through the account's file event; the bytes
    // come from slixmpp. Until they are all in and checked they stay in a ".part" file of
    // their own, which is all a crash could leave.
    void receivedFileTakesItsNameOnlyWhenWhole()
    {
        QFETCH(QString, digest);
        QFETCH(bool, wrong);
        QFETCH(QString, cut);
        QFETCH(bool, replacing);
        QFETCH(QString, failure);
        QFETCH(QString, told);
        // The user closes the window while the bytes arrive.
        const bool cancelling = cut == QLatin1String("cancel");
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        KivAccount *alice = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fp"))));
        QVERIFY(alice);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QByteArray data = randomBytes(40000, 50);
        const QString source = receiveDir.filePath(QStringLiteral("source.bin"));
        QVERIFY(writeFile(source, data));
        const QString target = receiveDir.filePath(QStringLiteral("kivora-minutes.bin"));
        // A file of the chosen name, and a partial one some other transfer left.
        const QByteArray older("older Kivora minutes");
        const QString stray = target + QStringLiteral(".part");
        if (replacing) {
            QVERIFY(writeFile(target, older));
            QVERIFY(writeFile(stray, "left by an earlier run"));
        }
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            return target;
        };

        peer->send(QStringLiteral("offer"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("kivora-minutes.bin") }, { QStringLiteral("path"), source },
                { QStringLiteral("digest"), digest }, { QStringLiteral("wrong"), wrong },
                { QStringLiteral("short"), cancelling ? QString() : cut }, { QStringLiteral("hold"), true } });
        QVERIFY(KivoraTest::waitUntil([alice] { return alice->eventQueue()->count() > 0; }, 20000));
        QVERIFY(alice->offers()->openFileEvent(alice->eventQueue()->peekNext()));
        QVERIFY(!windows.incoming.isEmpty());
        const QPointer<MultiFileTransferDlg> received = windows.incoming.last();
        QVERIFY(QTest::qWaitForWindowExposed(received));
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);

        QVERIFY(peer->waitForEvent(QStringLiteral("holding"), 20000));
        // Halfway: the chosen name is as it was; the bytes so far are the owner's alone.
        QCOMPARE(QFile::exists(target), replacing);
        if (replacing)
            QCOMPARE(readAll(target), older);
        const QStringList parts = partsOf(target, replacing ? stray : QString());
        QCOMPARE(parts.size(), 1);
        const QFileInfo part(receiveDir.filePath(parts.first()));
        QCOMPARE(part.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        if (cancelling) {
            QTest::mouseClick(button(received, QDialogButtonBox::Cancel), Qt::LeftButton);
            QTRY_VERIFY(!received);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(part.filePath()), 10000);
            QVERIFY(peer->call(QStringLiteral("release")));
            QVERIFY(peer->waitForEvent(QStringLiteral("sent"), 20000));
            QCOMPARE(readAll(target), older);
            QCOMPARE(partsOf(target, stray), QStringList());
            QCOMPARE(readAll(stray), QByteArray("left by an earlier run"));
            return;
        }
        QVERIFY(peer->call(QStringLiteral("release")));
        QVERIFY(peer->waitForEvent(QStringLiteral("sent"), 20000));

        QVERIFY2(KivoraTest::waitUntil([&] { return onlyCloseLeft(received); }, 40000), qPrintable(rowTexts(received)));
        const QModelIndex row = rows(received)->index(0, 0);
        if (failure.isEmpty()) {
            QVERIFY2(row.data(MultiFileTransferModel::StateRole).toInt() == MultiFileTransferItem::Done,
                qPrintable(rowTexts(received)));
            QCOMPARE(readAll(target), data);
            QVERIFY(QFileInfo(target).permissions() & QFileDevice::ReadOwner);
        } else {
            QVERIFY2(row.data(MultiFileTransferModel::StateRole).toInt() == MultiFileTransferItem::Failed,
                qPrintable(rowTexts(received)));
            QCOMPARE(row.data(MultiFileTransferModel::ErrorStringRole).toString(), failure);
            // What the user had under the name stays; nothing new takes it.
            QCOMPARE(QFile::exists(target), replacing);
            if (replacing)
                QCOMPARE(readAll(target), older);
        }
        QCOMPARE(partsOf(target, replacing ? stray : QString()), QStringList());
        if (replacing)
            QCOMPARE(readAll(stray), QByteArray("left by an earlier run"));
        if (!failure.isEmpty() && cut.isEmpty())
            QVERIFY(received->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-mismatch.png")));
        if (told.isEmpty())
            return;

        // What the sender was told, in this session (the peer serves every case).
        QString sid;
        for (const KivoraTest::ScriptedProcess::Event &event : peer->pendingEvents()) {
            if (event.name == QLatin1String("offered"))
                sid = event.data.value(QStringLiteral("sid")).toString();
        }
        QVERIFY(!sid.isEmpty());
        const auto requests = [&](const QString &action) {
            QStringList found;
            for (const KivoraTest::ScriptedProcess::Event &event : peer->pendingEvents()) {
                if (event.name == QLatin1String("jingle") && event.data.value(QStringLiteral("sid")).toString() == sid
                    && event.data.value(QStringLiteral("action")).toString() == action)
                    found.append(event.data.value(QStringLiteral("xml")).toString());
            }
            return found;
        };
        QVERIFY2(KivoraTest::waitUntil([&] { return !requests(QStringLiteral("session-terminate")).isEmpty(); }, 10000),
            qPrintable(rowTexts(received)));
        const QStringList terminate = requests(QStringLiteral("session-terminate"));
        QCOMPARE(terminate.size(), 1);
        QVERIFY2(terminate.first().contains(QLatin1Char('<') + told), qPrintable(terminate.first()));
        // A file that failed its check is removed with that reason before the session ends.
        const QStringList removals = requests(QStringLiteral("content-remove"));
        QCOMPARE(removals.size(), told == QLatin1String("media-error") ? 1 : 0);
        for (const QString &removal : removals)
            QVERIFY2(removal.contains(QStringLiteral("<media-error")), qPrintable(removal));
    }

    void receivedFileLandsUnderTheNameTheTransfersChose_data() { KivoraTest::addReceivedNameRows(); }

    // The account's transfers name the file and announce it once it is in place.
    void receivedFileLandsUnderTheNameTheTransfersChose()
    {
        KivoraTest::ReceivedNameCase names;
        QVERIFY(names.prepare(30000));
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        KivAccount *alice = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fn"))));
        QVERIFY(alice);
        QStringList received;
        connect(alice->transfers(), &Transfers::fileReceived, this, [&](const XMPP::Jid &from, const QString &path) {
            received.append(from.full() + QLatin1Char(' ') + path);
        });
        QString asked;
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &name) {
            asked = name;
            return QDir(names.folder).filePath(name);
        };

        peer->send(QStringLiteral("offer"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("name"), names.offered },
                { QStringLiteral("path"), names.source }, { QStringLiteral("digest"), QStringLiteral("offer") },
                { QStringLiteral("hold"), names.taken } });
        QVERIFY(KivoraTest::waitUntil([alice] { return alice->eventQueue()->count() > 0; }, 20000));
        QVERIFY(alice->offers()->openFileEvent(alice->eventQueue()->peekNext()));
        QVERIFY(!windows.incoming.isEmpty());
        const QPointer<MultiFileTransferDlg> dialog = windows.incoming.last();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(asked, names.proposed);
        if (names.taken) {
            QVERIFY(peer->waitForEvent(QStringLiteral("holding"), 20000));
            QVERIFY(writeFile(names.chosen(), "saved by the user meanwhile"));
            QVERIFY(peer->call(QStringLiteral("release")));
        }
        QVERIFY2(KivoraTest::waitUntil([&] { return !received.isEmpty(); }, 30000), qPrintable(rowTexts(dialog)));
        QCOMPARE(received, QStringList { peer->jid() + QLatin1Char(' ') + names.landedPath() });
        QCOMPARE(readAll(names.landedPath()), names.data);
        if (names.taken)
            QCOMPARE(readAll(names.chosen()), QByteArray("saved by the user meanwhile"));
        QVERIFY(names.onlySourceBeside());
        QTRY_COMPARE_WITH_TIMEOUT(rowStates(dialog), QList<int> { 4 }, 10000);
        auto *model = qobject_cast<MultiFileTransferModel *>(rows(dialog));
        QVERIFY(model);
        QCOMPARE(model->item(0)->filePath(), names.landedPath());
    }

    void offeredNamesLoseTheirDirectionControls_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("shown");
        // "invoice", the override and "fdp.exe" read "invoiceexe.pdf" wherever it is obeyed.
        QTest::newRow("right-to-left override")
            << QStringLiteral("invoice\u202efdp.exe") << QStringLiteral("invoicefdp.exe");
        QTest::newRow("embeddings and isolates")
            << QStringLiteral("\u202areport\u202c \u202b\u2066\u2067\u2068notes\u2069.txt\u202d")
            << QStringLiteral("report notes.txt");
        QTest::newRow("direction marks") << QStringLiteral("photo\u200f\u061c.gpj\u200e.png")
                                         << QStringLiteral("photo.gpj.png");
        // Letters of right-to-left scripts are no controls and stay.
        QTest::newRow("hebrew letters") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd.txt")
                                        << QStringLiteral("\u05e9\u05dc\u05d5\u05dd.txt");
    }

    // The window's row, its tooltip, the name the save dialog proposes and the saved file
    // carry none of the controls that reorder how a peer's name reads.
    void offeredNamesLoseTheirDirectionControls()
    {
        QFETCH(QString, offered);
        QFETCH(QString, shown);
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        KivAccount *alice = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fbidi"))));
        QVERIFY(alice);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QByteArray data = randomBytes(5000, 60);
        const QString source = receiveDir.filePath(QStringLiteral("source.bin"));
        QVERIFY(writeFile(source, data));
        QStringList proposedNames;
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &proposed) {
            proposedNames.append(proposed);
            return receiveDir.filePath(proposed);
        };

        peer->send(QStringLiteral("offer"),
            { { QStringLiteral("to"), alice->client()->jid().full() }, { QStringLiteral("name"), offered },
                { QStringLiteral("path"), source } });
        QVERIFY(KivoraTest::waitUntil([alice] { return alice->eventQueue()->count() > 0; }, 20000));
        QVERIFY(alice->offers()->openFileEvent(alice->eventQueue()->peekNext()));
        QVERIFY(!windows.incoming.isEmpty());
        const QPointer<MultiFileTransferDlg> received = windows.incoming.last();
        QVERIFY(QTest::qWaitForWindowExposed(received));
        const QModelIndex row = rows(received)->index(0, 0);
        QCOMPARE(row.data().toString(), shown);
        QVERIFY2(row.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("<b>%1</b>").arg(shown)),
            qPrintable(row.data(Qt::ToolTipRole).toString()));
        received->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransfer-bidi.png"));

        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(proposedNames, QStringList { shown });
        QVERIFY2(KivoraTest::waitUntil([&] { return onlyCloseLeft(received); }, 30000), qPrintable(rowTexts(received)));
        QCOMPARE(rows(received)->index(0, 0).data(MultiFileTransferModel::StateRole).toInt(),
            int(MultiFileTransferItem::Done));
        QCOMPARE(readAll(receiveDir.filePath(shown)), data);
    }

    void receivedNamesStayInsideTheFolder_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("path parts") << QStringList { QStringLiteral("../../etc/passwd"), QStringLiteral("a/b.txt") }
                                    << QStringList()
                                    << QStringList { QStringLiteral("passwd"), QStringLiteral("b.txt") };
        QTest::newRow("dots") << QStringList { QStringLiteral("."), QStringLiteral("..") } << QStringList()
                              << QStringList { QStringLiteral("unnamed"), QStringLiteral("unnamed (1)") };
        QTest::newRow("collisions") << QStringList { QStringLiteral("k:v.tar.gz"), QStringLiteral("kv.tar.gz") }
                                    << QStringList { QStringLiteral("kv.tar.gz") }
                                    << QStringList { QStringLiteral("kv (1).tar.gz"), QStringLiteral("kv (2).tar.gz") };
        QTest::newRow("backslashes") << QStringList { QStringLiteral("..\\..\\boot.ini") } << QStringList()
                                     << QStringList { QStringLiteral("....boot.ini") };
    }

    void receivedNamesStayInsideTheFolder()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const QString &name : existing)
            QVERIFY(writeFile(folder.filePath(name), "there"));
        // A link by an offered name must not lead out of the folder either.
        QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), folder.filePath(QStringLiteral("hostname"))));
        QStringList taken;
        QStringList names;
        for (const QString &name : offered) {
            const QString path = Transfers::placeInFolder(folder.path(), name, taken);
            QVERIFY2(!path.isEmpty(), qPrintable(name));
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
            taken.append(path);
            names.append(QFileInfo(path).fileName());
        }
        QCOMPARE(names, expected);
        QCOMPARE(QFileInfo(Transfers::placeInFolder(folder.path(), QStringLiteral("hostname"), {})).fileName(),
            QStringLiteral("hostname (1)"));
    }

    void theReceiversAnswerDecidesTheSession_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("answered");
        QTest::newRow("one file saved as") << 1 << true;
        QTest::newRow("one file, save cancelled") << 1 << false;
        QTest::newRow("two files, folder cancelled") << 2 << false;
    }

    // One offer asks for a file name, several for a folder; no answer declines, so
    // neither side waits for data that never comes.
    void theReceiversAnswerDecidesTheSession()
    {
        QFETCH(int, files);
        QFETCH(bool, answered);
        const auto accounts = fixture.freshPair(QStringLiteral("fc"), QStringLiteral("fd"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        QList<QByteArray> contents;
        const QStringList paths
            = writeRandomFiles(sendDir, QStringLiteral("answer|%1.bin"), files, 3000, 10, &contents);
        QVERIFY(!paths.isEmpty());
        QStringList asked;
        const QString chosen = receiveDir.filePath(QStringLiteral("chosen.bin"));
        windows.choosers.saveFolder = [&](QWidget *, const QString &caption) {
            asked.append(caption);
            return QString();
        };
        windows.choosers.saveFile = [&](QWidget *, const QString &caption, const QString &proposed) {
            asked.append(caption + QLatin1Char('/') + proposed);
            return answered ? chosen : QString();
        };
        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, paths, &received);
        QVERIFY(sent && received);
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(asked,
            QStringList {
                files == 1 ? QStringLiteral("Save As/answer0.bin") : QStringLiteral("Directory to save files") });
        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 30000));
        const QStringList terminate = sentTerminates(b);
        QVERIFY(!terminate.isEmpty());
        if (answered) {
            QVERIFY2(terminate.last().contains(QStringLiteral("<success")), qPrintable(terminate.last()));
            QCOMPARE(sha256Of(chosen), QCryptographicHash::hash(contents.first(), QCryptographicHash::Sha256));
            QTRY_COMPARE_WITH_TIMEOUT(rowStates(sent), QList<int> { 4 }, 10000);
            return;
        }
        QVERIFY2(terminate.last().contains(QStringLiteral("<decline")), qPrintable(terminate.last()));
        // Nothing arrived, so no row says it did.
        QVERIFY(!rowStates(sent).contains(4));
        QVERIFY(!rowStates(received).contains(4));
    }

    void aRejectedRowsFileIsNeverTaken_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("rejectedRow");
        QTest::newRow("the second of three") << 3 << 1;
        QTest::newRow("the only one") << 1 << 0;
    }

    // "Reject" in a row's menu leaves that file out: the others arrive, the rejected one is
    // never written and both sides' rows say it was declined; rejecting every offer
    // declines the session at once.
    void aRejectedRowsFileIsNeverTaken()
    {
        QFETCH(int, files);
        QFETCH(int, rejectedRow);
        const auto accounts = fixture.freshPair(QStringLiteral("fr"), QStringLiteral("fs"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        QList<QByteArray> contents;
        const QStringList paths
            = writeRandomFiles(sendDir, QStringLiteral("reject-%1.bin"), files, 40000, 40, &contents);
        QVERIFY(!paths.isEmpty());
        int asked = 0;
        windows.choosers.saveFolder = [&](QWidget *, const QString &) {
            ++asked;
            return receiveDir.path();
        };
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            ++asked;
            return receiveDir.filePath(QStringLiteral("chosen.bin"));
        };
        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, paths, &received);
        QVERIFY(sent && received);
        QVERIFY(QTest::qWaitForWindowExposed(received));
        auto *view = received->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(view);
        const QString rejectedName = QFileInfo(paths.at(rejectedRow)).fileName();
        QModelIndex rejectedIndex;
        for (int r = 0; r < view->model()->rowCount() && !rejectedIndex.isValid(); ++r) {
            if (view->model()->index(r, 0).data().toString() == rejectedName)
                rejectedIndex = view->model()->index(r, 0);
        }
        QVERIFY(rejectedIndex.isValid());
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(rejectedIndex).center());
        QMenu *menu = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 5000));
        QCOMPARE(menu->actions().size(), 1);
        QAction *reject = menu->actions().first();
        QCOMPARE(reject->text(), QStringLiteral("Reject"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(reject).center());
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(received, rejectedName), 3, 5000);
        QCOMPARE(errorOf(received, rejectedName), QStringLiteral("Declined"));
        received->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransfer-rejected.png"));

        if (files == 1) {
            // Nothing is left to take: the peer is told no at once, nobody is asked for a place.
            QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 30000));
            QCOMPARE(asked, 0);
            // The rows may show the end before the session's last word has gone out.
            QStringList terminate;
            QVERIFY(KivoraTest::waitUntil(
                [&] {
                    terminate = KivoraTest::ringTexts(b, false).filter(QStringLiteral("session-terminate"));
                    return !terminate.isEmpty();
                },
                10000));
            QVERIFY2(terminate.last().contains(QStringLiteral("<decline")), qPrintable(terminate.last()));
            QCOMPARE(stateOf(sent, rejectedName), 3);
            QCOMPARE(QDir(receiveDir.path()).entryList(QDir::Files), QStringList());
            return;
        }
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QCOMPARE(asked, 1);
        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 60000));
        const QString outcome = QStringLiteral("received %1 / sent %2").arg(rowTexts(received), rowTexts(sent));
        for (int i = 0; i < files; ++i) {
            const QString name = QFileInfo(paths.at(i)).fileName();
            if (i == rejectedRow) {
                QVERIFY2(stateOf(received, name) == 3, qPrintable(outcome));
                QVERIFY2(stateOf(sent, name) == 3, qPrintable(outcome));
                QVERIFY(!QFileInfo::exists(receiveDir.filePath(name)));
                continue;
            }
            QVERIFY2(stateOf(received, name) == 4, qPrintable(outcome));
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(sent, name), 4, 10000);
            QCOMPARE(sha256Of(receiveDir.filePath(name)),
                QCryptographicHash::hash(contents.at(i), QCryptographicHash::Sha256));
        }
        QCOMPARE(errorOf(received, rejectedName), QStringLiteral("Declined"));
        QCOMPARE(QDir(receiveDir.path()).entryList({ QStringLiteral("*.part") }, QDir::Files), QStringList());
        // The files that were taken arrived: the session ends well (its last word may go out
        // after the rows show the end).
        QStringList terminate;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                terminate = KivoraTest::ringTexts(b, false).filter(QStringLiteral("session-terminate"));
                return !terminate.isEmpty();
            },
            10000));
        QVERIFY2(terminate.last().contains(QStringLiteral("<success")), qPrintable(terminate.last()));
        received->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransfer-rejected-done.png"));
    }

    // Halfway through, "Reject" removes the content from the session with a decline: the
    // bytes so far go, the chosen name is never taken, and slixmpp is told.
    void aFileRejectedWhileArrivingIsRemovedFromTheSession()
    {
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        KivAccount *alice = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fw"))));
        QVERIFY(alice);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString source = receiveDir.filePath(QStringLiteral("source.bin"));
        QVERIFY(writeFile(source, randomBytes(40000, 70)));
        const QString target = receiveDir.filePath(QStringLiteral("kivora-agenda.bin"));
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            return target;
        };
        // The peer serves every case: this session is the one offered last.
        const auto lastOffered = [peer] {
            QString sid;
            for (const KivoraTest::ScriptedProcess::Event &event : peer->pendingEvents()) {
                if (event.name == QLatin1String("offered"))
                    sid = event.data.value(QStringLiteral("sid")).toString();
            }
            return sid;
        };
        const QString earlier = lastOffered();
        peer->send(QStringLiteral("offer"),
            { { QStringLiteral("to"), alice->client()->jid().full() },
                { QStringLiteral("name"), QStringLiteral("kivora-agenda.bin") }, { QStringLiteral("path"), source },
                { QStringLiteral("digest"), QStringLiteral("offer") }, { QStringLiteral("hold"), true } });
        QVERIFY(KivoraTest::waitUntil([&] { return lastOffered() != earlier; }, 20000));
        const QString sid = lastOffered();
        QVERIFY(KivoraTest::waitUntil([alice] { return alice->eventQueue()->count() > 0; }, 20000));
        QVERIFY(alice->offers()->openFileEvent(alice->eventQueue()->peekNext()));
        QVERIFY(!windows.incoming.isEmpty());
        const QPointer<MultiFileTransferDlg> received = windows.incoming.last();
        QVERIFY(QTest::qWaitForWindowExposed(received));
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(peer->waitForEvent(QStringLiteral("holding"), 20000));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(received, QStringLiteral("kivora-agenda.bin")), 2, 10000);
        QCOMPARE(partsOf(target).size(), 1);

        auto *view = received->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(view);
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        QMenu *menu = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 5000));
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Reject"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());

        std::optional<QJsonObject> removal;
        while (!removal) {
            const std::optional<QJsonObject> event = peer->waitForEvent(QStringLiteral("jingle"), 10000);
            QVERIFY(event);
            if (event->value(QStringLiteral("sid")).toString() == sid
                && event->value(QStringLiteral("action")).toString() == QStringLiteral("content-remove"))
                removal = event;
        }
        QVERIFY2(removal->value(QStringLiteral("xml")).toString().contains(QStringLiteral("<decline")),
            qPrintable(removal->value(QStringLiteral("xml")).toString()));
        QVERIFY(peer->call(QStringLiteral("release")));
        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received); }, 30000));
        QCOMPARE(stateOf(received, QStringLiteral("kivora-agenda.bin")), 3);
        QCOMPARE(errorOf(received, QStringLiteral("kivora-agenda.bin")), QStringLiteral("Declined"));
        QVERIFY(!QFile::exists(target));
        QTRY_COMPARE_WITH_TIMEOUT(partsOf(target), QStringList(), 10000);
    }

    // A file not offered yet leaves the sender's list through its row's "Reject".
    void aRowRejectedBeforeSendingLeavesTheList()
    {
        const QStringList paths = writeRandomFiles(sendDir, QStringLiteral("unsent-%1.bin"), 2, 100, 60);
        QVERIFY(!paths.isEmpty());
        const auto accounts = fixture.freshPair(QStringLiteral("fu"), QStringLiteral("fv"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QPointer<MultiFileTransferDlg> dialog = new MultiFileTransferDlg(a, nullptr);
        windows.outgoing.append(dialog);
        dialog->initOutgoing(b->client()->jid(), paths);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(view);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("2 files"));
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        QMenu *menu = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, 5000));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
        QTRY_COMPARE_WITH_TIMEOUT(rowStates(dialog).size(), 1, 5000);
        QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("unsent-1.bin"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("1 file"));
    }

    void aContentThatFailsIsNeverShownDone()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("fi"), QStringLiteral("fj"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QStringList paths
            = { sendDir.filePath(QStringLiteral("stays.bin")), sendDir.filePath(QStringLiteral("vanishes.bin")) };
        const QByteArray kept = randomBytes(20000, 40);
        QVERIFY(writeFile(paths.at(0), kept));
        QVERIFY(writeFile(paths.at(1), randomBytes(20000, 41)));
        windows.choosers.saveFolder = [&](QWidget *, const QString &) {
            return receiveDir.path();
        };
        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, paths, &received);
        QVERIFY(sent && received);
        // Offered, then gone before its bytes are asked for.
        QVERIFY(QFile::remove(paths.at(1)));
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 60000));
        const QString outcome = QStringLiteral("received %1 / sent %2").arg(rowTexts(received), rowTexts(sent));
        QVERIFY2(stateOf(sent, QStringLiteral("vanishes.bin")) == 3, qPrintable(outcome));
        QVERIFY2(stateOf(received, QStringLiteral("vanishes.bin")) == 3, qPrintable(outcome));
        QVERIFY2(stateOf(sent, QStringLiteral("stays.bin")) == 4, qPrintable(outcome));
        QVERIFY2(stateOf(received, QStringLiteral("stays.bin")) == 4, qPrintable(outcome));
        QCOMPARE(sha256Of(receiveDir.filePath(QStringLiteral("stays.bin"))),
            QCryptographicHash::hash(kept, QCryptographicHash::Sha256));
    }

    void aFileThatFailsItsCheckFailsOnBothSides_data()
    {
        QTest::addColumn<bool>("withGoodFile");
        QTest::newRow("the only file") << false;
        QTest::newRow("one of two files") << true;
    }

    // The sender's file changes on its disk after its digest went out with the offer: the
    // receiver gets other bytes than the offer vouched for. Both sides must show that file
    // as failed, and nothing may tell the sender that it arrived.
    void aFileThatFailsItsCheckFailsOnBothSides()
    {
        QFETCH(bool, withGoodFile);
        const auto accounts = fixture.freshPair(QStringLiteral("fm"), QStringLiteral("fn"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString good = sendDir.filePath(QStringLiteral("kivora-agenda.txt"));
        const QString changing = sendDir.filePath(QStringLiteral("kivora-draft.bin"));
        const QByteArray goodBytes = randomBytes(30000, 60);
        QVERIFY(writeFile(good, goodBytes));
        QVERIFY(writeFile(changing, randomBytes(30000, 61)));
        const QStringList paths = withGoodFile ? QStringList { good, changing } : QStringList { changing };
        windows.choosers.saveFolder = [&](QWidget *, const QString &) {
            return receiveDir.path();
        };
        const QString draft = receiveDir.filePath(QStringLiteral("kivora-draft.bin"));
        windows.choosers.saveFile = [&](QWidget *, const QString &, const QString &) {
            return draft;
        };
        QPointer<MultiFileTransferDlg> received;
        QPointer<MultiFileTransferDlg> sent = offer(a, b, paths, &received);
        QVERIFY(sent && received);
        // The offer with its digest is out: the same size of other bytes.
        QVERIFY(writeFile(changing, randomBytes(30000, 62)));
        QTest::mouseClick(button(received, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return onlyCloseLeft(received) && onlyCloseLeft(sent); }, 60000));

        const QString outcome = QStringLiteral("received %1 / sent %2").arg(rowTexts(received), rowTexts(sent));
        QVERIFY2(stateOf(received, QStringLiteral("kivora-draft.bin")) == MultiFileTransferItem::Failed,
            qPrintable(outcome));
        QVERIFY2(
            stateOf(sent, QStringLiteral("kivora-draft.bin")) == MultiFileTransferItem::Failed, qPrintable(outcome));
        QCOMPARE(errorOf(received, QStringLiteral("kivora-draft.bin")),
            QStringLiteral("The received file does not match its checksum"));
        QCOMPARE(errorOf(sent, QStringLiteral("kivora-draft.bin")),
            QStringLiteral("The file the contact received does not match its checksum"));
        QVERIFY(!QFile::exists(draft));
        QCOMPARE(QDir(receiveDir.path()).entryList({ QStringLiteral("*.part") }, QDir::Files), QStringList());

        // The receiver removed that file with a media error; it never ended the session with success.
        const QStringList sentByB = KivoraTest::ringTexts(b, false);
        const QStringList removals = sentByB.filter(QStringLiteral("content-remove"));
        QCOMPARE(removals.size(), 1);
        QVERIFY2(removals.first().contains(QStringLiteral("<media-error")), qPrintable(removals.first()));
        QStringList terminate = sentByB.filter(QStringLiteral("session-terminate"));
        for (const QString &stanza : terminate)
            QVERIFY2(!stanza.contains(QStringLiteral("<success")), qPrintable(stanza));
        if (withGoodFile) {
            QCOMPARE(stateOf(received, QStringLiteral("kivora-agenda.txt")), int(MultiFileTransferItem::Done));
            QCOMPARE(stateOf(sent, QStringLiteral("kivora-agenda.txt")), int(MultiFileTransferItem::Done));
            QCOMPARE(readAll(receiveDir.filePath(QStringLiteral("kivora-agenda.txt"))), goodBytes);
            // A file stays with the sender's session: the receiver ends it, with the media error.
            // The dialogs settle when the files are done; the session's end may reach the ring a
            // moment later.
            QVERIFY(KivoraTest::waitUntil(
                [&] {
                    terminate = KivoraTest::ringTexts(b, false).filter(QStringLiteral("session-terminate"));
                    return !terminate.isEmpty();
                },
                10000));
            QCOMPARE(terminate.size(), 1);
            QVERIFY2(terminate.first().contains(QStringLiteral("<media-error")), qPrintable(terminate.first()));
        }
        QVERIFY(sent->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-sent-mismatch.png")));
    }

    void theReceiversEndTellsTheSenderHowItsFileFared_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << "success" << int(MultiFileTransferItem::Done) << "";
        QTest::newRow("session left open") << "open" << int(MultiFileTransferItem::Done) << "";
        QTest::newRow("media error") << "media-error" << int(MultiFileTransferItem::Failed)
                                     << "The file the contact received does not match its checksum";
        QTest::newRow("failed application")
            << "failed-application" << int(MultiFileTransferItem::Failed) << "The transfer failed";
    }

    // Another client receives through the sending dialog: it takes every byte and ends the
    // session at once, with no confirmation of the file before; its reason is the outcome.
    void theReceiversEndTellsTheSenderHowItsFileFared()
    {
        QFETCH(QString, reason);
        QFETCH(int, state);
        QFETCH(QString, text);
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        KivAccount *alice = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fq"))));
        QVERIFY(alice);
        // What the peer's client takes, as its presence would tell: files, in-band streams only.
        XMPP::DiscoItem item;
        item.setNode(QStringLiteral("https://peer.example.org"));
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Peer") } });
        item.setFeatures(XMPP::Features(
            QStringList { QStringLiteral("urn:xmpp:jingle:1"), QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"),
                QStringLiteral("urn:xmpp:jingle:transports:ibb:1") }));
        const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
        XMPP::CapsRegistry::instance()->addEntry(spec, item);
        alice->client()->capsManager()->updateCaps(XMPP::Jid(peer->jid()), spec);
        const QString path = sendDir.filePath(QStringLiteral("kivora-report.bin"));
        QVERIFY(writeFile(path, randomBytes(20000, 70)));
        QVERIFY(peer->call(QStringLiteral("expect"), { { QStringLiteral("reason"), reason } }));

        auto *dialog = new MultiFileTransferDlg(alice, nullptr);
        windows.outgoing.append(dialog);
        dialog->initOutgoing(XMPP::Jid(peer->jid()), { path });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        const std::optional<QJsonObject> received = peer->waitForEvent(QStringLiteral("received"), 30000);
        QVERIFY(received);
        QCOMPARE(received->value(QStringLiteral("size")).toInt(), 20000);
        const bool leftOpen = reason == QLatin1String("open");
        QVERIFY2(KivoraTest::waitUntil(
                     [dialog, leftOpen] { return leftOpen ? closeOffered(dialog) : onlyCloseLeft(dialog); }, 20000),
            qPrintable(rowTexts(dialog)));
        // A file the contact has is there to open; one it reported failed is not.
        const bool offered = state == int(MultiFileTransferItem::Done);
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("pb_openFile"))->isVisible(), offered);
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("pb_openFolder"))->isVisible(), offered);
        if (leftOpen) {
            // Everything went out; closing ends the session with success, not as a cancel.
            const QString line = MultiFileTransferDelegate::statusText(rows(dialog)->index(0, 0));
            QVERIFY2(line.endsWith(QStringLiteral(" [Sent]")), qPrintable(line));
            dialog->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-sent-open.png"));
            QTest::mouseClick(button(dialog, QDialogButtonBox::Close), Qt::LeftButton);
            std::optional<QJsonObject> ended;
            const QString sid = received->value(QStringLiteral("sid")).toString();
            while ((ended = peer->waitForEvent(QStringLiteral("jingle"), 10000))
                && !(ended->value(QStringLiteral("sid")).toString() == sid
                    && ended->value(QStringLiteral("action")).toString() == QLatin1String("session-terminate"))) { }
            QVERIFY(ended);
            QVERIFY2(ended->value(QStringLiteral("xml")).toString().contains(QLatin1String("<success")),
                qPrintable(ended->value(QStringLiteral("xml")).toString()));
            return;
        }
        QVERIFY2(stateOf(dialog, QStringLiteral("kivora-report.bin")) == state, qPrintable(rowTexts(dialog)));
        QCOMPARE(errorOf(dialog, QStringLiteral("kivora-report.bin")), text);
    }

    // The other client takes smaller in-band blocks than offered and says so in its answer:
    // every block keeps to that size, several are out at once, and the file arrives whole.
    void aReceiversSmallerBlockSizeIsKept()
    {
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        KivAccount *alice = fixture.loggedIn(fixture.record(fixture.freshUser(QStringLiteral("fs"))));
        QVERIFY(alice);
        XMPP::DiscoItem item;
        item.setNode(QStringLiteral("https://peer.example.org"));
        item.setIdentities({ { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Peer") } });
        item.setFeatures(XMPP::Features(
            QStringList { QStringLiteral("urn:xmpp:jingle:1"), QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"),
                QStringLiteral("urn:xmpp:jingle:transports:ibb:1") }));
        const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
        XMPP::CapsRegistry::instance()->addEntry(spec, item);
        alice->client()->capsManager()->updateCaps(XMPP::Jid(peer->jid()), spec);
        const QByteArray content = randomBytes(1024 * 1024 + 123, 71);
        const QString path = sendDir.filePath(QStringLiteral("kivora-blocks.bin"));
        QVERIFY(writeFile(path, content));
        QVERIFY(peer->call(QStringLiteral("expect"), { { QStringLiteral("reason"), QStringLiteral("success") } }));

        // The data requests that went out and are not answered yet, seen from the program.
        QSet<QString> unanswered;
        int mostInFlight = 0;
        int largestBlock = 0;
        QString offeredBlockSize;
        QString openedBlockSize;
        const auto outgoing = connect(alice->client(), &XMPP::Client::xmlOutgoing, this, [&](const QString &text) {
            QDomDocument doc;
            if (!doc.setContent(text, true))
                return;
            const QDomElement e = doc.documentElement();
            const QDomElement transport = e.firstChildElement(QStringLiteral("jingle"))
                                              .firstChildElement(QStringLiteral("content"))
                                              .firstChildElement(QStringLiteral("transport"));
            if (!transport.isNull() && offeredBlockSize.isEmpty())
                offeredBlockSize = transport.attribute(QStringLiteral("block-size"));
            const QDomElement open = e.firstChildElement(QStringLiteral("open"));
            if (open.namespaceURI() == QLatin1String("http://jabber.org/protocol/ibb"))
                openedBlockSize = open.attribute(QStringLiteral("block-size"));
            const QDomElement data = e.firstChildElement(QStringLiteral("data"));
            if (data.namespaceURI() == QLatin1String("http://jabber.org/protocol/ibb")) {
                largestBlock = qMax(largestBlock, int(QByteArray::fromBase64(data.text().toLatin1()).size()));
                unanswered.insert(e.attribute(QStringLiteral("id")));
                mostInFlight = qMax(mostInFlight, int(unanswered.size()));
            }
        });
        const auto incoming = connect(alice->client(), &XMPP::Client::xmlIncoming, this, [&](const QString &text) {
            QDomDocument doc;
            if (doc.setContent(text, true))
                unanswered.remove(doc.documentElement().attribute(QStringLiteral("id")));
        });

        auto *dialog = new MultiFileTransferDlg(alice, nullptr);
        windows.outgoing.append(dialog);
        dialog->initOutgoing(XMPP::Jid(peer->jid()), { path });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        const std::optional<QJsonObject> received = peer->waitForEvent(QStringLiteral("received"), 60000);
        disconnect(outgoing);
        disconnect(incoming);
        QVERIFY(received);
        QCOMPARE(received->value(QStringLiteral("size")).toInt(), content.size());
        QCOMPARE(received->value(QStringLiteral("sha256")).toString().toLatin1(),
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        QCOMPARE(offeredBlockSize, QStringLiteral("65535"));
        const int answered = received->value(QStringLiteral("block_size")).toInt();
        QVERIFY2(answered > 0 && answered < 65535, qPrintable(QString::number(answered)));
        QCOMPARE(openedBlockSize, QString::number(answered));
        QCOMPARE(largestBlock, answered);
        QVERIFY2(mostInFlight > 1, qPrintable(QString::number(mostInFlight)));
        QVERIFY2(
            KivoraTest::waitUntil([dialog] { return onlyCloseLeft(dialog); }, 20000), qPrintable(rowTexts(dialog)));
        QCOMPARE(stateOf(dialog, QStringLiteral("kivora-blocks.bin")), int(MultiFileTransferItem::Done));
    }

    void aTransferEndsWhenThePeerVanishes_data()
    {
        QTest::addColumn<bool>("stayingSends");
        QTest::newRow("we offered, they accepted and vanished") << true;
        QTest::newRow("they offered, we accepted, they vanished while sending") << false;
    }

    // The other side's connection is cut as a crash cuts it, once it accepted or while it
    // sends; the server hears of it and says it went offline. No Jingle peer other than
    // Kivora sends and receives files from a script, so both sides are the program's.
    void aTransferEndsWhenThePeerVanishes()
    {
        QFETCH(bool, stayingSends);
        KivoraTest::FaultyRelay relay;
        VanishingPair pair;
        QVERIFY(makeVanishingPair(relay, &pair));
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString path = sendDir.filePath(
            stayingSends ? QStringLiteral("kivora-offered.bin") : QStringLiteral("kivora-incoming.bin"));
        QVERIFY(writeFile(path, randomBytes(4 * 1024 * 1024, 80)));
        const QString target = receiveDir.filePath(QFileInfo(path).fileName());
        const auto vanish = [&relay] {
            relay.setServerHearsCuts(true);
            relay.refuseConnections(true);
            relay.cut();
        };
        QMetaObject::Connection accepted;
        if (stayingSends) {
            // Gone the moment its answer arrives, before any byte went.
            accepted = connect(pair.staying->client(), &XMPP::Client::xmlIncoming, this, [&](const QString &text) {
                if (text.contains(QLatin1String("session-accept")))
                    vanish();
            });
        } else {
            // The sender's bytes trickle through the relay, so that part of the file is here
            // when it goes.
            relay.setPieceSize(KivoraTest::FaultyRelay::ToServer, 512);
        }
        QVERIFY(startVanishingTransfer(&pair, stayingSends, path, receiveDir));
        if (!stayingSends) {
            QVERIFY(KivoraTest::waitUntil(
                [&] { return partsOf(target).size() == 1 && QFileInfo(target + QStringLiteral(".part")).size() > 0; },
                20000));
            vanish();
        }
        QVERIFY2(KivoraTest::waitUntil([&] { return pair.stayingDialog && onlyCloseLeft(pair.stayingDialog); }, 20000),
            qPrintable(rowTexts(pair.stayingDialog)));
        disconnect(accepted);
        QCOMPARE(stateOf(pair.stayingDialog, pair.name), int(MultiFileTransferItem::Failed));
        QCOMPARE(errorOf(pair.stayingDialog, pair.name), QStringLiteral("The contact went offline"));
        QVERIFY(relay.bytesForwarded(KivoraTest::FaultyRelay::ToClient) > 0);
        QCOMPARE(partsOf(target), QStringList());
        QVERIFY(!QFile::exists(target));
        pair.stayingDialog->grab().save(qEnvironmentVariable("KIVORA_BUILD_DIR")
            + QStringLiteral("/multifiletransferdlg-vanished-%1.png").arg(stayingSends));
    }

    void anAcceptedTransferWithoutDataConnectionTimesOut_data()
    {
        QTest::addColumn<bool>("stayingSends");
        QTest::newRow("we offered, they accepted and froze") << true;
        QTest::newRow("they offered, we accepted, they froze") << false;
    }

    // The other side stops answering once the offer is accepted, but its server still takes
    // it for online: no data connection comes, and after the time-out the transfer ends.
    void anAcceptedTransferWithoutDataConnectionTimesOut()
    {
        QFETCH(bool, stayingSends);
        KivoraTest::FaultyRelay relay;
        VanishingPair pair;
        QVERIFY(makeVanishingPair(relay, &pair));
        pair.staying->transfers()->setConnectTimeout(1500);
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        const QString path = sendDir.filePath(QStringLiteral("kivora-frozen.bin"));
        QVERIFY(writeFile(path, randomBytes(100000, 81)));
        const QString target = receiveDir.filePath(QFileInfo(path).fileName());
        // The staying side has the answer, as it received or sent it; the other hears nothing more.
        const auto freezeOnAccept = [&relay](const QString &text) {
            if (text.contains(QLatin1String("session-accept")))
                relay.freeze();
        };
        const QMetaObject::Connection accepted = stayingSends
            ? connect(pair.staying->client(), &XMPP::Client::xmlIncoming, this, freezeOnAccept)
            : connect(pair.staying->client(), &XMPP::Client::xmlOutgoing, this, freezeOnAccept);
        QVERIFY(startVanishingTransfer(&pair, stayingSends, path, receiveDir));
        QVERIFY2(KivoraTest::waitUntil([&] { return pair.stayingDialog && onlyCloseLeft(pair.stayingDialog); }, 20000),
            qPrintable(rowTexts(pair.stayingDialog)));
        disconnect(accepted);
        QCOMPARE(stateOf(pair.stayingDialog, pair.name), int(MultiFileTransferItem::Failed));
        QCOMPARE(errorOf(pair.stayingDialog, pair.name), QStringLiteral("The transfer timed out"));
        QCOMPARE(partsOf(target), QStringList());
        QVERIFY(!QFile::exists(target));
        relay.refuseConnections(true);
        relay.cut();
    }

    void anOfferHasTheShapeFileReceiversRead_data()
    {
        QTest::addColumn<QStringList>("transports");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("transportNs");
        QTest::addColumn<QStringList>("transportAttributes");
        QTest::addColumn<QString>("hashTag");
        const QString s5b = QStringLiteral("urn:xmpp:jingle:transports:s5b:1");
        const QString ibb = QStringLiteral("urn:xmpp:jingle:transports:ibb:1");
        // The block size on a SOCKS5 offer is our own addition, which other receivers pass over.
        QTest::newRow("a desktop client's transports, small file")
            << QStringList { s5b, ibb, QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1") } << 30000 << s5b
            << QStringList { "block-size", "dstaddr", "sid" } << "hash";
        QTest::newRow("in-band only") << QStringList { ibb } << 30000 << ibb << QStringList { "block-size", "sid" }
                                      << "hash";
        QTest::newRow("large file, its digest after the bytes")
            << QStringList { s5b, ibb } << 10 * 1000 * 1000 + 1 << s5b << QStringList { "block-size", "dstaddr", "sid" }
            << "hash-used";
    }

    // The session-initiate of a file sent from the transfer window, as another client gets
    // it: one content pushed by the initiator, its file in the file-transfer namespace, one
    // transport with its stream id. A slixmpp peer checks it against the rules of the
    // protocols and declines; a second account of the program receives the same offer whole.
    void anOfferHasTheShapeFileReceiversRead()
    {
        QFETCH(QStringList, transports);
        QFETCH(int, size);
        QFETCH(QString, transportNs);
        QFETCH(QStringList, transportAttributes);
        QFETCH(QString, hashTag);
        KivoraTest::ScriptedPeer *peer = startJinglePeer();
        QVERIFY(peer);
        const auto accounts = fixture.freshPair(QStringLiteral("fsa"), QStringLiteral("fsb"));
        KivAccount *alice = accounts.first;
        KivAccount *bob = accounts.second;
        QVERIFY(alice && bob);
        const QStringList features
            = QStringList { QStringLiteral("urn:xmpp:jingle:1"), QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"),
                  QStringLiteral("urn:xmpp:hashes:2"), QStringLiteral("urn:xmpp:hash-function-text-names:sha-256") }
            + transports;
        for (const auto &[account, jid] : { std::pair<KivAccount *, XMPP::Jid>(alice, XMPP::Jid(peer->jid())),
                 { alice, bob->client()->jid() }, { bob, alice->client()->jid() } }) {
            XMPP::DiscoItem item;
            item.setNode(QStringLiteral("https://receiver.example.org/%1").arg(transports.join(QLatin1Char(' '))));
            item.setIdentities(
                { { QStringLiteral("client"), QStringLiteral("pc"), QString(), QStringLiteral("Peer") } });
            item.setFeatures(XMPP::Features(features));
            const XMPP::CapsSpec spec(item, QCryptographicHash::Sha1);
            XMPP::CapsRegistry::instance()->addEntry(spec, item);
            account->client()->capsManager()->updateCaps(jid, spec);
        }
        const QString name = QStringLiteral("kivora-offer-%1.txt").arg(size);
        const QString path = sendDir.filePath(name);
        const QByteArray bytes = randomBytes(size, 90);
        QVERIFY(writeFile(path, bytes));
        QVERIFY(peer->call(QStringLiteral("inspect")));

        auto *dialog = new MultiFileTransferDlg(alice, nullptr);
        windows.outgoing.append(dialog);
        dialog->initOutgoing(XMPP::Jid(peer->jid()), { path });
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        const std::optional<QJsonObject> shape = peer->waitForEvent(QStringLiteral("shape"), 30000);
        QVERIFY(shape);
        QStringList problems;
        for (const QJsonValue &problem : shape->value(QStringLiteral("problems")).toArray())
            problems.append(problem.toString());
        const QString xml = shape->value(QStringLiteral("xml")).toString();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n')) + QLatin1Char('\n') + xml));

        // Element by element, as the peer read it.
        QDomDocument doc;
        QVERIFY(doc.setContent(xml, true));
        const QDomElement jingle = doc.documentElement().firstChildElement(QStringLiteral("jingle"));
        QCOMPARE(jingle.namespaceURI(), QStringLiteral("urn:xmpp:jingle:1"));
        QCOMPARE(attributeNames(jingle), QStringList({ "action", "initiator", "sid" }));
        QCOMPARE(jingle.attribute(QStringLiteral("action")), QStringLiteral("session-initiate"));
        QCOMPARE(jingle.attribute(QStringLiteral("initiator")), alice->client()->jid().full());
        QCOMPARE(childTags(jingle), QStringList { "urn:xmpp:jingle:1 content" });
        const QDomElement content = jingle.firstChildElement();
        QCOMPARE(attributeNames(content), QStringList({ "creator", "name", "senders" }));
        QCOMPARE(content.attribute(QStringLiteral("creator")), QStringLiteral("initiator"));
        QCOMPARE(content.attribute(QStringLiteral("senders")), QStringLiteral("initiator"));
        QVERIFY(!content.attribute(QStringLiteral("name")).isEmpty());
        const QString ft = QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5");
        QCOMPARE(childTags(content), QStringList({ ft + " description", transportNs + " transport" }));
        const QDomElement description = content.firstChildElement();
        QCOMPARE(attributeNames(description), QStringList());
        QCOMPARE(childTags(description), QStringList { ft + " file" });
        const QDomElement file = description.firstChildElement();
        QCOMPARE(childTags(file),
            QStringList({ ft + " date", "urn:xmpp:hashes:2 " + hashTag, ft + " media-type", ft + " name", ft + " size",
                ft + " range", "urn:xmpp:thumbs:1 thumbnail" }));
        QCOMPARE(file.firstChildElement(QStringLiteral("name")).text(), name);
        QCOMPARE(file.firstChildElement(QStringLiteral("size")).text(), QString::number(size));
        QCOMPARE(file.firstChildElement(QStringLiteral("media-type")).text(), QStringLiteral("text/plain"));
        const QString date = file.firstChildElement(QStringLiteral("date")).text();
        QVERIFY2(
            QDateTime::fromString(date, Qt::ISODate).isValid() && date.endsWith(QLatin1Char('Z')), qPrintable(date));
        const QDomElement hash = file.firstChildElement(hashTag);
        QCOMPARE(attributeNames(hash), QStringList { "algo" });
        QCOMPARE(hash.attribute(QStringLiteral("algo")), QStringLiteral("sha-256"));
        QCOMPARE(QByteArray::fromBase64(hash.text().toLatin1()),
            hashTag == QLatin1String("hash") ? QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)
                                             : QByteArray());
        // An empty range tells that ranges are supported; a part would make it a request.
        const QDomElement range = file.firstChildElement(QStringLiteral("range"));
        QCOMPARE(attributeNames(range), QStringList());
        QVERIFY(!range.hasChildNodes());
        const QDomElement thumbnail = file.firstChildElement(QStringLiteral("thumbnail"));
        QCOMPARE(attributeNames(thumbnail), QStringList({ "height", "media-type", "uri", "width" }));
        QVERIFY(thumbnail.attribute(QStringLiteral("uri")).startsWith(QLatin1String("cid:")));
        QCOMPARE(thumbnail.attribute(QStringLiteral("media-type")), QStringLiteral("image/png"));
        const QDomElement transport = content.firstChildElement(QStringLiteral("transport"));
        QCOMPARE(attributeNames(transport), transportAttributes);
        QVERIFY(!transport.attribute(QStringLiteral("sid")).isEmpty());
        for (QDomElement candidate = transport.firstChildElement(); !candidate.isNull();
             candidate = candidate.nextSiblingElement()) {
            QCOMPARE(candidate.tagName(), QStringLiteral("candidate"));
            QCOMPARE(attributeNames(candidate), QStringList({ "cid", "host", "jid", "port", "priority", "type" }));
        }
        QVERIFY2(
            KivoraTest::waitUntil([dialog] { return onlyCloseLeft(dialog); }, 20000), qPrintable(rowTexts(dialog)));
        QCOMPARE(errorOf(dialog, name), QStringLiteral("Declined"));

        // The program's own receiver takes the same offer and gets the file whole.
        QTemporaryDir receiveDir;
        QVERIFY(receiveDir.isValid());
        windows.choosers.saveFile = [&receiveDir](QWidget *, const QString &, const QString &proposed) {
            return receiveDir.filePath(proposed);
        };
        auto *sending = new MultiFileTransferDlg(alice, nullptr);
        windows.outgoing.append(sending);
        sending->initOutgoing(bob->client()->jid(), { path });
        sending->show();
        QVERIFY(QTest::qWaitForWindowExposed(sending));
        QTest::mouseClick(button(sending, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([bob] { return bob->eventQueue()->count() > 0; }, 20000));
        QVERIFY(bob->offers()->openFileEvent(bob->eventQueue()->peekNext()));
        QVERIFY(!windows.incoming.isEmpty());
        const QPointer<MultiFileTransferDlg> receiving = windows.incoming.last();
        QTest::mouseClick(button(receiving, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil([&] { return receiving && onlyCloseLeft(receiving); }, 60000),
            qPrintable(rowTexts(receiving)));
        QCOMPARE(stateOf(receiving, name), int(MultiFileTransferItem::Done));
        QCOMPARE(readAll(receiveDir.filePath(name)), bytes);
        const QString received = KivoraTest::ringTexts(alice, false).filter(QStringLiteral("session-initiate")).last();
        QVERIFY2(received.contains(QStringLiteral("xmlns=\"") + transportNs), qPrintable(received));
    }

    void contactMenuSendFileOpensTheTransferWindow()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("fk"), QStringLiteral("fl"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        const QString path = sendDir.filePath(QStringLiteral("from-the-menu.txt"));
        QVERIFY(writeFile(path, "Kivora"));
        auto sendFileEntry = [](QMenu *menu) -> QAction * {
            for (QAction *action : menu->actions()) {
                if (action->text() == QStringLiteral("Send &File"))
                    return action;
            }
            return nullptr;
        };
        UserListItem item;
        item.setJid(b->client()->jid());
        KivContact peer(item, a);
        {
            // A client that does not say it takes Jingle files: the entry says why it is off.
            KivContactMenu menu(&peer, nullptr);
            emit menu.aboutToShow();
            QAction *entry = sendFileEntry(&menu);
            QVERIFY(entry);
            QVERIFY(!entry->isEnabled());
            QVERIFY(!entry->toolTip().isEmpty());
        }
        learnCapsOf(a, b);
        KivContactMenu menu(&peer, nullptr);
        emit menu.aboutToShow();
        QAction *entry = sendFileEntry(&menu);
        QVERIFY(entry && entry->isEnabled());
        KivoraTest::ModalDriver modals;
        modals.then<QFileDialog>([path](QFileDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(path);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        });
        entry->trigger();
        QVERIFY(modals.done());
        QTRY_COMPARE_WITH_TIMEOUT(windows.outgoing.size(), 1, 10000);
        QCOMPARE(windows.outgoing.first()->windowTitle(), QStringLiteral("File Transfer"));
        QCOMPARE(
            rowTexts(windows.outgoing.first()).section(QLatin1Char(':'), 0, 0), QStringLiteral("from-the-menu.txt"));
    }

    void filesJoinByDropAndByTheAddRow()
    {
        auto *dialog = new MultiFileTransferDlg(nullptr, nullptr);
        windows.outgoing.append(dialog);
        const QString first = sendDir.filePath(QStringLiteral("dropped-1.txt"));
        const QString second = sendDir.filePath(QStringLiteral("dropped-2.txt"));
        const QString picked = sendDir.filePath(QStringLiteral("picked.txt"));
        for (const QString &path : { first, second, picked })
            QVERIFY(writeFile(path, "Kivora"));
        QStringList asked;
        dialog->setChoosers({ {}, {},
            [&](QWidget *, const QString &caption) {
                asked.append(caption);
                return QStringList { picked };
            },
            {}, {} });
        dialog->initOutgoing(XMPP::Jid(QStringLiteral("bob@example.org/desk")), {});
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("0 files"));

        QMimeData mime;
        // A folder and a missing file are no files to send.
        mime.setUrls({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(sendDir.path()),
            QUrl::fromLocalFile(sendDir.filePath(QStringLiteral("missing"))), QUrl::fromLocalFile(second) });
        const QPoint at = dialog->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(rowStates(dialog), (QList<int> { 1, 1 }));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("2 files"));

        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        const QModelIndex addRow = view->model()->index(2, 0);
        QCOMPARE(addRow.data(MultiFileTransferModel::StateRole).toInt(), 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(addRow).center());
        QCOMPARE(asked, QStringList { QStringLiteral("Open Files") });
        QCOMPARE(stateOf(dialog, QStringLiteral("picked.txt")), 1);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(), QStringLiteral("3 files"));
        dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-added.png"));
    }

    // A large photo joins as a row whose picture is the photo, fitted into the row's 64
    // by 64 square with its shape kept.
    void photoRowShowsItsPicture()
    {
        auto *dialog = new MultiFileTransferDlg(nullptr, nullptr);
        windows.outgoing.append(dialog);
        const QString photo = sendDir.filePath(QStringLiteral("kivora-photo.jpg"));
        QImage picture(4000, 2000, QImage::Format_RGB32);
        picture.fill(QColor(0x2a, 0x7f, 0x62));
        QVERIFY(picture.save(photo, "JPEG", 90));
        dialog->initOutgoing(XMPP::Jid(QStringLiteral("bob@example.org/desk")), {});
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(photo) });
        const QPoint at = dialog->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &drop);
        QCOMPARE(rowStates(dialog), (QList<int> { 1 }));

        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        const QIcon icon = view->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        const QImage shown = icon.pixmap(QSize(64, 64)).toImage();
        QCOMPARE(shown.size(), QSize(64, 64));
        // Two to one: a band 32 high across the middle, the square's top left empty.
        const QColor middle = shown.pixelColor(32, 32);
        QVERIFY2(qAbs(middle.red() - 0x2a) < 8 && qAbs(middle.green() - 0x7f) < 8 && qAbs(middle.blue() - 0x62) < 8,
            qPrintable(middle.name()));
        QCOMPARE(shown.pixelColor(1, 1).alpha(), 0);
        dialog->grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/multifiletransferdlg-photo.png"));
    }

    void offersFromStrangersAreRefusedWhileIgnored()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("fe"), QStringLiteral("ff"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        const QString path = sendDir.filePath(QStringLiteral("stranger.bin"));
        QVERIFY(writeFile(path, randomBytes(500, 20)));
        learnCapsOf(a, b);
        learnCapsOf(b, a);
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), true);
        auto *dialog = new MultiFileTransferDlg(a, nullptr);
        windows.outgoing.append(dialog);
        dialog->initOutgoing(b->client()->jid(), { path });
        dialog->show();
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        const bool ended = KivoraTest::waitUntil([dialog] { return onlyCloseLeft(dialog); }, 30000);
        KivOptions::instance()->setOption(QStringLiteral("options.messages.ignore-non-roster-contacts"), false);
        QVERIFY(ended);
        QCOMPARE(b->eventQueue()->count(), 0);
        // The offer did reach the stranger, who turned it down.
        const QStringList terminate = KivoraTest::ringTexts(b, false).filter(QStringLiteral("session-terminate"));
        QVERIFY(!terminate.isEmpty());
        QVERIFY2(terminate.last().contains(QStringLiteral("<decline")), qPrintable(terminate.last()));
        QVERIFY(!rowStates(dialog).contains(4));
    }

    void twoFilesDroppedOnAContactRowStartOneSession()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("fd"), QStringLiteral("fe"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        QVERIFY(KivoraTest::subscribePresence(a, b));
        learnCapsOf(a, b);
        learnCapsOf(b, a);
        const QStringList paths = { sendDir.filePath(QStringLiteral("dropped-first.txt")),
            sendDir.filePath(QStringLiteral("dropped-second.bin")) };
        QVERIFY(writeFile(paths.at(0), "Kivora"));
        QVERIFY(writeFile(paths.at(1), randomBytes(5000, 40)));

        KivRosterWidget roster;
        roster.setContactList(fixture.contactList());
        roster.resize(300, 400);
        roster.show();
        QVERIFY(QTest::qWaitForWindowExposed(&roster));
        KivContactListView *view = roster.contactListView();
        KivContact *contact = nullptr;
        QModelIndex row;
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                contact = a->findContact(b->client()->jid().withResource(QString()));
                if (!contact)
                    return false;
                row = view->proxyIndexes(view->realModel()->indexesForContact(contact)).value(0);
                return row.isValid();
            },
            20000));
        view->scrollTo(row);

        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1)) });
        const QPoint at = view->visualRect(row).center();
        // The application hands a drop only to the widget that took the drag's entry.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);

        QCOMPARE(windows.outgoing.size(), 1);
        MultiFileTransferDlg *dialog = windows.outgoing.first();
        QCOMPARE(rowStates(dialog).size(), 2);
        QTest::mouseClick(button(dialog, QDialogButtonBox::Apply), Qt::LeftButton);
        QVERIFY(
            KivoraTest::waitUntil([b = b] { return !b->eventQueue()->eventsOfKind(KivEvent::File).isEmpty(); }, 20000));
        const QList<KivEvent::Ptr> offers = b->eventQueue()->eventsOfKind(KivEvent::File);
        QCOMPARE(offers.size(), 1);
        auto *session
            = qobject_cast<XMPP::Jingle::Session *>(static_cast<FileEvent *>(offers.first().data())->jingleSession());
        QVERIFY(session);
        QCOMPARE(session->contentList().size(), 2);
    }

    void sendFilesOpensTheDialogForJinglePeers()
    {
        const auto accounts = fixture.freshPair(QStringLiteral("fg"), QStringLiteral("fh"));
        const auto a = accounts.first;
        const auto b = accounts.second;
        QVERIFY(a && b);
        const QString path = sendDir.filePath(QStringLiteral("routed.bin"));
        QVERIFY(writeFile(path, randomBytes(100, 30)));
        // Without what the peer's client can do, nothing Jingle opens.
        QVERIFY(!a->canReceiveJingleFiles(b->client()->jid()));
        a->sendFiles(b->client()->jid(), { path });
        QVERIFY(windows.outgoing.isEmpty());
        // The user is told so, and closing the notice ends it.
        QPointer<QMessageBox> notice;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget);
                box && box->windowTitle() == QStringLiteral("Send File"))
                notice = box;
        }
        QVERIFY(notice);
        QVERIFY(notice->text().contains(QStringLiteral("cannot receive files by Jingle")));
        notice->close();
        QTRY_VERIFY(!notice);
        learnCapsOf(a, b);
        QVERIFY(a->canReceiveJingleFiles(b->client()->jid()));
        a->sendFiles(b->client()->jid(), { path, path + QStringLiteral(".missing") });
        QCOMPARE(windows.outgoing.size(), 1);
        QCOMPARE(windows.outgoing.first()->windowTitle(), QStringLiteral("File Transfer"));
        QCOMPARE(button(windows.outgoing.first(), QDialogButtonBox::Apply)->text(), QStringLiteral("Send"));
        QCOMPARE(rowStates(windows.outgoing.first()), QList<int> { 1 });
    }
};

KIVORA_TEST(MultiFileTransferServerTest)
#include "tst_multifiletransfer_server.moc"
