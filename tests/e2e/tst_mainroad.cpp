#include "canonicalxml.h"
#include "roadsupport.h"
#include "testdatadir.h"
#include "testregistry.h"
#include "testwait.h"

#include "accountadddlg.h"
#include "accountmodifydlg.h"
#include "avcall.h"
#include "bookmarkmanager.h"
#include "calldlg.h"
#include "capsspec.h"
#include "client.h"
#include "contactlistaccountmenu.h"
#include "demopeer.h"
#include "eventqueue.h"
#include "faultyrelay.h"
#include "filesharingmanager.h"
#include "filetransferapplication.h"
#include "gcmaindlg.h"
#include "gcusermodel.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "jingleibb.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontact.h"
#include "kivcontactlistview.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kivmain.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "modaldriver.h"
#include "privatesecretservice.h"
#include "programdirs.h"
#include "programinfo.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "statuscombobox.h"
#include "statussetdlg.h"
#include "sxemanager.h"
#include "wbdlg.h"
#include "wbwidget.h"

#ifdef E2E_NETNS
#include "jingleice.h"
#include "netns.h"
#include "turnserver.h"

#include <QtXml/QDomDocument>
#endif

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtNetwork/QNetworkAccessManager>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#ifdef E2E_WEB
#include "typeaheadfind.h"

#include <QtWebEngineCore/QWebEngineFindTextResult>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#endif

#include <memory>

#include <functional>
#include <sys/stat.h>

namespace {

// Before the program makes any file: a umask that lets everyone read what is not made
// private on purpose.
const bool everyoneReads = [] {
    ::umask(022);
    return true;
}();

// What a first run creates.
const char profileName[] = "default";
const int serverTimeoutMs = Road::serverTimeoutMs;

QString screenshotPath(QString name)
{
#ifdef E2E_WEB
    name.replace(QLatin1String("e2e-"), QLatin1String("e2e-web-"));
#endif
    return Road::buildFilePath(name);
}

#ifndef E2E_WEB
QImage imageOf(const QVariant &resource)
{
    if (resource.userType() == QMetaType::QImage)
        return resource.value<QImage>();
    return resource.value<QPixmap>().toImage();
}
#endif

// What a chat window's log shows, read the way the program's build draws it: the text
// document of the rich-text view, or the page of the web view (read through its script,
// so each call asks for a fresh answer and returns the last one that arrived).
class ChatLog {
public:
    explicit ChatLog(QWidget *chat)
    {
        QWidget *log = chat->findChild<QWidget *>(QStringLiteral("log"));
#ifdef E2E_WEB
        page_ = log ? log->findChild<QWebEngineView *>() : nullptr;
#else
        view_ = log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
#endif
    }

    bool isValid() const
    {
#ifdef E2E_WEB
        return page_ != nullptr;
#else
        return view_ != nullptr;
#endif
    }

    QString text()
    {
#ifdef E2E_WEB
        ask(QStringLiteral("document.body ? document.body.innerText : ''"), text_);
        return *text_;
#else
        return view_->toPlainText();
#endif
    }

    // Whether the first message sent shows that it was delivered.
    bool firstSentLineDelivered()
    {
#ifdef E2E_WEB
        ask(QStringLiteral("(function() { var line = document.querySelector('[id^=\"receipt\"]');"
                           " return line && line.classList.contains('delivered') ? 'yes' : 'no'; })()"),
            delivered_);
        return *delivered_ == QLatin1String("yes");
#else
        // The view draws each sent line's icon from a resource of its own and swaps it on
        // the receipt.
        QTextDocument *document = view_->document();
        const QImage delivered = imageOf(
            document->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("icon:log_icon_delivered"))));
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat())
                    continue;
                const QString name = format.toImageFormat().name();
                if (name.startsWith(QLatin1String("icon:delivery")))
                    return !delivered.isNull()
                        && imageOf(document->resource(QTextDocument::ImageResource, QUrl(name))) == delivered;
            }
        }
        return false;
#endif
    }

    // Waits until the page has drawn what it holds, so a picture of the window shows it.
    bool settle()
    {
#ifdef E2E_WEB
        ask(QStringLiteral("window.kivE2eDrawn = false;"
                           " requestAnimationFrame(function() { requestAnimationFrame(function() {"
                           " window.kivE2eDrawn = true; }); }); 'asked'"),
            drawn_);
        return KivoraTest::waitUntil([this] {
            ask(QStringLiteral("window.kivE2eDrawn ? 'yes' : 'no'"), drawn_);
            return *drawn_ == QLatin1String("yes");
        });
#else
        return true;
#endif
    }

#ifdef E2E_WEB
    QWebEngineView *page() const
    {
        return page_;
    }
#endif

private:
#ifdef E2E_WEB
    void ask(const QString &script, const std::shared_ptr<QString> &answer)
    {
        QPointer<QWebEngineView> page(page_);
        page_->page()->runJavaScript(script, [answer, page](const QVariant &result) {
            if (page)
                *answer = result.toString();
        });
    }

    QPointer<QWebEngineView> page_;
    std::shared_ptr<QString> text_ = std::make_shared<QString>();
    std::shared_ptr<QString> delivered_ = std::make_shared<QString>();
    std::shared_ptr<QString> drawn_ = std::make_shared<QString>();
#else
    QTextEdit *view_ = nullptr;
#endif
};

#ifdef E2E_WEB
// The web engine's helper processes this process started, directly or through the
// engine's own launcher: the programs they run, one per process.
QStringList webEngineProcesses()
{
    const auto parentOf = [](const QString &pid) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray text = stat.readAll();
        // The name in parentheses may hold blanks: the fields after it are fixed.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
    };
    QStringList tree { QString::number(QCoreApplication::applicationPid()) };
    QStringList found;
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString &pid : all) {
            if (!pid.at(0).isDigit() || tree.contains(pid) || !tree.contains(parentOf(pid)))
                continue;
            tree.append(pid);
            grew = true;
            const QString program
                = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"))).fileName();
            if (program == QLatin1String("QtWebEngineProcess"))
                found.append(pid);
        }
    }
    return found;
}
#endif

// Options the program read before they had a value or a default, and icons it asked for
// that no iconset has: each logs a line a user should never see.
QStringList missingOptionReads;
QtMessageHandler testHandler = nullptr;

void recordMissingOptions(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if ((type == QtWarningMsg && message.startsWith(QLatin1String("Accessing missing option")))
        || message.startsWith(QLatin1String("WARNING: IconsetFactory::icon(")))
        missingOptionReads.append(message);
    testHandler(type, context, message);
}

} // namespace

