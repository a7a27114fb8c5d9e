/*
 * Acts as the front door of the running application: most calls are passed on to the installed
 * Session, and without one they do nothing or return an empty value, null, false or 0. The
 * controller itself keeps the alert manager, the menu bar, the registered dialogs, the lists of
 * recent addresses and the quitting flag. A session has to be installed with setSession before
 * init can succeed. Shutting down goes in a fixed order: session, dialogs, alert manager, and then
 * the private data.
 */
#include "kivcon.h"

#include "alertmanager.h"
#include "kivoptions.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

#include <memory>

Q_LOGGING_CATEGORY(lcController, "kivora.controller")

class KivCon::Private {
public:
    std::unique_ptr<Session> session;
    AlertManager *alertManager = nullptr;
    // Only borrowed; the controller does not delete it.
    PopupManager *popupManager = nullptr;
    std::unique_ptr<QMenuBar> menuBar;
    // The class name is copied at registration, while the pointer clears itself if the dialog is
    // deleted elsewhere. A record can therefore outlive its dialog, and readers must test the
    // widget.
    struct DialogRecord {
        QPointer<QWidget> widget;
        QByteArray className;
    };
    QList<DialogRecord> dialogList;
    QStringList recentBrowseList;
    bool quitting = false;
};

KivCon::KivCon(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->alertManager = new AlertManager(this);
    // Has no parent widget, so the unique_ptr is its owner.
    d->menuBar = std::make_unique<QMenuBar>();
}

// Resetting a unique_ptr clears it before the object is deleted. Calls that come back to the
// controller while the session is being destroyed therefore find no session and are ignored.
KivCon::~KivCon()
{
    // The session's accounts and windows go while the controller is still whole.
    d->session.reset();
    deleteDialogs();
    // Deleted by hand while the private data still exists; as a child it would otherwise go only
    // in the QObject destructor, after that data. Deleting a child also detaches it from its
    // parent, so it is not deleted twice.
    delete d->alertManager;
}

void KivCon::setSession(Session *session)
{
    // Deletes a session installed earlier. Passing null removes the session and puts the
    // controller back into its idle behaviour.
    d->session.reset(session);
}

KivCon::Session *KivCon::session() const
{
    return d->session.get();
}

bool KivCon::init()
{
    return d->session && d->session->init();
}

KivAccount *KivCon::createAccount(const UserAccount &account)
{
    return d->session ? d->session->createAccount(account) : nullptr;
}

AlertManager *KivCon::alertManager() const
{
    return d->alertManager;
}

PopupManager *KivCon::popupManager() const
{
    return d->popupManager;
}

void KivCon::setPopupManager(PopupManager *manager)
{
    d->popupManager = manager;
}

KivContactList *KivCon::contactList() const
{
    return d->session ? d->session->contactList() : nullptr;
}

QMenuBar *KivCon::menuBar() const
{
    return d->menuBar.get();
}

void KivCon::checkAccountsEmpty()
{
    if (d->session)
        d->session->checkAccountsEmpty();
}

void KivCon::setAccountsOrder(const QList<KivAccount *> &accounts)
{
    if (d->session)
        d->session->setAccountsOrder(accounts);
}

// Meant to be connected to an account's signal, since sender() identifies the account. In a direct
// call outside any signal it is null, and the session receives null.
void KivCon::ka_updatedActivity()
{
    if (d->session)
        d->session->accountChanged(sender(), false);
}

void KivCon::ka_updatedAccount()
{
    if (d->session)
        d->session->accountChanged(sender(), true);
}

void KivCon::saveAccounts()
{
    if (d->session)
        d->session->saveAccounts();
}

void KivCon::setStatusFromCommandline(const QString &status, const QString &message)
{
    qCInfo(lcController, "status from the command line: \"%s\" \"%s\"", qPrintable(status), qPrintable(message));
    if (d->session)
        d->session->setStatusFromCommandline(status, message);
}

void KivCon::setGlobalStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    if (d->session)
        d->session->setGlobalStatus(status, withPriority, isManualStatus);
}

void KivCon::statusMenuChanged(int type, bool forceDialog)
{
    if (d->session)
        d->session->statusMenuChanged(type, forceDialog);
}

