/*
 * Runs one XMPP account from login to destruction: it builds the connector, TLS and stream of an
 * attempt, answers the stream's questions, keeps the contacts and turns incoming stanzas into
 * events. KivAccount is what other code calls, while Private holds the shared state and receives
 * most signals of stream, client and password store. Control runs from login() through the cs_ and
 * tls_ slots to the roster request, whose end commits the first presence. Messages travel from
 * client_messageReceived() through acceptIncomingMessage() and routeEvent() to enqueueEvent(). The
 * flags active, loggedIn, disconnecting and reconnectPending decide which steps run, so a change
 * to one path must leave them consistent.
 */
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"
#include "rosteritemexchangetask.h"
#include "trustedcertificates.h"

#include "accountenvironment.h"
#include "accountpluginhooks.h"
#include "accountprompts.h"
#include "advancedconnector.h"
#include "alertable.h"
#include "alertmanager.h"
#include "avatarfactory.h"
#include "captchachallenge.h"
#include "client.h"
#include "clientstream.h"
#include "commandserverregistry.h"
#include "connectionproxy.h"
#include "contactupdatesmanager.h"
#include "eventqueue.h"
#include "httpauthmanager.h"
#include "iconsetfactory.h"
#include "idleserver.h"
#include "jidutil.h"
#include "jt_presence.h"
#include "jt_roster.h"
#include "jt_session.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "liveroster.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "programdirs.h"
#include "programinfo.h"
#include "qcatlshandler.h"
#include "remotecontrol.h"
#include "rosteritem.h"
#include "serverinfomanager.h"
#include "task.h"
#include "windowhelpers.h"
#include "xdata.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtNetwork/QHostInfo>
#include <QtWidgets/QMessageBox>

#include <memory>

namespace {

// Five minutes in milliseconds. The limit covers attempts begun by reconnect(), which arms
// attemptTimer; a login() called directly from setStatus() does not start the timer.
const int attemptTimeoutMs = 300000;

// The answers of an account whose owner set no prompts: no and cancel, each logged.
class NoPrompts : public AccountPrompts {
public:
    // False leaves both output arguments untouched. askForMissingPassword() then aborts the
    // authentication, and cs_error() leaves the account offline after a wrong password instead of
    // trying again.
    bool askPassword(KivAccount *account, QString *, bool *) override
    {
        qWarning("No prompts set: the password of %s is not asked for", qPrintable(account->jid().bare()));
        return false;
    }

    // Asked by tls_handshaken() once its own checks have failed, so false here ends in a logout; a
    // certificate that passes those checks does not come this way.
    bool acceptCertificate(KivAccount *account, const QString &, const QString &problem) override
    {
        qWarning("No prompts set: the certificate of %s is refused: %s", qPrintable(account->jid().domain()),
            qPrintable(problem));
        return false;
    }

    // After a false answer secretNotStored() writes nothing, and the password stays in the
    // settings held in memory.
    bool keepPasswordInFile(KivAccount *account, const QString &) override
    {
        qWarning("No prompts set: the password of %s is not kept in a file", qPrintable(account->jid().bare()));
        return false;
    }

    void showCertificate(KivAccount *account, const QString &, const QString &) override
    {
        qWarning("No prompts set: the certificate of %s is not shown", qPrintable(account->jid().domain()));
    }

    bool bindPresenceKey(KivAccount *account, const QString &jid, const QString &, const QString &) override
    {
        qWarning("No prompts set: %s does not bind the key of %s", qPrintable(account->jid().bare()), qPrintable(jid));
        return false;
    }

    void tellNoContactKey(KivAccount *, const QString &jid) override
    {
        qWarning("No prompts set: no OpenPGP key is known for %s", qPrintable(jid));
    }

    QString chooseContactKey(KivAccount *, const QString &, const QString &title) override
    {
        qWarning("No prompts set: no key is chosen (%s)", qPrintable(title));
        return QString();
    }
};

// Stands in when no ReconnectClock was set. It keeps no state, so one instance can serve several
// accounts at the same time.
class TimerClock : public ReconnectClock {
public:
    void schedule(int delayMs, QObject *context, std::function<void()> action) override
    {
        // The timer is bound to context: if that object is destroyed first, the action does not
        // run. Nothing here can cancel a scheduled action, which is why startReconnect() adds a
        // generation check of its own.
        QTimer::singleShot(delayMs, context, std::move(action));
    }
};

} // namespace

// State of the account and the receiver of signals from its stream, client and timers. The
// account's destructor frees client, eventQueue, contacts, selfContact and userList by hand before
// it deletes this object. UserListItem pointers returned by the lookups below belong to userList
// or point at selfItem; they become invalid when the roster removal deletes the entry, so look an
// item up again after anything that may remove contacts.
class KivAccount::Private : public Alertable {
    Q_OBJECT

public:
    // Tells which answer of the keychain is awaited. ReadPassword comes first and ReadSalted may
    // follow it; with ReadNone, answers to reads are ignored by the handlers connected in the
    // constructor.
    enum ReadStep { ReadNone, ReadPassword, ReadSalted };

    explicit Private(KivAccount *account)
        : Alertable(account)
        , account(account)
    {
        onlineCountTimer.setSingleShot(true);
        onlineCountTimer.setInterval(500);
        attemptTimer.setSingleShot(true);
        attemptTimer.setInterval(attemptTimeoutMs);
        connect(&attemptTimer, &QTimer::timeout, this, &Private::attemptTimedOut);
        // Armed by logout() once the unavailable presence is on its way. If the connection closes
        // sooner, cs_connectionClosed() calls finishLogout(), which stops the timer; otherwise the
        // stream is closed from here after one second.
        disconnectTimer.setSingleShot(true);
        disconnectTimer.setInterval(1000);
        connect(&disconnectTimer, &QTimer::timeout, this, [this] {
            client->close(true);
            finishLogout();
        });
        // Length of the quiet window after the first presence of a session. The server sends the
        // presences of the contacts who are already online in one burst then, and without the
        // window each of them would sound like somebody coming online.
        notifyOnlineTimer.setSingleShot(true);
        notifyOnlineTimer.setInterval(15000);
        connect(&notifyOnlineTimer, &QTimer::timeout, account, &KivAccount::enableNotifyOnline);
    }

    // Second half of logout(), run at once, after the disconnect timer, when the connection
    // closes, or from the destructor. The stream is dropped and the flags are cleared before
    // disconnected() is emitted, because a receiver such as the one in reconnectOnce() may log in
    // again right there; a dropStream() after the signal would delete the new stream.
    void finishLogout()
    {
        disconnectTimer.stop();
        dropStream();
        disconnecting = false;
        loggedIn = false;
        emit account->disconnected();
    }

    void dropStream()
    {
        // The stream goes first because it was built on the connector and the TLS handler and may
        // still use them. The three members are QPointers and turn null by themselves, so a second
        // call deletes nothing.
        delete stream.data();
        delete tls.data();
        delete connector.data();
        setSecurityLayerActive(false);
    }

    // What login() asks the server for. The server may bind another resource, and
    // cs_authenticated() then uses that one.
    QString resource() const { return settings.automaticResource ? KivAccount::localHostName() : settings.resource; }

    // Emits on a real change alone, so dropStream() can call it on every clean-up without
    // repeating the signal for an account that had no security layer.
    void setSecurityLayerActive(bool active)
    {
        if (securityLayerActive == active)
            return;
        securityLayerActive = active;
        emit account->securityLayerChanged(active);
    }

    // The connecting animation runs while the account is active and has not yet sent
    // its presence (waiting for a reconnection included).
    void updateAlert()
    {
        const bool connecting = active && !loggedIn;
        if (connecting == alertShown)
            return;
        // Recorded before the signal goes out, so that a receiver which leads back here finds the
        // new state and the test above ends the second call.
        alertShown = connecting;
        setAlert(connecting ? IconsetFactory::iconPtr(QStringLiteral("kiv/connect")) : nullptr);
        emit account->updatedActivity();
    }

    void resetConnectionError()
    {
        // An empty lastError is what marks "no error". The code -1 alone does not, since a plain
        // disconnect is stored with -1 as well, together with its text.
        lastError.clear();
        lastErrorCode = -1;
        emit account->connectionError(QString());
    }

    // Ends an attempt the account gave up on itself; disconnected() lets whoever waits
    // for the attempt (a certificate question, the shut-down) end too.
    void abortAttempt()
    {
        client->close();
        dropStream();
        // While active is false cs_error() returns at once, so an error that the closed stream
        // still delivers cannot start a second clean-up or a reconnection.
        active = false;
        // Retrying cannot mend it either: a scheduled attempt ends the schedule here.
        stopReconnect();
        loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
        updateAlert();
        emit account->updatedActivity();
        emit account->disconnected();
    }

    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
    {
        // Without an environment or an alert manager the message is dropped silently. Callers
        // therefore finish their state changes without relying on the user having seen anything.
        if (AlertManager *alerts = environment ? environment->alertManager() : nullptr)
            alerts->showMessageBox(50, icon, messagePrefix() + title, text);
    }

    AccountPrompts *promptsToUse()
    {
        // The object set by setPrompts() is borrowed and not deleted here. The fallback is a
        // function-local static, so callers may use the result without a null test.
        if (prompts)
            return prompts;
        static NoPrompts none;
        return &none;
    }

    ReconnectClock *clockToUse()
    {
        // Same scheme as promptsToUse(): a borrowed clock if one was set, else a shared one that
        // runs on real timers.
        if (clock)
            return clock;
        static TimerClock timers;
        return &timers;
    }