// A new user's first session: adding the account through the dialogs, logging in, the
// contact coming online, chatting through a dropped connection, and everything found
// again after a restart of the program.
class MainRoadTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::PrivateSecretService secrets;
    KivoraTest::ProsodyServer *server = nullptr;
    KivoraTest::FaultyRelay *relay = nullptr;
    DemoPeer *pal = nullptr;
    KivoraTest::ScriptedPeer *roomHost = nullptr;
    Road::Program program;
    QTemporaryDir runtime;
    // What the earlier steps left for the restart to find again.
    bool conversationHeld = false;
    bool roomBookmarked = false;
#ifdef E2E_NETNS
    KivoraTest::TurnServer turn;
#endif

    XMPP::Jid meJid() const
    {
        return XMPP::Jid(server->account(QStringLiteral("me")).jid());
    }
    XMPP::Jid palJid() const
    {
        return XMPP::Jid(server->account(QStringLiteral("pal")).jid());
    }
    XMPP::Jid roomJid() const
    {
        return XMPP::Jid(QStringLiteral("lounge@") + server->mucDomain());
    }

    GCMainDlg *roomWindow() const
    {
        return program.roomWindow(roomJid());
    }
    MainWin *mainWindow() const
    {
        return program.mainWindow();
    }
    KivAccount *account() const
    {
        return program.account();
    }
    QModelIndex onlineRowOf(const XMPP::Jid &jid) const
    {
        return program.onlineRowOf(jid);
    }
    KivChatDlg *openChatFromContactList(const XMPP::Jid &jid) const
    {
        return program.openChat(jid);
    }

    // What a later step needs from the road before it, when run on its own: empty once
    // the program runs with the account logged in and the contact showing online.
    QString signedInMissing() const
    {
        const QString first = QStringLiteral(" (newUserAddsAccountAndSeesContact sets it up)");
        if (!mainWindow())
            return QStringLiteral("this step needs the program running") + first;
        if (!account())
            return QStringLiteral("this step needs the program's account") + first;
        if (!KivoraTest::waitUntil([this] { return account()->loggedIn(); }, serverTimeoutMs))
            return QStringLiteral("this step needs the account logged in") + first;
        if (!KivoraTest::waitUntil([this] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs))
            return QStringLiteral("this step needs the contact showing online") + first;
        return QString();
    }

#ifdef E2E_NETNS
    QString turnServerAddress() const
    {
        return QStringLiteral("%1:%2").arg(turn.host()).arg(turn.port());
    }
    // The transfers and calls that must go through the TURN server need it in the settings.
    QString turnServerMissing() const
    {
        if (account()->userAccount().stunHost == turnServerAddress())
            return QString();
        return QStringLiteral("this step needs the TURN server in the account's settings "
                              "(turnServerEnteredInTheAccountSettings enters it)");
    }
#endif

    void send(KivChatDlg *chat, const QString &text)
    {
        QVERIFY(Road::typeAndSend(chat, text));
    }

#ifdef E2E_NETNS
    // The transfer as the program's XML console saw it: the contact offers ICE-UDP with
    // a DTLS fingerprint, the program answers with its own fingerprint,
    // and all the program's candidates are relayed by the TURN server of the settings.
    void checkIceAnswer(const QList<XmlRing::Entry> &ring)
    {
        const QString iceNs = QStringLiteral("urn:xmpp:jingle:transports:ice:0");
        const QString dtlsNs = QStringLiteral("urn:xmpp:jingle:apps:dtls:0");
        bool offered = false;
        bool accepted = false;
        QList<QDomElement> candidates;
        QDomDocument doc;
        for (const XmlRing::Entry &entry : ring) {
            if (!doc.setContent(entry.text, true))
                continue;
            const QDomNodeList transports = doc.elementsByTagNameNS(iceNs, QStringLiteral("transport"));
            for (int i = 0; i < transports.size(); ++i) {
                const QDomElement transport = transports.at(i).toElement();
                const QString action
                    = transport.parentNode().parentNode().toElement().attribute(QStringLiteral("action"));
                const QDomElement fingerprint = transport.firstChildElement(QStringLiteral("fingerprint"));
                if (entry.kind == XmlRing::Incoming && action == QLatin1String("session-initiate")) {
                    offered = true;
                    QCOMPARE(fingerprint.namespaceURI(), dtlsNs);
                    QCOMPARE(fingerprint.attribute(QStringLiteral("setup")), QStringLiteral("actpass"));
                }
                if (entry.kind != XmlRing::Outgoing)
                    continue;
                if (action == QLatin1String("session-accept")) {
                    accepted = true;
                    QCOMPARE(fingerprint.namespaceURI(), dtlsNs);
                    QCOMPARE(fingerprint.attribute(QStringLiteral("setup")), QStringLiteral("active"));
                }
                for (QDomElement c = transport.firstChildElement(QStringLiteral("candidate")); !c.isNull();
                     c = c.nextSiblingElement(QStringLiteral("candidate")))
                    candidates.append(c);
            }
        }
        QVERIFY2(offered, "no session-initiate over ICE-UDP came");
        QVERIFY2(accepted, "no session-accept over ICE-UDP was sent");
        QVERIFY(!candidates.isEmpty());
        for (const QDomElement &c : std::as_const(candidates)) {
            QCOMPARE(c.attribute(QStringLiteral("type")), QStringLiteral("relay"));
            QCOMPARE(c.attribute(QStringLiteral("ip")), turn.host());
            const int port = c.attribute(QStringLiteral("port")).toInt();
            QVERIFY(port >= turn.minRelayPort() && port <= turn.maxRelayPort());
        }
    }
#endif

