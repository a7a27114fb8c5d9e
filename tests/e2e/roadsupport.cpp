/*
 * Drives the real program from end-to-end tests: it starts it in the test's own process, finds its
 * windows among Qt's widgets, sends mouse and key events or triggers actions, and waits for the
 * result. Program owns the running instance, and its accessors form a chain in which a missing
 * link gives null. ModalGuard answers modal windows, through a handler the test can set, so that
 * they do not stop a run. The other end of a conversation is played by a DemoPeer, a bare client
 * or a ContactDesk, which is a second account. Actions often finish later, hence the waitUntil()
 * after them.
 */
#include "roadsupport.h"

#include "testwait.h"

#include "accountadddlg.h"
#include "accountmodifydlg.h"
#include "avcall.h"
#include "avcallevent.h"
#include "bookmarkmanager.h"
#include "calldlg.h"
#include "capsmanager.h"
#include "capsregistry.h"
#include "capsspec.h"
#include "chatedit.h"
#include "client.h"
#include "contactlistaccountmenu.h"
#include "contactlistmodel.h"
#include "demopeer.h"
#include "eventqueue.h"
#include "filetransdlg.h"
#include "filetransferapplication.h"
#include "gcmaindlg.h"
#include "historydlg.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "jinglemanager.h"
#include "jinglesession.h"
#include "kivaccount.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivcontactmenu.h"
#include "kivevent.h"
#include "kivmain.h"
#include "kivoptions.h"
#include "kivrosterwidget.h"
#include "mainwin.h"
#include "mediadevicewatcher.h"
#include "pluginmanager.h"
#include "programinfo.h"
#include "useraccount.h"
#include "wbdlg.h"
#include "wbwidget.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

namespace Road {

// The variable must be set: without it the result is an absolute path at the root, for example
// /log.txt for log.txt.
QString buildFilePath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR") + QLatin1Char('/') + name;
}

// Matches by class name through the meta-object, so the class's header is not needed here and
// subclasses count too. It looks once; callers that expect a window to open poll it with
// waitUntil().
QWidget *visibleWindow(const char *className)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits(className))
            return widget;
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

// Returns the peer and status of a finished transfer, joined by a colon, or else a sentence saying
// what went wrong, so a test can compare and print the same string. The Transfer Manager is opened
// for the look and closed again, whether or not the row ended.
QString transferManagerStatus(const Program &program, const QString &fileName, bool upload, const QString &picture)
{
    QAction *entry = program.mainMenuEntry(QStringLiteral("Transfer Manager"));
    if (!entry)
        return QStringLiteral("no Transfer Manager in the main menu");
    entry->trigger();
    FileTransDlg *manager = nullptr;
    FileTransItem *row = nullptr;
    const bool ended = KivoraTest::waitUntil(
        [&] {
            manager = qobject_cast<FileTransDlg *>(visibleWindowNamed(QStringLiteral("FileTransDlg")));
            // Looked up afresh at each poll, so that no row is remembered that has left the list.
            // If a name and direction occur twice, the later row counts.
            row = nullptr;
            for (int i = 0; manager && i < manager->view()->count(); ++i) {
                FileTransItem *item = manager->view()->itemAtRow(i);
                if (item->name == fileName && item->upload == upload)
                    row = item;
            }
            return row && row->done;
        },
        serverTimeoutMs);
    if (!manager)
        return QStringLiteral("the Transfer Manager did not show; shown: ") + shownWindows();
    // The manager is tested first, since a row can only have been found in one. After that a null
    // row means no such transfer, while a row that is present never reached done.
    if (!ended) {
        const QString missing = row ? QStringLiteral("the row of %1 never ended: %2").arg(fileName, row->info)
                                    : QStringLiteral("the Transfer Manager has no row of ") + fileName;
        manager->close();
        return missing;
    }
    if (!picture.isEmpty())
        manager->grab().save(picture);
    const QString status = QStringLiteral("%1: %2").arg(row->peer, row->info);
    manager->close();
    return status;
}

QString shownWindows()
{
    QStringList names;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            names.append(
                QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') + widget->objectName());
    }
    return names.join(QLatin1Char(' '));
}

// Sets the callback for modal windows. The test's handler has the first say; a window it leaves
// alone is noted in unexpected and dismissed, so that code waiting for an answer goes on and the
// test can report the surprise afterwards. The callback captures this, so the guard must stay
// where it was built.
ModalGuard::ModalGuard()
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

// Makes a handler for ModalGuard that picks path in a Qt file dialog and leaves other modals to
// the guard. caption, if given, receives the dialog's title when the dialog appears, so it must
// live until then.
std::function<bool(QWidget *)> choosingFile(const QString &path, QString *caption)
{
    return [path, caption](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        if (caption)
            *caption = dialog->windowTitle();
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        // Queued, so the dialog is accepted after this handler has returned to the guard. It goes
        // through QDialog because accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        return true;
    };
}