    // The text of an error and whether to reconnect, ask for the password or tell the
    // user; see the account's error table.
    void errorInfo(int code, QString *text, bool *reconnect, bool *badPassword, bool *showMessage) const
    {
        *reconnect = true;
        *badPassword = false;
        *showMessage = true;
        // The condition is read from the live stream, so this method has to run before
        // dropStream(), as cs_error() does. Once the stream is gone cond is -1, which fits none of
        // the text tables below.
        const int cond = stream ? stream->errorCondition() : -1;
        switch (code) {
        case -1:
            *text = KivAccount::tr("Disconnected");
            break;
        // The account's own code for an attempt it gives up quietly: used when an attempt times
        // out or when connector or stream have vanished. The text is empty, reconnecting stays
        // allowed, and cs_error() clears the last error instead of storing one.
        case -10:
            *text = QString();
            break;
        case 0:
            *text = KivAccount::tr("XML Parsing Error");
            break;
        case 1:
            *text = KivAccount::tr("XMPP Protocol Error");
            break;
        case XMPP::ClientStream::StreamConditionError: {
            static const char *const texts[] = { "Generic stream error", "Conflict (remote login replacing this one)",
                "Timed out from inactivity", "Internal server error", "Invalid From", "Invalid XML", "Policy violation",
                "Server out of resources", "Server is shutting down", "Stream reset (security implications)" };
            QString detail;
            if (!stream) {
                detail = KivAccount::tr(texts[0]);
                *reconnect = false;
            } else if (cond >= 0 && cond <= 9) {
                detail = KivAccount::tr(texts[cond]);
            }
            // Trying again would not help in these cases. After a conflict, for example, another
            // login has taken over this session's place; reconnecting would throw that one out, it
            // would come back, and the two would replace each other without end.
            if (cond == XMPP::ClientStream::StreamConflict || cond == XMPP::ClientStream::StreamPolicyViolation
                || cond == XMPP::ClientStream::StreamResourceConstraint)
                *reconnect = false;
            *text = KivAccount::tr("XMPP Stream Error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::ConnectionError: {
            static const char *const texts[]
                = { "Unable to connect to server", "Host not found", "Error connecting to proxy",
                      "Error during proxy negotiation", "Proxy authentication failed", "Socket/stream error" };
            // A missing connector counts as 5, "Socket/stream error". For example, code 1 gives
            // "Connection Error: Host not found" and a retry, while 4, a failed proxy login, turns
            // reconnecting off because the same proxy credentials would be sent again.
            const int connectorError = connector ? connector->errorCode() : 5;
            const QString detail
                = connectorError >= 0 && connectorError <= 5 ? KivAccount::tr(texts[connectorError]) : QString();
            *reconnect = connectorError != 4;
            *text = KivAccount::tr("Connection Error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::NegotiationError: {
            static const char *const texts[]
                = { "Host no longer hosted", "Host unknown", "A required remote connection failed",
                      "See other host: %1", "Server does not support proper XMPP version" };
            // Without a stream the first text is used. Of these conditions the failed remote
            // connection is the one that is retried; the others name a host or version mismatch
            // that a repeated attempt would meet again.
            const int c = stream ? cond : 0;
            QString detail;
            // This text carries a placeholder of its own, filled with the host the stream reports.
            // It must be handled before the general range check, or the user would see a bare %1.
            if (c == XMPP::ClientStream::NegotiationSeeOtherHost)
                detail = KivAccount::tr(texts[c]).arg(stream->errorText());
            else if (c >= 0 && c <= 4)
                detail = KivAccount::tr(texts[c]);
            *reconnect = c == XMPP::ClientStream::NegotiationRemoteConnectionFailed;
            *text = KivAccount::tr("Stream Negotiation Error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::TlsError:
            *reconnect = false;
            if (!stream || cond == XMPP::ClientStream::TlsStartRefused)
                *text = KivAccount::tr("Server rejected STARTTLS");
            else if (cond == XMPP::ClientStream::TlsFailed)
                *text = handler && handler->tlsError() == 4 ? KivAccount::tr("TLS handshake error")
                                                            : KivAccount::tr("Broken security layer (TLS)");
            break;
        case XMPP::ClientStream::AuthError: {
            static const char *const texts[] = { "Unable to login", "Authentication aborted", "Account disabled",
                "Credentials expired", "Encryption required for chosen SASL mechanism", "Invalid account information",
                "Invalid SASL mechanism", "Malformed request", "SASL mechanism too weak for this account",
                "Wrong Password", "Temporary auth failure",
                "No appropriate mechanism available for given security settings (e.g. SASL library too weak, or "
                "plaintext authentication not enabled)",
                "Authentication failed" };
            *reconnect = false;
            QString detail;
            // Two conditions steer cs_error() further. AuthNotAuthorized sets badPassword, which
            // brings up the password prompt; AuthAborted is what follows when the user cancels
            // that prompt during login, so no message box is wanted for it.
            if (cond >= 0 && cond <= 12)
                detail = KivAccount::tr(texts[cond]);
            if (cond == XMPP::ClientStream::AuthNoMechanism && stream)
                detail += QLatin1Char('\n') + stream->errorText();
            *showMessage = cond != XMPP::ClientStream::AuthAborted;
            *badPassword = cond == XMPP::ClientStream::AuthNotAuthorized;
            *text = KivAccount::tr("Authentication error: %1").arg(detail);
            break;
        }
        case XMPP::ClientStream::SecurityLayerError:
            *reconnect = false;
            *text = KivAccount::tr("Broken security layer (SASL)");
            break;
        // A taken resource is treated like the stream conflict above: another login holds the
        // name, and a retry would fight with it. Other bind failures stay open for a reconnection.
        case XMPP::ClientStream::BindError:
            *reconnect = cond != XMPP::ClientStream::BindResourceConflict;
            *text = cond == XMPP::ClientStream::BindResourceConflict
                ? KivAccount::tr("XMPP Stream Error: %1")
                      .arg(KivAccount::tr("Conflict (remote login replacing this one)"))
                : KivAccount::tr("Resource binding failed");
            break;
        // Codes without a case keep the defaults set at the top, so an unknown error is shown and
        // retried.
        default:
            *text = KivAccount::tr("Unknown error");
            break;
        }
    }

    void startReconnect()
    {
        // stopReconnect() leaves the counter at -1, so the first failure gives 0, the eighth 7 and
        // the ninth 8, where qBound() holds it. reconnectDelay() turns these numbers into 15
        // seconds for the first eight waits and two minutes from the ninth on.
        reconnectAttempt = qBound(0, reconnectAttempt + 1, 8);
        attemptTimer.stop();
        reconnectPending = true;
        const int delay = KivAccount::reconnectDelay(reconnectAttempt);
        // A scheduled action cannot be taken back, so it carries the number it was made with. If 3
        // was captured and stopReconnect() or a newer schedule has since moved the counter to 4,
        // the old action finds the difference and does nothing.
        const int generation = ++reconnectGeneration;
        clockToUse()->schedule(delay, this, [this, generation] {
            if (generation == reconnectGeneration)
                account->reconnect();
        });
        updateAlert();
    }

    // Called when the roster has arrived, on logout and when an attempt is given up for good.
    // Raising the generation disarms an action that is already with the clock; clearing
    // reconnectPending alone would not, because a later schedule sets that flag again.
    void stopReconnect()
    {
        reconnectAttempt = -1;
        reconnectPending = false;
        ++reconnectGeneration;
        attemptTimer.stop();
    }

    QString messagePrefix() const
    {
        // The account's name is put in front when more than one account is enabled; with a single
        // one the user knows which is meant.
        if (contactList->enabledAccounts().size() > 1)
            return KivAccount::tr("%1: ").arg(settings.name);
        return QString();
    }

    KivContact *contactFor(const UserListItem &item) const
    {
        // The self item is recognised by its flag rather than by its address, so a changed own JID
        // still leads to selfContact. Other items are matched by JID, and an entry without a
        // contact gives null.
        if (item.isSelf())
            return selfContact;
        for (KivContact *contact : contacts) {
            if (contact->matchesJid(item.jid()))
                return contact;
        }
        return nullptr;
    }

    void logout(const XMPP::Status &status) { account->logout(false, status); }

    // These three accessors give null when the contact list has no environment or the environment
    // lacks the part, so callers test the result before use.
    AccountPluginHooks *hooks() const { return environment ? environment->pluginHooks() : nullptr; }
    AccountWindows *windows() const { return environment ? environment->windows() : nullptr; }
    ContactUpdatesManager *contactUpdates() const
    {
        return environment ? environment->contactUpdatesManager() : nullptr;
    }

    void loadQueue()
    {
        // The file name has to be set before loading. Events read back come in through
        // eventFromXml() and routeEvent(); notificationsReady is false in the meantime, which
        // keeps old events from popping up or opening windows at program start.
        eventQueue->setFileName(account->queueFileName());
        notificationsReady = false;
        eventQueue->loadFile();
        notificationsReady = true;
    }

    // Whether a newly queued event opens at once, by the user's status and the options.
    bool autoOpenWanted(const KivEvent::Ptr &event) const
    {
        // The status the user chose counts here, not the one being sent. An automatic away
        // therefore does not hold windows back, while a chosen DND does for every kind of event
        // below.
        if (lastManualStatus.isAvailable()) {
            const int type = lastManualStatus.type();
            if (type == XMPP::Status::DND)
                return false;
            if ((type == XMPP::Status::Away || type == XMPP::Status::XA)
                && option("options.ui.notifications.popup-dialogs.suppress-while-away", false))
                return false;
        }
        switch (event->type()) {
        case KivEvent::File:
            return option("options.ui.file-transfer.auto-popup", false);
        // Opening a plug-in event runs its activate(), see openNextEventOfContact(), so it waits
        // in the queue for the user whatever the options say.
        case KivEvent::Plugin:
            return false;
        case KivEvent::Message: {
            const XMPP::Message shown = static_cast<const MessageEvent *>(event.data())->message().displayMessage();
            if (shown.type() == XMPP::Message::Chat)
                return option("options.ui.chat.auto-popup", false);
            if (shown.type() == XMPP::Message::Headline)
                return option("options.ui.message.auto-popup-headlines", false);
            return option("options.ui.message.auto-popup", false);
        }
        default:
            return option("options.ui.message.auto-popup", false);
        }
    }

    // The self item for the own JID, else the user-list entry; resources compared.
    UserListItem *entryFor(const XMPP::Jid &jid);

    // Puts a contact into a group or takes it out; a set goes out even outside the roster.
    void changeGroup(const XMPP::Jid &jid, const QString &group, bool add)
    {
        UserListItem *item = account->find(jid);
        // The comparison covers both directions: adding a group the contact is already in, or
        // removing one it is not in, ends here. Without it each such call would send a needless
        // roster set.
        if (!item || item->groups().contains(group) == add)
            return;
        QStringList groups = item->groups();
        if (add)
            groups.append(group);
        else
            groups.removeAll(group);
        // The local entry changes first so that the views follow at once; the server is told
        // afterwards.
        item->setGroups(groups);
        account->notifyContactUpdate(*item);
        sendRosterSet(*item);
    }

    // Fire and forget: the roster push that answers it brings the server's view back.
    void sendRosterSet(const UserListItem &item)
    {
        // An offline change is dropped, not kept for later. It holds locally until the server next
        // sends this roster item, when client_rosterItemUpdated() overwrites name and groups.
        if (!account->isAvailable())
            return;
        // go(true) starts the task and lets it delete itself when it is done, so no pointer to it
        // is kept.
        auto *task = new XMPP::JT_Roster(client->rootTask());
        task->set(item.jid(), item.name(), item.groups());
        task->go(true);
    }

    // Sends a status as presence; the first one of a session logs the account in.
    void applyStatus(const XMPP::Status &status)
    {
        // Clears resources left over from an earlier session before the new presences come in.
        // connectAfterSleep(), for one, logs in without having taken the contacts offline. The
        // call also stops notifyOnlineTimer, so the timer may be started only after it.
        if (!loggedIn)
            setAllContactsOffline();
        loginStatus = status;
        client->setPresence(status);
        if (loggedIn) {
            updateAlert();
            return;
        }
        // Set before updateAlert(), which shows the connecting animation while the account is
        // active and not logged in; the other order would leave the animation running.
        loggedIn = true;
        updateAlert();
        quietStartCount = 0;
        notifyOnlineTimer.start();
        resetConnectionError();
        emit account->updatedActivity();
    }

    // Maps an idle stage to a status: 1 gives Away, 2 XA, 3 Offline and other values the last
    // status the user chose, which is how the account returns from idling. withPriority tells the
    // caller whether the priority in the result is meant or is to be replaced by the default one
    // for that status.
    XMPP::Status idleStatusFor(int kind, bool *withPriority) const
    {
        *withPriority = loginWithPriority;
        const int manual = lastManualStatus.type();
        // A deliberate away, XA, DND or invisible outranks the idle stages. With DND chosen, for
        // instance, stage 2 returns DND; applyIdleStatus() finds it equal to the current status
        // and sends nothing.
        if (lastManualStatus.isAvailable()
            && (manual == XMPP::Status::Away || manual == XMPP::Status::XA || manual == XMPP::Status::DND
                || manual == XMPP::Status::Invisible))
            return lastManualStatus;
        const auto optionValue = [](const char *key) {
            return KivOptions::instance()->getOption(QLatin1String(key));
        };
        int priority = settings.priority;
        // With force-priority on and a priority of 5, stage 1 gives Away with 5 and withPriority
        // set. With the option off, withPriority is false and applyIdleStatus() replaces the
        // number taken from the settings by defaultPriority().
        if (kind == 1 && optionValue("options.status.auto-away.force-priority").toBool()) {
            priority = optionValue("options.status.auto-away.priority").toInt();
            *withPriority = true;
        } else if (kind == 2 && optionValue("options.status.auto-away.force-xa-priority").toBool()) {
            priority = optionValue("options.status.auto-away.xa-priority").toInt();
            *withPriority = true;
        } else if (kind == 1 || kind == 2) {
            *withPriority = false;
        }
        const QString message = optionValue("options.status.auto-away.message").toString();
        switch (kind) {
        case 1:
            return XMPP::Status(XMPP::Status::Away, message, priority);
        case 2:
            return XMPP::Status(XMPP::Status::XA, message, priority);
        case 3:
            return XMPP::Status(XMPP::Status::Offline, loginStatus.status(), priority);
        default:
            return lastManualStatus;
        }
    }

public slots:
    // Switches without asking the user and without logging out; KivAccount::setEnabled() does both
    // first. The signals go out even if the value stays the same.
    void setEnabled(bool enabled)
    {
        settings.enabled = enabled;
        account->notifyContactUpdate(selfItem);
        eventQueue->setEnabled(enabled);
        emit account->enabledChanged();
        emit account->updatedAccount();
    }

    void client_xmlIncoming(const QString &text) { ring.append(XmlRing::Incoming, text); }
    void client_xmlOutgoing(const QString &text) { ring.append(XmlRing::Outgoing, text); }

    void secretStored(const QString &key, bool inKeychain)
    {
        // The write is settled, so a later failure for the same key is not taken for this one.
        // inKeychain being false means that the store used its file, which the user is told about
        // below.
        pendingWrites.remove(key);
        if (inKeychain)
            return;
        AlertManager *alerts = environment ? environment->alertManager() : nullptr;
        if (!alerts)
            return;
        alerts->showMessageBox(50, QMessageBox::Warning, appCaption(KivAccount::tr("Password")),
            messagePrefix()
                + KivAccount::tr("No keychain is available, so the password for %1 is kept in a file "
                                 "that is not encrypted.")
                      .arg(key));
    }

    void cs_connected() { }

    void cs_securityLayerActivated(int layer)
    {
        // A SASL layer counts from strength 2 upwards. Strength 0 means no layer and 1 means
        // integrity protection without encryption, so neither is reported as a security layer; TLS
        // counts in any case.
        if (layer == XMPP::ClientStream::LayerTls || (stream && stream->saslSSF() >= 2))
            setSecurityLayerActive(true);
        updateAlert();
    }

    // Decides whether the login may go on. A certificate passes if it is, byte for byte, the one
    // stored as an override for this domain, or if it is valid and fits the host name; otherwise
    // the user is asked. The stream waits meanwhile: either continueAfterHandshake() or the logout
    // ends this step.
    void tls_handshaken()
    {
        const QString title = messagePrefix() + KivAccount::tr("Server Authentication");
        bool accepted = false;
        const QCA::CertificateChain chain = tls ? tls->peerCertificateChain() : QCA::CertificateChain();
        const QCA::TLS::IdentityResult identity = tls ? tls->peerIdentityResult() : QCA::TLS::NoCertificate;
        // The user accepted this very certificate for this domain before.
        const bool overridden = !chain.isEmpty() && !settings.tlsOverrideCertificate.isEmpty()
            && chain.first().toDER() == settings.tlsOverrideCertificate
            && (settings.tlsOverrideDomain.isEmpty() || settings.tlsOverrideDomain == sessionJid.domain());
        // A valid identity result does not settle the host name here, because login() turned on
        // the handler's XMPP check. Both answers are needed, and showCert() combines them in the
        // same way.
        if (tls && handler && (overridden || (identity == QCA::TLS::Valid && handler->certMatchesHostname()))) {
            accepted = true;
        } else if (tls && handler) {
            QString problem;
            if (identity == QCA::TLS::NoCertificate)
                problem = KivAccount::tr("The server did not present a certificate.");
            else if (identity == QCA::TLS::InvalidCertificate)
                problem = KivAccount::tr("The server's certificate is not trusted.");
            else
                problem
                    = KivAccount::tr("The server's certificate does not match the domain %1.").arg(sessionJid.domain());
            // The question may be open for a while, and the attempt can be dropped in that time.
            // handler is a QPointer for this reason and is tested once more below before it is
            // used.
            accepted = promptsToUse()->acceptCertificate(account, title, problem);
        }
        if (accepted && handler)
            handler->continueAfterHandshake();
        else if (!handler || !accepted)
            account->logout(false, KivAccount::statusAfterLogout());
    }

    // Answers the stream's request for credentials. User name and realm can be given at once; the
    // password may have to come from the keychain or the user first. The stream stands still until
    // continueAfterParams() or abortAuthentication() is called, so each way through the following
    // methods has to end in one of them or in the loss of the stream.
    void cs_needAuthParams(bool user, bool pass, bool realm)
    {
        const bool custom = settings.customAuth;
        if (user)
            stream->setUsername(custom && !settings.authId.isEmpty() ? settings.authId : sessionJid.node());
        else if (custom && !settings.authId.isEmpty())
            qWarning("Custom authentication user not used");
        if (realm)
            stream->setRealm(custom && !settings.realm.isEmpty() ? settings.realm : sessionJid.domain());
        else if (custom && !settings.realm.isEmpty())
            qWarning("Custom authentication realm not used");
        if (custom)
            stream->setAuthzid(sessionJid.bare());
        if (!pass) {
            stream->continueAfterParams();
            return;
        }
        // A password already in memory is used directly, including one typed earlier in this run.
        // Without a keychain there is nowhere to read from, so an empty password leads straight to
        // the prompt.
        if (!settings.password.isEmpty() || !keychainInUse()) {
            if (settings.password.isEmpty())
                askForMissingPassword();
            else
                supplyPassword();
            return;
        }
        // The answer comes later through the store's signals, which call secretAnswered().
        readSecret(ReadPassword);
    }

    static bool keychainInUse() { return isKeychainEnabled(); }

    void readSecret(ReadStep step)
    {
        // Step and key are noted before the read starts, since the answer is recognised by them.
        // There is room for one read at a time; a second one started before the first answer would
        // take its place. keychainJobs lets releasePasswordStore() know how many answers are still
        // due.
        readStep = step;
        readKey = step == ReadPassword ? sessionJid.bare() : KivAccount::saltedPasswordKey(sessionJid);
        ++keychainJobs;
        passwordStore->read(readKey);
    }

    void secretAnswered(const QString &text, bool found, const QString &failure)
    {
        const ReadStep step = readStep;
        // Cleared before anything else happens, because the code below may start the second read.
        // Clearing afterwards would wipe the step and key of that new read, and its answer would
        // be ignored.
        readStep = ReadNone;
        readKey.clear();
        if (step == ReadSalted) {
            if (found)
                settings.saltedPassword = text;
            // Either secret is enough to go on. A salted password without the plain one can still
            // serve a SCRAM login, so the user is asked only if both are missing.
            if (settings.password.isEmpty() && settings.saltedPassword.isEmpty())
                askForMissingPassword();
            else
                supplyPassword();
            return;
        }
        // Three outcomes: the password was found; the keychain failed and said why, which tells
        // the user and asks; or there is no such entry. The last one is no error and falls through
        // to the salted password or to the prompt.
        if (found) {
            settings.password = text;
        } else if (!failure.isEmpty()) {
            // The keychain stays in use: it may answer next time (a locked or restarting
            // keyring); this time the user is told and asked.
            qWarning("KeyChain error: %s", qPrintable(failure));
            showMessage(QMessageBox::Warning, KivAccount::tr("Keychain failure"),
                KivAccount::tr("The password of %1 could not be read from the system keychain (%2).\n"
                               "Please enter it; the keychain is tried again next time.")
                    .arg(sessionJid.bare(), failure));
            askForMissingPassword();
            return;
        }
        // Read only if it is wanted and not yet known. The method is entered again with
        // ReadSalted, and that branch ends in the prompt or in supplyPassword().
        if (settings.storeSaltedPassword && settings.saltedPassword.isEmpty()) {
            readSecret(ReadSalted);
            return;
        }
        if (settings.password.isEmpty())
            askForMissingPassword();
        else
            supplyPassword();
    }

    void askForMissingPassword()
    {
        QString typed;
        bool keep = settings.keepPassword;
        // An empty entry counts as a cancel. Aborting makes the stream report a failed
        // authentication, which ends the attempt through cs_error(). The stream may also be gone
        // by now, in which case nothing is left to abort.
        if (!promptsToUse()->askPassword(account, &typed, &keep) || typed.isEmpty()) {
            if (stream)
                stream->abortAuthentication();
            return;
        }
        settings.password = typed;
        settings.keepPassword = keep;
        // Asks for a decision if the keychain refuses, because the user has just said whether to
        // keep the password. The login does not wait for the write to finish.
        saveSecrets(true);
        supplyPassword();
    }

    void supplyPassword()
    {
        // The stream can vanish while the keychain or the prompt is being waited for. login() then
        // starts over with the password already in the settings; while an attempt is still marked
        // active, that call returns without effect.
        if (!stream) {
            account->login();
            return;
        }
        stream->setPassword(settings.password);
        // The salted form is handed over in addition to the password, and before
        // continueAfterParams(), after which the stream goes on with what it has.
        if (settings.storeSaltedPassword && !settings.saltedPassword.isEmpty())
            stream->setSCRAMStoredSaltedHash(settings.saltedPassword);
        stream->continueAfterParams();
    }

    // A salted password made from an old password would win over the one just typed.
    void forgetSaltedPassword()
    {
        if (settings.saltedPassword.isEmpty())
            return;
        settings.saltedPassword.clear();
        if (keychainInUse())
            removeSecret(KivAccount::saltedPasswordKey(sessionJid));
    }

    // askOnFailure: the user just chose to keep this secret, so a refusing keychain is
    // worth a question; secrets moved from old files only log the failure.
    void storeSecret(
        const QString &key, const QString &secret, PasswordStore::FileFallback fallback, bool askOnFailure = false)
    {
        // The flag is kept under the key until the store answers: secretStored() discards it, the
        // failure handler in the constructor takes it out and passes it to secretNotStored(). A
        // second write of the same key replaces the flag of the first.
        pendingWrites.insert(key, askOnFailure);
        ++keychainJobs;
        passwordStore->store(key, secret, fallback);
    }

    void removeSecret(const QString &key)
    {
        ++keychainJobs;
        passwordStore->remove(key);
    }

    // The keychain's jobs call back into their store when they finish, so a store with
    // jobs under way outlives the account until the last one answers.
    void releasePasswordStore()
    {
        PasswordStore *store = passwordStore;
        passwordStore = nullptr;
        // Cuts the handlers that reach into the account, the counter from the constructor among
        // them. The answers still due are counted afresh below, without touching an object that is
        // about to go.
        store->disconnect(account);
        store->disconnect(this);
        // Without this the account's QObject destructor would delete the store as its child while
        // jobs still refer to it.
        store->setParent(nullptr);
        if (keychainJobs <= 0) {
            delete store;
            return;
        }
        // The lambda is copied into five connections, so the count lives in shared memory that all
        // copies reduce. With two jobs left, a stored and a failed answer take it from 2 to 0, and
        // the store then deletes itself. This relies on each job ending in exactly one of the five
        // signals.
        auto remaining = std::make_shared<int>(keychainJobs);
        const auto answered = [store, remaining] {
            if (--*remaining == 0)
                store->deleteLater();
        };
        connect(store, &PasswordStore::stored, store, answered);
        connect(store, &PasswordStore::passwordRead, store, answered);
        connect(store, &PasswordStore::notFound, store, answered);
        connect(store, &PasswordStore::removed, store, answered);
        connect(store, &PasswordStore::failed, store, answered);
    }

    void saveSecrets(bool askOnFailure)
    {
        const UserAccount &s = settings;
        // The key comes from the configured JID and not from sessionJid, because the constructor
        // moves old secrets here before any login. An invalid JID gives no usable key, so nothing
        // is written.
        const XMPP::Jid jid(s.jid);
        if (!jid.isValid() || !keychainInUse())
            return;
        const auto fallback = fileStoreAllowed ? PasswordStore::FileFallbackAllowed : PasswordStore::NoFileFallback;
        if (s.keepPassword && !s.password.isEmpty())
            storeSecret(jid.bare(), s.password, fallback, askOnFailure);
        // The salted password stands for the password at this server: keychain only.
        if (s.storeSaltedPassword && !s.saltedPassword.isEmpty())
            storeSecret(KivAccount::saltedPasswordKey(jid), s.saltedPassword, PasswordStore::NoFileFallback);
        // Saved whether or not the user keeps the account password; keepPassword covers that one
        // alone.
        if (!s.stunPassword.isEmpty())
            storeSecret(KivAccount::stunPasswordKey(jid), s.stunPassword, fallback);
    }

    void secretNotStored(const QString &key, const QString &message, bool ask)
    {
        qWarning("Failed to save password in keyring manager: %s", qPrintable(message));
        const XMPP::Jid jid(settings.jid);
        // Only the password itself may go to a file, and only when the user says so; a
        // salted password that the keychain does not take is simply not kept.
        if (!ask || key != jid.bare() || !settings.keepPassword || settings.password.isEmpty())
            return;
        // The second try may use the file. It is made without askOnFailure, so if it fails too,
        // the failure is logged and the user is not asked in a circle.
        if (promptsToUse()->keepPasswordInFile(account, message))
            storeSecret(key, settings.password, PasswordStore::FileFallbackAllowed);
    }

    // Links the authenticated stream to the session: saves the salted password, takes over the
    // address the server assigned and starts the client. The roster is requested from
    // sessionStarted(); the presence waits until the roster is there.
    void cs_authenticated()
    {
        // Something dropped the parts of this attempt before the signal was handled. The quiet
        // code leads to a retry without an error text.
        if (!connector || !stream) {
            cs_error(-10);
            return;
        }
        if (settings.storeSaltedPassword) {
            const QString salted = stream->scramStoredSaltedHash();
            // Written only when it changed, so a normal login with a known salted password does
            // not touch the keychain. It goes into the settings in any case and serves the next
            // reconnection.
            if (!salted.isEmpty() && salted != settings.saltedPassword) {
                settings.saltedPassword = salted;
                if (keychainInUse())
                    storeSecret(KivAccount::saltedPasswordKey(sessionJid), salted, PasswordStore::NoFileFallback);
            }
        }
        connector->changePollInterval(10);
        // The server has the last word on the address. sessionJid takes it over without the
        // resource, while configuredJid stays as the user set it and is where login() starts from
        // again.
        if (!stream->jid().isEmpty())
            sessionJid = stream->jid().withResource(QString());
        const QString boundResource = stream->jid().resource().isEmpty() ? resource() : stream->jid().resource();
        client->start(sessionJid.domain(), sessionJid.node(), settings.password, boundResource);
        // Older servers want an explicit session request after binding. If it fails the session is
        // treated like a lost connection, reconnection included; otherwise both ways meet in
        // sessionStarted().
        if (!client->isSessionRequired()) {
            sessionStarted();
            return;
        }
        auto *task = new XMPP::JT_Session(client->rootTask());
        connect(task, &XMPP::Task::finished, this, [this, task] {
            if (task->success())
                sessionStarted();
            else
                cs_error(-1);
        });
        task->go(true);
    }

    // Marks the known roster entries as stale before asking for the roster.
    // client_rosterItemUpdated() unmarks what the server sends, and what remains is removed at the
    // end: with a, b and c cached and a and c sent, b goes. Entries that are not in the list, such
    // as strangers known from a message, are not marked and stay.
    void sessionStarted()
    {
        for (UserListItem *item : std::as_const(userList)) {
            if (item->inList())
                staleItems.insert(item->jid().bare());
        }
        client->rosterRequest();
    }

    void client_rosterRequestFinished(bool success, int, const QString &)
    {
        if (success) {
            // The schedule ends here and not at authentication, so a server that accepts the login
            // but fails before the roster still moves towards the longer delay.
            stopReconnect();
            const QSet<QString> stale = staleItems;
            staleItems.clear();
            for (const QString &bare : stale) {
                // Looked up by address for each name, because a removal deletes the entry and
                // emits signals; pointers collected earlier could be stale by now.
                if (UserListItem *item = account->find(XMPP::Jid(bare)))
                    account->client_rosterItemRemoved(*item);
            }
        }
        // A failed roster request keeps the cached contacts and still lets the session
        // show its presence.
        staleItems.clear();
        // Set before the presence is committed. Until this point setStatus() merely records a new
        // status on a live connection, and the call below sends whatever was recorded last.
        rosterReceived = true;
        account->commitStatus(loginStatus, loginWithPriority);
        emit account->rosterRequestFinished();
    }

    void cs_warning(int warning)
    {
        if (warning == XMPP::ClientStream::WarningResuming)
            return;
        if (!stream) {
            abortAttempt();
            return;
        }
        // The stream waits at a warning for continueAfterWarning(). With SslYes a server without
        // TLS ends the attempt for good, since abortAttempt() stops the schedule as well; with
        // other settings the login goes on.
        if (warning == XMPP::ClientStream::WarningNoTls && settings.ssl == UserAccount::SslYes) {
            abortAttempt();
            showMessage(QMessageBox::Critical, KivAccount::tr("Server Error"),
                KivAccount::tr("The server does not support TLS encryption."));
            return;
        }
        stream->continueAfterWarning();
    }

    void cs_connectionClosed()
    {
        // logout() sets disconnecting and clears active, so this combination means that the close
        // was asked for. A close at any other time is an error, and cs_error() decides about
        // reconnecting.
        if (disconnecting && !active) {
            finishLogout();
            return;
        }
        cs_error(-1);
    }

    // Common end of a failed attempt or a broken session. It leaves in one of three ways: a
    // reconnection is scheduled and active stays true; a wrong password is replaced by the user
    // and login() runs again; or the account goes offline and tells so. Errors that arrive after a
    // logout find active false and are ignored.
    void cs_error(int code)
    {
        if (!active)
            return;
        QString text;
        bool reconnectAllowed = false;
        bool badPassword = false;
        bool show = false;
        // Has to come before the stream is dropped, because the details are read from stream,
        // connector and handler.
        errorInfo(code, &text, &reconnectAllowed, &badPassword, &show);
        if (code != -10) {
            lastError = text;
            lastErrorCode = code;
            emit account->connectionError(text);
        } else {
            resetConnectionError();
        }
        client->close();
        dropStream();
        // Set before the contacts are taken offline: dropResource() stays silent while it is true.
        // Otherwise a broken connection would sound and pop up for one contact after another.
        disconnecting = true;
        if (loggedIn)
            setAllContactsOffline();
        loggedIn = false;

        // loginStatus is left alone in this branch, so that the status is sent again once the
        // reconnection has its roster. active also stays true and keeps the connecting animation
        // running through the wait.
        if (settings.reconnect && reconnectAllowed && !badPassword) {
            disconnecting = false;
            startReconnect();
            return;
        }
        // An error that retrying cannot mend ends the schedule.
        stopReconnect();
        // Needed by both ways that follow: login() returns early for an active account, and an
        // account that stays offline must not look active.
        active = false;
        if (badPassword) {
            // Done before the prompt, so that the login after it uses the password the user types
            // and not what was derived from the rejected one.
            forgetSaltedPassword();
            QString typed;
            bool keep = settings.keepPassword;
            if (promptsToUse()->askPassword(account, &typed, &keep)) {
                settings.password = typed;
                settings.keepPassword = keep;
                saveSecrets(true);
                disconnecting = false;
                account->login();
                return;
            }
            // The user has just declined the password prompt and knows why the login ended; a
            // message box would repeat it.
            show = false;
        }
        loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
        updateAlert();
        emit account->updatedActivity();
        emit account->disconnected();
        disconnecting = false;
        if (show)
            showMessage(QMessageBox::Critical, KivAccount::tr("Server Error"),
                KivAccount::tr("There was an error communicating with the server.\nDetails: %1").arg(text));
    }

    void attemptTimedOut()
    {
        // cs_error() ignores an inactive account, so the flag is set to make sure the attempt is
        // cleaned up. The quiet code then schedules the next one without showing an error.
        active = true;
        cs_error(-10);
    }

    // The items a presence of jid concerns: the self item for the account's own address,
    // else the user-list items of that address.
    QList<UserListItem *> contactsMatching(const XMPP::Jid &jid)
    {
        // Compares with the address of the running session, which the server may have changed at
        // login. The public contactsMatching() compares with the self item's address instead.
        if (jid.compare(sessionJid, false))
            return { &selfItem };
        return account->findRelevant(jid);
    }

    // The server sends the account's own presence back to it. Recognising it keeps the user's own
    // login and logout from sounding like a contact's.
    bool isLocalResource(const UserListItem *item, const QString &name) const
    {
        return item->isSelf() && name == client->resource();
    }

    static bool option(const char *key, bool fallback)
    {
        return KivOptions::instance()->getOption(QLatin1String(key), fallback).toBool();
    }

    bool popupsSuppressed() const
    {
        // Judged by the status the user chose, so an automatic away does not mute popups. With DND
        // they are off by default, with away and XA on by default.
        if (!lastManualStatus.isAvailable())
            return false;
        const int type = lastManualStatus.type();
        if (type == XMPP::Status::DND)
            return option("options.ui.notifications.passive-popups.suppress-while-dnd", true);
        if (type == XMPP::Status::Away || type == XMPP::Status::XA)
            return option("options.ui.notifications.passive-popups.suppress-while-away", false);
        return false;
    }

    // Takes in an available presence of a contact or of another client of the user. A resource not
    // seen before counts as coming online, kind 1, and may sound; a known one is a mere status
    // change, kind 3, and may pop up without a sound.
    void client_resourceAvailable(const XMPP::Jid &jid, const XMPP::Resource &resource)
    {
        bool playSound = false;
        bool doPopup = false;
        int kind = 1;
        for (UserListItem *item : contactsMatching(jid)) {
            const bool local = isLocalResource(item, resource.name());
            ContactResourceList &resources = item->userResourceList();
            auto it = resources.find(resource.name());
            if (it == resources.end()) {
                kind = 1;
                resources.append(resource);
                // Closed during the quiet window after login, so the first burst of presences
                // fills the list silently.
                if (notifyOnlineAllowed && !local)
                    playSound = doPopup = true;
            } else {
                // If an earlier entry of the same address already asked for a popup, its kind
                // stands. With a new resource on the first item and a known one on the second, the
                // popup still says "online".
                if (!doPopup)
                    kind = 3;
                it->setResource(resource);
                if (!local)
                    doPopup = true;
            }
            item->setPresenceError(QString());
            account->notifyContactUpdate(*item, resource.name(), true);
            if (!resource.status().xsigned().isEmpty())
                account->verifyPresenceSignature(item, resource);
        }
        // The number is the place of the contact-online sound in the table of playSound(); 7 in
        // client_resourceUnavailable() is the place after it.
        if (playSound)
            emit account->soundRequested(6);
        const bool popupWanted = kind == 1
            ? option("options.ui.notifications.passive-popups.status.online", true)
            : option("options.ui.notifications.passive-popups.status.other-changes", false);
        if (!popupWanted)
            return;
        // Counts the presences held back during the quiet window. enableNotifyOnline() reads the
        // count to see whether the burst is over.
        if (!notifyOnlineAllowed)
            ++quietStartCount;
        else if (doPopup && !popupsSuppressed())
            emit account->popupRequested(kind, jid);
    }

    void client_resourceUnavailable(const XMPP::Jid &jid, const XMPP::Resource &resource)
    {
        bool playSound = false;
        bool doPopup = false;
        for (UserListItem *item : contactsMatching(jid))
            dropResource(item, resource, &playSound, &doPopup);
        if (playSound)
            emit account->soundRequested(7);
        if (doPopup && option("options.ui.notifications.passive-popups.status.offline", true) && !popupsSuppressed())
            emit account->popupRequested(2, jid);
    }

    void dropResource(UserListItem *item, const XMPP::Resource &resource, bool *playSound, bool *doPopup)
    {
        const bool local = isLocalResource(item, resource.name());
        ContactResourceList &resources = item->userResourceList();
        auto it = resources.find(resource.name());
        if (it != resources.end()) {
            resources.erase(it);
            // A contact counts as gone when the last resource leaves: with phone and laptop
            // online, the phone leaves silently and the laptop is announced. For the user's own
            // account each other client is announced. The account's own resource and a logout
            // under way stay silent.
            if ((resources.isEmpty() || item->isSelf()) && !disconnecting && !local) {
                *playSound = true;
                *doPopup = true;
            }
        }
        // Done even if the resource was not known, so that an old presence error disappears and
        // the views are refreshed.
        item->setPresenceError(QString());
        account->notifyContactUpdate(*item, resource.name(), true);
    }

    // Shows a contact offline now, with the sounds and popups of each resource leaving.
    void simulateContactOffline(UserListItem *item)
    {
        // A copy, because client_resourceUnavailable() erases from the item's own list during the
        // loop.
        const ContactResourceList resources = item->userResourceList();
        item->setPresenceError(QString());
        for (const XMPP::Resource &resource : resources) {
            const XMPP::Jid jid
                = item->jid().resource().isEmpty() ? item->jid().withResource(resource.name()) : item->jid();
            client_resourceUnavailable(jid, resource);
        }
        // Covers an item without resources, for which the loop above sent no update although its
        // presence error was cleared.
        account->notifyContactUpdate(*item);
    }

    // Every subscription stanza becomes an authorisation event; routing decides whether
    // it is granted at once, queued or only heard.
    void client_subscription(const XMPP::Jid &jid, const QString &type, const QString &nick)
    {
        // The contact took back our subscription: none of its presences reach us any more.
        if (type == QLatin1String("unsubscribed")) {
            if (UserListItem *item = account->find(jid))
                simulateContactOffline(item);
        }
        auto *event = new AuthEvent(jid, type, account);
        event->setTimeStamp(QDateTime::currentDateTime());
        event->setNick(nick);
        account->routeEvent(KivEvent::Ptr(event), KivAccount::ActivateIncoming);
    }

    // Used before a new session and when one ends. The bulk signals let the views take the many
    // changes as one. Online notices stay off until applyStatus() starts a new quiet window and
    // that window runs out.
    void setAllContactsOffline()
    {
        emit account->beginBulkContactUpdate();
        notifyOnlineAllowed = false;
        notifyOnlineTimer.stop();
        // Goes through a copy of the list, so that a receiver of the signals which adds an entry
        // to userList does not disturb the loop.
        const QList<UserListItem *> items = userList;
        for (UserListItem *item : items)
            simulateContactOffline(item);
        const ContactResourceList own = selfItem.userResourceList();
        for (const XMPP::Resource &resource : own) {
            selfItem.setPresenceError(QString());
            // Built from sessionJid so that contactsMatching() recognises the account itself; the
            // resource is what tells the user's clients apart.
            client_resourceUnavailable(sessionJid.withResource(resource.name()), resource);
        }
        emit account->endBulkContactUpdate();
    }

public:
    KivAccount *account;
    // These and stream below are QPointers: they turn null when the object is deleted. Test them
    // again after a prompt or a keychain answer, as the attempt may have been dropped meanwhile.
    QPointer<XMPP::AdvancedConnector> connector;
    QPointer<QCA::TLS> tls;
    QPointer<XMPP::QCATLSHandler> handler;
    AccountPrompts *prompts = nullptr;
    ReconnectClock *clock = nullptr;
    QTimer attemptTimer;
    QString lastError;
    int lastErrorCode = -1;
    int reconnectAttempt = -1;
    // Number of the current reconnection schedule; an action made under an older number does
    // nothing.
    int reconnectGeneration = 0;
    ReadStep readStep = ReadNone;
    QString readKey;
    // Keys being written to the password store, each with the answer to "ask the user if this
    // fails".
    QHash<QString, bool> pendingWrites;
    // Reads, writes and removals that have not been answered yet. It goes up where a job starts
    // and down in the constructor's answered handler, so a new kind of job must keep both sides.
    int keychainJobs = 0;
    bool alertShown = false;
    // A negative interval means that login() leaves the stream's own liveness settings alone.
    int pingIntervalMs = -1;
    int pingTimeoutMs = -1;
    bool loginWithPriority = false;
    bool securityLayerActive = false;
    // Bare JIDs of cached roster entries that the server has not confirmed in the running roster
    // fetch.
    QSet<QString> staleItems;
    KivContactList *contactList = nullptr;
    KivContact *selfContact = nullptr;
    AccountEnvironment *environment = nullptr;
    XMPP::Client *client = nullptr;
    TabManager *tabManager = nullptr;
    UserAccount settings;
    // Address of the running session, possibly corrected by the server. configuredJid is the one
    // from the settings; login() copies it here at the start of each attempt, so a changed address
    // takes effect with the next login.
    XMPP::Jid sessionJid;
    XMPP::Jid configuredJid;
    // The status wanted or in force. It is set before the connection exists and sent when the
    // roster has arrived, so it does not prove that the server knows it.
    XMPP::Status loginStatus { XMPP::Status::Offline };
    // What the user chose, as opposed to an idle status. Popups, sounds and automatic opening go
    // by it, and the account returns to it after idling.
    XMPP::Status lastManualStatus { XMPP::Status::Offline, QStringLiteral("") };
    bool nickFromVCard = false;
    EventQueue *eventQueue = nullptr;
    AvatarFactory *avatarFactory = nullptr;
    KivPrivacyManager *privacyManager = nullptr;
    HttpAuthManager *httpAuthManager = nullptr;
    // Owned by the account. It holds roster entries and also entries that exist just because a
    // message or another event came from a stranger; inList() tells them apart.
    QList<UserListItem *> userList;
    // Held by value and not part of userList. Lookups that should also find the user's own
    // address, such as entryFor(), have to test it separately.
    UserListItem selfItem;
    QList<KivContact *> contacts;
    QTimer onlineCountTimer;
    QTimer disconnectTimer;
    QTimer notifyOnlineTimer;
    int quietStartCount = 0;
    ProxyLookup *proxyLookup = nullptr;
    // Valid while reconnectOnce() waits for the logout to finish; it doubles as the flag that such
    // a wait is under way.
    QMetaObject::Connection reconnectOnceConnection;
    QPointer<XMPP::ClientStream> stream;
    XmlRing ring;
    PasswordStore *passwordStore = nullptr;
    bool fileStoreAllowed = false;

    // True while a session is being closed. isAvailable() then says no, setStatus() merely records
    // an available status, and contacts leaving make no noise.
    bool disconnecting = false;
    bool notifyOnlineAllowed = false;
    // A reconnection is scheduled and has not begun. It is what lets login() through although
    // active is still true.
    bool reconnectPending = false;
    bool rosterReceived = false;
    // The first presence of this session has been sent. Set by applyStatus(), cleared when the
    // session ends.
    bool loggedIn = false;
    // The account wants to be online: true from login() to a logout or a final error, including
    // the wait between reconnections. Whether there is a connection is the question of
    // isConnected().
    bool active = false;
    // False while the queue file is read back: no popups, no automatic opening.
    bool notificationsReady = true;
};

KivAccount::KivAccount(const UserAccount &account, KivContactList *parent, TabManager *tabManager)
    : QObject(parent)
    , d(new Private(this))
    , runtime(new Runtime)
{
    d->contactList = parent;
    d->tabManager = tabManager;
    d->environment = parent->environment();

    d->eventQueue = new EventQueue(this);
    connect(d->eventQueue, &EventQueue::queueChanged, this, &KivAccount::queueChanged);

    d->selfItem = UserListItem(XMPP::Jid(account.jid));
    d->selfItem.setSelf(true);
    d->selfItem.setSubscription(XMPP::Subscription::Both);
    // The other settings arrive with setUserAccount() further down. The group state is there
    // earlier because contacts are created from the cached roster before that call.
    d->settings.groupState = account.groupState;

    d->client = new XMPP::Client;
    d->client->setEncryptionHandler(this);
    XMPP::DiscoItem::Identity identity;
    identity.category = QStringLiteral("client");
    identity.type = QStringLiteral("pc");
    identity.name = ProgramInfo::programName();
    d->client->setIdentity(identity);
    if (AccountPluginHooks *hooks = d->hooks())
        hooks->accountCreated(this, d->client);

    // An added item is connected to both slots. The first does nothing; client_rosterItemUpdated()
    // creates the entry if it is missing, so new and changed items share one path.
    connect(d->client, &XMPP::Client::rosterItemAdded, this, &KivAccount::client_rosterItemAdded);
    connect(d->client, &XMPP::Client::rosterItemAdded, this, &KivAccount::client_rosterItemUpdated);
    connect(d->client, &XMPP::Client::rosterItemUpdated, this, &KivAccount::client_rosterItemUpdated);
    connect(d->client, &XMPP::Client::rosterItemRemoved, this, &KivAccount::client_rosterItemRemoved);
    connect(d->client, &XMPP::Client::debugText, this, &KivAccount::client_debugText);
    connect(d->client, &XMPP::Client::beginImportRoster, this, &KivAccount::beginBulkContactUpdate);
    connect(d->client, &XMPP::Client::endImportRoster, this, &KivAccount::endBulkContactUpdate);
    connect(d->client, &XMPP::Client::xmlIncoming, d, &Private::client_xmlIncoming);
    connect(d->client, &XMPP::Client::xmlOutgoing, d, &Private::client_xmlOutgoing);

    d->passwordStore = new PasswordStore(QStringLiteral("xmpp"),
        ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir) + QStringLiteral("/passwords.json"), this);
    // Connected ahead of the handlers below. Qt calls slots in the order of connection, so the
    // finished job is already taken off the count when a handler starts the next one.
    const auto answered = [this] {
        --d->keychainJobs;
    };
    connect(d->passwordStore, &PasswordStore::stored, d, answered);
    connect(d->passwordStore, &PasswordStore::passwordRead, d, answered);
    connect(d->passwordStore, &PasswordStore::notFound, d, answered);
    connect(d->passwordStore, &PasswordStore::removed, d, answered);
    connect(d->passwordStore, &PasswordStore::failed, d, answered);
    connect(d->passwordStore, &PasswordStore::stored, d, &Private::secretStored);
    connect(d->passwordStore, &PasswordStore::failed, this, [this](const QString &key, const QString &message) {
        // The store reports failures of reads, writes and removals by the same signal. The read
        // under way is recognised first, then a pending write, whose entry is taken out here; a
        // removal matches neither and is logged.
        if (d->readStep != Private::ReadNone && key == d->readKey) {
            d->secretAnswered(QString(), false, message);
        } else if (d->pendingWrites.contains(key)) {
            d->secretNotStored(key, message, d->pendingWrites.take(key));
        } else {
            qWarning("Keychain: %s", qPrintable(message));
        }
    });
    connect(d->passwordStore, &PasswordStore::passwordRead, this, [this](const QString &key, const QString &password) {
        // An empty stored password counts as not found and so leads to the prompt. Answers for
        // another key belong to somebody else using the store and are ignored.
        if (d->readStep != Private::ReadNone && key == d->readKey)
            d->secretAnswered(password, !password.isEmpty(), QString());
    });
    connect(d->passwordStore, &PasswordStore::notFound, this, [this](const QString &key) {
        if (d->readStep != Private::ReadNone && key == d->readKey)
            d->secretAnswered(QString(), false, QString());
    });
    connect(d->client, &XMPP::Client::rosterRequestFinished, d, &Private::client_rosterRequestFinished);
    connect(d->client, &XMPP::Client::resourceAvailable, d, &Private::client_resourceAvailable);
    connect(d->client, &XMPP::Client::resourceUnavailable, d, &Private::client_resourceUnavailable);
    connect(d->client, &XMPP::Client::subscription, d, &Private::client_subscription);

    d->avatarFactory = new AvatarFactory(this);
    connect(d->avatarFactory, &AvatarFactory::avatarChanged, this, [this](const XMPP::Jid &jid) {
        if (jid.compare(d->selfItem.jid(), false))
            emit avatarChanged();
    });
    d->privacyManager = new KivPrivacyManager(this);
    d->httpAuthManager = new HttpAuthManager(d->client->rootTask());
    d->httpAuthManager->setParent(this);
    connect(d->httpAuthManager, &HttpAuthManager::confirmationRequest, this, &KivAccount::incomingHttpAuthRequest);
    auto *rosterExchange = new RosterItemExchangeTask(d->client->rootTask());
    rosterExchange->setIgnoreNonRoster(
        KivOptions::instance()->getOption(QStringLiteral("options.messages.ignore-non-roster-contacts")).toBool());
    connect(rosterExchange, &RosterItemExchangeTask::rosterItemExchange, this, &KivAccount::actionRecvRosterExchange);
    if (Private::option("options.service-discovery.last-activity", true))
        (new IdleServer(d->client->rootTask()))->setAccount(this);
    d->selfContact = new KivContact(d->selfItem, this, true);

    // The cached roster goes through the slot for live items, so contacts are visible before the
    // first login. Key bindings come after it because they need the entries to exist.
    for (const XMPP::RosterItem &item : account.roster)
        client_rosterItemUpdated(item);
    for (const auto &binding : account.pgpKeyBindings) {
        if (UserListItem *item = find(XMPP::Jid(binding.first)))
            item->setPublicKeyID(binding.second);
    }

    setUserAccount(account);
    // Files written before the keychain still carry secrets; move them there.
    if (!account.password.isEmpty() || !account.saltedPassword.isEmpty() || !account.stunPassword.isEmpty())
        savePassword();

    d->setEnabled(account.enabled);

    d->contactList->linkAccount(this);

    connect(d->eventQueue, &EventQueue::eventFromXml, this, &KivAccount::eventFromXml);
    // From the event loop, so that whoever created the account has wired it up first.
    QTimer::singleShot(0, d, &Private::loadQueue);
    connect(d->client, &XMPP::Client::messageReceived, this, &KivAccount::client_messageReceived);

    const QStringList alwaysVisible = d->settings.alwaysVisibleContacts;
    QStringList kept;
    // Sets the flag on contacts that exist and rebuilds the list from them. If the settings name a
    // and b and the cached roster has only a, then b is dropped from the settings.
    for (KivContact *contact : std::as_const(d->contacts)) {
        if (alwaysVisible.contains(contact->jid().bare())) {
            contact->setAlwaysVisible(true);
            kept.append(contact->jid().bare());
        }
    }
    d->settings.alwaysVisibleContacts = kept;

    // Group chat, server features and what the client announces.
    connect(d->client, &XMPP::Client::groupChatJoined, this, &KivAccount::client_groupChatJoined);
    connect(d->client, &XMPP::Client::groupChatLeft, this, &KivAccount::client_groupChatLeft);
    connect(d->client, &XMPP::Client::groupChatPresence, this, &KivAccount::client_groupChatPresence);
    connect(d->client, &XMPP::Client::groupChatError, this, &KivAccount::client_groupChatError);
    connect(d->client->serverInfoManager(), &XMPP::ServerInfoManager::featuresChanged, this,
        &KivAccount::serverFeaturesChanged);
    refreshFeatures();

    // The user's other clients may steer this one, when the options allow it.
    auto *remoteControl = new RemoteControl(this, new XMPP::CommandServerRegistry(d->client->rootTask()));
    connect(this, &KivAccount::optionsApplied, remoteControl, &RemoteControl::optionsUpdate);
}

KivAccount::~KivAccount()
{
    // Has to come before the logout: finishLogout() emits disconnected(), and the handler of
    // reconnectOnce() would log the dying account in again.
    disconnect(d->reconnectOnceConnection);
    logout(true, statusAfterLogout());
    // No time left for the final presence to leave on its own.
    if (d->disconnectTimer.isActive()) {
        d->client->close(true);
        d->finishLogout();
    }
    // Sent while contacts, queue and client still exist, so receivers can let go of them. From
    // here on the parts are taken down one after another.
    emit accountDestroyed();
    d->releasePasswordStore();
    delete d->client;
    d->client = nullptr;
    d->dropStream();
    delete d->eventQueue;
    qDeleteAll(d->contacts);
    d->contacts.clear();
    delete d->selfContact;
    qDeleteAll(d->userList);
    d->userList.clear();
    // The list is told after the contacts are gone, and d is deleted last because the calls above,
    // and code reacting to them, may still use the account's accessors.
    d->contactList->unlinkAccount(this);
    delete d;
}

void KivAccount::setUserAccount(const UserAccount &account)
{
    // Compared before the settings are overwritten. Only the change from keeping to not keeping
    // removes the stored password; saving unchanged settings leaves the keychain alone.
    const bool forgetPassword = d->settings.keepPassword && !account.keepPassword;
    d->settings = account;
    d->setEnabled(account.enabled);

    // Applies to a connection that is already open; login() sets the same 55 seconds, or 0 for
    // off, on a new one.
    if (d->stream)
        d->stream->setKeepAliveInterval(account.keepAlive ? 55000 : 0);

    d->configuredJid = XMPP::Jid(account.jid);
    // A running session keeps its address. The new JID waits in configuredJid until the next
    // login(), since lookups and stanzas of the open session depend on the old one.
    if (!d->active) {
        d->sessionJid = d->configuredJid;
        d->selfItem.setJid(d->configuredJid);
        if (d->selfContact)
            d->selfContact->takeItem(d->selfItem);
    }
    if (!d->nickFromVCard)
        setNick(d->configuredJid.node());

    if (forgetPassword)
        d->removeSecret(d->configuredJid.bare());

    notifyContactUpdate(d->selfItem);
    emit updatedAccount();
}

// Returns the settings as they are stored; roster and key bindings may be older than the live
// list. Use userAccount() for a current copy.
UserAccount KivAccount::storedSettings() const
{
    return d->settings;
}

// Rebuilds roster and key bindings from userList on each call before returning the settings. The
// reference points to the account's own settings, so a later change shows through it; copy it to
// keep a snapshot. Entries outside the roster are left out of the roster but keep their key
// binding.
const UserAccount &KivAccount::userAccount() const
{
    d->settings.roster.clear();
    d->settings.pgpKeyBindings.clear();
    for (const UserListItem *item : std::as_const(d->userList)) {
        if (item->inList())
            d->settings.roster.append(*item);
        if (!item->publicKeyID().isEmpty())
            d->settings.pgpKeyBindings.set(item->jid().full(), item->publicKeyID());
    }
    return d->settings;
}

void KivAccount::setEnabled(bool enabled)
{
    if (enabled == d->settings.enabled)
        return;
    // Checked before the question about logging out, so the user is not logged out for a change
    // that would be refused anyway.
    if (!enabled && !d->eventQueue->isEmpty()) {
        QMessageBox::information(nullptr, tr("Error"), tr("Unable to disable the account, as it has pending events."));
        return;
    }
    if (!enabled && isActive()) {
        const auto answer = QMessageBox::question(nullptr, tr("Disable Account"),
            tr("The account is currently active.\nDo you want to log out ?"), QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        d->logout(statusAfterLogout());
    }
    d->setEnabled(enabled);
}

bool KivAccount::enabled() const
{
    return d->settings.enabled;
}

XMPP::Client *KivAccount::client() const
{
    return d->client;
}

// The bare address of the session, which may differ from the one in the settings after the server
// has assigned it.
const XMPP::Jid &KivAccount::jid() const
{
    return d->sessionJid;
}

QString KivAccount::name() const
{
    return d->settings.name;
}

XMPP::Status KivAccount::status() const
{
    return d->loginStatus;
}

XMPP::Status KivAccount::statusAfterLogout()
{
    return XMPP::Status(XMPP::Status::Offline, tr("Logged out"), 0);
}

EventQueue *KivAccount::eventQueue() const
{
    return d->eventQueue;
}

QList<KivContact *> KivAccount::contacts() const
{
    return d->contacts;
}

KivContactList *KivAccount::contactList() const
{
    return d->contactList;
}

bool KivAccount::isActive() const
{
    return d->active;
}

// True as soon as the stream is active, which says nothing about login or presence. isAvailable()
// is the stricter test for actions that need a full session.
bool KivAccount::isConnected() const
{
    return d->stream && d->stream->isActive();
}

bool KivAccount::loggedIn() const
{
    return d->active && d->loggedIn;
}

// The condition for most outgoing requests here: connected, first presence sent and no logout
// begun. After logout() the stream may live for another second, and disconnecting keeps new
// requests out of that time.
bool KivAccount::isAvailable() const
{
    return isConnected() && d->active && d->loggedIn && !d->disconnecting;
}

bool KivAccount::ensureConnected(QWidget *parent)
{
    if (isAvailable())
        return true;
    QMessageBox::information(
        parent, appCaption(tr("Error")), tr("You must be connected to the server in order to do this."));
    return false;
}

void KivAccount::setNick(const QString &nick)
{
    d->selfItem.setName(nick);
    notifyContactUpdate(d->selfItem);
    emit nickChanged();
}

QString KivAccount::nick() const
{
    return d->selfItem.name();
}

// Spreads a changed entry: the contact takes a copy, then the signals tell the views. Code that
// changes a UserListItem has to call this, or the contact keeps showing its old copy.
void KivAccount::notifyContactUpdate(const UserListItem &item, const QString &resource, bool fromPresence)
{
    bool moodChange = false;
    bool activityChange = false;
    if (KivContact *contact = d->contactFor(item)) {
        if (item.isSelf()) {
            // The contact still holds the previous values here. The comparison has to be made
            // before takeItem() overwrites them; the signals wait until after it, so receivers see
            // the new mood or activity.
            const UserListItem &before = contact->userListItem();
            moodChange = before.mood().type() != item.mood().type() || before.mood().text() != item.mood().text();
            activityChange = before.activity().type() != item.activity().type()
                || before.activity().specificType() != item.activity().specificType();
        }
        contact->takeItem(item);
        d->onlineCountTimer.start();
    }
    if (moodChange)
        emit moodChanged();
    if (activityChange)
        emit activityChanged();
    emit updateContact(item);
    // With a resource given, the address in the signals names the client that changed, not just
    // the contact.
    XMPP::Jid jid = item.jid();
    if (!resource.isEmpty())
        jid = jid.withResource(resource);
    emit updateContact(jid);
    emit updateContact(jid, fromPresence);
}

const QList<UserListItem *> &KivAccount::userList() const
{
    return d->userList;
}

QList<UserListItem *> KivAccount::findRelevant(const XMPP::Jid &jid) const
{
    QList<UserListItem *> found;
    for (UserListItem *item : d->userList) {
        if (item->jid().compare(jid, false))
            found.append(item);
    }
    return found;
}

UserListItem *KivAccount::find(const XMPP::Jid &jid) const
{
    for (UserListItem *item : d->userList) {
        if (item->jid().compare(jid, true))
            return item;
    }
    return nullptr;
}

QList<XmlRing::Entry> KivAccount::xmlRingEntries() const
{
    return d->ring.entries();
}

void KivAccount::setPasswordFileStoreAllowed(bool allowed)
{
    d->fileStoreAllowed = allowed;
}

void KivAccount::savePassword()
{
    d->saveSecrets(false);
}

PasswordStore *KivAccount::passwordStore() const
{
    return d->passwordStore;
}

QString KivAccount::saltedPasswordKey(const XMPP::Jid &jid)
{
    return jid.bare() + QStringLiteral("#scram-salted-password");
}

QString KivAccount::stunPasswordKey(const XMPP::Jid &jid)
{
    return jid.bare() + QStringLiteral("#stun-password");
}

// Called by the client, which has this account as its encryption handler. False, also the answer
// when there are no plug-in hooks, means that the element was not handled.
bool KivAccount::decryptMessageElement(QDomElement &message)
{
    AccountPluginHooks *hooks = d->hooks();
    return hooks && hooks->decryptElement(this, message);
}

bool KivAccount::encryptMessageElement(QDomElement &message)
{
    AccountPluginHooks *hooks = d->hooks();
    return hooks && hooks->encryptElement(this, message);
}

AccountPrompts *KivAccount::promptsInUse() const
{
    return d->promptsToUse();
}

// The object is borrowed and has to live as long as the account may ask it something. Null brings
// back the prompts that decline.
void KivAccount::setPrompts(AccountPrompts *prompts)
{
    d->prompts = prompts;
}

void KivAccount::setReconnectClock(ReconnectClock *clock)
{
    d->clock = clock;
}

// Kept for the next login(); a stream already open is not changed.
void KivAccount::setLivenessCheck(int intervalMs, int timeoutMs)
{
    d->pingIntervalMs = intervalMs;
    d->pingTimeoutMs = timeoutMs;
}

void KivAccount::setProxyLookup(ProxyLookup *lookup)
{
    d->proxyLookup = lookup;
}

void KivAccount::setOnlineNotifyWindow(int ms)
{
    d->notifyOnlineTimer.setInterval(ms);
}

bool KivAccount::notifyOnlineAllowed() const
{
    return d->notifyOnlineAllowed;
}

void KivAccount::login()
{
    // An active account may pass only if it is waiting for a reconnection. This keeps a second
    // call from tearing down an attempt or session that is under way.
    if (d->active && !d->reconnectPending)
        return;
    const UserAccount &s = d->settings;
    const bool tlsSupported = QCA::isSupported("tls");
    // Refused before any state changes, so the account stays as it was. The automatic setting is
    // not refused: without TLS support it goes on with no TLS handler.
    if ((s.ssl == UserAccount::SslYes || s.ssl == UserAccount::SslLegacy) && !tlsSupported) {
        d->showMessage(QMessageBox::Information, tr("Encryption Error"),
            tr("Cannot connect: Encryption is enabled but no QCA2 SSL/TLS plugin is available."));
        return;
    }

    if (AccountPluginHooks *hooks = d->hooks())
        hooks->beforeLogin(this);
    // The last session may have ended with an address assigned by the server; each attempt starts
    // again from the configured one.
    d->sessionJid = d->configuredJid;
    refreshClientIdentity();
    d->active = true;
    d->loggedIn = false;
    d->disconnecting = false;
    d->notifyOnlineAllowed = false;
    d->notifyOnlineTimer.stop();
    d->rosterReceived = false;
    d->updateAlert();
    emit updatedActivity();

    // Removes what is left of an earlier attempt before the new objects take over the pointers;
    // otherwise the old stream would lose its owner and go on sending signals.
    d->dropStream();
    d->connector = new XMPP::AdvancedConnector;
    d->connector->setProxy(proxyForConnection(s, d->sessionJid, d->proxyLookup));
    d->connector->setTlsSrvAllowed(s.ssl == UserAccount::SslYes || s.ssl == UserAccount::SslAuto);
    if (s.useHost) {
        // A manual host without a name means the server of the JID's domain, with the port from
        // the settings.
        d->connector->setManualHost(s.host.isEmpty() ? d->sessionJid.domain() : s.host, s.port);
        d->connector->setLegacySsl(s.ssl == UserAccount::SslLegacy);
    }
    // If this block is skipped, tls and handler are null after dropStream(), and the stream is
    // built without TLS.
    if (s.ssl != UserAccount::SslNo && tlsSupported) {
        d->tls = new QCA::TLS;
        d->tls->setTrustedCertificates(programTrustedCertificates());
        d->handler = new XMPP::QCATLSHandler(d->tls);
        d->handler->enableXmppCertificateCheck(true);
        connect(d->handler, &XMPP::QCATLSHandler::tlsHandshaken, d, &Private::tls_handshaken);
    }

    auto *stream = new XMPP::ClientStream(d->connector, d->handler);
    d->stream = stream;
    stream->setRequireMutualAuth(s.requireMutualAuth);
    stream->setSSFRange(s.securityLevel, 256);
    stream->setAllowPlain(s.allowPlain);
    stream->setCompressionEnabled(s.compress);
    // Turns the locale name into the form of xml:lang. "de_DE" becomes "de-DE", and a modifier is
    // cut off: "ca_ES@valencia" ends as "ca-ES".
    QString lang = QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    const int at = lang.indexOf(QLatin1Char('@'));
    if (at > 0)
        lang.truncate(at);
    stream->setLang(lang);
    stream->setKeepAliveInterval(s.keepAlive ? 55000 : 0);
    stream->setStreamManagementEnabled(s.enableSm);
    if (d->pingIntervalMs >= 0) {
        stream->setPingInterval(d->pingIntervalMs);
        stream->setPingTimeout(d->pingTimeoutMs);
    }

    connect(stream, &XMPP::ClientStream::connected, d, &Private::cs_connected);
    connect(stream, &XMPP::ClientStream::securityLayerActivated, d, &Private::cs_securityLayerActivated);
    connect(stream, &XMPP::ClientStream::needAuthParams, d, &Private::cs_needAuthParams);
    connect(stream, &XMPP::ClientStream::authenticated, d, &Private::cs_authenticated);
    connect(stream, &XMPP::ClientStream::warning, d, &Private::cs_warning);
    // These two are queued because their slots delete the stream in dropStream(). With a direct
    // connection the stream would be destroyed in the middle of its own signal.
    connect(stream, &XMPP::ClientStream::connectionClosed, d, &Private::cs_connectionClosed, Qt::QueuedConnection);
    connect(stream, &XMPP::ClientStream::error, d, &Private::cs_error, Qt::QueuedConnection);

    d->client->connectToServer(stream, d->sessionJid.withResource(d->resource()), true);
}

// Begins the end of a session. With a presence sent, the rest waits for the timer or for the
// server's close, and disconnected() comes later; without one everything ends before this method
// returns. A caller that needs the end has to wait for the signal.
void KivAccount::logout(bool fast, const XMPP::Status &status)
{
    if (!d->active)
        return;
    if (AccountPluginHooks *hooks = d->hooks())
        hooks->loggingOut(this);
    d->resetConnectionError();
    // Also calls off a reconnection that is waiting, so a logout during the wait really leaves the
    // account offline.
    d->stopReconnect();
    bool presenceSent = false;
    if (d->loggedIn) {
        // A fast logout ends the managed session for good: nothing is resumed or resent.
        if (fast)
            d->client->clearSendQueue();
        // Rooms are left while the session still counts as present, before the unavailable
        // presence ends it.
        d->client->groupChatLeaveAll(
            KivOptions::instance()->getOption(QStringLiteral("options.muc.leave-status-message")).toString());
        d->client->setPresence(status);
        presenceSent = true;
    } else {
        d->client->clearSendQueue();
    }
    // Set before the contacts go offline, for the same reason as in cs_error(): their leaving must
    // not sound or pop up.
    d->disconnecting = true;
    d->setAllContactsOffline();
    d->active = false;
    d->loginStatus = XMPP::Status(XMPP::Status::Offline, QString());
    d->updateAlert();
    emit updatedActivity();
    // The final presence gets a moment to leave before the connection closes.
    if (presenceSent) {
        d->disconnectTimer.start();
        return;
    }
    d->client->close(fast);
    d->finishLogout();
}

// Sends one message, after the plug-ins had their say, and writes it to the history. False means
// that it was not sent: either there is no connection or a plug-in stopped it. log is false for
// technical messages such as receipts, which leave neither history nor sound.
bool KivAccount::dj_sendMessage(const XMPP::Message &message, bool log)
{
    if (!isConnected())
        return false;
    // Copies share the message's record, so the caller sees every change made here.
    XMPP::Message m = message;
    const XMPP::Jid to = m.to();
    const QString forced
        = KivOptions::instance()
              ->getOption(QStringLiteral("options.messages.force-incoming-message-type"), QStringLiteral("no"))
              .toString();
    // Under this option the answer takes the form the contact used last. acceptIncomingMessage()
    // records 1 for chat and 0 for other messages; with any other value the type stays as the
    // caller set it.
    if (forced == QLatin1String("current-open")) {
        if (UserListItem *item = firstContactMatching(to)) {
            if (item->lastIncomingKind() == 0)
                m.setType(XMPP::Message::Normal);
            else if (item->lastIncomingKind() == 1)
                m.setType(XMPP::Message::Chat);
        }
    }

    const bool hasBody = !m.body().isEmpty();
    if (AccountPluginHooks *hooks = hasBody ? d->hooks() : nullptr) {
        QString body = m.body();
        QString subject = m.subject();
        const QString type = m.type() == XMPP::Message::Normal ? QString() : m.typeStr();
        // True from the hooks stops the message. Otherwise body and subject may have been changed
        // in place, and they are written back only when they differ.
        if (hooks->filterOutgoingMessage(this, to, body, type, subject))
            return false;
        if (body != m.body())
            m.setBody(body);
        if (subject != m.subject())
            m.setSubject(subject);
    }

    if (hasBody) {
        // The nick is added for somebody who does not receive our presence: an unlisted address,
        // or a contact with subscription None or To. With From or Both the contact has us listed
        // already, and rooms know the user by the room nick.
        const UserListItem *item = firstContactMatching(to);
        const int sub = item ? item->subscription().type() : XMPP::Subscription::None;
        if (!item || (!item->isConference() && sub != XMPP::Subscription::Both && sub != XMPP::Subscription::From))
            m.setNick(nick());
    }

    d->client->sendMessage(m);

    // Room messages are left out because the room sends them back to the sender. Encrypted ones
    // are not recorded here either.
    if (log && hasBody && m.type() != XMPP::Message::Groupchat && m.xencrypted().isEmpty()) {
        auto *event = new MessageEvent(m, this);
        event->setOriginLocal(true);
        event->setTimeStamp(QDateTime::currentDateTime());
        const KivEvent::Ptr ptr(event);
        const XMPP::AddressList addresses = m.addresses();
        // A message with an address list went to several people, so each of them gets the entry in
        // their own history.
        if (addresses.isEmpty()) {
            writeToHistory(to, ptr, 1);
        } else {
            for (const XMPP::Address &address : addresses)
                writeToHistory(address.jid(), ptr, 1);
        }
    }
    if (log && hasBody && m.type() != XMPP::Message::Groupchat)
        playSound(SoundOutgoingChat);
    noteReplySent(m);
    return true;
}

void KivAccount::fastLogout()
{
    logout(true, statusAfterLogout());
}

// Entry point for status changes, offline included. Depending on the state it starts a login,
// sends the presence, merely records the status until the roster is there, or logs out.
void KivAccount::setStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    XMPP::Status copy = status;
    if (!withPriority)
        copy.setPriority(d->settings.defaultPriority(status));
    // Offline is remembered as the user's choice, but lastStatus keeps the last available one,
    // because autoLogin() uses it to come back as the user was.
    if (isManualStatus) {
        d->lastManualStatus = copy;
        if (copy.isAvailable()) {
            d->settings.lastStatus = copy;
            d->settings.lastStatusWithPriority = withPriority;
        }
    }
    d->loginStatus = copy;
    d->loginWithPriority = withPriority;

    if (copy.isAvailable()) {
        // The closing session cannot take a new status. It has been recorded above, and nothing is
        // sent.
        if (d->disconnecting)
            return;
        // Waiting for a reconnection or still connecting: choosing a status starts a new attempt
        // at once instead of waiting out the delay. Clearing both flags is what lets login()
        // through.
        if (d->active && !isConnected()) {
            d->dropStream();
            d->active = false;
            d->reconnectPending = false;
            login();
        } else if (d->active) {
            if (d->rosterReceived)
                commitStatus(copy, withPriority);
            // Transports get the invisible presence sent to their own address as well, one task
            // for each of them.
            if (copy.isInvisible()) {
                for (UserListItem *item : std::as_const(d->userList)) {
                    if (!item->isTransport())
                        continue;
                    auto *task = new XMPP::JT_Presence(d->client->rootTask());
                    task->pres(item->jid(), copy);
                    task->go(true);
                }
            }
        } else {
            login();
        }
        return;
    }
    if (d->active)
        logout(false, copy);
}

void KivAccount::commitStatus(const XMPP::Status &status, bool withPriority)
{
    XMPP::Status copy = status;
    if (!withPriority)
        copy.setPriority(d->settings.defaultPriority(status));
    // A status is being put in force, so a one-time reconnection still waiting for its logout is
    // called off; otherwise the next disconnect, whatever its cause, would set it off.
    if (d->reconnectOnceConnection) {
        disconnect(d->reconnectOnceConnection);
        d->reconnectOnceConnection = QMetaObject::Connection();
    }
    d->applyStatus(copy);
}

namespace {

// The names complete option keys such as "options.status.ask-for-message-on-away". Types without a
// name give an empty string, and the caller then asks for no message.
QString statusTypeName(int type)
{
    switch (type) {
    case XMPP::Status::Offline:
        return QStringLiteral("offline");
    case XMPP::Status::Online:
        return QStringLiteral("online");
    case XMPP::Status::Away:
        return QStringLiteral("away");
    case XMPP::Status::XA:
        return QStringLiteral("xa");
    case XMPP::Status::DND:
        return QStringLiteral("dnd");
    case XMPP::Status::FreeForChat:
        return QStringLiteral("chat");
    default:
        return QString();
    }
}

} // namespace

// Handles a choice from the status menu. It either asks for the status dialog, prefilled with the
// last message and priority, or sets the status at once; in the first case nothing changes until
// the dialog reports back.
void KivAccount::changeStatusFromMenu(int type, bool forceDialog)
{
    KivOptions *options = KivOptions::instance();
    const QString name = forceDialog ? QString() : statusTypeName(type);
    if (forceDialog
        || (!name.isEmpty()
            && options->getOption(QStringLiteral("options.status.ask-for-message-on-") + name).toBool())) {
        const QString lastPriority = options->getOption(QStringLiteral("options.status.last-priority")).toString();
        const XMPP::Status remembered(XMPP::Status::Type(type),
            options->getOption(QStringLiteral("options.status.last-message")).toString(), lastPriority.toInt());
        // An empty stored priority converts to 0, which is a valid priority too. The second
        // argument tells the dialog which of the two it is.
        emit statusDialogRequested(remembered, !lastPriority.isEmpty());
        return;
    }

    XMPP::Status status;
    if (type == XMPP::Status::Offline) {
        status = XMPP::Status(XMPP::Status::Offline, tr("Logged out"), 0);
    } else if (type == XMPP::Status::Invisible) {
        // Invisible is sent as Online with an extra flag, so code that looks at the type alone
        // sees an online account.
        status = XMPP::Status(XMPP::Status::Online, QString(), 0);
        status.setIsInvisible(true);
    } else {
        status = XMPP::Status(XMPP::Status::Type(type), QString(), 0);
    }
    if (options->getOption(QStringLiteral("options.status.last-overwrite.by-status")).toBool()) {
        options->setOption(QStringLiteral("options.status.last-priority"), QString());
        options->setOption(QStringLiteral("options.status.last-message"), QString());
        options->setOption(QStringLiteral("options.status.last-status"), statusTypeName(status.type()));
    }
    // The zero priorities above do not go out: without withPriority, setStatus() puts in the
    // default priority for the status.
    setStatus(status, false, true);
}

QIcon KivAccount::alertFrameIcon() const
{
    return d->alerting() ? d->alertFrame() : QIcon();
}

XMPP::Status KivAccount::lastManualStatus() const
{
    return d->lastManualStatus;
}

// Sends a status for an idle stage without touching lastManualStatus, so the user's choice is
// still there to return to.
void KivAccount::applyIdleStatus(int kind)
{
    if (!isAvailable())
        return;
    bool withPriority = false;
    const XMPP::Status target = d->idleStatusFor(kind, &withPriority);
    // The idle stage may be reported again and again; an equal type and text send nothing. The
    // priority is not compared.
    if (target.type() == d->loginStatus.type() && target.status() == d->loginStatus.status())
        return;
    XMPP::Status copy = target;
    if (!withPriority)
        copy.setPriority(d->settings.defaultPriority(target));
    if (d->reconnectOnceConnection) {
        disconnect(d->reconnectOnceConnection);
        d->reconnectOnceConnection = QMetaObject::Connection();
    }
    d->applyStatus(copy);
}

// Logs out and comes back once with the last chosen status, for changes that need a new
// connection. A second call during the wait does nothing, because the stored connection is still
// valid.
void KivAccount::reconnectOnce()
{
    if (!d->active || d->reconnectOnceConnection)
        return;
    d->reconnectOnceConnection = connect(this, &KivAccount::disconnected, this, [this] {
        // Taken off first, since setStatus() leads to a new session whose own disconnect must not
        // run this again.
        disconnect(d->reconnectOnceConnection);
        d->reconnectOnceConnection = QMetaObject::Connection();
        // With the flag set, setStatus() would record the status and return without logging in.
        d->disconnecting = false;
        setStatus(d->lastManualStatus, d->loginWithPriority, false);
    });
    logout(false, XMPP::Status(XMPP::Status::Offline, tr("Reconnecting")));
}

void KivAccount::autoLogin()
{
    if (!d->settings.enabled || !d->settings.autoLogin)
        return;
    if (d->settings.autoSameStatus)
        setStatus(d->settings.lastStatus, d->settings.lastStatusWithPriority, true);
    else
        setStatus(XMPP::Status(XMPP::Status::Online), false, true);
}

void KivAccount::enableNotifyOnline()
{
    // Fewer than two presences held back mean that the burst has ended. With 0 or 1 notices are
    // switched on; with 2 or more the count starts again from zero and another window follows.
    if (d->quietStartCount < 2) {
        d->notifyOnlineAllowed = true;
        return;
    }
    // Contacts are still pouring in: another quiet window.
    d->quietStartCount = 0;
    d->notifyOnlineTimer.start();
}

void KivAccount::actionSetBlock(bool blocked)
{
    d->settings.ignoreGlobalActions = blocked;
}

void KivAccount::actionAgentSetStatus(const XMPP::Jid &jid, const XMPP::Status &status)
{
    if (!isAvailable())
        return;
    auto *task = new XMPP::JT_Presence(d->client->rootTask());
    task->pres(jid, status);
    task->go(true);
}

void KivAccount::showCert()
{
    if (!d->tls || !d->tls->isHandshaken())
        return;
    const QCA::CertificateChain chain = d->tls->peerCertificateChain();
    if (chain.isEmpty())
        return;
    const QCA::Certificate cert = chain.first();
    QCA::TLS::IdentityResult identity = d->tls->peerIdentityResult();
    // Same double test as in tls_handshaken(): a trusted certificate for another host is shown as
    // a mismatch, also when the user accepted it by override.
    if (identity == QCA::TLS::Valid && d->handler && !d->handler->certMatchesHostname())
        identity = QCA::TLS::HostMismatch;
    QString verdict;
    switch (identity) {
    case QCA::TLS::Valid:
        verdict = tr("The certificate is valid.");
        break;
    case QCA::TLS::HostMismatch:
        verdict = tr("The certificate does not match the domain %1.").arg(d->sessionJid.domain());
        break;
    case QCA::TLS::InvalidCertificate:
        verdict = tr("The certificate is not trusted.");
        break;
    default:
        verdict = tr("The server did not present a certificate.");
        break;
    }
    const QString details = tr("Subject: %1\nIssuer: %2\nValid from %3 to %4\n%5")
                                .arg(cert.commonName(), cert.issuerInfo().value(QCA::CommonName),
                                    QLocale().toString(cert.notValidBefore(), QLocale::ShortFormat),
                                    QLocale().toString(cert.notValidAfter(), QLocale::ShortFormat), verdict);
    d->promptsToUse()->showCertificate(this, d->messagePrefix() + tr("Server Certificate"), details);
}

QString KivAccount::lastConnectionError() const
{
    return d->lastError;
}

int KivAccount::reconnectAttempt() const
{
    return d->reconnectAttempt;
}

bool KivAccount::reconnectPending() const
{
    return d->reconnectPending;
}

// Numbers 0 to 7 wait 15 seconds and 8, the cap in startReconnect(), two minutes, so a short
// outage is bridged quickly and a long one causes little traffic.
int KivAccount::reconnectDelay(int attempt)
{
    return attempt >= 8 ? 120000 : 15000;
}

void KivAccount::reconnect()
{
    // The schedule may have been overtaken, for example by a status change that logged in
    // meanwhile; then this call has nothing to do.
    if (!d->reconnectPending || isConnected())
        return;
    emit reconnecting();
    // Both flags are cleared before login(), which refuses an account that is active without a
    // pending reconnection. The timer limits the attempt in case the server accepts the connection
    // and then stays silent.
    d->active = false;
    d->reconnectPending = false;
    d->attemptTimer.start();
    login();
}

void KivAccount::optionsUpdate()
{
    d->selfContact->takeItem(d->selfItem);
    // The constructor keeps no pointer to this task, so it is found again as a child of the
    // client's root task.
    if (auto *rosterExchange = d->client->rootTask()->findChild<RosterItemExchangeTask *>())
        rosterExchange->setIgnoreNonRoster(
            KivOptions::instance()->getOption(QStringLiteral("options.messages.ignore-non-roster-contacts")).toBool());
    refreshFeatures();
    emit optionsApplied();
}

void KivAccount::applyFeatures(QStringList features)
{
    if (AccountPluginHooks *hooks = d->hooks())
        features += hooks->features();
    const QStringList current = d->client->features().list();
    // Compared as sets, so order and repetition do not matter: "a, b" equals "b, a". Without the
    // test each change of any option would send a new presence to all contacts.
    if (QSet<QString>(features.cbegin(), features.cend()) == QSet<QString>(current.cbegin(), current.cend()))
        return;
    d->client->setFeatures(XMPP::Features(features));
    // Contacts learn the new capability hash from the next presence.
    if (loggedIn() && isConnected() && !d->disconnecting)
        commitStatus(d->loginStatus, d->loginWithPriority);
}

void KivAccount::takeOccupantOffline(const XMPP::Jid &jid)
{
    // Wants an exact match with the resource, the self item first, so one occupant goes offline
    // and not the whole room.
    UserListItem *item = jid.compare(d->selfItem.jid(), true) ? &d->selfItem : nullptr;
    for (UserListItem *candidate : std::as_const(d->userList)) {
        if (!item && candidate->jid().compare(jid, true))
            item = candidate;
    }
    if (item)
        d->simulateContactOffline(item);
}

bool KivAccount::hasOccupantEntry(const XMPP::Jid &jid) const
{
    if (jid.compare(d->selfItem.jid(), true))
        return true;
    for (const UserListItem *item : std::as_const(d->userList)) {
        if (item->jid().compare(jid, true))
            return true;
    }
    return false;
}

// Feeds an occupant's presence into the path of ordinary contacts, so sounds, popups and resource
// lists work the same way for both.
void KivAccount::occupantPresence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    XMPP::Resource resource(jid.resource(), status);
    if (status.isAvailable())
        d->client_resourceAvailable(jid, resource);
    else
        d->client_resourceUnavailable(jid, XMPP::Resource(jid.resource()));
}

// Deletes the entry, so the caller's pointer is invalid afterwards. The contact object for the
// address, if there is one, is not touched.
void KivAccount::removeUserListItem(UserListItem *item)
{
    d->onlineCountTimer.start();
    d->userList.removeAll(item);
    delete item;
}

void KivAccount::connectAfterSleep()
{
    if (!d->settings.enabled || !d->settings.connectAfterSleep)
        return;
    // The connection did not survive the sleep, so it is dropped without a goodbye. The flags are
    // reset by hand to send setStatus() into its login() branch; the contacts' old resources are
    // cleared later by the first applyStatus().
    d->dropStream();
    d->active = false;
    d->loggedIn = false;
    d->disconnecting = false;
    d->stopReconnect();
    if (d->settings.autoSameStatus)
        setStatus(d->lastManualStatus.isAvailable() ? d->lastManualStatus : d->settings.lastStatus,
            d->loginWithPriority, false);
    else
        setStatus(XMPP::Status(XMPP::Status::Online), false, true);
}

void KivAccount::client_rosterItemAdded(const XMPP::RosterItem &) { }

void KivAccount::client_rosterItemUpdated(const XMPP::RosterItem &rosterItem)
{
    // Still on the server: a cached contact must outlive the end of the roster fetch.
    d->staleItems.remove(rosterItem.jid().bare());
    // One path for the cached roster, for live additions and for changes. A stranger's entry that
    // already exists for the address is taken over and becomes a roster entry through setInList(),
    // so its queued events stay attached.
    UserListItem *item = find(rosterItem.jid());
    const bool isNew = !item;
    if (isNew) {
        item = new UserListItem(rosterItem.jid());
        d->userList.append(item);
    }
    item->setName(rosterItem.name());
    item->setGroups(rosterItem.groups());
    item->setSubscription(rosterItem.subscription());
    item->setAsk(rosterItem.ask());
    item->setInList(true);

    if (!d->contactFor(*item)) {
        auto *contact = new KivContact(*item, this);
        d->contacts.append(contact);
        emit addedContact(contact);
    }
    notifyContactUpdate(*item);
}

void KivAccount::client_rosterItemRemoved(const XMPP::RosterItem &rosterItem)
{
    UserListItem *item = find(rosterItem.jid());
    if (!item)
        return;
    if (KivContact *contact = d->contactFor(*item)) {
        // Taken out of the list before the signal and deleted after it: receivers can still read
        // the contact but no longer find it through contacts().
        d->contacts.removeOne(contact);
        emit removedContact(contact);
        delete contact;
    }
    // Copied because the entry is deleted below while the last signal still needs the address.
    // Callers in this class pass the entry itself as rosterItem, so that reference must not be
    // read after the delete either.
    const XMPP::Jid jid = item->jid();
    d->eventQueue->clear(jid);
    d->userList.removeOne(item);
    delete item;
    emit removeContact(jid);
}

void KivAccount::client_debugText(const QString &) { }

AccountEnvironment *KivAccount::environment() const
{
    return d->environment;
}

KivCon *KivAccount::controller() const
{
    return d->environment ? d->environment->controller() : nullptr;
}

KivContact *KivAccount::selfContact() const
{
    return d->selfContact;
}

KivContact *KivAccount::findContact(const XMPP::Jid &jid) const
{
    if (d->selfContact && d->selfContact->matchesJid(jid))
        return d->selfContact;
    for (KivContact *contact : std::as_const(d->contacts)) {
        if (contact->matchesJid(jid))
            return contact;
    }
    return nullptr;
}

// The account's own address gives the self item, which userList does not contain. The resource
// plays no part in the comparison.
QList<UserListItem *> KivAccount::contactsMatching(const XMPP::Jid &jid) const
{
    if (d->selfItem.jid().compare(jid, false))
        return { &d->selfItem };
    return findRelevant(jid);
}

UserListItem *KivAccount::firstContactMatching(const XMPP::Jid &jid) const
{
    const QList<UserListItem *> found = contactsMatching(jid);
    return found.isEmpty() ? nullptr : found.first();
}

AvatarFactory *KivAccount::avatarFactory() const
{
    return d->avatarFactory;
}

KivPrivacyManager *KivAccount::privacyManager() const
{
    return d->privacyManager;
}

HttpAuthManager *KivAccount::httpAuthManager() const
{
    return d->httpAuthManager;
}

// Named after the account's id and not its JID, so a changed address keeps its queue. The id is
// encoded because it may contain characters that do not belong in a file name.
QString KivAccount::queueFileName() const
{
    return QDir(ProgramInfo::activeProfilePath(ProgramInfo::DataDir))
        .filePath(QStringLiteral("events-") + encodeJid(d->settings.id).toLower() + QStringLiteral(".xml"));
}

const QString &KivAccount::id() const
{
    return d->settings.id;
}

QString KivAccount::pgpKeyId() const
{
    return d->settings.pgpSecretKeyId;
}

bool KivAccount::hasPgp() const
{
    return !d->settings.pgpSecretKeyId.isEmpty();
}

QStringList KivAccount::mucBookmarks() const
{
    return d->settings.mucBookmarks;
}

QStringList KivAccount::mucBookmarksIgnore() const
{
    return d->settings.mucBookmarksIgnore;
}

QString KivAccount::localHostName()
{
    const QString host = QHostInfo::localHostName();
    // "desk.example.org" gives "desk"; a name without a dot is returned whole.
    const int dot = host.indexOf(QLatin1Char('.'));
    return dot < 0 ? host : host.left(dot);
}

Mood KivAccount::mood() const
{
    return d->selfItem.mood();
}

Activity KivAccount::activity() const
{
    return d->selfItem.activity();
}

GeoLocation KivAccount::geolocation() const
{
    return d->selfItem.geoLocation();
}

QPixmap KivAccount::avatar() const
{
    return d->avatarFactory->getAvatar(d->selfItem.jid().bare());
}

bool KivAccount::securityLayerActive() const
{
    return d->securityLayerActive;
}

// Brings the contact object in line with an entry and creates it if it is missing. Unlike
// notifyContactUpdate() it emits no updateContact(), and it does not add the entry to userList.
void KivAccount::refreshContactEntry(const UserListItem &item)
{
    if (item.isSelf()) {
        if (d->selfContact)
            d->selfContact->takeItem(item);
    } else if (KivContact *known = d->contactFor(item)) {
        known->takeItem(item);
    } else {
        auto *contact = new KivContact(item, this);
        d->contacts.append(contact);
        emit addedContact(contact);
    }
    d->onlineCountTimer.start();
}

void KivAccount::clearContactKey(const QString &jid)
{
    UserListItem *item = d->entryFor(XMPP::Jid(jid));
    if (!item)
        return;
    item->setPublicKeyID(QString());
    notifyContactUpdate(*item);
}

void KivAccount::deleteQueueFile()
{
    // A write still pending would bring the file back.
    d->eventQueue->setFileName(QString());
    // Built from the settings, so the name is still known although the queue has just been told to
    // forget it. The files beside it go too, or a later account with the same id could find old
    // events in them.
    const QString fileName = queueFileName();
    for (const QString &name : QStringList { fileName, fileName + QStringLiteral(".temp"),
             fileName + QStringLiteral(".backup"), EventQueue::journalFileName(fileName) }) {
        if (QFile::exists(name))
            QFile::remove(name);
    }
}

void KivAccount::openNextEvent(ActivationType activation)
{
    const KivEvent::Ptr event = d->eventQueue->peekNext();
    if (!event)
        return;
    UserListItem *item = find(event->jid());
    // The event's sender may have no entry. A temporary one outside the roster is created, since
    // opening works on an entry and the lists show the sender through it.
    if (!item) {
        item = new UserListItem(event->jid());
        item->setInList(false);
        d->userList.append(item);
    }
    openNextEventOfContact(*item, activation);
}

void KivAccount::openNextEventOfContact(const UserListItem &item, ActivationType activation)
{
    const KivEvent::Ptr event = d->eventQueue->peek(item.jid(), true);
    if (!event)
        return;
    // Plug-in events have no window: they run their action and leave the queue here. Other kinds
    // are passed to the environment and remain queued at this point, as peek() does not remove
    // them.
    if (auto *pluginEvent = qobject_cast<PluginEvent *>(event.data())) {
        pluginEvent->activate();
        d->eventQueue->dequeue(event);
        emit queueChanged();
        if (UserListItem *entry = d->entryFor(event->jid()))
            notifyContactUpdate(*entry);
        return;
    }
    if (d->environment)
        d->environment->openEvent(event, activation);
}

UserListItem *KivAccount::Private::entryFor(const XMPP::Jid &jid)
{
    return selfItem.jid().compare(jid, true) ? &selfItem : account->find(jid);
}

void KivAccount::actionRecvEvent(const XMPP::Jid &jid)
{
    if (UserListItem *item = d->entryFor(jid))
        openNextEventOfContact(*item, ActivateByUser);
}

void KivAccount::actionDefault(const XMPP::Jid &jid)
{
    UserListItem *item = d->entryFor(jid);
    if (!item)
        return;
    // Waiting events come first; the default window opens when there is nothing left to read.
    if (d->eventQueue->count(item->jid(), true) > 0)
        openNextEventOfContact(*item, ActivateByUser);
    else
        openDefaultWindow(*item);
}

// Takes ownership: the entry is deleted on removal or by the account's destructor, so it has to
// come from new and must not be in the list already.
void KivAccount::appendToUserList(UserListItem *item)
{
    d->userList.append(item);
}

// Hands the queued chats of a contact to its chat window. True means that none is left unshown;
// with remove they also leave the queue. False leaves the queue as it is, because no window took
// them.
bool KivAccount::flushQueuedChats(const XMPP::Jid &jid, bool remove)
{
    AccountWindows *windows = d->windows();
    if (!windows)
        return false;
    QList<KivEvent::Ptr> chats;
    d->eventQueue->extractChats(&chats, jid, false, false);
    for (const KivEvent::Ptr &event : std::as_const(chats)) {
        auto *messageEvent = static_cast<MessageEvent *>(event.data());
        // Already shown by routeEvent() or by an earlier call. If the window takes the first of
        // three chats and declines the second, the first keeps its mark and the next call begins
        // with the second.
        if (messageEvent->sentToChatDlg())
            continue;
        // The sink declines when no window takes the contact's chats: they stay queued.
        if (!windows->offerToChatWindow(this, event->from(), messageEvent->message(), nullptr))
            return false;
        messageEvent->setSentToChatDlg(true);
    }
    if (!remove || chats.isEmpty())
        return true;
    for (const KivEvent::Ptr &event : std::as_const(chats))
        d->eventQueue->dequeue(event);
    const QList<UserListItem *> entries = contactsMatching(jid);
    if (!entries.isEmpty()) {
        notifyContactUpdate(*entries.first());
        refreshReadNext(entries.first()->jid());
    }
    return true;
}

void KivAccount::chatMessagesRead(const XMPP::Jid &jid)
{
    flushQueuedChats(jid, true);
}

void KivAccount::groupChatMessagesRead(const XMPP::Jid &jid)
{
    d->eventQueue->clear(jid, true);
    const QList<UserListItem *> entries = contactsMatching(jid);
    if (!entries.isEmpty())
        notifyContactUpdate(*entries.first());
}

void KivAccount::dj_formSubmit(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid)
{
    // The form says itself whether it submits or cancels; it bypasses filters and history.
    if (!isAvailable())
        return;
    XMPP::Message message(jid);
    message.setThread(thread, true);
    message.setForm(form);
    d->client->sendMessage(message);
}

void KivAccount::dj_formCancel(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid)
{
    dj_formSubmit(form, thread, jid);
}

// Tells whether an offered change would alter anything. Adding needs an unknown contact; deleting
// needs a known one that is in every group named. For a contact in "Work", deleting from "Work"
// applies, while "Work" and "Home" together do not. The client's roster is asked, not userList, so
// strangers' entries do not count as known.
bool KivAccount::isRosterExchangeItemApplicable(const XMPP::RosterExchangeItem &item) const
{
    const XMPP::LiveRoster &roster = d->client->roster();
    const auto known = roster.find(item.jid(), true);
    switch (item.action()) {
    case XMPP::RosterExchangeItem::Add:
        return known == roster.end();
    case XMPP::RosterExchangeItem::Delete:
        if (known == roster.end())
            return false;
        for (const QString &group : item.groups()) {
            if (!known->groups().contains(group))
                return false;
        }
        return true;
    default:
        return false;
    }
}

void KivAccount::actionRecvRosterExchange(const XMPP::Jid &jid, const QList<XMPP::RosterExchangeItem> &items)
{
    routeEvent(KivEvent::Ptr(new RosterExchangeEvent(jid, items, QString(), this)), ActivateIncoming);
}

void KivAccount::eventFromXml(const KivEvent::Ptr &event)
{
    routeEvent(event, ActivateFromQueueFile);
}

void KivAccount::incomingHttpAuthRequest(const KivHttpAuthRequest &request)
{
    routeEvent(KivEvent::Ptr(new HttpAuthEvent(request, this)), ActivateIncoming);
}

void KivAccount::dj_confirmHttpAuth(const KivHttpAuthRequest &request)
{
    d->httpAuthManager->confirm(request);
}

void KivAccount::dj_denyHttpAuth(const KivHttpAuthRequest &request)
{
    d->httpAuthManager->deny(request);
}

void KivAccount::dj_rename(const XMPP::Jid &jid, const QString &name)
{
    UserListItem *item = find(jid);
    if (!item)
        return;
    // A name that only repeats the JID is no name: the contact shows its JID.
    const QString newName = name == jid.full() ? QString() : name;
    if (newName == item->name())
        return;
    item->setName(newName);
    notifyContactUpdate(*item);
    // A contact outside the roster is renamed locally; a roster set would add it to the server's
    // list.
    if (item->inList())
        d->sendRosterSet(*item);
}

void KivAccount::actionRename(const XMPP::Jid &jid, const QString &name)
{
    dj_rename(jid, name);
}

void KivAccount::actionGroupAdd(const XMPP::Jid &jid, const QString &group)
{
    d->changeGroup(jid, group, true);
}

void KivAccount::actionGroupRemove(const XMPP::Jid &jid, const QString &group)
{
    d->changeGroup(jid, group, false);
}

void KivAccount::actionGroupRename(const QString &oldName, const QString &newName)
{
    QList<UserListItem *> changed;
    for (UserListItem *item : std::as_const(d->userList)) {
        if (!item->groups().contains(oldName))
            continue;
        QStringList groups = item->groups();
        groups.removeAll(oldName);
        // Keeps the target group from appearing twice: a contact in A and B ends up in B alone
        // when A is renamed to B.
        if (!groups.contains(newName))
            groups.append(newName);
        item->setGroups(groups);
        notifyContactUpdate(*item);
        changed.append(item);
    }
    for (UserListItem *item : std::as_const(changed)) {
        if (item->inList())
            d->sendRosterSet(*item);
    }
}

void KivAccount::actionGroupsSet(const XMPP::Jid &jid, const QStringList &groups)
{
    UserListItem *item = find(jid);
    if (!item)
        return;
    // Sorted copies are compared so that a mere change of order sends nothing; the entry itself
    // gets the groups in the order given.
    QStringList wanted = groups;
    QStringList current = item->groups();
    wanted.sort(Qt::CaseSensitive);
    current.sort(Qt::CaseSensitive);
    if (wanted == current)
        return;
    item->setGroups(groups);
    notifyContactUpdate(*item);
    d->sendRosterSet(*item);
}

void KivAccount::actionRemove(const XMPP::Jid &jid)
{
    d->avatarFactory->removeCustomAvatar(jid);
    dj_remove(jid);
}

void KivAccount::dj_auth(const XMPP::Jid &jid)
{
    // The updates manager hears of the decision even when the account is offline. The stanza
    // itself is sent only when available and is not kept for later.
    if (ContactUpdatesManager *updates = d->contactUpdates())
        updates->contactAuthorized(this, jid);
    if (isAvailable())
        d->client->sendSubscription(jid, QStringLiteral("subscribed"));
}

void KivAccount::dj_deny(const XMPP::Jid &jid)
{
    if (ContactUpdatesManager *updates = d->contactUpdates())
        updates->contactDeauthorized(this, jid);
    if (isAvailable())
        d->client->sendSubscription(jid, QStringLiteral("unsubscribed"));
}

void KivAccount::dj_authReq(const XMPP::Jid &jid)
{
    // The nick goes along so that the other side can see who is asking; a person who does not know
    // this address has nothing else to go by.
    if (isAvailable())
        d->client->sendSubscription(jid, QStringLiteral("subscribe"), nick());
}

void KivAccount::dj_remove(const XMPP::Jid &jid)
{
    if (ContactUpdatesManager *updates = d->contactUpdates())
        updates->contactRemoved(this, jid);
    UserListItem *item = find(jid);
    if (!item)
        return;
    // Queued events go at once, before the server has confirmed the removal. When offline, a
    // roster contact stays in the list, because no request is sent that could be answered.
    d->eventQueue->clear(jid, true);
    if (!item->inList()) {
        // Known only from a message: nothing on the server to remove.
        client_rosterItemRemoved(*item);
        d->onlineCountTimer.start();
        return;
    }
    // The roster push that follows removes the contact here.
    if (isAvailable()) {
        auto *task = new XMPP::JT_Roster(d->client->rootTask());
        task->remove(jid);
        task->go(true);
    }
}

namespace {

bool boolOption(const char *key, bool fallback)
{
    return KivOptions::instance()->getOption(QLatin1String(key), fallback).toBool();
}

// Whether a message carries anything worth an event.
bool hasContent(const XMPP::Message &m)
{
    return !m.body().isEmpty() || !m.urlList().isEmpty() || !m.invite().isEmpty() || m.containsEvents()
        || m.chatState() != XMPP::StateNone || !m.subjectMap().isEmpty() || !m.rosterExchangeItems().isEmpty()
        || !m.mucInvites().isEmpty() || !m.getForm().fields().isEmpty() || m.messageReceipt() != XMPP::ReceiptNone
        || !m.mucStatusCodes().isEmpty() || !m.reactions().targetId.isEmpty() || !m.retraction().isEmpty();
}

// A copy of a message the user sent from another client. It is shown in a chat window but must not
// sound, pop up or be answered.
bool isSentCarbon(const XMPP::Message &m)
{
    return m.forwarded().type() == XMPP::Forwarding::CarbonSent;
}

} // namespace

// First stop for messages. It completes sender and time, unwraps what the own server relays for
// other addresses and keeps the order around decryption; acceptIncomingMessage() judges the
// content. Changes are made on shown and m is passed on, which works because copies of a message
// share one record.
void KivAccount::client_messageReceived(const XMPP::Message &message)
{
    XMPP::Message m = message;
    XMPP::Message shown = m.displayMessage();
    // A stanza without a sender comes from the account's own server, so its domain is put in for
    // the code below that needs an address.
    if (shown.from().isEmpty())
        shown.setFrom(XMPP::Jid(d->client->jid().domain()));
    if (m.forwarded().isCarbon() && !shown.spooled() && m.forwarded().timeStamp().isValid())
        shown.setTimeStamp(m.forwarded().timeStamp(), false);
    // A sender whose earlier message is still being decrypted keeps its order.
    if (holdBehindDecryption(m))
        return;

    // Only the own server speaks for the user's other addresses: a stranger's ofrom/oto
    // must not make a message look as if it came from someone else.
    if (shown.from().compare(d->client->jid(), false) && m.forwarded().type() == XMPP::Forwarding::NotForwarded) {
        const XMPP::AddressList ofrom = shown.findAddresses(XMPP::Address::OriginalFrom);
        const XMPP::AddressList oto = shown.findAddresses(XMPP::Address::OriginalTo);
        if (!ofrom.isEmpty() && !oto.isEmpty()) {
            // Marked as a forward that wraps the relaying stanza, so that the chat view
            // and the queue file show it as forwarded rather than as the sender's own.
            XMPP::Message relay(shown.to());
            relay.setFrom(shown.from());
            relay.setTimeStamp(shown.timeStamp(), false);
            XMPP::Forwarding forward;
            forward.setType(XMPP::Forwarding::Forwarded);
            forward.setMessage(relay);
            shown.setFrom(ofrom.first().jid());
            shown.setTo(oto.first().jid());
            shown.setForwarded(forward);
        }
    }
    if (needsLegacyDecryption(m)) {
        // Queued before draining, so it takes its turn behind messages that are already waiting
        // there.
        runtime->decryptionQueue.append(m);
        drainDecryptionQueue();
        return;
    }
    acceptIncomingMessage(m);
}

// Filters what is not worth an event, joins the message to a contact, applies the type options and
// answers receipts. What passes goes to routeEvent() as one event.
void KivAccount::acceptIncomingMessage(const XMPP::Message &message)
{
    XMPP::Message m = message;
    // Copies of the user's own traffic come from the own bare JID only; anything else
    // would let a stranger speak in the user's name, to the plug-ins as well.
    if (m.forwarded().isCarbon() && m.from() != XMPP::Jid(d->client->jid().bare()))
        return;
    XMPP::Message shown = m.displayMessage();
    const bool sentCarbon = isSentCarbon(m);

    // Errors pass without content, since the error itself is the news and gets its text below.
    if (shown.type() != XMPP::Message::Error && !hasContent(shown))
        return;
    if (shown.type() == XMPP::Message::Headline && boolOption("options.messages.ignore-headlines", false))
        return;
    if (shown.getForm().registrationFormType() == QLatin1String("urn:xmpp:captcha")) {
        // A stale challenge or one without fields is an ordinary message.
        if (XMPP::CaptchaChallenge(shown).isValid()) {
            // A copy of the user's own answer needs no dialog, but it is still swallowed here and
            // not shown as a message.
            if (!sentCarbon) {
                QWidget *joinDialog = nullptr;
                QWidget *parent = captchaParent(shown.from(), &joinDialog);
                emit captchaRequested(parent, joinDialog, shown);
            }
            return;
        }
    }

    // Room messages skip the contact lookup, the stranger filter, the type options and the
    // receipts that follow; these concern single persons.
    if (shown.type() == XMPP::Message::Groupchat) {
        KivEvent::Ptr event(new MessageEvent(m, this));
        event->setOriginLocal(false);
        routeEvent(event, ActivateIncoming);
        return;
    }

    XMPP::Jid peer = m.displayJid();
    QList<UserListItem *> entries;
    if (!sentCarbon) {
        entries = contactsMatching(peer);
        // Remembered for dj_sendMessage(), which can answer in the same form.
        if (!entries.isEmpty())
            entries.first()->setLastIncomingKind(shown.type() == XMPP::Message::Chat ? 1 : 0);
        // Senders without an entry are dropped if the option says so. Private messages from a room
        // are exempt by default, because occupants are not on the roster and would otherwise be
        // cut off.
        if (entries.isEmpty() && boolOption("options.messages.ignore-non-roster-contacts", false)
            && !(boolOption("options.messages.exclude-muc-from-ignore", true) && isRoomPrivateMessage(m.from())))
            return;
    }
    // Uses the entry's address if there is one, else the bare one, so the lookups below do not
    // depend on the client the sender used.
    peer = entries.isEmpty() ? XMPP::Jid(peer.bare()) : entries.first()->jid();

    if (shown.type() == XMPP::Message::Error) {
        const XMPP::Stanza::Error error = shown.error();
        const QPair<QString, QString> text = error.description();
        // Builds a readable text: the short description with a full stop, the long one, the
        // server's own text if any, then a rule and the original body, so the user sees which
        // message failed.
        QString body = text.first + QStringLiteral(".\n") + text.second;
        if (!error.text.isEmpty())
            body += QStringLiteral("\n") + error.text;
        body += QStringLiteral("\n------\n") + shown.body();
        shown.setBody(body);
    } else {
        // A contact suggestion becomes an event of its own kind, with the body along, and no
        // message event is made for it. Copies from other clients are left out, as the other
        // client has the offer.
        if (!m.forwarded().isCarbon() && !m.rosterExchangeItems().isEmpty()) {
            KivEvent::Ptr event(new RosterExchangeEvent(peer, m.rosterExchangeItems(), m.body(), this));
            routeEvent(event, ActivateIncoming);
            return;
        }
        const QString forced
            = KivOptions::instance()
                  ->getOption(QStringLiteral("options.messages.force-incoming-message-type"), QStringLiteral("no"))
                  .toString();
        // Headlines and invitations keep their type, since routeEvent() and the windows treat them
        // differently by it.
        if (shown.type() != XMPP::Message::Headline && shown.invite().isEmpty() && shown.mucInvites().isEmpty()) {
            if (forced == QLatin1String("message")) {
                shown.setType(XMPP::Message::Normal);
            } else if (forced == QLatin1String("chat")) {
                shown.setType(XMPP::Message::Chat);
            } else if (forced == QLatin1String("current-open")) {
                // With "current-open" a message becomes a chat if the contact's chat window is
                // visible, and a single message if there is none or it is hidden.
                const QWidget *window = chatWindowForForcedType(peer, m.from());
                shown.setType(window && !window->isHidden() ? XMPP::Message::Chat : XMPP::Message::Normal);
            }
        }

        const QString receiptId = sentCarbon ? QString() : shown.id();
        if (shown.messageReceipt() == XMPP::ReceiptRequest && !receiptId.isEmpty()
            && boolOption("options.ui.notifications.send-receipts", true)) {
            // The account's own address and joined rooms get an answer in any case. Others get
            // none while the user is invisible, as a receipt would give the presence away, and
            // otherwise only if they are on the roster with subscription To or Both.
            bool answer = peer.compare(d->selfItem.jid(), false) || runtime->joinedRooms.contains(peer.bare());
            if (!answer && !status().isInvisible() && status().type() != XMPP::Status::Invisible) {
                const UserListItem *item = find(peer);
                const int sub = item ? item->subscription().type() : XMPP::Subscription::None;
                answer = item && item->inList() && (sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both);
            }
            if (answer) {
                XMPP::Message receipt(shown.from());
                receipt.setMessageReceiptId(receiptId);
                receipt.setMessageReceipt(XMPP::ReceiptReceived);
                // Not logged: the receipt has no body and is no part of the conversation.
                dj_sendMessage(receipt, false);
            }
        }
    }

    KivEvent::Ptr event(new MessageEvent(m, this));
    event->setOriginLocal(false);
    routeEvent(event, ActivateIncoming);
}

// Decides for each event, live or read back, under which address it is filed and whether it is
// recorded, sounds, pops up and is queued. sound and popup stay -1 for none. Events from the queue
// file skip history, plug-ins, sound and popups, since they had all that when they first came in.
void KivAccount::routeEvent(const KivEvent::Ptr &event, ActivationType activation)
{
    if (!event)
        return;
    const bool fromFile = activation == ActivateFromQueueFile;
    // A live event switches a disabled account on again, without the questions of setEnabled(), so
    // that the event is not queued out of sight.
    if (!fromFile && !enabled())
        d->setEnabled(true);

    const XMPP::Jid sender = event->from();
    XMPP::Jid jid;
    // Filed under the address of the entry, so that queue, contact and views agree whatever
    // resource the sender used. An unlisted sender is filed under the bare JID, except for one
    // with the resource "registered". from() is a separate field and goes on naming the sender.
    if (const UserListItem *item = firstContactMatching(sender)) {
        jid = item->jid();
    } else {
        XMPP::Jid registered = XMPP::Jid(sender.bare()).withResource(QStringLiteral("registered"));
        if (const UserListItem *reg = firstContactMatching(registered)) {
            jid = reg->jid();
            event->setFrom(registered);
        } else {
            jid = sender.resource() == QLatin1String("registered") ? sender : XMPP::Jid(sender.bare());
        }
    }
    event->setJid(jid);

    // Invitations and HTTP requests are message events too, but routed by their kind.
    auto *messageEvent = event->type() == KivEvent::Message ? qobject_cast<MessageEvent *>(event.data()) : nullptr;
    if (!fromFile) {
        // Written before the plug-ins are asked further down, so the history does not depend on
        // their answer. Room messages are not recorded here.
        if (messageEvent) {
            const XMPP::Message shown = messageEvent->message().displayMessage();
            if (!shown.body().isEmpty() && shown.type() != XMPP::Message::Groupchat)
                writeToHistory(event->from(), event, 1);
        } else if (event->type() == 2) {
            writeToHistory(event->from(), event, 1);
        }
    }

    int sound = -1;
    int popup = -1;
    bool queue = true;
    if (messageEvent) {
        const XMPP::Message m = messageEvent->message();
        const XMPP::Message shown = m.displayMessage();
        const bool sentCarbon = isSentCarbon(m);
        // Events read back from the queue file were offered to the plug-ins when they came in.
        AccountPluginHooks *hooks = d->hooks();
        if (!sentCarbon && !fromFile && hooks
            && hooks->filterIncomingMessage(this, event->from().full(), shown.body(), shown.subject()))
            return;
        if (shown.messageReceipt() == XMPP::ReceiptReceived) {
            // A receipt marks its line in an open chat window and is never queued.
            if (AccountWindows *windows = fromFile ? nullptr : d->windows())
                windows->offerToChatWindow(this, m.displayJid(), m, nullptr);
            return;
        }
        // A message without a body that only reports activity. Starting to type may pop up; the
        // other states end here, and none of them is queued because there is nothing to read
        // later.
        if ((shown.containsEvents() || shown.chatState() != XMPP::StateNone) && shown.body().isEmpty()
            && shown.type() != XMPP::Message::Groupchat) {
            if (sentCarbon || shown.chatState() != XMPP::StateComposing)
                return;
            popup = PopupComposing;
            queue = false;
        } else if (shown.type() == XMPP::Message::Chat) {
            const XMPP::Jid peer = m.displayJid();
            if (sentCarbon)
                event->setOriginLocal(true);
            // A copy of a message with room data belongs to a room conversation of another of the
            // user's clients and is dropped here.
            if (m.forwarded().type() == XMPP::Forwarding::CarbonReceived && shown.hasMUCUser())
                return;
            bool alert = false;
            AccountWindows *windows = fromFile ? nullptr : d->windows();
            // Three outcomes. A window took the message and needs no alert: done, not queued. It
            // took it but wants attention: queued, and marked so that flushQueuedChats() does not
            // show it twice. No window took it: queued unmarked, to be shown when one opens.
            if (windows && windows->offerToChatWindow(this, peer, m, &alert)) {
                sound = SoundChatMessage;
                if (!sentCarbon && alert) {
                    messageEvent->setSentToChatDlg(true);
                    popup = PopupChat;
                } else {
                    queue = false;
                }
            } else {
                // Asked before this event is queued, so the first waiting chat gets the sound for
                // a new chat and those after it the ordinary one.
                sound = d->eventQueue->hasChats(event->from(), true) ? SoundChatMessage : SoundNewChat;
                if (!sentCarbon)
                    popup = PopupChat;
            }
        } else if (shown.type() == XMPP::Message::Headline) {
            sound = SoundHeadline;
            popup = PopupHeadline;
        } else if (shown.type() == XMPP::Message::Groupchat) {
            // Room messages come back from the queue file as they were queued; live ones
            // wait for the room window to say they were highlighted.
            queue = fromFile;
        } else if (shown.type() == XMPP::Message::Error) {
            sound = SoundSystemMessage;
        } else {
            sound = SoundIncomingMessage;
            popup = PopupMessage;
        }
        // Comes after the branches because it overrides them: the user's own message, sent from
        // another client, makes no noise and needs no reading. It was still offered to the chat
        // window above.
        if (sentCarbon) {
            sound = -1;
            popup = -1;
            queue = false;
        }
    } else {
        if (auto *exchange = qobject_cast<RosterExchangeEvent *>(event.data())) {
            QList<XMPP::RosterExchangeItem> applicable;
            for (const XMPP::RosterExchangeItem &item : exchange->rosterExchangeItems()) {
                if (isRosterExchangeItemApplicable(item))
                    applicable.append(item);
            }
            // An offer that would change nothing is not worth the user's time.
            if (applicable.isEmpty())
                return;
            exchange->setRosterExchangeItems(applicable);
        }
        if (auto *auth = qobject_cast<AuthEvent *>(event.data()); auth && !fromFile) {
            const QString kind = auth->authType();
            if (kind == QLatin1String("subscribe")) {
                // Grants a request without asking the user. If we already subscribe to the
                // contact, granting is enough; otherwise dj_addAuth() also adds the contact and
                // asks for the subscription in return. Either way nothing is left to decide, so
                // the event is not queued.
                if (boolOption("options.subscriptions.automatically-allow-authorization", false)) {
                    const UserListItem *item = find(auth->from());
                    const int sub = item && item->inList() ? item->subscription().type() : XMPP::Subscription::None;
                    if (sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both)
                        dj_auth(auth->from());
                    else
                        dj_addAuth(auth->from(), auth->nick());
                    queue = false;
                }
            } else if (kind == QLatin1String("subscribed")) {
                queue = boolOption("options.ui.notifications.successful-subscription", true);
            } else if (kind == QLatin1String("unsubscribe")) {
                queue = false;
            }
        }
        // The cases leave queue as the tests above set it, so an authorisation settled there stays
        // out of the queue. The default drops the event: a new kind needs a case here or the user
        // will not see it.
        switch (event->type()) {
        case 2:
        case 5:
        case 6:
            sound = SoundSystemMessage;
            break;
        case 1:
            sound = SoundHeadline;
            popup = PopupHeadline;
            break;
        case 4:
        case 7:
            sound = SoundIncomingFileTransfer;
            popup = event->type() == 4 ? PopupFile : PopupCall;
            break;
        case 8:
            sound = SoundSystemMessage;
            popup = PopupHeadline;
            break;
        default:
            queue = false;
            break;
        }
    }

    // Suppression concerns the popup and the bounce; the event is still queued, and playSound()
    // applies rules of its own.
    if (popup != -1 && !fromFile && d->notificationsReady && !popupsSuppressed()) {
        emit popupRequested(popup, jid);
        emit startBounce();
    }
    if (sound != -1 && !fromFile)
        playSound(sound);
    // Last, because enqueueEvent() may open the event right away.
    if (queue)
        enqueueEvent(event, activation);
}

// Nothing is written for an account with logging off or without an environment. Type 2 depends on
// a further option, which is on by default.
void KivAccount::writeToHistory(const XMPP::Jid &jid, const KivEvent::Ptr &event, int contactType)
{
    if (!d->settings.log || !d->environment)
        return;
    if (contactType == 2 && !boolOption("options.history.store-muc-private", true))
        return;
    d->environment->writeHistory(this, jid, event, contactType);
}

void KivAccount::playSound(int kind)
{
    // The kind is used as an index, so the order here has to match the Sound constants: 0 is the
    // incoming message, 2 the chat message. A new sound needs its entry at the same place in both.
    static const char *const keys[] = {
        "options.ui.notifications.sounds.incoming-message",
        "options.ui.notifications.sounds.new-chat",
        "options.ui.notifications.sounds.chat-message",
        "options.ui.notifications.sounds.groupchat-message",
        "options.ui.notifications.sounds.incoming-headline",
        "options.ui.notifications.sounds.system-message",
        "options.ui.notifications.sounds.contact-online",
        "options.ui.notifications.sounds.contact-offline",
        "options.ui.notifications.sounds.outgoing-chat",
        "options.ui.notifications.sounds.incoming-file-transfer",
        "options.ui.notifications.sounds.completed-file-transfer",
    };
    if (kind < 0 || kind >= int(sizeof(keys) / sizeof(keys[0])))
        return;
    // An option without a file name means that the user wants no sound for this kind.
    if (KivOptions::instance()->getOption(QLatin1String(keys[kind])).toString().isEmpty())
        return;
    // The chosen status mutes sounds only while logged in: DND in any case, away and XA if the
    // option says so.
    if (loggedIn()) {
        const int type = d->lastManualStatus.type();
        if (type == XMPP::Status::DND)
            return;
        if ((type == XMPP::Status::Away || type == XMPP::Status::XA)
            && boolOption("options.ui.notifications.sounds.silent-while-away", false))
            return;
    }
    emit soundRequested(kind);
}

bool KivAccount::popupsSuppressed() const
{
    // Adds to the status rules the time in which the queue file is read back.
    return !d->notificationsReady || d->popupsSuppressed();
}

// Puts an event into the queue and shows it at its contact, creating an entry for a stranger
// first. If the options allow, the contact's next event is opened at once.
void KivAccount::enqueueEvent(const KivEvent::Ptr &event, ActivationType activation)
{
    const XMPP::Jid jid = event->jid();
    UserListItem *item = d->selfItem.jid().compare(jid, true) ? &d->selfItem : find(jid);
    if (!item) {
        item = new UserListItem(jid);
        item->setInList(false);
        if (auto *messageEvent = qobject_cast<MessageEvent *>(event.data())) {
            const XMPP::Message shown = messageEvent->message().displayMessage();
            // The name comes from the sender's nick. An error is no source for it, as it can echo
            // the user's own message, nick included.
            if (shown.type() != XMPP::Message::Error)
                item->setName(shown.nick());
        } else if (auto *auth = qobject_cast<AuthEvent *>(event.data())) {
            item->setName(auth->nick());
        }
        d->userList.append(item);
    }
    d->eventQueue->enqueue(event);
    notifyContactUpdate(*item);
    if (activation != ActivateFromQueueFile && d->notificationsReady && d->autoOpenWanted(event)) {
        // Looked up in userList, which does not hold the self item, so events under the account's
        // own address are not opened automatically. Strangers can be kept from opening windows by
        // the option.
        const UserListItem *entry = find(jid);
        if (entry
            && (entry->inList()
                || !boolOption("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster", false)))
            openNextEventOfContact(*entry, activation);
    }
}

// Passes the queued messages on to another address, usually after a request from another client of
// the user. The original sender and recipient travel as addresses, which client_messageReceived()
// on the other side uses to restore them. The result counts what was taken from the queue, copies
// that are not forwarded included.
int KivAccount::forwardPendingEvents(const XMPP::Jid &jid)
{
    QList<KivEvent::Ptr> events;
    d->eventQueue->extractByType(0, &events);
    for (const KivEvent::Ptr &event : std::as_const(events)) {
        auto *messageEvent = qobject_cast<MessageEvent *>(event.data());
        // Carbons are the user's own traffic: the other resource has them already.
        if (!messageEvent || messageEvent->message().forwarded().isCarbon())
            continue;
        XMPP::Message m = messageEvent->message();
        // An address already present is kept, so a message forwarded twice still names its first
        // sender.
        if (m.findAddresses(XMPP::Address::OriginalFrom).isEmpty())
            m.addAddress(XMPP::Address(XMPP::Address::OriginalFrom, m.from()));
        if (m.findAddresses(XMPP::Address::OriginalTo).isEmpty())
            m.addAddress(XMPP::Address(XMPP::Address::OriginalTo, m.to()));
        m.setTimeStamp(m.timeStamp(), true);
        m.setTo(jid);
        // Left empty for the server to fill in; a client cannot send under the address of the
        // original sender.
        m.setFrom(XMPP::Jid());
        if (isConnected())
            d->client->sendMessage(m);
        if (UserListItem *item = d->selfItem.jid().compare(event->jid(), true) ? &d->selfItem : find(event->jid()))
            notifyContactUpdate(*item);
    }
    return events.size();
}

// Asks the server for the entry and leaves userList alone; the contact appears when the roster
// push arrives. The subscription request is separate and depends on authReq.
void KivAccount::dj_add(const XMPP::Jid &jid, const QString &name, const QStringList &groups, bool authReq)
{
    if (isAvailable()) {
        auto *task = new XMPP::JT_Roster(d->client->rootTask());
        task->set(jid, name, groups);
        task->go(true);
    }
    if (authReq)
        dj_authReq(jid);
}

void KivAccount::dj_addAuth(const XMPP::Jid &jid, const QString &nick)
{
    QString name = nick;
    QStringList groups;
    // A roster set replaces the whole entry, so the known name and groups are sent along. With the
    // nick and an empty group list, a contact already sorted into groups would lose both.
    if (const UserListItem *item = find(jid)) {
        name = item->name();
        groups = item->groups();
    }
    dj_add(jid, name, groups, true);
    dj_auth(jid);
}

void KivAccount::actionAdd(const XMPP::Jid &jid)
{
    dj_addAuth(jid);
}

void KivAccount::actionAuth(const XMPP::Jid &jid)
{
    dj_auth(jid);
}

void KivAccount::actionAuthRequest(const XMPP::Jid &jid)
{
    dj_authReq(jid);
}

void KivAccount::actionAuthRemove(const XMPP::Jid &jid)
{
    dj_deny(jid);
}

#include "kivaccount.moc"