private slots:
    void initTestCase()
    {
#ifdef E2E_WEB
        ProgramInfo::setWebEngineBuild(true);
#endif
        testHandler = qInstallMessageHandler(recordMissingOptions);
#ifdef E2E_NETNS
        // ICE offers no loopback candidates: the namespace gives the run an interface of its own.
        QString why;
        if (!KivoraTest::NetNamespace::enter(&why))
            QSKIP(qPrintable(why));
        turn.setLongTermUser(true);
        QVERIFY2(turn.start(&why), qPrintable(why));
#endif
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        Road::useRuntimeFolder(runtime);

        server = new KivoraTest::ProsodyServer({ QStringLiteral("me"), QStringLiteral("pal"), QStringLiteral("host") });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
        relay = new KivoraTest::FaultyRelay(this);
        QVERIFY(relay->listen(server->host(), server->c2sPort()));
        // The server's authority, and the OMEMO plug-in not yet enabled.
        const QString unprepared = Road::prepareDataFolder(server->caCertificateFile());
        QVERIFY2(unprepared.isEmpty(), qPrintable(unprepared));

        // The contact, and the two already in each other's contact list.
        pal = new DemoPeer(server->host(), server->c2sPort(), server->caCertificatePem(), this);
        pal->setAnswering(true);
        DemoPeer me(server->host(), server->c2sPort(), server->caCertificatePem());
        QVERIFY(Road::logIn(*pal, palJid(), server->account(QStringLiteral("pal")).password));
        QVERIFY(Road::logIn(me, meJid(), server->account(QStringLiteral("me")).password));
        QVERIFY(Road::befriend(me, meJid(), *pal, palJid()));
        me.logout();
    }

    void cleanupTestCase()
    {
        program.discard();
        // The options of the last session would be saved into the folder removed below.
        KivOptions::instance()->autoSave(false);
        delete pal;
        delete roomHost;
        delete server;
        QDir(testDataDir()).removeRecursively();
    }

    void newUserAddsAccountAndSeesContact()
    {
        QVERIFY(program.start());
        // A fresh profile opens with the add-account dialog.
        Road::ModalGuard modals;
        const auto me = server->account(QStringLiteral("me"));
        const QString problem = program.addAccount(
            modals, QStringLiteral("Work"), me.jid(), me.password, relay->host(), relay->port(), [](QWidget *settings) {
                settings->grab().save(screenshotPath(QStringLiteral("e2e-account-settings.png")));
            });
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(account());
        QCOMPARE(account()->name(), QStringLiteral("Work"));
        QCOMPARE(account()->jid().bare(), meJid().bare());

        QVERIFY(program.statusOnline());
        QVERIFY(KivoraTest::waitUntil([&] { return account()->loggedIn(); }, serverTimeoutMs));
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
        mainWindow()->grab().save(screenshotPath(QStringLiteral("e2e-mainwin.png")));
        QCOMPARE(relay->connectionCount(), 1);
    }

    // The status button's "Choose..." sets away with a message, which the contact sees;
    // Online from the same menu brings the account back.
    void statusChosenThroughTheButtonReachesTheContact()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        XMPP::Status seen;
        const QMetaObject::Connection watch = QObject::connect(pal->client(), &XMPP::Client::resourceAvailable, this,
            [&](const XMPP::Jid &jid, const XMPP::Resource &resource) {
                if (jid.bare() == meJid().bare())
                    seen = resource.status();
            });
        const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
        QAction *choose = nullptr;
        for (QAction *action : mainWindow()->statusMenu()->actions()) {
            if (action->text() == QLatin1String("Choose..."))
                choose = action;
        }
        QVERIFY(choose);
        choose->trigger();
        StatusSetDlg *dialog = nullptr;
        QVERIFY(KivoraTest::waitUntil([&] { return (dialog = Road::visibleTopLevel<StatusSetDlg>()) != nullptr; }));
        fillStatusCombo(dialog->findChild<QComboBox *>(QStringLiteral("cb_status")), XMPP::Status::Away);
        QTest::keyClicks(dialog->findChild<QTextEdit *>(QStringLiteral("te_message")), QStringLiteral("at lunch"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("pb_set")), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil(
            [&] { return seen.type() == XMPP::Status::Away && seen.status() == QLatin1String("at lunch"); },
            serverTimeoutMs));
        QVERIFY(program.statusOnline());
        QVERIFY(KivoraTest::waitUntil([&] { return seen.type() == XMPP::Status::Online; }, serverTimeoutMs));
    }

    void chatsThroughADroppedConnection()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
#ifdef E2E_WEB
        // Logged in with the contact list shown, the program has not started the web
        // engine: that waits for the first chat.
        QVERIFY2(webEngineProcesses().isEmpty(), qPrintable(webEngineProcesses().join(QLatin1Char(' '))));
#endif
        QSignalSpy answered(pal, &DemoPeer::answered);
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY2(chat, "activating the contact's row opened no chat");
        ChatLog view(chat);
        QVERIFY(view.isValid());
        send(chat, QStringLiteral("hello"));
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return view.text().contains(QLatin1String("You said: hello")); }, serverTimeoutMs),
            qPrintable(QStringLiteral("%1 answers; the view: %2").arg(answered.size()).arg(view.text())));
#ifdef E2E_WEB
        // The first chat started it, and shows the conversation.
        QVERIFY(!webEngineProcesses().isEmpty());
#endif
        QCOMPARE(answered.size(), 1);
        QVERIFY2(KivoraTest::waitUntil([&] { return view.firstSentLineDelivered(); }, serverTimeoutMs),
            "the receipt of the first message does not show");

        // The connection drops under the chat; what is written meanwhile still arrives, once.
        relay->cut();
        send(chat, QStringLiteral("still there?"));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return view.text().contains(QLatin1String("You said: still there?")); }, serverTimeoutMs));
        QCOMPARE(answered.size(), 2);
        QCOMPARE(answered.at(0).at(1).toString(), QStringLiteral("You said: hello"));
        QCOMPARE(answered.at(1).at(1).toString(), QStringLiteral("You said: still there?"));
        QVERIFY(relay->connectionCount() >= 2);
        QVERIFY(view.settle());
        chat->window()->grab().save(screenshotPath(QStringLiteral("e2e-chat.png")));
        conversationHeld = true;
    }

#ifdef E2E_NETNS
    // The user enters a TURN server of their own in the account's settings; it is used
    // from the next transfer on, without logging in again, and only relayed candidates
    // are offered.
    void turnServerEnteredInTheAccountSettings()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        ContactListAccountMenu menu(account(), nullptr, program.controller()->pluginManager());
        QAction *modify = nullptr;
        for (QAction *action : menu.actions()) {
            if (action->text() == QLatin1String("&Modify Account..."))
                modify = action;
        }
        QVERIFY(modify);
        modify->trigger();
        AccountModifyDlg *settings = nullptr;
        QVERIFY(
            KivoraTest::waitUntil([&] { return (settings = Road::visibleTopLevel<AccountModifyDlg>()) != nullptr; }));
        settings->tab_main->setCurrentWidget(settings->tab_misc);
        QVERIFY(KivoraTest::waitUntil([settings] { return settings->cb_stunHost->isVisible(); }));
        settings->cb_stunHost->lineEdit()->selectAll();
        QTest::keyClicks(settings->cb_stunHost->lineEdit(), turnServerAddress());
        QTest::keyClicks(settings->le_stunUser, turn.userName());
        QTest::keyClicks(settings->le_stunPass, turn.password());
        if (!settings->cb_onlyMyTurn->isChecked())
            QTest::mouseClick(settings->cb_onlyMyTurn, Qt::LeftButton);
        QVERIFY(settings->cb_onlyMyTurn->isChecked());
        settings->grab().save(screenshotPath(QStringLiteral("e2e-account-turn.png")));

        // The account is online: the program offers to reconnect, which is not needed.
        Road::ModalGuard modals;
        modals.handler = [](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QLatin1String("Reconnect &Later"))
                    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            }
            return true;
        };
        const QPointer<AccountModifyDlg> guard(settings);
        QTest::mouseClick(settings->buttonBox->button(QDialogButtonBox::Save), Qt::LeftButton);
        QVERIFY(KivoraTest::waitUntil([&] { return !guard || !guard->isVisible(); }, serverTimeoutMs));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
        QCOMPARE(account()->userAccount().stunHost, turnServerAddress());
        QVERIFY(account()->loggedIn());
    }
