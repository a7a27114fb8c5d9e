#include "testdatadir.h"
#include "testregistry.h"
#include "testwait.h"

#include "accountadddlg.h"
#include "accountmodifydlg.h"
#include "avcall.h"
#include "bookmarkmanager.h"
#include "calldlg.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "chatedit.h"
#include "client.h"
#include "contactlistmodel.h"
#include "demopeer.h"
#include "eventqueue.h"
#include "filetransferapplication.h"
#include "fontlabel.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "historydlg.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kivmain.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "mediadevicewatcher.h"
#include "mediahostdouble.h"
#include "modaldriver.h"
#include "multifiletransferitem.h"
#include "multifiletransfermodel.h"
#include "pluginmanager.h"
#include "privatepulseaudio.h"
#include "privatesecretservice.h"
#include "programdirs.h"
#include "programinfo.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "testenvironment.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeData>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QFontDatabase>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtXml/QDomDocument>

#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

const bool everyoneReads = [] {
    ::umask(022);
    return true;
}();

const int serverTimeoutMs = 20000;
const qint64 bigFileSize = 20 * 1024 * 1024;

QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + name;
}

template<typename T> T *visibleTopLevel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

QWidget *visibleWindowNamed(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == objectName && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Modal windows run their own event loop: each one that opens is handed to the handler;
// whatever it does not take is noted and closed, so the run never hangs in it.
class ModalGuard : public KivoraTest::ModalDriver {
public:
    std::function<bool(QWidget *)> handler;
    QStringList unexpected;

    ModalGuard()
    {
        otherModal = [this](QWidget *modal) {
            if (handler && handler(modal))
                return true;
            auto *box = qobject_cast<QMessageBox *>(modal);
            unexpected += box ? box->text() : QString::fromLatin1(modal->metaObject()->className());
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            return true;
        };
    }
};

QString logText(QWidget *chat)
{
    QWidget *log = chat->findChild<QWidget *>(QStringLiteral("log"));
    auto *view = log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return view ? view->toPlainText() : QString();
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / int(sizeof(quint32)));
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

} // namespace

// A second session of a new user: a room with two people in it, a large file each way,
// settings changed and found again after a restart, and the room back by itself.
class SecondRoadTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::PrivateSecretService secrets;
    KivoraTest::ProsodyServer *server = nullptr;
    DemoPeer *pal = nullptr;
    KivoraTest::ScriptedPeer *ann = nullptr;
    KivoraTest::ScriptedPeer *ben = nullptr;
    KivMain *program = nullptr;
    std::unique_ptr<TestEnvironment> deskEnvironment;
    KivAccount *desk = nullptr;
    QTemporaryDir runtime;
    QString chosenChatFont;
    QString chosenMessageSound;

    XMPP::Jid meJid() const { return XMPP::Jid(server->account(QStringLiteral("me")).jid()); }
    XMPP::Jid palJid() const { return XMPP::Jid(server->account(QStringLiteral("pal")).jid()); }
    XMPP::Jid benJid() const { return XMPP::Jid(server->account(QStringLiteral("ben")).jid()); }
    XMPP::Jid roomJid() const { return XMPP::Jid(QStringLiteral("terrace@") + server->mucDomain()); }

    GCMainDlg *roomWindow() const
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (GCMainDlg *candidate : window->findChildren<GCMainDlg *>()) {
                if (candidate->isVisible() && candidate->jid().bare() == roomJid().bare())
                    return candidate;
            }
            if (auto *own = qobject_cast<GCMainDlg *>(window);
                own && own->isVisible() && own->jid().bare() == roomJid().bare())
                return own;
        }
        return nullptr;
    }

    MainWin *mainWindow() const
    {
        KivCon *controller = program ? program->controller() : nullptr;
        return controller ? controller->mainWin() : nullptr;
    }

    KivAccount *account() const
    {
        KivCon *controller = program ? program->controller() : nullptr;
        if (!controller || !controller->contactList() || controller->contactList()->accounts().isEmpty())
            return nullptr;
        return controller->contactList()->accounts().first();
    }

    QAction *mainMenuEntry(const QString &text) const
    {
        for (QAction *action : mainWindow()->optionsMenu()->actions()) {
            if (action->text().remove(QLatin1Char('&')) == text)
                return action;
        }
        return nullptr;
    }

    bool startProgram()
    {
        program = new KivMain({});
        program->decideStartup();
        return KivoraTest::waitUntil([this] { return mainWindow() && mainWindow()->isVisible(); }, serverTimeoutMs);
    }

    bool quitProgram()
    {
        QSignalSpy quit(program, &KivMain::quit);
        QAction *quitAction = mainMenuEntry(QStringLiteral("Quit"));
        if (!quitAction)
            return false;
        quitAction->trigger();
        if (!quit.wait(serverTimeoutMs))
            return false;
        delete program;
        program = nullptr;
        return true;
    }

    QModelIndex onlineRowOf(const XMPP::Jid &jid) const
    {
        auto *roster = mainWindow() ? qobject_cast<KivRosterWidget *>(mainWindow()->rosterWidget()) : nullptr;
        if (!roster)
            return QModelIndex();
        QAbstractItemModel *model = roster->contactListView()->model();
        std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &parent) -> QModelIndex {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                if (index.data(ContactListModel::AddressRole).value<XMPP::Jid>().bare() == jid.bare()
                    && index.data(ContactListModel::StatusKindRole).toInt() != XMPP::Status::Offline)
                    return index;
                const QModelIndex inside = search(index);
                if (inside.isValid())
                    return inside;
            }
            return QModelIndex();
        };
        return search(QModelIndex());
    }

    KivChatDlg *openChatFromContactList(const XMPP::Jid &jid)
    {
        KivContactListView *view = contactListView();
        const QModelIndex row = onlineRowOf(jid);
        if (!row.isValid())
            return nullptr;
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        KivChatDlg *chat = nullptr;
        const bool opened = KivoraTest::waitUntil([&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                for (KivChatDlg *candidate : window->findChildren<KivChatDlg *>()) {
                    if (candidate->isVisible() && candidate->jid().bare() == jid.bare())
                        chat = candidate;
                }
                if (auto *own = qobject_cast<KivChatDlg *>(window);
                    own && own->isVisible() && own->jid().bare() == jid.bare())
                    chat = own;
            }
            return chat != nullptr;
        });
        return opened ? chat : nullptr;
    }

    KivContactListView *contactListView() const
    {
        return qobject_cast<KivRosterWidget *>(mainWindow()->rosterWidget())->contactListView();
    }

    // On an X server without a window manager a window takes the focus only once it is
    // mapped, and a request made before then is lost: it is asked again until it holds.
    static bool activate(QWidget *window)
    {
        if (!QTest::qWaitForWindowExposed(window, serverTimeoutMs))
            return false;
        QElapsedTimer sinceAsked;
        return KivoraTest::waitUntil(
            [&] {
                if (!sinceAsked.isValid() || sinceAsked.elapsed() > 500) {
                    window->activateWindow();
                    sinceAsked.start();
                }
                return window->isActiveWindow();
            },
            serverTimeoutMs);
    }

    void typeAndSend(QWidget *chat, const QString &text)
    {
        auto *edit = chat->findChild<ChatEdit *>();
        QVERIFY(edit);
        QVERIFY(activate(chat->window()));
        edit->setFocus();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    void statusOnline()
    {
        for (QAction *action : mainWindow()->statusMenu()->actions()) {
            if (action->text().remove(QLatin1Char('&')) == QLatin1String("Online")) {
                action->trigger();
                return;
            }
        }
        QFAIL("no Online in the status menu");
    }

    // The velk client of the contact learns Jingle file transfer over SOCKS5 with the
    // server's proxy, and in-band streams; the program learns it as the contact's
    // presence would tell.
    XMPP::Jingle::Manager *contactTakesJingleFiles()
    {
        auto *jingle = new XMPP::Jingle::Manager(pal->client());
        auto *socks5 = new XMPP::Jingle::S5B::Manager(jingle);
        socks5->setServerProxy(XMPP::Jid(server->proxyDomain()));
        jingle->registerTransport(socks5);
        jingle->registerTransport(new XMPP::Jingle::IBB::Manager(jingle));
        jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(jingle));
        const XMPP::DiscoItem disco = pal->client()->makeDiscoResult(QStringLiteral("https://kivora.example.org"));
        const XMPP::CapsSpec caps(disco, QCryptographicHash::Sha1);
        XMPP::CapsRegistry::instance()->addEntry(caps, disco);
        account()->client()->capsManager()->updateCaps(pal->client()->jid(), caps);
        return jingle;
    }

    QString pendingKinds() const
    {
        QStringList kinds;
        for (const auto &pair : account()->eventQueue()->eventsFor(XMPP::Jid(palJid().bare()), false))
            kinds.append(QString::number(int(pair.second->type())));
        return kinds.join(QLatin1Char(','));
    }

    static QString shownWindows()
    {
        QStringList names;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                names.append(
                    QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') + widget->objectName());
        }
        return names.join(QLatin1Char(' '));
    }

    static QAbstractItemModel *transferModel(QWidget *transfer)
    {
        for (QAbstractItemView *view : transfer->findChildren<QAbstractItemView *>()) {
            if (qobject_cast<MultiFileTransferModel *>(view->model()))
                return view->model();
        }
        return transfer->findChild<MultiFileTransferModel *>();
    }