// Brings the widget's window to the front and gives it the focus, which typed shortcuts need.
// False, with a warning that lists the window's state, if that fails within serverTimeoutMs.
bool activate(QWidget *widget)
{
    // The window is looked up each time: a chat just opened may still be moving into its
    // tab set, whose native window comes a turn later. On an X server without a window
    // manager a window opened later (the XML console) may cover it whole, and a covered
    // window is not exposed.
    QElapsedTimer sinceAsked;
    const auto isActive = [&] {
        QWidget *window = widget->window();
        QWindow *handle = window->windowHandle();
        if (!handle || !handle->isExposed()) {
            window->raise();
            return false;
        }
        if (!sinceAsked.isValid() || sinceAsked.elapsed() > 500) {
            window->activateWindow();
            sinceAsked.start();
        }
        return window->isActiveWindow();
    };
    // A window opened just before may take the focus late, in the same pass of the event
    // loop that gave it to this one: asked again until it holds.
    QElapsedTimer waited;
    waited.start();
    bool active = false;
    while (!active && waited.elapsed() < serverTimeoutMs)
        active = KivoraTest::waitUntil(isActive, int(serverTimeoutMs - waited.elapsed()));
    if (!active) {
        QWidget *window = widget->window();
        qWarning("%s in %s never became active (visible %d, native window %d, exposed %d)",
            widget->metaObject()->className(), window->metaObject()->className(), int(window->isVisible()),
            int(window->windowHandle() != nullptr), int(window->windowHandle() && window->windowHandle()->isExposed()));
    }
    return active;
}

// Goes through the contact's menu without showing it. The menu is a local object, so the action
// must be triggered before the function returns. False if the contact or the entry is missing, or
// the entry is disabled.
bool openWhiteboardFromContactMenu(KivAccount *account, const XMPP::Jid &jid)
{
    KivContact *contact = account->findContact(jid.withResource(QString()));
    if (!contact)
        return false;
    KivContactMenu menu(contact, nullptr);
    // The menu does not pop up here, so the signal it would send on opening is sent by hand, for
    // whatever prepares its entries then.
    emit menu.aboutToShow();
    QAction *open = nullptr;
    for (QAction *advanced : menu.actions()) {
        if (!advanced->menu() || advanced->text().remove(QLatin1Char('&')) != QLatin1String("Advanced"))
            continue;
        for (QAction *action : advanced->menu()->actions()) {
            if (action->text() == QLatin1String("Open a &Whiteboard"))
                open = action;
        }
    }
    if (!open || !open->isEnabled())
        return false;
    open->trigger();
    return true;
}

void drawStroke(WbDlg *board)
{
    board->resize(560, 430);
    QWidget *viewport = board->canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    for (const QPoint &p : { QPoint(80, 30), QPoint(120, 90), QPoint(170, 60) }) {
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(170, 60));
}

// Closing the board brings up a question; it is answered Yes and the board must then disappear.
// False as well if another whiteboard is still visible, since the last wait looks for any.
bool closeBoardEndingItsSession(WbDlg *board)
{
    board->close();
    QMessageBox *end = nullptr;
    const bool asked = KivoraTest::waitUntil([&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible() && box->objectName() == QLatin1String("endSessionQuestion"))
                end = box;
        }
        return end != nullptr;
    });
    if (!asked)
        return false;
    QTest::mouseClick(end->button(QMessageBox::Yes), Qt::LeftButton);
    return KivoraTest::waitUntil([] { return !visibleTopLevel<WbDlg>(); });
}

// True means that the keys were sent, not that the message has arrived; a test has to look for the
// message itself.
bool typeAndSend(QWidget *chat, const QString &text)
{
    auto *edit = chat->findChild<ChatEdit *>();
    // Return sends through the window's shortcut, which needs the window active.
    if (!edit) {
        qWarning("%s has no message editor", chat->metaObject()->className());
        return false;
    }
    if (!activate(chat))
        return false;
    edit->setFocus();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
}

// The view is sought inside the widget named log, so that another chatTextView in the window is
// not taken. An empty string stands for a missing view as well as an empty log.
QString plainLogText(QWidget *chat)
{
    QWidget *log = chat->findChild<QWidget *>(QStringLiteral("log"));
    auto *view = log ? log->findChild<QTextEdit *>(QStringLiteral("chatTextView")) : nullptr;
    return view ? view->toPlainText() : QString();
}

// Must run before the program reads XDG_RUNTIME_DIR. The permissions are replaced, not added to,
// so that the owner alone can enter, as that folder requires.
void useRuntimeFolder(const QTemporaryDir &runtime)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
}