#endif

    // In the middle of the chat the contact offers a file: the user sees it waiting on the
    // contact's row, opens it from there into the transfer window, saves it and gets it
    // byte for byte. The contact is a velk client: no packaged peer speaks Jingle file
    // transfer.
    void contactOffersAFileTheUserReceives()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
#ifdef E2E_NETNS
        QVERIFY2(turnServerMissing().isEmpty(), qPrintable(turnServerMissing()));
#endif
        KivAccount *me = account();
        QVERIFY(me);
        auto *jingle = new XMPP::Jingle::Manager(pal->client());
#ifdef E2E_NETNS
        jingle->registerTransport(new XMPP::Jingle::ICE::Manager(jingle));
#else
        jingle->registerTransport(new XMPP::Jingle::IBB::Manager(jingle));
#endif
        jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(jingle));
        const auto dropJingle = qScopeGuard([jingle] { delete jingle; });
        const XMPP::Jid myResource = me->client()->jid();
        QVERIFY2(Road::learnsTheProgramTakesFiles(pal->client(), myResource),
            "the contact never learns that the program takes files");

        const QString path = runtime.filePath(QStringLiteral("kivora-holiday.txt"));
        const QByteArray bytes = QByteArray("a file from the contact\n").repeated(2000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // What carried the file, seen by the contact's side when its stream opened.
        QString carrier;
        const QPointer<XMPP::Jingle::Session> guardedSession
            = Road::offerFile(jingle, myResource, path, [&carrier](XMPP::Jingle::FileTransfer::Application *offer) {
                  QObject::connect(
                      offer, &XMPP::Jingle::FileTransfer::Application::deviceRequested, offer, [offer, &carrier] {
                          if (const XMPP::Jingle::Connection::Ptr connection = offer->connection())
                              carrier = QString::fromLatin1(connection->metaObject()->className());
                      });
              });
        QVERIFY(guardedSession);

        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return !me->eventQueue()->eventsOfKind(KivEvent::File).isEmpty(); }, serverTimeoutMs),
            "the offer became no event");
        QCOMPARE(me->eventQueue()->eventsOfKind(KivEvent::File).first()->from().bare(), palJid().bare());
        QVERIFY2(program.waitForAlertingRow(palJid()), "the contact's row does not show the waiting file");
        mainWindow()->grab().save(screenshotPath(QStringLiteral("e2e-incoming-file.png")));

        // A double click on the row opens the offer.
        program.activateRow(palJid());
        QPointer<QWidget> transfer;
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return !(transfer = Road::visibleWindowNamed(QStringLiteral("MultiFileTransferDlg"))).isNull(); },
                serverTimeoutMs),
            "no transfer window opened for the offer");
        QCOMPARE(transfer->windowTitle(), QStringLiteral("File Transfer"));
        auto *buttons = transfer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton *receive = buttons->button(QDialogButtonBox::Apply);
        QCOMPARE(receive->text(), QStringLiteral("Receive"));

        const QString target = runtime.filePath(QStringLiteral("received-holiday.txt"));
        Road::ModalGuard modals;
        modals.handler = Road::choosingFile(target);
        QTest::mouseClick(receive, Qt::LeftButton);
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return buttons->button(QDialogButtonBox::Close)->isVisible(); }, serverTimeoutMs),
            "the transfer never ended");
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
        QFile received(target);
        QVERIFY(received.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(received.readAll(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        transfer->grab().save(screenshotPath(QStringLiteral("e2e-received-file.png")));
#ifdef E2E_NETNS
        QCOMPARE(carrier, QStringLiteral("XMPP::Jingle::SCTP::WebRTCDataChannel"));
        checkIceAnswer(me->xmlRingBuffer());
#endif
        transfer->close();
        // The Transfer Manager lists the file as received from the contact.
        const QString listed = Road::transferManagerStatus(program, QStringLiteral("received-holiday.txt"), false);
        QVERIFY2(listed.endsWith(QStringLiteral("[Done]")), qPrintable(listed));
        QVERIFY(KivoraTest::waitUntil(
            [&] { return !guardedSession || guardedSession->state() == XMPP::Jingle::State::Finished; },
            serverTimeoutMs));
    }

    // From the chat, Send File: the user picks a file, the transfer window offers it, and
    // the contact gets it byte for byte. The contact is a velk client with Jingle file
    // transfer, since no packaged peer speaks it; the program learns its capabilities as
    // its presence would tell them.
    void userSendsAFileFromTheChat()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        KivAccount *me = account();
        QVERIFY(me);
        auto *jingle = new XMPP::Jingle::Manager(pal->client());
        jingle->registerTransport(new XMPP::Jingle::IBB::Manager(jingle));
        jingle->registerApplication(new XMPP::Jingle::FileTransfer::Manager(jingle));
        const auto dropJingle = qScopeGuard([jingle] { delete jingle; });
        Road::announceCaps(pal->client(), me);
        QVERIFY(me->canReceiveJingleFiles(pal->client()->jid()));
        Road::ContactFileSink contact(jingle);

        const QString path = runtime.filePath(QStringLiteral("kivora-itinerary.bin"));
        QByteArray bytes;
        for (int i = 0; i < 300 * 1024; ++i)
            bytes.append(char((i * 131) ^ (i >> 7)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY2(chat, "activating the contact's row opened no chat");
        QAction *sendFile = chat->chatAction(QStringLiteral("chat_file"));
        QVERIFY(sendFile);
        QVERIFY2(sendFile->isEnabled(), qPrintable(sendFile->toolTip()));
        Road::ModalGuard modals;
        QString caption;
        modals.handler = Road::choosingFile(path, &caption);
        // The toolbar's button where the window shows one, else the action as its shortcut would.
        QToolButton *button = nullptr;
        for (QToolButton *candidate : chat->findChildren<QToolButton *>()) {
            if (candidate->defaultAction() == sendFile && candidate->isVisible())
                button = candidate;
        }
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            sendFile->trigger();

        QPointer<QWidget> transfer;
        QVERIFY2(
            KivoraTest::waitUntil(
                [&] { return !(transfer = Road::visibleWindowNamed(QStringLiteral("MultiFileTransferDlg"))).isNull(); },
                serverTimeoutMs),
            qPrintable(QStringLiteral("no transfer window for the chosen file; modals: ")
                + modals.unexpected.join(QLatin1Char('|'))));
        QCOMPARE(caption, QStringLiteral("Send Files"));
        QCOMPARE(transfer->windowTitle(), QStringLiteral("File Transfer"));
        auto *buttons = transfer->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton *send = buttons->button(QDialogButtonBox::Apply);
        QCOMPARE(send->text(), QStringLiteral("Send"));
        QTest::mouseClick(send, Qt::LeftButton);

        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         return contact.offered
                             && (!contact.received || contact.received->state() == XMPP::Jingle::State::Finished)
                             && buttons->button(QDialogButtonBox::Close)->isVisible();
                     },
                     serverTimeoutMs),
            qPrintable(QStringLiteral("the contact has %1 of %2 bytes, its content in state %3")
                           .arg(contact.data().size())
                           .arg(bytes.size())
                           .arg(contact.received ? int(contact.received->state()) : -1)));
        QCOMPARE(contact.reason, int(XMPP::Jingle::Reason::Success));
        QCOMPARE(QCryptographicHash::hash(contact.data(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
        transfer->grab().save(screenshotPath(QStringLiteral("e2e-sent-file.png")));
        transfer->close();
        // The Transfer Manager lists the file as sent, beside the one received before.
        const QString listed = Road::transferManagerStatus(program, QStringLiteral("kivora-itinerary.bin"), true,
            screenshotPath(QStringLiteral("e2e-transfer-manager.png")));
        QVERIFY2(listed.endsWith(QStringLiteral("[Done]")), qPrintable(listed));
    }

    // The account menu browses the server's services and opens the XML console, which
    // shows a message on its way once Enable is ticked.
    // From the contact's menu the user opens a whiteboard; the contact accepts, and a
    // stroke the user draws shows in the contact's document. The contact is a velk client
    // with a shared-editing manager: no packaged peer speaks shared editing.
    void whiteboardFromTheContactMenuCarriesAStroke()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        KivAccount *me = account();
        QVERIFY(me);
        XMPP::Client *palClient = pal->client();
        QStringList features = palClient->features().list();
        features << QStringLiteral("http://jabber.org/protocol/sxe") << QStringLiteral("http://www.w3.org/2000/svg");
        palClient->setFeatures(XMPP::Features(features));
        palClient->setCaps(
            XMPP::CapsSpec(QStringLiteral("https://kivora.example.org/pal"), QCryptographicHash::Sha1, QString()));
        palClient->setPresence(XMPP::Status(XMPP::Status::Online));
        SxeManager palBoards(palClient, nullptr);
        QList<QPointer<SxeSession>> accepted;
        QObject::connect(&palBoards, &SxeManager::invitationCallback, &palBoards,
            [](const XMPP::Jid &, const QStringList &, bool *result) { *result = true; });
        QObject::connect(&palBoards, &SxeManager::sessionNegotiated, &palBoards,
            [&accepted](SxeSession *session) { accepted.append(session); });
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         return me->sxeManager()->peerSupports(
                             palClient->jid(), { QStringLiteral("http://www.w3.org/2000/svg") });
                     },
                     serverTimeoutMs),
            "the program never learns that the contact draws");

        QVERIFY(Road::openWhiteboardFromContactMenu(me, palJid()));

        WbDlg *board = nullptr;
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         board = Road::visibleTopLevel<WbDlg>();
                         return board && !accepted.isEmpty();
                     },
                     serverTimeoutMs),
            "the board did not open on both sides");
        QCOMPARE(board->windowTitle(),
            QStringLiteral("%1: Whiteboard (%2)").arg(QCoreApplication::applicationName(), me->jid().full()));
        Road::drawStroke(board);
        QVERIFY2(KivoraTest::waitUntil(
                     [&] {
                         return accepted.first()
                             && !accepted.first()
                                     ->document()
                                     .documentElement()
                                     .firstChildElement(QStringLiteral("path"))
                                     .isNull();
                     },
                     serverTimeoutMs),
            "the stroke did not reach the contact");
        QCOMPARE(
            canonicalXml(accepted.first()->document()), canonicalXml(board->canvas()->sharedSession()->document()));
        board->grab().save(screenshotPath(QStringLiteral("e2e-whiteboard.png")));
        // The user's own session ends with the board; the contact's goes with its manager.
        QVERIFY(Road::closeBoardEndingItsSession(board));
    }

    void browsesTheServerAndWatchesTheConsole()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        Road::browseServerAndWatchConsole(
            program, [this]() -> QWidget * { return openChatFromContactList(palJid()); },
            QStringLiteral("You said: seen in the console"),
            [](const QString &name) { return screenshotPath(QStringLiteral("e2e-") + name); });
    }