private slots:
    void initTestCase()
    {
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

        server = new KivoraTest::ProsodyServer(
            { QStringLiteral("me"), QStringLiteral("pal"), QStringLiteral("ann"), QStringLiteral("ben") });
        server->enableModule(QStringLiteral("privacy_lists"));
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        const QString certs = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
        QVERIFY(QDir().mkpath(certs));
        QVERIFY(QFile::copy(server->caCertificateFile(), certs + QStringLiteral("/e2e-ca.pem")));
        // The OMEMO plug-in lies in the user's plug-in folder from the start, not yet enabled.
        const QString plugins = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/plugins");
        QVERIFY(QDir().mkpath(plugins));
        QFile::setPermissions(plugins, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString omemoFile = plugins + QStringLiteral("/libtessel.so");
        QVERIFY(QFile::copy(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libtessel.so"), omemoFile));
        QFile::setPermissions(omemoFile, QFile::ReadOwner | QFile::WriteOwner);

        pal = new DemoPeer(server->host(), server->c2sPort(), server->caCertificatePem(), this);
        DemoPeer me(server->host(), server->c2sPort(), server->caCertificatePem());
        pal->login(palJid(), server->account(QStringLiteral("pal")).password);
        me.login(meJid(), server->account(QStringLiteral("me")).password);
        QVERIFY(KivoraTest::waitUntil([&] { return pal->isOnline() && me.isOnline(); }, serverTimeoutMs));
        me.subscribeTo(palJid());
        QVERIFY(KivoraTest::waitUntil(
            [&] { return me.subscribedBothWays(palJid()) && pal->subscribedBothWays(meJid()); }, serverTimeoutMs));
        // Ben, from the room, is in the contact list too.
        DemoPeer ben(server->host(), server->c2sPort(), server->caCertificatePem());
        ben.login(benJid(), server->account(QStringLiteral("ben")).password);
        QVERIFY(KivoraTest::waitUntil([&] { return ben.isOnline(); }, serverTimeoutMs));
        me.subscribeTo(benJid());
        QVERIFY(KivoraTest::waitUntil(
            [&] { return me.subscribedBothWays(benJid()) && ben.subscribedBothWays(meJid()); }, serverTimeoutMs));
        ben.logout();
        me.logout();
    }

    void cleanupTestCase()
    {
        delete desk;
        deskEnvironment.reset();
        delete program;
        KivOptions::instance()->autoSave(false);
        delete ann;
        delete ben;
        delete pal;
        delete server;
        QDir(testDataDir()).removeRecursively();
    }

    void newUserAddsAccount()
    {
        QVERIFY(startProgram());
        AccountAddDlg *add = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (add = visibleTopLevel<AccountAddDlg>()) != nullptr; }));
        ModalGuard modals;
        QString problem = QStringLiteral("the account settings did not open");
        modals.handler = [&](QWidget *modal) {
            auto *settings = qobject_cast<AccountModifyDlg *>(modal);
            if (!settings)
                return false;
            problem.clear();
            const auto me = server->account(QStringLiteral("me"));
            QTest::keyClicks(settings->le_jid, me.jid());
            QTest::keyClicks(settings->le_pass, me.password);
            settings->tab_main->setCurrentWidget(settings->tab_connection);
            if (!KivoraTest::waitUntil([settings] { return settings->ck_host->isVisible(); })) {
                problem = QStringLiteral("the connection tab does not show");
                settings->reject();
                return true;
            }
            if (!settings->ck_host->isChecked())
                QTest::keyClick(settings->ck_host, Qt::Key_Space);
            settings->le_host->clear();
            QTest::keyClicks(settings->le_host, server->host());
            settings->le_port->clear();
            QTest::keyClicks(settings->le_port, QString::number(server->c2sPort()));
            settings->cb_ssl->setCurrentIndex(settings->cb_ssl->findData(int(UserAccount::SslYes)));
            QPushButton *save = settings->buttonBox->button(QDialogButtonBox::Save);
            if (!save)
                save = settings->buttonBox->button(QDialogButtonBox::Ok);
            QTest::mouseClick(save, Qt::LeftButton);
            return true;
        };
        QTest::keyClicks(add->le_name, QStringLiteral("Home"));
        QTest::mouseClick(add->pb_add, Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return account() != nullptr || !problem.isEmpty(); }, serverTimeoutMs));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        statusOnline();
        QVERIFY(KivoraTest::waitUntil([&] { return account()->loggedIn(); }, serverTimeoutMs));
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // Two people are in the room; the user joins from the main menu, talks with both, is
    // named by one while looking elsewhere, and bookmarks the room to join on every start.
    void joinsARoomTalksAndIsHighlighted()
    {
        const QString script = QStringLiteral(E2E_TEST_DIR "/roomtalk.py");
        ann = new KivoraTest::ScriptedPeer(*server);
        ben = new KivoraTest::ScriptedPeer(*server);
        const auto annAccount = server->account(QStringLiteral("ann"));
        const auto benAccount = server->account(QStringLiteral("ben"));
        QVERIFY(ann->start(annAccount.jid() + QStringLiteral("/peer"), annAccount.password, script));
        QVERIFY(ben->start(benAccount.jid() + QStringLiteral("/peer"), benAccount.password, script));
        QVERIFY(ann->call(
            QStringLiteral("join"), { { "room", roomJid().bare() }, { "nick", "Ann" }, { "create", true } }, 15000));
        QVERIFY(ben->call(QStringLiteral("join"), { { "room", roomJid().bare() }, { "nick", "Ben" } }, 15000));

        QAction *join = mainMenuEntry(QStringLiteral("Join Groupchat"));
        QVERIFY(join && join->isEnabled());
        join->trigger();
        QDialog *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->inherits("MUCJoinDlg"))
                    dialog = qobject_cast<QDialog *>(widget);
            }
            return dialog != nullptr;
        }));
        const auto fill = [dialog](const char *name, const QString &text) {
            auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY(edit);
            edit->clear();
            QTest::keyClicks(edit, text);
        };
        fill("le_host", roomJid().domain());
        fill("le_room", roomJid().node());
        fill("le_nick", QStringLiteral("Kiv"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_join")), Qt::LeftButton);
        GCMainDlg *room = nullptr;
        QVERIFY2(KivoraTest::waitUntil([&] { return (room = roomWindow()) != nullptr; }, serverTimeoutMs),
            "the join opened no room window");
        GCUserModel *occupants = room->occupantModel();
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return occupants->findEntry(QStringLiteral("Kiv")) && occupants->findEntry(QStringLiteral("Ann"))
                    && occupants->findEntry(QStringLiteral("Ben"));
            },
            serverTimeoutMs));

        // Both hear the user, and the user hears both.
        typeAndSend(room, QStringLiteral("good evening, both of you"));
        for (KivoraTest::ScriptedPeer *occupant : { ann, ben }) {
            const std::optional<QJsonObject> heard = occupant->waitForEvent(QStringLiteral("heard"), serverTimeoutMs);
            QVERIFY(heard);
            QCOMPARE(heard->value(QStringLiteral("nick")).toString(), QStringLiteral("Kiv"));
            QCOMPARE(heard->value(QStringLiteral("body")).toString(), QStringLiteral("good evening, both of you"));
        }
        QVERIFY(ann->call(QStringLiteral("say"), { { "body", "evening! the lights are on" } }));
        QVERIFY(ben->call(QStringLiteral("say"), { { "body", "the kettle too" } }));
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         const QString text = logText(room);
                         return text.contains(QLatin1String("evening! the lights are on"))
                             && text.contains(QLatin1String("the kettle too"));
                     },
                     serverTimeoutMs),
            qPrintable(logText(room)));
        QVERIFY(!room->lastMessageHighlighted());

        // With the main window in front, Ben names the user: the room shows it is waiting.
        QVERIFY(activate(mainWindow()));
        QVERIFY(KivoraTest::waitUntil([&] { return !room->isActiveTab(); }));
        QVERIFY(ben->call(QStringLiteral("say"), { { "body", "Kiv: are you staying for dinner?" } }));
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return logText(room).contains(QLatin1String("are you staying for dinner?")); }, serverTimeoutMs),
            qPrintable(logText(room)));
        QVERIFY(room->lastMessageHighlighted());
        QCOMPARE(room->state(), TabbableWidget::StateUnread);
        QVERIFY2(
            room->window()->windowTitle().startsWith(QLatin1String("* ")), qPrintable(room->window()->windowTitle()));
        room->window()->grab().save(screenshotPath(QStringLiteral("e2e2-room.png")));
        QVERIFY(activate(room->window()));
        QVERIFY(KivoraTest::waitUntil([&] { return room->state() == TabbableWidget::StateNone; }, serverTimeoutMs));

        // Bookmarked from the topic's actions, then set to join on every start.
        QAction *bookmark = nullptr;
        for (QAction *action : room->findChild<QLineEdit *>(QStringLiteral("le_topic"))->actions()) {
            if (action->text() == QLatin1String("Add to bookmarks"))
                bookmark = action;
        }
        QVERIFY(bookmark);
        QVERIFY(KivoraTest::waitUntil([&] { return bookmark->isVisible(); }, serverTimeoutMs));
        bookmark->trigger();
        QVERIFY(
            KivoraTest::waitUntil([&] { return bookmark->text() == QLatin1String("Edit Bookmark"); }, serverTimeoutMs));
        bookmark->trigger();
        QMenu *editor = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            editor = room->findChild<QMenu *>(QStringLiteral("bookmarkEditor"));
            return editor && editor->isVisible();
        }));
        auto *mode = editor->findChild<QComboBox *>(QStringLiteral("bookmarkAutoJoin"));
        QVERIFY(mode);
        mode->setCurrentIndex(mode->findText(QStringLiteral("Always")));
        QSignalSpy saved(account()->bookmarkManager(), &BookmarkManager::bookmarksSaved);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("bookmarkSave")), Qt::LeftButton);
        QVERIFY(saved.wait(serverTimeoutMs));
    }

    // A 20 MB file dropped on the contact's row goes over Jingle; the progress shows while
    // it runs, and the contact's copy has the same SHA-256.
    void sendsALargeFileByDroppingIt()
    {
        XMPP::Jingle::Manager *jingle = contactTakesJingleFiles();
        const auto dropJingle = qScopeGuard([jingle] { delete jingle; });
        QVERIFY(account()->canReceiveJingleFiles(pal->client()->jid()));

        const QString path = runtime.filePath(QStringLiteral("kivora-album.bin"));
        QVERIFY(writeRandomFile(path, bigFileSize, 20));
        const QByteArray expected = sha256Of(path);

        QPointer<XMPP::Jingle::FileTransfer::Application> received;
        QString carrier;
        int receivedReason = -1;
        QBuffer sink;
        QObject::connect(jingle, &XMPP::Jingle::Manager::incomingSession, jingle, [&](XMPP::Jingle::Session *s) {
            received = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(s->contentList().first());
            if (!received)
                return;
            QPointer<XMPP::Jingle::Session> session(s);
            QObject::connect(
                received, &XMPP::Jingle::Application::stateChanged, received, [&, session](XMPP::Jingle::State state) {
                    if (state != XMPP::Jingle::State::Finished || !session)
                        return;
                    receivedReason = received->lastReason().condition();
                    QTimer::singleShot(0, session, [session] { session->terminate(XMPP::Jingle::Reason::Success); });
                });
            QObject::connect(received, &XMPP::Jingle::FileTransfer::Application::deviceRequested, received,
                [&](quint64 offset, std::optional<quint64>) {
                    if (const XMPP::Jingle::Connection::Ptr connection = received->connection())
                        carrier = QString::fromLatin1(connection->metaObject()->className());
                    sink.open(QIODevice::WriteOnly);
                    sink.seek(qint64(offset));
                    received->setDevice(&sink);
                });
            s->accept();
        });

        KivContactListView *view = contactListView();
        const QModelIndex row = onlineRowOf(palJid());
        QVERIFY(row.isValid());
        view->scrollTo(row);
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        const QPoint at = view->visualRect(row).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);

        QPointer<QWidget> transfer;
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return !(transfer = visibleWindowNamed(QStringLiteral("MultiFileTransferDlg"))).isNull(); },
                     serverTimeoutMs),
            "the dropped file opened no transfer window");
        QAbstractItemModel *model = transferModel(transfer);
        QVERIFY(model);
        QVERIFY(model->rowCount() >= 1);
        // The picture is taken at the first report of progress that is not the end; the
        // window's rows read the file's item as they are drawn.
        bool pictured = false;
        QObject watching;
        auto *rows = qobject_cast<MultiFileTransferModel *>(model);
        QVERIFY(rows);
        rows->forEachItem([&](MultiFileTransferItem *item) {
            if (item->direction() != MultiFileTransferItem::Outgoing)
                return;
            QObject::connect(item, &MultiFileTransferItem::updated, &watching, [&, item] {
                const quint64 done = item->currentSize();
                if (!pictured && done >= quint64(bigFileSize) / 4 && done < quint64(bigFileSize)) {
                    pictured = true;
                    transfer->grab().save(screenshotPath(QStringLiteral("e2e2-transfer.png")));
                }
            });
        });
        auto *buttons = transfer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton *send = buttons->button(QDialogButtonBox::Apply);
        QCOMPARE(send->text(), QStringLiteral("Send"));
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return receivedReason != -1 && buttons->button(QDialogButtonBox::Close)->isVisible(); }, 60000),
            qPrintable(QStringLiteral("the contact has %1 of %2 bytes").arg(sink.data().size()).arg(bigFileSize)));
        QCOMPARE(receivedReason, int(XMPP::Jingle::Reason::Success));
        QCOMPARE(sink.data().size(), bigFileSize);
        QCOMPARE(QCryptographicHash::hash(sink.data(), QCryptographicHash::Sha256), expected);
        QVERIFY2(pictured, "the transfer window never showed a transfer under way");
        QVERIFY2(carrier.contains(QLatin1String("S5B")), qPrintable(carrier));
        transfer->close();
    }

    // The contact offers 20 MB back; the user takes it from the contact's row.
    void receivesALargeFile()
    {
        KivAccount *me = account();
        XMPP::Jingle::Manager *jingle = contactTakesJingleFiles();
        const auto dropJingle = qScopeGuard([jingle] { delete jingle; });
        const XMPP::Jid myResource = me->client()->jid();
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         return pal->client()
                             ->capsManager()
                             ->features(myResource)
                             .test(QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"));
                     },
                     serverTimeoutMs),
            "the contact never learns that the program takes files");

        const QString path = runtime.filePath(QStringLiteral("kivora-recordings.bin"));
        QVERIFY(writeRandomFile(path, bigFileSize, 79));
        const QByteArray expected = sha256Of(path);
        XMPP::Jingle::Session *session = jingle->newSession(myResource);
        const QPointer<XMPP::Jingle::Session> guardedSession(session);
        auto *offer = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
            session->newContent(XMPP::Jingle::FileTransfer::NS, session->role()));
        QVERIFY(offer);
        QObject::connect(offer, &XMPP::Jingle::FileTransfer::Application::deviceRequested, offer,
            [offer, path](quint64 offset, std::optional<quint64>) {
                auto *source = new QFile(path, offer);
                if (source->open(QIODevice::ReadOnly) && source->seek(qint64(offset)))
                    offer->setDevice(source, true);
            });
        offer->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
        session->addContent(offer);
        session->initiate();

        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         const QModelIndex row = onlineRowOf(palJid());
                         return row.isValid() && row.data(ContactListModel::AlertingRole).toBool();
                     },
                     serverTimeoutMs),
            "the contact's row does not show the waiting file");
        KivContactListView *view = contactListView();
        const QModelIndex row = onlineRowOf(palJid());
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
        QPointer<QWidget> transfer;
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return !(transfer = visibleWindowNamed(QStringLiteral("MultiFileTransferDlg"))).isNull(); },
                     serverTimeoutMs),
            qPrintable(QStringLiteral("no transfer window opened for the offer; events: %1; windows: %2")
                           .arg(pendingKinds(), shownWindows())));
        auto *buttons = transfer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton *receive = buttons->button(QDialogButtonBox::Apply);
        QCOMPARE(receive->text(), QStringLiteral("Receive"));
        const QString target = runtime.filePath(QStringLiteral("received-recordings.bin"));
        ModalGuard modals;
        modals.handler = [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(target);
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
            return true;
        };
        QTest::mouseClick(receive, Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil([&] { return buttons->button(QDialogButtonBox::Close)->isVisible(); }, 60000),
            "the transfer never ended");
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
        QCOMPARE(QFileInfo(target).size(), bigFileSize);
        QCOMPARE(sha256Of(target), expected);
        transfer->close();
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !guardedSession || guardedSession->state() == XMPP::Jingle::State::Finished; },
            serverTimeoutMs));
    }

    // Options from the main menu: the chat font from the font chooser and the sound of an
    // arriving message, both applied with OK.
    void changesTheChatFontAndMessageSound()
    {
        QAction *options = mainMenuEntry(QStringLiteral("Options"));
        QVERIFY(options && options->isEnabled());
        options->trigger();
        QDialog *window = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            window = qobject_cast<QDialog *>(visibleWindowNamed(QStringLiteral("OptionsUI")));
            if (!window) {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && widget->inherits("OptionsDlg"))
                        window = qobject_cast<QDialog *>(widget);
                }
            }
            return window != nullptr;
        }));
        auto *pages = window->findChild<QListWidget *>(QStringLiteral("lv_tabs"));
        QVERIFY(pages);
        const auto openPage = [&](const QString &id) {
            for (int i = 0; i < pages->count(); ++i) {
                QListWidgetItem *item = pages->item(i);
                if (item->data(Qt::UserRole).toString() != id)
                    continue;
                pages->scrollToItem(item);
                QTest::mouseClick(pages->viewport(), Qt::LeftButton, {}, pages->visualItemRect(item).center());
                return;
            }
            QFAIL(qPrintable(QStringLiteral("no page ") + id));
        };
        openPage(QStringLiteral("appearance"));
        QTabWidget *tabs = nullptr;
        FontLabel *chatFont = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            chatFont = window->findChild<FontLabel *>(QStringLiteral("le_fChat"));
            for (QTabWidget *candidate : window->findChildren<QTabWidget *>()) {
                if (candidate->isVisible())
                    tabs = candidate;
            }
            return chatFont && tabs;
        }));
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QLatin1String("Fonts && Colors"))
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        }
        QVERIFY(KivoraTest::waitUntil([&] { return chatFont->isVisible(); }));
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_fChat")), Qt::LeftButton);
        QFontDialog *chooser = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            for (QFontDialog *candidate : window->findChildren<QFontDialog *>()) {
                if (candidate->isVisible())
                    chooser = candidate;
            }
            return chooser != nullptr;
        }));
        const QStringList families = QFontDatabase::families();
        QVERIFY(!families.isEmpty());
        chooser->setCurrentFont(QFont(families.constLast(), 17));
        const QFont chosen = chooser->currentFont();
        QTest::mouseClick(chooser->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return chatFont->fontName() == chosen.toString(); }));
        chosenChatFont = chosen.toString();

        openPage(QStringLiteral("sound"));
        QLineEdit *messageSound = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] {
            messageSound = window->findChild<QLineEdit *>(QStringLiteral("le_oeMessage"));
            return messageSound && messageSound->isVisible();
        }));
        chosenMessageSound = runtime.filePath(QStringLiteral("kivora-chime.wav"));
        QFile chime(chosenMessageSound);
        QVERIFY(chime.open(QIODevice::WriteOnly));
        chime.close();
        messageSound->selectAll();
        QTest::keyClicks(messageSound, chosenMessageSound);
        QVERIFY(window->findChild<QCheckBox *>(QStringLiteral("ck_oeMessage"))->isChecked());
        window->grab().save(screenshotPath(QStringLiteral("e2e2-options.png")));

        const QPointer<QDialog> guard(window);
        auto *buttons = window->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return !guard || !guard->isVisible(); }));
        KivOptions *stored = KivOptions::instance();
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.look.font.chat")).toString(), chosenChatFont);
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.notifications.sounds.incoming-message")).toString(),
            chosenMessageSound);
    }

    // After a restart the settings hold, the room is back by itself, and the options
    // window shows what was chosen.
    void restartKeepsTheSettingsAndTheRoom()
    {
        QVERIFY(quitProgram());
        QVERIFY(startProgram());
        QVERIFY(account());
        QVERIFY(KivoraTest::waitUntil([&] { return account()->loggedIn(); }, serverTimeoutMs));
        KivOptions *stored = KivOptions::instance();
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.look.font.chat")).toString(), chosenChatFont);
        QCOMPARE(stored->getOption(QStringLiteral("options.ui.notifications.sounds.incoming-message")).toString(),
            chosenMessageSound);
        QVERIFY2(KivoraTest::waitUntil([&] { return roomWindow() != nullptr; }, serverTimeoutMs),
            "the bookmarked room did not open after the restart");
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                GCUserModel *occupants = roomWindow()->occupantModel();
                return occupants->findEntry(QStringLiteral("Ann")) && occupants->findEntry(QStringLiteral("Ben"));
            },
            serverTimeoutMs));
        // The logs of the room and of a chat are drawn in the chosen font.
        QFont expected;
        QVERIFY(expected.fromString(chosenChatFont));
        const QPointer<GCMainDlg> room = roomWindow();
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat && room);
        for (QWidget *window : { static_cast<QWidget *>(room.data()), static_cast<QWidget *>(chat) }) {
            auto *log = window->findChild<QWidget *>(QStringLiteral("log"))
                            ->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
            QVERIFY(log);
            QCOMPARE(log->font().family(), expected.family());
            QCOMPARE(log->font().pointSize(), expected.pointSize());
        }
    }

    // Ben's messages reach the user until the user blocks him from his menu; the privacy
    // list on the server then turns them back.
    void blocksAContactWhoseMessagesStop()
    {
        KivAccount *me = account();
        KivPrivacyManager *privacy = me->privacyManager();
        QVERIFY(privacy);
        QVERIFY(KivoraTest::waitUntil([&] { return privacy->isAvailable(); }, serverTimeoutMs));
        QStringList fromBen;
        QObject watching;
        connect(me->client(), &XMPP::Client::messageReceived, &watching, [&](const XMPP::Message &message) {
            if (message.from().bare() == benJid().bare() && !message.body().isEmpty())
                fromBen.append(message.body());
        });
        QVERIFY(ben->call(QStringLiteral("send_message"),
            { { "to", meJid().bare() }, { "body", "before the block" }, { "type", "chat" } }));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return fromBen.contains(QStringLiteral("before the block")); }, serverTimeoutMs));

        KivContact *contact = me->findContact(XMPP::Jid(benJid().bare()));
        QVERIFY(contact);
        KivContactMenu menu(contact, nullptr);
        emit menu.aboutToShow();
        QAction *block = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->text() == QLatin1String("Block"))
                block = action;
        }
        QVERIFY(block && block->isEnabled());
        block->trigger();
        QVERIFY(KivoraTest::waitUntil(
            [&] { return privacy->isBlocked(XMPP::Jid(benJid().bare() + QStringLiteral("/peer"))); }, serverTimeoutMs));
        emit menu.aboutToShow();
        QCOMPARE(block->text(), QStringLiteral("Unblock"));

        QVERIFY(ben->call(QStringLiteral("send_message"),
            { { "to", meJid().bare() }, { "body", "after the block" }, { "type", "chat" } }));
        QVERIFY(ben->waitForEvent(QStringLiteral("bounced"), serverTimeoutMs));
        // The server answered for the user, so whatever the user would get has come.
        QCOMPARE(fromBen, QStringList { QStringLiteral("before the block") });
    }

    // OMEMO switched on from the chat's tool bar with the contact's desk, a second kivora
    // account with the plug-in: the message leaves encrypted, the desk reads it as such and
    // answers encrypted, and the server's archive holds only encrypted payloads.
    void encryptedChatWithTheContactsDesk()
    {
        PluginManager *plugins = PluginManager::instance();
        QVERIFY(plugins->knownPlugins().contains(QStringLiteral("omemo")));
        ModalGuard modals;
        modals.handler = [](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box || box->windowTitle() != QLatin1String("Load plug-in?"))
                return false;
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            return true;
        };
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), true);
        QVERIFY(KivoraTest::waitUntil([plugins] { return plugins->isPluginEnabled(QStringLiteral("omemo")); }));

        deskEnvironment = std::make_unique<TestEnvironment>();
        deskEnvironment->hooks = plugins->accountHooks();
        auto *deskList = new KivContactList(deskEnvironment.get(), deskEnvironment.get());
        UserAccount record = KivoraTest::serverAccount(*server, QStringLiteral("pal"));
        record.id = QStringLiteral("id-pal-omemo");
        record.resource = QStringLiteral("omemo-desk");
        desk = new KivAccount(record, deskList, nullptr);
        // The desk's device list and key bundle, published and taken by the server: before
        // that the user's side would find no keys to encrypt to.
        QStringList publishIds;
        QStringList resultIds;
        QObject watching;
        const QRegularExpression idPattern(QStringLiteral("^<iq\\b[^>]*\\sid=[\"']([^\"']+)[\"']"));
        connect(desk->client(), &XMPP::Client::xmlOutgoing, &watching, [&](const QString &text) {
            if (text.contains(QLatin1String("<publish"))
                && text.contains(QLatin1String("eu.siacs.conversations.axolotl.")))
                publishIds += idPattern.match(text).captured(1);
        });
        connect(desk->client(), &XMPP::Client::xmlIncoming, &watching, [&](const QString &text) {
            if (text.startsWith(QLatin1String("<iq")) && !text.contains(QLatin1String("type=\"error\""))
                && !text.contains(QLatin1String("type='error'")))
                resultIds += idPattern.match(text).captured(1);
        });
        desk->setStatus(XMPP::Status(XMPP::Status::Online, QString(), 50), false, true);
        QVERIFY(KivoraTest::waitUntil([this] { return desk->isAvailable(); }, serverTimeoutMs));
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         int stored = 0;
                         for (const QString &id : std::as_const(publishIds))
                             stored += resultIds.contains(id) ? 1 : 0;
                         return stored >= 2;
                     },
                     serverTimeoutMs),
            qPrintable(publishIds.join(u' ') + QStringLiteral(" | ") + resultIds.join(u' ')));

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        QToolButton *button = nullptr;
        for (auto *toolbar : chat->findChildren<QToolBar *>()) {
            for (QAction *action : toolbar->actions()) {
                if (action->text().startsWith(QLatin1String("OMEMO encryption")))
                    button = qobject_cast<QToolButton *>(toolbar->widgetForAction(action));
            }
        }
        QVERIFY2(button && button->defaultAction(), "the chat toolbar has no OMEMO button");
        QAction *omemo = button->defaultAction();
        QVERIFY(KivoraTest::waitUntil(
            [omemo] { return omemo->text() == QLatin1String("OMEMO encryption"); }, serverTimeoutMs));
        QVERIFY(!omemo->isChecked());
        QVERIFY(activate(chat->window()));
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&menu] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
        QAction *enable = nullptr;
        for (QAction *entry : menu->actions()) {
            if (entry->text() == QLatin1String("Enable OMEMO encryption"))
                enable = entry;
        }
        QVERIFY(enable && enable->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(enable).center());
        QVERIFY(KivoraTest::waitUntil([omemo] { return omemo->isChecked(); }));

        QStringList sent;
        connect(
            account()->client(), &XMPP::Client::xmlOutgoing, &watching, [&sent](const QString &text) { sent += text; });
        typeAndSend(chat, QStringLiteral("a secret about the garden"));
        // The desk is a device the user has not decided on: the question comes first.
        QMessageBox *question = nullptr;
        QVERIFY2(
            KivoraTest::waitUntil(
                [&question] {
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        auto *box = qobject_cast<QMessageBox *>(w);
                        if (box && box->isVisible() && box->windowTitle() == QLatin1String("Managing of OMEMO keys"))
                            question = box;
                    }
                    return question != nullptr;
                },
                serverTimeoutMs),
            qPrintable(QStringLiteral("no question about the desk's key; the chat: %1\nwindows: %2\nsent: %3")
                           .arg(logText(chat), shownWindows(), sent.filter(QStringLiteral("<message")).join(u'\n'))));
        QAbstractButton *trust = nullptr;
        for (QAbstractButton *candidate : question->buttons()) {
            if (candidate->text() == QLatin1String("Trust"))
                trust = candidate;
        }
        QVERIFY(trust);
        QTest::mouseClick(trust, Qt::LeftButton);

        // The desk's side: the message arrived decrypted and marked as encrypted.
        const auto fromUser = [&]() -> std::optional<XMPP::Message> {
            for (const auto &pair : desk->eventQueue()->eventsFor(XMPP::Jid(meJid().bare()), false)) {
                if (const auto *event = qobject_cast<MessageEvent *>(pair.second.data());
                    event && event->message().body().contains(QLatin1String("a secret about the garden")))
                    return event->message();
            }
            return std::nullopt;
        };
        QVERIFY(KivoraTest::waitUntil([&] { return fromUser().has_value(); }, serverTimeoutMs));
        QVERIFY(fromUser()->wasEncrypted());
        bool encrypted = false;
        for (const QString &text : std::as_const(sent)) {
            if (!text.startsWith(QLatin1String("<message")))
                continue;
            QVERIFY2(!text.contains(QLatin1String("garden")), qPrintable(text));
            encrypted
                = encrypted || text.contains(QLatin1String("<encrypted xmlns=\"eu.siacs.conversations.axolotl\""));
        }
        QVERIFY2(encrypted, qPrintable(sent.join(QLatin1Char('\n'))));

        // The desk answers through its own plug-in; the user's chat shows it under the lock.
        QDomDocument doc;
        QDomElement reply = doc.createElementNS(QStringLiteral("jabber:client"), QStringLiteral("message"));
        reply.setAttribute(QStringLiteral("to"), account()->client()->jid().full());
        reply.setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
        reply.setAttribute(QStringLiteral("id"), QStringLiteral("kivora-desk-reply"));
        QDomElement body = doc.createElement(QStringLiteral("body"));
        body.appendChild(doc.createTextNode(QStringLiteral("safe with me")));
        reply.appendChild(body);
        QVERIFY(desk->encryptMessageElement(reply));
        // Without a session to the user's device yet, the plug-in sends it itself once built.
        if (!reply.isNull()) {
            QVERIFY(!reply.firstChildElement(QStringLiteral("encrypted")).isNull());
            desk->client()->send(reply);
        }
        // The desk is asked about the user's device as the user was about the desk's.
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] {
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        auto *box = qobject_cast<QMessageBox *>(w);
                        if (!box || !box->isVisible() || box->windowTitle() != QLatin1String("Managing of OMEMO keys"))
                            continue;
                        for (QAbstractButton *candidate : box->buttons()) {
                            if (candidate->text() == QLatin1String("Trust"))
                                QTest::mouseClick(candidate, Qt::LeftButton);
                        }
                    }
                    return logText(chat).contains(QLatin1String("safe with me"));
                },
                serverTimeoutMs),
            qPrintable(logText(chat) + QStringLiteral("\nwindows: ") + shownWindows()));
        QVERIFY(omemo->isChecked());
        chat->window()->grab().save(screenshotPath(QStringLiteral("e2e2-omemo.png")));

        // The archive on the server, read by a slixmpp client of the user's own.
        KivoraTest::ScriptedPeer reader(*server);
        const auto me = server->account(QStringLiteral("me"));
        QVERIFY(reader.start(
            me.jid() + QStringLiteral("/archive"), me.password, QStringLiteral(E2E_TEST_DIR "/archivereader.py")));
        const std::optional<QJsonValue> archived
            = reader.call(QStringLiteral("archive"), { { "with", palJid().bare() } }, 15000);
        QVERIFY(archived);
        const QJsonArray messages = archived->toObject().value(QStringLiteral("messages")).toArray();
        // Receipts carry no text; every message that does is an OMEMO payload whose body
        // is only the plug-in's notice.
        int withText = 0;
        for (const QJsonValue &value : messages) {
            const QJsonObject message = value.toObject();
            const QString shown = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
            const QString body = message.value(QStringLiteral("body")).toString();
            if (body.isEmpty() && !message.value(QStringLiteral("encrypted")).toBool())
                continue;
            ++withText;
            QVERIFY2(message.value(QStringLiteral("encrypted")).toBool(), qPrintable(shown));
            QVERIFY2(!body.contains(QLatin1String("garden")) && !body.contains(QLatin1String("safe with me")),
                qPrintable(shown));
        }
        QVERIFY2(withText >= 2, qPrintable(QString::number(withText)));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // A voice call from the chat with gstmedia's test tones: the user's side sends 440 Hz,
    // the desk answers with 880 Hz, and each hears the other's.
    void voiceCallHearsTheOtherSidesTone()
    {
        KivoraTest::PrivatePulseAudio pulse;
        QVERIFY2(KivoraTest::PrivatePulseAudio::programAvailable(), "pulseaudio is missing");
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        MediaHostDouble host;
        QPluginLoader loader(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libgstmedia.so"));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        auto *plugin = qobject_cast<KivPlugin *>(loader.instance());
        QVERIFY(plugin);
        qobject_cast<OptionAccessor *>(loader.instance())->attachOptionHost(&host);
        qobject_cast<KivMediaAccessor *>(loader.instance())->attachMediaHost(&host);
        QVERIFY(plugin->enable());
        const auto disable = qScopeGuard([plugin] { plugin->disable(); });
        MediaDeviceWatcher::instance()->setDevices(
            QStringLiteral("test:tone-440"), QStringLiteral("test:null"), QString());
        QVERIFY(desk);
        account()->avCallManager()->setLoopbackHostCandidates(true);
        desk->avCallManager()->setLoopbackHostCandidates(true);
        const auto noLoopback = qScopeGuard([this] { account()->avCallManager()->setLoopbackHostCandidates(false); });
        QVERIFY(KivoraTest::waitUntil(
            [this] { return account()->fileTransferPeer(palJid().withResource(QString())) == desk->client()->jid(); },
            serverTimeoutMs));

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        auto *voice = chat->findChild<QToolButton *>(QStringLiteral("tb_voice"));
        QVERIFY(voice && voice->defaultAction());
        QVERIFY(voice->defaultAction()->isEnabled());
        QVERIFY(activate(chat->window()));
        QTest::mouseClick(voice, Qt::LeftButton);
        CallDlg *window = nullptr;
        QVERIFY(
            KivoraTest::waitUntil([&] { return (window = visibleTopLevel<CallDlg>()) != nullptr; }, serverTimeoutMs));
        QPointer<CallDlg> shown = window;
        const auto status = [&shown] {
            return shown->findChild<QLabel *>(QStringLiteral("lb_status"))->text();
        };
        QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("le_to"))->text(), desk->client()->jid().full());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_accept")), Qt::LeftButton);

        QVERIFY(KivoraTest::waitUntil(
            [this] { return !desk->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(); }, serverTimeoutMs));
        const KivEvent::Ptr event = desk->eventQueue()->eventsOfKind(KivEvent::AvCall).first();
        std::unique_ptr<AvCall> answer(qobject_cast<AvCall *>(static_cast<AvCallEvent *>(event.data())->takeAvCall()));
        QVERIFY(answer);
        AvCallManager::setAudioInputId(QStringLiteral("test:tone-880"));
        answer->accept(AvCall::Audio);
        QVERIFY2(KivoraTest::waitUntil([&] { return status() == QLatin1String("Call active"); }, serverTimeoutMs),
            qPrintable(status() + QStringLiteral("; the desk's call: ") + answer->errorText()));
        const auto heard = [](AvCall *call) {
            QObject *engine = call && call->mediaSession()
                ? call->mediaSession()->findChild<QObject *>(QStringLiteral("gstmedia-session"))
                : nullptr;
            return engine ? engine->property("toneFrequency").toInt() : -1;
        };
        auto *mine = window->findChild<AvCall *>();
        QVERIFY(mine);
        QVERIFY2(KivoraTest::waitUntil([&] { return heard(mine) == 880; }, serverTimeoutMs),
            qPrintable(QString::number(heard(mine))));
        QVERIFY2(KivoraTest::waitUntil([&] { return heard(answer.get()) == 440; }, serverTimeoutMs),
            qPrintable(QString::number(heard(answer.get()))));
        window->grab().save(screenshotPath(QStringLiteral("e2e2-call.png")));

        QSignalSpy ended(answer.get(), &AvCall::error);
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pb_reject")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), serverTimeoutMs);
        QVERIFY(ended.count() > 0 || ended.wait(serverTimeoutMs));
        answer.reset();
        AvCallManager::setAudioInputId(QStringLiteral("test:tone-440"));
    }

    // Once more from the start: the room comes back by itself with its talk, and the
    // history holds the chat with the contact.
    void restartOnceMoreFindsRoomAndHistory()
    {
        delete desk;
        desk = nullptr;
        deskEnvironment.reset();
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), false);
        QVERIFY(quitProgram());
        ModalGuard modals;
        QVERIFY(startProgram());
        QVERIFY(KivoraTest::waitUntil([&] { return account() && account()->loggedIn(); }, serverTimeoutMs));
        QVERIFY2(KivoraTest::waitUntil([&] { return roomWindow() != nullptr; }, serverTimeoutMs),
            "the bookmarked room did not open after the restart");
        GCMainDlg *room = roomWindow();
        QVERIFY(KivoraTest::waitUntil(
            [&] {
                return room->occupantModel()->findEntry(QStringLiteral("Ann"))
                    && logText(room).contains(QLatin1String("the kettle too"));
            },
            serverTimeoutMs));

        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        QAction *historyAction = nullptr;
        for (QAction *action : chat->findChildren<QAction *>()) {
            if (action->text().remove(QLatin1Char('&')) == QLatin1String("Message History"))
                historyAction = action;
        }
        QVERIFY(historyAction);
        historyAction->trigger();
        HistoryDlg *browser = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (browser = visibleTopLevel<HistoryDlg>()) != nullptr; }));
        auto *log = browser->findChild<QTextEdit *>(QStringLiteral("msgLog"));
        QVERIFY(log);
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         const QString text = log->toPlainText();
                         return text.contains(QLatin1String("a secret about the garden"))
                             && text.contains(QLatin1String("safe with me"));
                     },
                     serverTimeoutMs),
            qPrintable(log->toPlainText()));
        browser->close();
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }
};

KIVORA_TEST(SecondRoadTest)
#include "tst_secondroad.moc"