// Fills the program's data folder with the server's certificate authority and the OMEMO plug-in.
// Returns an empty string on success, else the problem. QFile::copy() does not overwrite, so a
// folder that already holds these files gives an error; each run needs a fresh one.
QString prepareDataFolder(const QString &caCertificateFile)
{
    const QString certs = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
    if (!QDir().mkpath(certs) || !QFile::copy(caCertificateFile, certs + QStringLiteral("/e2e-ca.pem")))
        return QStringLiteral("the server's authority could not be put in ") + certs;
    const QString plugins = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/plugins");
    if (!QDir().mkpath(plugins))
        return QStringLiteral("no plug-in folder ") + plugins;
    QFile::setPermissions(plugins, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString omemoFile = plugins + QStringLiteral("/libtessel.so");
    if (!QFile::copy(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libtessel.so"), omemoFile))
        return QStringLiteral("the OMEMO plug-in could not be put in ") + plugins;
    QFile::setPermissions(omemoFile, QFile::ReadOwner | QFile::WriteOwner);
    return QString();
}

bool logIn(DemoPeer &peer, const XMPP::Jid &jid, const QString &password)
{
    peer.login(jid, password);
    return KivoraTest::waitUntil([&] { return peer.isOnline(); }, serverTimeoutMs);
}

// Only user asks; contact has to answer for the subscription to become mutual, which is why both
// must be online. Each side learns of the change by itself, so both are checked.
bool befriend(DemoPeer &user, const XMPP::Jid &userJid, DemoPeer &contact, const XMPP::Jid &contactJid)
{
    if (!user.isOnline() || !contact.isOnline())
        return false;
    user.subscribeTo(contactJid);
    return KivoraTest::waitUntil(
        [&] { return user.subscribedBothWays(contactJid) && contact.subscribedBothWays(userJid); }, serverTimeoutMs);
}

// The raw 32 bytes, not hex. An unreadable file gives an empty array, while an empty file still
// gives a full hash, so the two differ.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The same seed and size give the same bytes, so a failed transfer can be repeated. A size of 0
// leaves an empty file.
bool writeRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // written grows by a whole block, while the last write is cut to the rest: 2.5 MiB goes out as
    // 1, 1 and 0.5 MiB, and written ends at 3 MiB.
    for (qint64 written = 0; written < size; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / int(sizeof(quint32)));
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

Program::~Program()
{
    discard();
}

// True once the main window shows. main_ is simply overwritten, so a running program must be ended
// with quit() or discard() before the next start.
bool Program::start()
{
    main_ = new KivMain({});
    main_->decideStartup();
    return KivoraTest::waitUntil([this] { return mainWindow() && mainWindow()->isVisible(); }, serverTimeoutMs);
}

// Ends the program from its menu, as a user would, and deletes it, after which start() may run
// again. It needs a started program, as the spy is set on main_. On false the program is still
// there until discard() or the destructor removes it.
bool Program::quit()
{
    QSignalSpy quit(main_, &KivMain::quit);
    QAction *quitAction = mainMenuEntry(QStringLiteral("Quit"));
    if (!quitAction)
        return false;
    quitAction->trigger();
    if (!quit.wait(serverTimeoutMs))
        return false;
    discard();
    return true;
}

void Program::discard()
{
    delete main_;
    // Cleared so that the accessors return null and a second discard(), such as the destructor's,
    // does nothing.
    main_ = nullptr;
}

KivCon *Program::controller() const
{
    return main_ ? main_->controller() : nullptr;
}

MainWin *Program::mainWindow() const
{
    return controller() ? controller()->mainWin() : nullptr;
}

KivAccount *Program::account() const
{
    KivCon *con = controller();
    if (!con || !con->contactList() || con->contactList()->accounts().isEmpty())
        return nullptr;
    return con->contactList()->accounts().first();
}

// Compares the text without its ampersand, so Quit finds &Quit. Only the menu's own entries are
// searched, not submenus.
QAction *Program::mainMenuEntry(const QString &text) const
{
    if (!mainWindow())
        return nullptr;
    for (QAction *action : mainWindow()->optionsMenu()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    }
    return nullptr;
}

bool Program::statusOnline() const
{
    if (!mainWindow())
        return false;
    for (QAction *action : mainWindow()->statusMenu()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == QLatin1String("Online")) {
            action->trigger();
            return true;
        }
    }
    return false;
}

KivContactListView *Program::contactListView() const
{
    auto *roster = mainWindow() ? qobject_cast<KivRosterWidget *>(mainWindow()->rosterWidget()) : nullptr;
    return roster ? roster->contactListView() : nullptr;
}

// Finds the first row with this bare address that is not offline, going depth first through nested
// rows. An offline row is passed over, but rows below it are still searched. The result is an
// ordinary QModelIndex, valid only until the model changes, so it should be looked up anew for
// each use.
QModelIndex Program::onlineRowOf(const XMPP::Jid &jid) const
{
    KivContactListView *view = contactListView();
    if (!view)
        return QModelIndex();
    QAbstractItemModel *model = view->model();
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

bool Program::waitForAlertingRow(const XMPP::Jid &jid) const
{
    return KivoraTest::waitUntil(
        [&] {
            const QModelIndex row = onlineRowOf(jid);
            return row.isValid() && row.data(ContactListModel::AlertingRole).toBool();
        },
        serverTimeoutMs);
}

// Does nothing if the contact has no online row; that check also covers a missing view, for which
// onlineRowOf() gives an invalid index.
void Program::activateRow(const XMPP::Jid &jid) const
{
    KivContactListView *view = contactListView();
    const QModelIndex row = onlineRowOf(jid);
    if (!row.isValid())
        return;
    // visualRect() is relative to the viewport, so a row scrolled out of sight would put the
    // clicks outside it. The plain click comes first because QAbstractItemView compares the
    // double-clicked row with the one pressed before.
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
}

// Opens a chat by double click and returns it, or null if the contact is not online or no chat
// appears in time. A chat may be a window of its own or sit inside a tab window; findChildren()
// does not include the window itself, hence the second test.
KivChatDlg *Program::openChat(const XMPP::Jid &jid) const
{
    if (!onlineRowOf(jid).isValid())
        return nullptr;
    activateRow(jid);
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

GCMainDlg *Program::roomWindow(const XMPP::Jid &room) const
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (GCMainDlg *candidate : window->findChildren<GCMainDlg *>()) {
            if (candidate->isVisible() && candidate->jid().bare() == room.bare())
                return candidate;
        }
        if (auto *own = qobject_cast<GCMainDlg *>(window); own && own->isVisible() && own->jid().bare() == room.bare())
            return own;
    }
    return nullptr;
}

// Creates the account through the dialogs of a fresh profile, typing as a user would. Returns an
// empty string on success, else the problem.
QString Program::addAccount(ModalGuard &modals, const QString &name, const QString &jid, const QString &password,
    const QString &host, quint16 port, const std::function<void(QWidget *settings)> &beforeSave)
{
    AccountAddDlg *add = nullptr;
    if (!KivoraTest::waitUntil([&] { return (add = visibleTopLevel<AccountAddDlg>()) != nullptr; }))
        return QStringLiteral("a fresh profile opened no add-account dialog");
    // Starts as a failure and is cleared when the settings open. If they have not opened, the text
    // still stands after the click, the final wait ends at once and the text is returned.
    QString problem = QStringLiteral("the account settings did not open");
    modals.handler = [&](QWidget *modal) {
        auto *settings = qobject_cast<AccountModifyDlg *>(modal);
        if (!settings)
            return false;
        problem.clear();
        QTest::keyClicks(settings->le_jid, jid);
        QTest::keyClicks(settings->le_pass, password);
        settings->tab_main->setCurrentWidget(settings->tab_connection);
        if (!KivoraTest::waitUntil([settings] { return settings->ck_host->isVisible(); })) {
            problem = QStringLiteral("the connection tab does not show");
            settings->reject();
            return true;
        }
        // Space toggles the box, so it is pressed only when the box is off; otherwise the tick
        // would be taken away.
        if (!settings->ck_host->isChecked())
            QTest::keyClick(settings->ck_host, Qt::Key_Space);
        settings->le_host->clear();
        QTest::keyClicks(settings->le_host, host);
        settings->le_port->clear();
        QTest::keyClicks(settings->le_port, QString::number(port));
        settings->cb_ssl->setCurrentIndex(settings->cb_ssl->findData(int(UserAccount::SslYes)));
        if (beforeSave)
            beforeSave(settings);
        QPushButton *save = settings->buttonBox->button(QDialogButtonBox::Save);
        if (!save)
            save = settings->buttonBox->button(QDialogButtonBox::Ok);
        if (!save) {
            problem = QStringLiteral("no Save button");
            settings->reject();
            return true;
        }
        QTest::mouseClick(save, Qt::LeftButton);
        return true;
    };
    QTest::keyClicks(add->le_name, name);
    QTest::mouseClick(add->pb_add, Qt::LeftButton);
    if (!KivoraTest::waitUntil([&] { return account() != nullptr || !problem.isEmpty(); }, serverTimeoutMs))
        return QStringLiteral("no account after the settings were saved");
    return problem;
}

// Null for each failure on the way: no enabled menu entry, no dialog, a missing field or button,
// or no room window in time. The room's address is split over two fields, with the domain in
// le_host and the node in le_room.
GCMainDlg *Program::joinRoom(const XMPP::Jid &room, const QString &nick) const
{
    QAction *join = mainMenuEntry(QStringLiteral("Join Groupchat"));
    if (!join || !join->isEnabled())
        return nullptr;
    join->trigger();
    QDialog *dialog = nullptr;
    const bool opened = KivoraTest::waitUntil([&] {
        dialog = qobject_cast<QDialog *>(visibleWindow("MUCJoinDlg"));
        return dialog != nullptr;
    });
    if (!opened)
        return nullptr;
    const auto fill = [dialog](const char *name, const QString &text) {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(name));
        if (!edit)
            return false;
        edit->clear();
        QTest::keyClicks(edit, text);
        return true;
    };
    auto *joinButton = dialog->findChild<QPushButton *>(QStringLiteral("pb_join"));
    if (!fill("le_host", room.domain()) || !fill("le_room", room.node()) || !fill("le_nick", nick) || !joinButton)
        return nullptr;
    QTest::mouseClick(joinButton, Qt::LeftButton);
    GCMainDlg *window = nullptr;
    if (!KivoraTest::waitUntil([&] { return (window = roomWindow(room)) != nullptr; }, serverTimeoutMs))
        return nullptr;
    return window;
}

QTextEdit *Program::openHistory(KivChatDlg *chat) const
{
    QAction *historyAction = nullptr;
    for (QAction *action : chat->findChildren<QAction *>()) {
        if (action->text().remove(QLatin1Char('&')) == QLatin1String("Message History"))
            historyAction = action;
    }
    if (!historyAction)
        return nullptr;
    historyAction->trigger();
    HistoryDlg *browser = nullptr;
    if (!KivoraTest::waitUntil([&] { return (browser = visibleTopLevel<HistoryDlg>()) != nullptr; }))
        return nullptr;
    return browser->findChild<QTextEdit *>(QStringLiteral("msgLog"));
}

// Uses one action twice: it first adds the bookmark, and once its text has changed to Edit
// Bookmark it opens the editor. The change of text is awaited in between, as it shows which of the
// two a trigger will do.
bool bookmarkToJoinAlways(GCMainDlg *room, BookmarkManager *bookmarks)
{
    auto *topic = room->findChild<QLineEdit *>(QStringLiteral("le_topic"));
    if (!topic)
        return false;
    QAction *bookmark = nullptr;
    for (QAction *action : topic->actions()) {
        if (action->text() == QLatin1String("Add to bookmarks"))
            bookmark = action;
    }
    if (!bookmark || !KivoraTest::waitUntil([&] { return bookmark->isVisible(); }, serverTimeoutMs))
        return false;
    bookmark->trigger();
    if (!KivoraTest::waitUntil([&] { return bookmark->text() == QLatin1String("Edit Bookmark"); }, serverTimeoutMs))
        return false;
    bookmark->trigger();
    QMenu *editor = nullptr;
    const bool shown = KivoraTest::waitUntil([&] {
        editor = room->findChild<QMenu *>(QStringLiteral("bookmarkEditor"));
        return editor && editor->isVisible();
    });
    auto *mode = shown ? editor->findChild<QComboBox *>(QStringLiteral("bookmarkAutoJoin")) : nullptr;
    if (!mode)
        return false;
    mode->setCurrentIndex(mode->findText(QStringLiteral("Always")));
    if (mode->currentText() != QLatin1String("Always"))
        return false;
    auto *save = editor->findChild<QPushButton *>(QStringLiteral("bookmarkSave"));
    if (!save)
        return false;
    QSignalSpy saved(bookmarks, &BookmarkManager::bookmarksSaved);
    QTest::mouseClick(save, Qt::LeftButton);
    return saved.wait(serverTimeoutMs);
}

// QVERIFY leaves only this function when it fails, so the caller must ask
// QTest::currentTestFailed() before going on.
void browseServerAndWatchConsole(Program &program, const std::function<QWidget *()> &openConversation,
    const QString &answer, const std::function<QString(const QString &name)> &picturePath)
{
    ContactListAccountMenu menu(program.account(), nullptr, program.controller()->pluginManager());
    const auto entry = [&menu](const QString &text) -> QAction * {
        for (QAction *action : menu.actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    };
    QAction *disco = entry(QStringLiteral("Service &Discovery"));
    QVERIFY(disco);
    disco->trigger();
    QWidget *browser = nullptr;
    QVERIFY(KivoraTest::waitUntil([&] { return (browser = visibleWindow("DiscoDlg")) != nullptr; }));
    auto *tree = browser->findChild<QTreeWidget *>(QStringLiteral("lv_disco"));
    QVERIFY(tree);
    const auto listed = [tree] {
        QStringList texts;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            texts << (*it)->text(1);
        return texts;
    };
    const QString domain = program.account()->jid().domain();
    QVERIFY2(KivoraTest::waitUntil(
                 [&] {
                     const QStringList jids = listed();
                     return jids.contains(QStringLiteral("conference.") + domain)
                         && jids.contains(QStringLiteral("proxy.") + domain)
                         && jids.contains(QStringLiteral("upload.") + domain);
                 },
                 serverTimeoutMs),
        qPrintable(listed().join(QLatin1Char(' '))));
    browser->grab().save(picturePath(QStringLiteral("disco.png")));
    browser->close();

    QAction *console = entry(QStringLiteral("&XMPP Console"));
    QVERIFY(console);
    console->trigger();
    QWidget *consoleWindow = nullptr;
    QVERIFY(KivoraTest::waitUntil([&] { return (consoleWindow = visibleWindow("XmlConsole")) != nullptr; }));
    auto *enable = consoleWindow->findChild<QCheckBox *>(QStringLiteral("ck_enable"));
    auto *log = consoleWindow->findChild<QPlainTextEdit *>(QStringLiteral("te"));
    QVERIFY(enable && log);
    enable->setChecked(true);
    // Its own focus taken first, so that it does not take it from the chat later.
    QVERIFY(activate(consoleWindow));
    QWidget *chat = openConversation();
    QVERIFY(chat);
    QVERIFY(typeAndSend(chat, QStringLiteral("seen in the console")));
    QVERIFY(KivoraTest::waitUntil(
        [&] { return log->toPlainText().contains(QLatin1String("seen in the console")); }, serverTimeoutMs));
    if (!answer.isEmpty())
        QVERIFY(KivoraTest::waitUntil([&] { return log->toPlainText().contains(answer); }, serverTimeoutMs));
    consoleWindow->grab().save(picturePath(QStringLiteral("xmlconsole.png")));
    consoleWindow->close();
}

// Hands the contact's features to the account directly instead of waiting for presence and a
// query. The registry is shared by the process; the entry goes in before updateCaps(), so that the
// features can be found as soon as the account learns the spec.
void announceCaps(XMPP::Client *contact, KivAccount *account)
{
    const XMPP::DiscoItem disco = contact->makeDiscoResult(QStringLiteral("https://kivora.example.org"));
    const XMPP::CapsSpec caps(disco, QCryptographicHash::Sha1);
    XMPP::CapsRegistry::instance()->addEntry(caps, disco);
    account->client()->capsManager()->updateCaps(contact->jid(), caps);
}

bool learnsTheProgramTakesFiles(XMPP::Client *contact, const XMPP::Jid &programResource)
{
    return KivoraTest::waitUntil(
        [&] {
            return contact->capsManager()
                ->features(programResource)
                .test(QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"));
        },
        serverTimeoutMs);
}

// Plays a contact that takes a file: it accepts an incoming file session and collects the bytes in
// memory, while received, offered, carrier and reason record what happened. The connections hang
// on context_, so they end with the sink. Only the first content is looked at; a session that
// starts with something else is left unanswered.
ContactFileSink::ContactFileSink(XMPP::Jingle::Manager *jingle)
    : sink_(std::make_shared<QBuffer>())
{
    QObject::connect(jingle, &XMPP::Jingle::Manager::incomingSession, &context_, [this](XMPP::Jingle::Session *s) {
        received = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(s->contentList().first());
        if (!received)
            return;
        offered = true;
        // As a receiving client does, the contact ends the session once its file is in.
        QPointer<XMPP::Jingle::Session> session(s);
        QObject::connect(
            received, &XMPP::Jingle::Application::stateChanged, &context_, [this, session](XMPP::Jingle::State state) {
                if (state != XMPP::Jingle::State::Finished || !session)
                    return;
                reason = received->lastReason().condition();
                // Deferred to a later turn, since terminating inside the application's own signal
                // could destroy it while it is still emitting. The timer is tied to the session
                // and does not fire if that has gone.
                QTimer::singleShot(0, session, [session] { session->terminate(XMPP::Jingle::Reason::Success); });
            });
        QObject::connect(received, &XMPP::Jingle::FileTransfer::Application::deviceRequested, &context_,
            [this](quint64 offset, std::optional<quint64>) {
                if (!received)
                    return;
                if (const XMPP::Jingle::Connection::Ptr connection = received->connection())
                    carrier = QString::fromLatin1(connection->metaObject()->className());
                sink_->open(QIODevice::WriteOnly);
                // The sender may start at an offset, so writing begins there; the buffer must be
                // open before it can seek.
                sink_->seek(qint64(offset));
                received->setDevice(sink_.get());
            });
        // Accepted last, when the handlers for the device and the final state are in place.
        s->accept();
    });
}

QByteArray ContactFileSink::data() const
{
    return sink_->data();
}

// Offers a file from a bare client and returns the session at once, without waiting for the
// transfer. Null if no file content could be made. before sees the offer while it is still unsent,
// so that a test can change it or connect to it.
XMPP::Jingle::Session *offerFile(XMPP::Jingle::Manager *jingle, const XMPP::Jid &to, const QString &path,
    const std::function<void(XMPP::Jingle::FileTransfer::Application *)> &before)
{
    XMPP::Jingle::Session *session = jingle->newSession(to);
    auto *offer = qobject_cast<XMPP::Jingle::FileTransfer::Application *>(
        session->newContent(XMPP::Jingle::FileTransfer::NS, session->role()));
    if (!offer)
        return nullptr;
    if (before)
        before(offer);
    QObject::connect(offer, &XMPP::Jingle::FileTransfer::Application::deviceRequested, offer,
        [offer, path](quint64 offset, std::optional<quint64>) {
            // Opened only when the transfer asks for it. The offer is the parent, so the file
            // object lives no longer than it; if opening or seeking fails, no device is set.
            auto *source = new QFile(path, offer);
            if (source->open(QIODevice::ReadOnly) && source->seek(qint64(offset)))
                offer->setDevice(source, true);
        });
    offer->setFile(QFileInfo(path), QString(), XMPP::Thumbnail());
    session->addContent(offer);
    session->initiate();
    return session;
}

// Builds a second account in the same process. The hooks go into the environment before the
// account is made from the list, and the traffic is recorded from before goOnline(), so that
// omemoKeysPublished() can search the login as well.
ContactDesk::ContactDesk(const UserAccount &record, PluginManager *plugins)
{
    if (plugins)
        environment_.hooks = plugins->accountHooks();
    auto *list = new KivContactList(&environment_, &environment_);
    account_ = new KivAccount(record, list);
    QObject::connect(
        account_->client(), &XMPP::Client::xmlOutgoing, &watching_, [this](const QString &text) { out_ += text; });
    QObject::connect(
        account_->client(), &XMPP::Client::xmlIncoming, &watching_, [this](const QString &text) { in_ += text; });
}

ContactDesk::~ContactDesk()
{
    // Deleted here, in the body, because environment_ and the other members are destroyed only
    // afterwards and the account's list was built on that environment.
    delete account_;
}

bool ContactDesk::goOnline()
{
    account_->setStatus(XMPP::Status(XMPP::Status::Online, QString(), 50), false, true);
    return KivoraTest::waitUntil([this] { return account_->isAvailable(); }, serverTimeoutMs);
}

// True once the server has confirmed both the device list and the key bundle. Each is proved by a
// pair: a sent stanza that publishes the node, and a received result with the same id. A publish
// with id ab1 thus counts when a reply has type result and id ab1; an error reply does not.
bool ContactDesk::omemoKeysPublished() const
{
    const auto published = [this](const QString &node) {
        static const QRegularExpression idOf(QStringLiteral("id=[\"']([^\"']+)[\"']"));
        static const QRegularExpression result(QStringLiteral("type=[\"']result[\"']"));
        for (const QString &text : std::as_const(out_)) {
            if (!text.contains(node) || !text.contains(QLatin1String("<publish")))
                continue;
            const QString id = idOf.match(text).captured(1);
            const QRegularExpression sameId(QStringLiteral("id=[\"']%1[\"']").arg(QRegularExpression::escape(id)));
            for (const QString &reply : std::as_const(in_)) {
                if (result.match(reply).hasMatch() && sameId.match(reply).hasMatch())
                    return true;
            }
        }
        return false;
    };
    // The bundle node ends with the device number, so it is matched by its beginning up to the
    // colon.
    return published(QStringLiteral("eu.siacs.conversations.axolotl.devicelist"))
        && published(QStringLiteral("eu.siacs.conversations.axolotl.bundles:"));
}

QString ContactDesk::publishedSoFar() const
{
    return out_.filter(QStringLiteral("<publish")).join(QLatin1Char('\n'));
}

std::function<bool(QWidget *)> answeringLoadPlugin()
{
    return [](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->windowTitle() != QLatin1String("Load plug-in?"))
            return false;
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        return true;
    };
}

void useAudioInput(KivAccount *account, const QString &input)
{
    CallSettings settings = account->avCallManager()->settings();
    settings.audioInputId = input;
    account->avCallManager()->setSettings(settings);
}

bool enableOmemoPlugin(PluginManager *plugins)
{
    if (!plugins || !plugins->knownPlugins().contains(QStringLiteral("omemo")))
        return false;
    KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.omemo"), true);
    return KivoraTest::waitUntil([plugins] { return plugins->isPluginEnabled(QStringLiteral("omemo")); });
}

// Turns encryption on through the toolbar button's menu. QVERIFY needs a function that returns
// nothing, so the action comes back through omemo, which is set only when all went well.
void switchOnOmemo(KivChatDlg *chat, QAction **omemo)
{
    QToolButton *button = nullptr;
    for (auto *toolbar : chat->findChildren<QToolBar *>()) {
        for (QAction *action : toolbar->actions()) {
            if (action->text().startsWith(QLatin1String("OMEMO encryption")))
                button = qobject_cast<QToolButton *>(toolbar->widgetForAction(action));
        }
    }
    QVERIFY2(button && button->defaultAction(), "the chat toolbar has no OMEMO button");
    QAction *action = button->defaultAction();
    // The desk's device list reaches the user once the program announces that it wants it.
    QVERIFY(KivoraTest::waitUntil(
        [action] { return action->text() == QLatin1String("OMEMO encryption"); }, serverTimeoutMs));
    QVERIFY(!action->isChecked());
    QVERIFY(activate(chat));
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
    QVERIFY(KivoraTest::waitUntil([action] { return action->isChecked(); }));
    *omemo = action;
}

QMessageBox *omemoKeyQuestion()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible() && box->windowTitle() == QLatin1String("Manage OMEMO keys"))
            return box;
    }
    return nullptr;
}