#ifdef E2E_WEB
    // The page of a chat offers the log's own menu, and the window's Find searches it.
    void webLogOffersItsMenuAndFind()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        ChatLog log(chat);
        QVERIFY(log.isValid());
        QWebEnginePage *page = log.page()->page();
        QWidget *surface = log.page()->focusProxy();
        QVERIFY(surface);

        // Menus open modally: the one that appears is read and closed.
        QList<QList<QAction *>> menus;
        QTimer menuCatcher;
        connect(&menuCatcher, &QTimer::timeout, this, [&menus] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                menus.append(menu->actions());
                menu->close();
            }
        });
        menuCatcher.start(10);
        const QPoint inPage(surface->width() / 2, surface->height() - 20);
        QTest::mouseClick(surface, Qt::RightButton, {}, inPage);
        QVERIFY(KivoraTest::waitUntil([&] { return menus.size() == 1; }));
        QCOMPARE(menus.at(0),
            QList<QAction *>(
                { page->action(QWebEnginePage::SelectAll), page->action(QWebEnginePage::InspectElement) }));

        page->triggerAction(QWebEnginePage::SelectAll);
        QVERIFY(KivoraTest::waitUntil([&] { return page->hasSelection(); }));
        QTest::mouseClick(surface, Qt::RightButton, {}, inPage);
        QVERIFY(KivoraTest::waitUntil([&] { return menus.size() == 2; }));
        QStringList texts;
        for (QAction *action : menus.at(1))
            texts.append(action->text().remove(QLatin1Char('&')));
        QCOMPARE(menus.at(1).first(), page->action(QWebEnginePage::Copy));
        QCOMPARE(menus.at(1).last(), page->action(QWebEnginePage::InspectElement));
        QVERIFY2(texts.contains(QStringLiteral("Quote")), qPrintable(texts.join(QLatin1Char('|'))));
        menuCatcher.stop();
        page->triggerAction(QWebEnginePage::Unselect);

        QAction *find = nullptr;
        for (QAction *action : chat->findChildren<QAction *>()) {
            if (action->text().remove(QLatin1Char('&')) == QLatin1String("Find"))
                find = action;
        }
        QVERIFY(find);
        find->trigger();
        auto *bar = chat->findChild<TypeAheadFindBar *>();
        QVERIFY(bar && bar->isVisible());
        auto *field = bar->findChild<QLineEdit *>();
        QVERIFY(field);
        QSignalSpy searched(page, &QWebEnginePage::findTextFinished);
        QTest::keyClicks(field, QStringLiteral("still there"));
        QVERIFY(KivoraTest::waitUntil([&] {
            return !searched.isEmpty()
                && searched.last().first().value<QWebEngineFindTextResult>().numberOfMatches() == 2;
        }));
        // Typed quickly, each letter starts a search: the field shows the answer to its text.
        QVERIFY(KivoraTest::waitUntil([&] { return field->styleSheet().isEmpty(); }));
        QVERIFY(log.settle());
        chat->window()->grab().save(screenshotPath(QStringLiteral("webchat-new_classic.png")));
        QTest::keyClicks(field, QStringLiteral(" nowhere"));
        QVERIFY(KivoraTest::waitUntil([&] { return !field->styleSheet().isEmpty(); }));
        find->trigger();
        QVERIFY(!bar->isVisible());
    }
