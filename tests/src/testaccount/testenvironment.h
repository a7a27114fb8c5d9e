#pragma once

#include "accountcalls.h"
#include "accountenvironment.h"
#include "alertmanager.h"
#include "avatarcache.h"
#include "contactupdatesmanager.h"
#include "edb.h"
#include "historystore.h"
#include "kivaccount.h"
#include "messageboxes.h"
#include "tabbablewidget.h"
#include "vcardfactory.h"
#include "windowregistry.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>

// A history database that keeps nothing: each row offered goes to the writer, when one is
// set, and is refused; every read is answered with nothing, on a later turn as a store
// answers.
class RecordingHistory : public EDB {
public:
    using Writer = std::function<void(KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &, HistoryContactType)>;

    int featureFlags() const override { return AccountsKeptApart | OccupantContacts; }
    QList<ContactEntry> contactList(const QString &, ContactType) override { return {}; }
    quint64 eventCount(const QString &, const XMPP::Jid &) override { return 0; }
    QString storageValue(const QString &) override { return QString(); }
    void setStorageValue(const QString &, const QString &) override { }
    int get(const QString &, const XMPP::Jid &, const QDateTime &, int, int, int) override { return answerEmpty(); }
    int append(const QString &, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType) override
    {
        if (writer)
            writer(event->account(), jid, event, contactType);
        return 0;
    }
    int find(const QString &, const QString &, const XMPP::Jid &, const QDateTime &, int) override
    {
        return answerEmpty();
    }
    int erase(const QString &, const XMPP::Jid &) override { return answerEmpty(); }

    Writer writer;

private:
    int answerEmpty()
    {
        const int id = nextRequestId();
        QTimer::singleShot(0, this, [this, id] { deliverResult(id, HistoryResult()); });
        return id;
    }
};

// What a test gives its accounts of the program: each service is a member the test sets;
// those left unset are missing, as in a program without them. A contact-updates manager
// made as a child of the environment is the one the accounts use; message boxes go
// through message boxes and an alert manager of their own, as in the program. The history
// it holds keeps nothing and tells historyWriter of each row; an account given it at its
// construction writes there. The card store is its own, unless the test sets another; as
// the program does, the avatar cache follows the one made last.
class TestEnvironment : public QObject, public AccountEnvironment {
public:
    using HistoryWriter
        = std::function<void(KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &, HistoryContactType)>;
    using EventOpener = std::function<void(const KivEvent::Ptr &, KivAccount::ActivationType)>;
    using ActionChecker = std::function<bool(int typeMask, const QString &name, bool checked)>;
    using AccountWatcher = std::function<void(KivAccount *)>;

    explicit TestEnvironment(QObject *parent = nullptr)
        : QObject(parent)
    {
        recording.writer = [this](KivAccount *account, const XMPP::Jid &jid, const KivEvent::Ptr &event,
                               HistoryContactType contactType) {
            if (historyWriter)
                historyWriter(account, jid, event, contactType);
        };
        AvatarCache::instance()->setVCardFactory(&ownCards);
    }

    // The accounts ask for the program's services while they go: they go while this is
    // still a whole environment (not from QObject's destructor), the updates manager last.
    ~TestEnvironment() override
    {
        ContactUpdatesManager *updates = contactUpdatesManager();
        QList<QPointer<QObject>> others;
        for (QObject *child : children()) {
            if (child != updates)
                others.append(child);
        }
        for (const QPointer<QObject> &child : std::as_const(others))
            delete child.data();
        delete updates;
    }

    AccountMessages *messages() override { return &boxes; }
    VCardFactory *vcardFactory() const override { return cards; }
    ProxyManager *proxyManager() const override { return proxies; }
    ContactUpdatesManager *contactUpdatesManager() override
    {
        return findChild<ContactUpdatesManager *>(QString(), Qt::FindDirectChildrenOnly);
    }
    AccountPluginHooks *pluginHooks() override { return hooks; }
    OpenWindows *openWindows() override { return windows.forAccounts(); }
    // Every account takes and makes calls, as in the program.
    CallsFront *createCalls(KivAccount *account) override { return new AccountCalls(account); }
    StatusHost *statusHost() override { return status; }
    KivThemeManager *themeManager() const override { return themes; }
    FileSharingManager *fileSharingManager() const override { return sharing; }
    XMPP::TcpPortReserver *tcpPortReserver() const override { return portReserver; }
    int idleSeconds() const override { return idle; }
    void openEvent(const KivEvent::Ptr &event, KivAccount::ActivationType activation) override
    {
        if (eventOpener)
            eventOpener(event, activation);
    }
    bool setActionChecked(int typeMask, const QString &name, bool checked) override
    {
        return actionChecker && actionChecker(typeMask, name, checked);
    }
    // The program's privacy manager and remote-control commands, made as the controller
    // makes them; the registry watches the account, and then the watchers get it.
    void addSessionServices(KivAccount *account) override;
    // Every account made in the environment from now on goes to the watcher while it
    // builds itself, as the program's controller watches the accounts it makes: a test
    // answers the windows the accounts ask for there.
    void watchAccounts(const AccountWatcher &watcher) { accountWatchers.append(watcher); }
    HistoryStore *history() { return &historyStore; }

    VCardFactory ownCards;
    VCardFactory *cards = &ownCards;
    AlertManager alerts { nullptr };
    MessageBoxes boxes { &alerts };
    AccountPluginHooks *hooks = nullptr;
    ProxyManager *proxies = nullptr;
    // The program's registry of windows, which watches every account as the program's does:
    // it keeps and finds the windows, which register with their accounts, and makes those a
    // test gives it a maker for (windows.setMaker()); it answers no other request.
    WindowRegistry windows;
    StatusHost *status = nullptr;
    KivThemeManager *themes = nullptr;
    FileSharingManager *sharing = nullptr;
    // The program's listeners for direct SOCKS5 candidates; none unless a test gives them.
    XMPP::TcpPortReserver *portReserver = nullptr;
    int idle = 0;
    HistoryWriter historyWriter;
    RecordingHistory recording;
    HistoryStore historyStore { &recording };
    EventOpener eventOpener;
    ActionChecker actionChecker;
    QList<AccountWatcher> accountWatchers;
};