void KivCon::setStatusMessage(const QString &message)
{
    if (d->session)
        d->session->setStatusMessage(message);
}

void KivCon::doSleep()
{
    if (d->session)
        d->session->doSleep();
}

void KivCon::doWakeup()
{
    if (d->session)
        d->session->doWakeup();
}

void KivCon::optionChanged(const QString &option)
{
    if (d->session)
        d->session->optionChanged(option);
}

QString KivCon::currentStatusMessage() const
{
    return d->session ? d->session->currentStatusMessage() : QString();
}

int KivCon::currentStatusType() const
{
    return d->session ? d->session->currentStatusType() : 0;
}

int KivCon::idleSeconds() const
{
    return d->session ? d->session->idleSeconds() : 0;
}

void KivCon::openUri(const QString &uri)
{
    qCInfo(lcController, "link to open: %s", qPrintable(uri));
    // fromUserInput also completes partial text, so a bare host name becomes an http URL; the
    // result then goes through the other overload.
    openUri(QUrl::fromUserInput(uri));
}

void KivCon::openUri(const QUrl &uri)
{
    if (d->session)
        d->session->openUri(uri);
}

void KivCon::recvNextEvent()
{
    if (d->session)
        d->session->recvNextEvent();
}

void KivCon::queueChanged()
{
    if (d->session)
        d->session->queueChanged();
}

// The fixed features come first and are always listed; each group follows in table order if its
// option is on. With only the receipts option on, the result is the ten fixed entries plus
// urn:xmpp:receipts, eleven in all.
QStringList KivCon::clientFeatureList()
{
    QStringList features { QStringLiteral("http://jabber.org/protocol/commands"),
        QStringLiteral("http://jabber.org/protocol/rosterx"), QStringLiteral("http://jabber.org/protocol/muc"),
        QStringLiteral("http://jabber.org/protocol/mood"), QStringLiteral("http://jabber.org/protocol/activity"),
        QStringLiteral("http://jabber.org/protocol/tune"), QStringLiteral("http://jabber.org/protocol/geoloc"),
        QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0"), QStringLiteral("urn:xmpp:avatar:data"),
        QStringLiteral("urn:xmpp:avatar:metadata") };
    struct Group {
        const char *option;
        QStringList features;
    };
    // Names ending in +notify ask for the contacts' published data to be sent to this client,
    // while the plain names above only state support. Turning the option off thus leaves the plain
    // ones announced.
    const Group groups[] = {
        { "options.service-discovery.last-activity", { QStringLiteral("jabber:iq:last") } },
        { "options.html.chat.render", { QStringLiteral("http://jabber.org/protocol/xhtml-im") } },
        { "options.extended-presence.notify",
            { QStringLiteral("http://jabber.org/protocol/mood+notify"),
                QStringLiteral("http://jabber.org/protocol/activity+notify"),
                QStringLiteral("http://jabber.org/protocol/tune+notify"),
                QStringLiteral("http://jabber.org/protocol/geoloc+notify"),
                QStringLiteral("urn:xmpp:avatar:metadata+notify"), QStringLiteral("urn:xmpp:contacts+notify") } },
        { "options.messages.send-composing-events", { QStringLiteral("http://jabber.org/protocol/chatstates") } },
        { "options.ui.notifications.send-receipts", { QStringLiteral("urn:xmpp:receipts") } },
    };
    KivOptions *options = KivOptions::instance();
    for (const Group &group : groups) {
        if (options->getOption(QLatin1String(group.option)).toBool())
            features += group.features;
    }
    return features;
}

// Null is ignored, but a repeated dialog is not detected and gets a second record. This does no
// harm: untrackDialog removes every matching record, and deleteDialogs finds the second pointer
// already cleared.
void KivCon::trackDialog(QWidget *dialog)
{
    if (dialog)
        d->dialogList.append({ dialog, dialog->metaObject()->className() });
}

void KivCon::untrackDialog(QWidget *dialog)
{
    d->dialogList.removeIf([dialog](const Private::DialogRecord &record) { return record.widget == dialog; });
}