#endif

    // The General menu's join leads to the room, where the host answers; the user then
    // bookmarks the room to join it on every start.
    void joinsARoomAndBookmarksIt()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        roomHost = new KivoraTest::ScriptedPeer(*server);
        const auto host = server->account(QStringLiteral("host"));
        QVERIFY(roomHost->start(
            host.jid() + QStringLiteral("/peer"), host.password, QStringLiteral(E2E_TEST_DIR "/roomhost.py")));
        QVERIFY(roomHost->call(QStringLiteral("host"), { { "room", roomJid().bare() }, { "nick", "Host" } }, 15000));

        GCMainDlg *room = program.joinRoom(roomJid(), QStringLiteral("Kiv"));
        QVERIFY2(room, "the join opened no room window");
        GCUserModel *occupants = room->occupantModel();
        QVERIFY(KivoraTest::waitUntil(
            [&] { return occupants->findEntry(QStringLiteral("Kiv")) && occupants->findEntry(QStringLiteral("Host")); },
            serverTimeoutMs));

        QVERIFY(Road::typeAndSend(room, QStringLiteral("hi")));
        ChatLog view(room);
        QVERIFY(view.isValid());
        QVERIFY2(KivoraTest::waitUntil([&] { return view.text().contains(QLatin1String("hello")); }, serverTimeoutMs),
            qPrintable(view.text()));

        // Bookmarked from the topic's actions, then set to join on every start.
        QVERIFY(Road::bookmarkToJoinAlways(room, account()->bookmarkManager()));
        roomBookmarked = true;
        QVERIFY(view.settle());
        room->window()->grab().save(screenshotPath(QStringLiteral("e2e-groupchat.png")));
#ifdef E2E_WEB
        room->window()->grab().save(screenshotPath(QStringLiteral("webgroupchat-new_classic.png")));
#endif
    }

    void restartKeepsTheConversation()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY2(conversationHeld, "the restart needs the conversation chatsThroughADroppedConnection holds");
        QVERIFY2(roomBookmarked, "the restart needs the room joinsARoomAndBookmarksIt bookmarks");
        QVERIFY(program.main());
        QVERIFY(program.quit());
        QVERIFY(QFile::exists(ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/profiles/")
            + QString::fromLatin1(profileName) + QStringLiteral("/accounts.xml")));

        Road::ModalGuard modals;
        QVERIFY(program.start());
        QVERIFY(account());
        QVERIFY(!Road::visibleTopLevel<AccountAddDlg>());
        // The password comes back from the keychain: no question, the account logs in.
        QVERIFY(KivoraTest::waitUntil([&] { return account()->loggedIn(); }, serverTimeoutMs));
        QVERIFY(KivoraTest::waitUntil([&] { return onlineRowOf(palJid()).isValid(); }, serverTimeoutMs));
        // The bookmarked room joins by itself, and its window opens.
        QVERIFY2(KivoraTest::waitUntil([&] { return roomWindow() != nullptr; }, serverTimeoutMs),
            "the bookmarked room did not open after the restart");
        QVERIFY(KivoraTest::waitUntil(
            [&] { return roomWindow()->occupantModel()->findEntry(QStringLiteral("Host")) != nullptr; },
            serverTimeoutMs));

        // The conversation comes back in the chat window and in the history browser.
        const QStringList conversation = { QStringLiteral("hello"), QStringLiteral("You said: hello"),
            QStringLiteral("still there?"), QStringLiteral("You said: still there?") };
        const auto holdsConversation = [&conversation](const QString &text) {
            for (const QString &line : conversation) {
                if (!text.contains(line))
                    return false;
            }
            return true;
        };
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY2(chat, "activating the contact's row opened no chat");
        // The chat window opens on the last messages.
        ChatLog view(chat);
        QVERIFY(view.isValid());
        QVERIFY2(KivoraTest::waitUntil([&] { return holdsConversation(view.text()); }, serverTimeoutMs),
            qPrintable(view.text()));

        QTextEdit *log = program.openHistory(chat);
        QVERIFY(log);
        QVERIFY2(KivoraTest::waitUntil([&] { return holdsConversation(log->toPlainText()); }, serverTimeoutMs),
            qPrintable(log->toPlainText()));
        // The message sent while the connection was down, and its answer, are kept once each.
        QCOMPARE(log->toPlainText().count(QStringLiteral("still there?")), 2);
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // The contact shares a picture through the server's upload service; the user opens it
    // from the chat and the shares hold the very same bytes.
    void contactSharesAPictureTheUserOpens()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        KivAccount *me = account();
        QVERIFY(me);
        QImage image(QSize(120, 80), QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x66, 0x99));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString path = runtime.filePath(QStringLiteral("kivora-harbour.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        file.close();
        QNetworkAccessManager network;
        pal->client()->setNetworkAccessManager(&network);
        XMPP::HttpFileUpload *upload = pal->client()->httpFileUploadManager()->upload(
            path, QStringLiteral("kivora-harbour.png"), QStringLiteral("image/png"));
        QSignalSpy uploaded(upload, &XMPP::HttpFileUpload::finished);
        QVERIFY(uploaded.wait(serverTimeoutMs));
        QVERIFY2(upload->success(), qPrintable(upload->statusString()));
        const QString getUrl = upload->getHttpSlot().getUrl;
        delete upload;

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        ChatLog view(chat);
        QVERIFY(view.isValid());
        pal->client()->send(
            QStringLiteral("<message xmlns='jabber:client' to='%1' type='chat' id='kivora-harbour'><body>%2</body>"
                           "<reference xmlns='urn:xmpp:reference:0' type='data' uri='%2' begin='0' end='%3'>"
                           "<media-sharing xmlns='urn:xmpp:sims:1'><file xmlns='urn:xmpp:jingle:apps:file-transfer:5'>"
                           "<media-type>image/png</media-type><name>kivora-harbour.png</name><size>%4</size>"
                           "<hash xmlns='urn:xmpp:hashes:2' algo='sha-256'>%5</hash></file>"
                           "<sources><reference xmlns='urn:xmpp:reference:0' type='data' uri='%2'/></sources>"
                           "</media-sharing></reference></message>")
                .arg(me->client()->jid().full(), getUrl.toHtmlEscaped())
                .arg(getUrl.size() - 1)
                .arg(png.size())
                .arg(QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toBase64())));

        FileSharingManager *shares = program.controller()->fileSharingManager();
        QVERIFY(shares);
        const XMPP::Hash hash(XMPP::Hash::Sha256, png);
#ifndef E2E_WEB
        // The plain view shows a placeholder that the user clicks.
        QTextEdit *log
            = chat->findChild<QWidget *>(QStringLiteral("log"))->findChild<QTextEdit *>(QStringLiteral("chatTextView"));
        QVERIFY2(
            KivoraTest::waitUntil([&] { return view.text().contains(QLatin1String("(image/png")); }, serverTimeoutMs),
            qPrintable(view.text()));
        QVERIFY(!shares->cacheItem(hash));
        const QTextCursor found = log->document()->find(QStringLiteral("image/png"));
        QVERIFY(!found.isNull());
        QTextCursor at(log->document());
        at.setPosition(found.selectionStart());
        QTest::mouseClick(log->viewport(), Qt::LeftButton, {}, log->cursorRect(at).center());
#endif
        QString cached;
        QVERIFY2(
            KivoraTest::waitUntil([&] { return shares->cacheItem(hash, false, &cached) != nullptr; }, serverTimeoutMs),
            "the picture never reached the shares");
        QFile copy(cached);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(copy.readAll(), QCryptographicHash::Sha256),
            QCryptographicHash::hash(png, QCryptographicHash::Sha256));
        QVERIFY(view.settle());
        chat->window()->grab().save(screenshotPath(QStringLiteral("e2e-shared-picture.png")));
        pal->client()->setNetworkAccessManager(nullptr);
    }