bool trust(QMessageBox *question)
{
    for (QAbstractButton *candidate : question->buttons()) {
        if (candidate->text() == QLatin1String("Trust")) {
            QTest::mouseClick(candidate, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

TestToneMedia::~TestToneMedia()
{
    (void)media_.stop();
}

// An empty string means that the media started; only then is the test tone chosen as the
// microphone. Otherwise the text says what is missing.
QString TestToneMedia::start()
{
    const QString missing = media_.start();
    if (missing.isEmpty())
        chooseMicrophone(QStringLiteral("test:tone-440"));
    return missing;
}

void TestToneMedia::chooseMicrophone(const QString &id)
{
    // Sets all three devices at once in the process-wide watcher, so a change of microphone keeps
    // the other two fixed.
    MediaDeviceWatcher::instance()->setDevices(id, QStringLiteral("test:null"), QString());
}

// Both accounts run on one machine, so loopback addresses are allowed as call candidates on each
// side. A contact may have several resources online; the wait ends when the program would pick the
// desk's own full address.
bool callsReachTheDesk(KivAccount *account, KivAccount *desk, const XMPP::Jid &contact)
{
    account->avCallManager()->setLoopbackHostCandidates(true);
    desk->avCallManager()->setLoopbackHostCandidates(true);
    return KivoraTest::waitUntil(
        [&] { return account->fileTransferPeer(contact.withResource(QString())) == desk->client()->jid(); },
        serverTimeoutMs);
}

QString resourcesSeen(KivAccount *account, const XMPP::Jid &contact)
{
    QStringList seen;
    if (const UserListItem *item = account->find(contact.withResource(QString()))) {
        for (const ContactResource &resource : item->userResourceList())
            seen.append(QStringLiteral("%1 (%2)").arg(resource.name()).arg(resource.priority()));
    }
    return QStringLiteral("the program calls %1; it sees %2")
        .arg(account->fileTransferPeer(contact.withResource(QString())).full(), seen.join(QLatin1String(", ")));
}

CallDlg *waitForCallWindow()
{
    CallDlg *window = nullptr;
    if (!KivoraTest::waitUntil([&] { return (window = visibleTopLevel<CallDlg>()) != nullptr; }, serverTimeoutMs))
        return nullptr;
    return window;
}

// Accepts a null window, so the result of waitForCallWindow() can be passed on unchecked; that
// gives an empty string, as does a missing label.
QString callStatus(CallDlg *window)
{
    auto *label = window ? window->findChild<QLabel *>(QStringLiteral("lb_status")) : nullptr;
    return label ? label->text() : QString();
}

// Takes the desk's first waiting call out of its event and gives it to the caller, who then owns
// it. The static cast holds because eventsOfKind() was asked for AvCall events alone.
void takeIncomingCall(KivAccount *desk, std::unique_ptr<AvCall> *call)
{
    QVERIFY(KivoraTest::waitUntil(
        [desk] { return !desk->eventQueue()->eventsOfKind(KivEvent::AvCall).isEmpty(); }, serverTimeoutMs));
    const KivEvent::Ptr event = desk->eventQueue()->eventsOfKind(KivEvent::AvCall).first();
    call->reset(qobject_cast<AvCall *>(static_cast<AvCallEvent *>(event.data())->takeAvCall()));
    QVERIFY(*call);
}

} // namespace Road