QWidget *KivCon::findDialog(const char *className) const
{
    for (const Private::DialogRecord &record : d->dialogList) {
        // Compares the text of the exact class name, so a dialog is not found under the name of a
        // base class. Among several of one class the one registered first is returned.
        if (record.widget && record.className == className)
            return record.widget;
    }
    return nullptr;
}

void KivCon::deleteDialogs()
{
    // A dialog may unregister itself, or others, while it is deleted.
    while (!d->dialogList.isEmpty()) {
        // The record leaves the list before its dialog is deleted, so the loop always advances and
        // holds no position that a nested untrackDialog could spoil. A dialog that is already gone
        // gives null, which delete accepts.
        const QPointer<QWidget> widget = d->dialogList.takeFirst().widget;
        delete widget.data();
    }
}

namespace {

const QString recentServicesOption = QStringLiteral("options.ui.service-discovery.recent-jids");
const QString recentRoomsOption = QStringLiteral("options.muc.recent-joins.jids");

// Puts jid first, once, and keeps at most maximum entries.
void putFirst(QStringList &list, const QString &jid, int maximum)
{
    // Removing one match is enough because the list is kept free of duplicates. With A, B, C, the
    // entry B and a maximum of 2, the list becomes B, A, C and is then cut to B, A.
    list.removeOne(jid);
    list.prepend(jid);
    // A negative maximum counts as 0 and empties the list; without qMax the loop would go on past
    // the last entry.
    while (list.size() > qMax(0, maximum))
        list.removeLast();
}

QStringList optionList(const QString &key)
{
    return KivOptions::instance()->getOption(key).toStringList();
}

} // namespace

// The options hold the only copy of this list, so it is read, changed and written back each time.
void KivCon::rememberServiceDiscoveryJid(const QString &jid)
{
    QStringList list = optionList(recentServicesOption);
    putFirst(list, jid, 10);
    KivOptions::instance()->setOption(recentServicesOption, list);
}

QStringList KivCon::serviceDiscoveryRecentJids() const
{
    return optionList(recentServicesOption);
}

void KivCon::rememberRecentBrowse(const QString &jid)
{
    // Kept in memory only, so this list ends with the controller.
    putFirst(d->recentBrowseList, jid, 10);
}

QStringList KivCon::recentBrowseList() const
{
    return d->recentBrowseList;
}

void KivCon::rememberRecentRoom(const QString &jid)
{
    QStringList list = optionList(recentRoomsOption);
    // The limit is the user's setting; at 0 not even the room just joined is kept.
    putFirst(list, jid, KivOptions::instance()->getOption(QStringLiteral("options.muc.recent-joins.maximum")).toInt());
    KivOptions::instance()->setOption(recentRoomsOption, list);
}

QStringList KivCon::recentRooms() const
{
    return optionList(recentRoomsOption);
}

void KivCon::forgetRecentRoom(const QString &jid)
{
    QStringList list = optionList(recentRoomsOption);
    list.removeOne(jid);
    KivOptions::instance()->setOption(recentRoomsOption, list);
}

// The callback also runs when there is no session, immediately and before this call returns, so a
// caller can always wait for it.
void KivCon::gracefulDeinit(const std::function<void()> &done)
{
    qCDebug(lcController, "graceful deinit");
    if (d->session)
        d->session->gracefulDeinit(done);
    else
        done();
}

bool KivCon::isQuitting() const
{
    return d->quitting;
}

void KivCon::raiseMainwin()
{
    QWidget *window = d->session ? d->session->mainWindow() : nullptr;
    if (!window)
        return;
    window->show();
    // Only the minimized flag is cleared, so a window that was maximized before it was minimized
    // comes back maximized.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

void KivCon::closeProgram()
{
    // Set before the signal, so that slots connected to quit already see isQuitting return true.
    d->quitting = true;
    emit quit(0);
}

void KivCon::aboutToQuit()
{
    closeProgram();
}

void KivCon::changeProfile()
{
    // If the session refuses, nothing has changed yet: the quitting flag is still unset and no
    // signal goes out.
    if (d->session && !d->session->prepareProfileChange())
        return;
    d->quitting = true;
    // The code tells the receiver why the program ends: 1 for a change of profile, 0 from
    // closeProgram.
    emit quit(1);
}

void KivCon::startBounce() { }