#ifdef E2E_NETNS
    // The candidates the program offered in its last call: what its session-initiate and the
    // transport-info of that session carried.
    QList<QDomElement> callCandidatesOffered(const QList<XmlRing::Entry> &ring, QDomDocument *doc)
    {
        const QString jingleNs = QStringLiteral("urn:xmpp:jingle:1");
        const QString rtpNs = QStringLiteral("urn:xmpp:jingle:apps:rtp:1");
        QString sid;
        QList<QDomElement> candidates;
        for (const XmlRing::Entry &entry : ring) {
            QDomDocument one;
            if (entry.kind != XmlRing::Outgoing || !one.setContent(entry.text, true))
                continue;
            const QDomNodeList jingles = one.elementsByTagNameNS(jingleNs, QStringLiteral("jingle"));
            for (int i = 0; i < jingles.size(); ++i) {
                const QDomElement jingle = jingles.at(i).toElement();
                const QString action = jingle.attribute(QStringLiteral("action"));
                if (action == QLatin1String("session-initiate")
                    && !jingle.elementsByTagNameNS(rtpNs, QStringLiteral("description")).isEmpty()) {
                    sid = jingle.attribute(QStringLiteral("sid"));
                    candidates.clear();
                } else if (action != QLatin1String("transport-info")
                    || jingle.attribute(QStringLiteral("sid")) != sid) {
                    continue;
                }
                const QDomNodeList found = jingle.elementsByTagName(QStringLiteral("candidate"));
                for (int k = 0; k < found.size(); ++k)
                    candidates.append(doc->importNode(found.at(k), true).toElement());
            }
        }
        return candidates;
    }
#endif

    // The user enables the OMEMO plug-in, switches encryption on from the chat's toolbar
    // and trusts the contact's new device; the contact's desk, a kivora account with the
    // plug-in, reads the message that left encrypted.
    void omemoFromTheChatReachesTheContactsDesk()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        Road::ModalGuard modals;
        modals.handler = Road::answeringLoadPlugin();
        QVERIFY(Road::enableOmemoPlugin(program.controller()->pluginManager()));
        const auto switchOff
            = qScopeGuard([] { KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), false); });

        // The contact's desk, above the resource that chats, publishes its device.
        UserAccount record = KivoraTest::serverAccount(*server, QStringLiteral("pal"));
        record.id = QStringLiteral("id-pal-omemo");
        record.resource = QStringLiteral("omemo-desk");
        Road::ContactDesk deskSide(record, program.controller()->pluginManager());
        KivAccount *desk = deskSide.account();
        QVERIFY(deskSide.goOnline());
        QVERIFY2(KivoraTest::waitUntil([&] { return deskSide.omemoKeysPublished(); }, serverTimeoutMs),
            qPrintable(deskSide.publishedSoFar()));

        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        ChatLog view(chat);
        QVERIFY(view.isValid());
        QAction *omemo = nullptr;
        Road::switchOnOmemo(chat, &omemo);
        QVERIFY(omemo);

        QObject watching;
        QStringList sent;
        connect(
            account()->client(), &XMPP::Client::xmlOutgoing, &watching, [&sent](const QString &text) { sent += text; });
        send(chat, QStringLiteral("hello"));
        // The contact's desk is a device the user has not decided on: the question waits
        // beside the chat, and the message goes once it is answered.
        QMessageBox *question = nullptr;
        QVERIFY(KivoraTest::waitUntil(
            [&question] { return (question = Road::omemoKeyQuestion()) != nullptr; }, serverTimeoutMs));
        QVERIFY(Road::trust(question));

        const auto fromUser = [&] {
            QStringList bodies;
            for (const auto &pair : desk->eventQueue()->eventsFor(XMPP::Jid(meJid().bare()), false)) {
                if (const auto *event = qobject_cast<MessageEvent *>(pair.second.data()))
                    bodies.append(event->message().body());
            }
            return bodies;
        };
        // The desk has not decided on the user's device yet and has no window open, so the
        // text carries the marker.
        QVERIFY2(KivoraTest::waitUntil(
                     [&] { return fromUser().contains(QStringLiteral("[UNTRUSTED]: hello")); }, serverTimeoutMs),
            qPrintable(fromUser().join(QLatin1Char('|'))));
        bool encrypted = false;
        for (const QString &text : sent) {
            if (!text.startsWith(QLatin1String("<message")))
                continue;
            QVERIFY2(!text.contains(QLatin1String(">hello<")), qPrintable(text));
            encrypted
                = encrypted || text.contains(QLatin1String("<encrypted xmlns=\"eu.siacs.conversations.axolotl\""));
        }
        QVERIFY2(encrypted, qPrintable(sent.join(QLatin1Char('\n'))));
        QVERIFY(KivoraTest::waitUntil([&] { return view.text().contains(QLatin1String("hello")); }, serverTimeoutMs));
        QVERIFY(view.settle());
        chat->window()->grab().save(screenshotPath(QStringLiteral("e2e-omemo-chat.png")));
        QVERIFY2(modals.unexpected.isEmpty(), qPrintable(modals.unexpected.join(QLatin1Char('|'))));
    }

    // The user calls the contact from the chat window with gstmedia's test tones; the contact's
    // desk answers, the user sees the call active and hangs up. In the namespace run the
    // account's own TURN server relays the user's side.
    void voiceCallFromTheChatIsAnsweredAndHungUp()
    {
        const QString missing = signedInMissing();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
#ifdef E2E_NETNS
        QVERIFY2(turnServerMissing().isEmpty(), qPrintable(turnServerMissing()));
#endif
        Road::TestToneMedia media;
        const QString noMedia = media.start();
        QVERIFY2(noMedia.isEmpty(), qPrintable(noMedia));

        // The contact answers on a second resource, above the one that chats.
        UserAccount record = KivoraTest::serverAccount(*server, QStringLiteral("pal"));
        record.id = QStringLiteral("id-pal-desk");
        Road::ContactDesk deskSide(record, nullptr);
        KivAccount *desk = deskSide.account();
        QVERIFY(deskSide.goOnline());
        QVERIFY2(
            Road::callsReachTheDesk(account(), desk, palJid()), qPrintable(Road::resourcesSeen(account(), palJid())));

        // The chat window has been open since before the plug-in: its Voice Call follows.
        KivChatDlg *chat = openChatFromContactList(palJid());
        QVERIFY(chat);
        auto *voice = chat->findChild<QToolButton *>(QStringLiteral("tb_voice"));
        QVERIFY(voice && voice->defaultAction());
        QCOMPARE(voice->defaultAction()->text(), QStringLiteral("Voice Call"));
        QVERIFY(voice->defaultAction()->isEnabled());
        voice->defaultAction()->trigger();
        CallDlg *window = Road::waitForCallWindow();
        QVERIFY(window);
        QPointer<CallDlg> shown = window;
        const auto status = [&shown] {
            return Road::callStatus(shown);
        };
        auto *to = window->findChild<QLineEdit *>(QStringLiteral("le_to"));
        QVERIFY(to);
        QCOMPARE(to->text(), desk->client()->jid().full());
        auto *call = window->findChild<QPushButton *>(QStringLiteral("pb_accept"));
        QVERIFY(call);
        QCOMPARE(call->text(), QStringLiteral("C&all"));
        QTest::mouseClick(call, Qt::LeftButton);

        std::unique_ptr<AvCall> answer;
        Road::takeIncomingCall(desk, &answer);
        QVERIFY(answer);
        QSignalSpy ended(answer.get(), &AvCall::error);
        Road::useAudioInput(desk, QStringLiteral("test:tone-880"));
        answer->accept(AvCall::Audio);
        QVERIFY2(KivoraTest::waitUntil([&] { return status() == QLatin1String("Call active"); }, serverTimeoutMs),
            qPrintable(status()));
        window->grab().save(screenshotPath(QStringLiteral("e2e-call-active.png")));
#ifdef E2E_NETNS
        QDomDocument candidatesDoc;
        const QList<QDomElement> offered = callCandidatesOffered(account()->xmlRingBuffer(), &candidatesDoc);
        QVERIFY(!offered.isEmpty());
        for (const QDomElement &c : offered) {
            QCOMPARE(c.attribute(QStringLiteral("type")), QStringLiteral("relay"));
            QCOMPARE(c.attribute(QStringLiteral("ip")), turn.host());
        }
#endif

        auto *hangUp = window->findChild<QPushButton *>(QStringLiteral("pb_reject"));
        QVERIFY(hangUp);
        QTest::mouseClick(hangUp, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isNull(), serverTimeoutMs);
        QVERIFY(ended.count() > 0 || ended.wait(serverTimeoutMs));
        QCOMPARE(answer->errorText(), QStringLiteral("Call was rejected or terminated."));
        answer.reset();
        account()->avCallManager()->setLoopbackHostCandidates(false);
    }

    // Every option the start, the chat and the restart read has a default, and every icon
    // they show is there.
    void everyOptionReadHasADefault()
    {
        missingOptionReads.removeDuplicates();
        QVERIFY2(missingOptionReads.isEmpty(), qPrintable(missingOptionReads.join(QLatin1Char('\n'))));
    }

    // What the start and the chat wrote (accounts, options, history, caches) only its
    // owner may read, though the umask would let everyone.
    void profileFilesAreOwnerOnly()
    {
        const QString data = ProgramInfo::baseDir(ProgramInfo::DataDir);
        const QString certs = data + QStringLiteral("/certs");
        QStringList seen, open;
        QDirIterator it(
            data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == certs || path.startsWith(certs + QLatin1Char('/')))
                continue;
            struct stat info;
            QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
            const mode_t wanted = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
            const QString relative = path.mid(data.size() + 1);
            seen.append(relative);
            if ((info.st_mode & 0777) != wanted)
                open.append(relative + QStringLiteral(" ") + QString::number(info.st_mode & 0777, 8));
        }
        const QString profile = QStringLiteral("profiles/") + QString::fromLatin1(profileName);
        const QStringList written { profile, profile + QStringLiteral("/accounts.xml"),
            profile + QStringLiteral("/options.xml"), profile + QStringLiteral("/history"),
            profile + QStringLiteral("/history/history.db") };
        for (const QString &expected : written)
            QVERIFY2(seen.contains(expected),
                qPrintable(expected + QStringLiteral(" not in ") + seen.join(u' ')
                    + QStringLiteral(" (the road's start, chat and restart write it)")));
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QStringLiteral(", "))));
    }
};

KIVORA_TEST(MainRoadTest)
#include "tst_mainroad.moc"
