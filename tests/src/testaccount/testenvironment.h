#pragma once

#include "accountcalls.h"
#include "accountenvironment.h"
#include "alertmanager.h"
#include "contactupdatesmanager.h"
#include "kivaccount.h"
#include "messageboxes.h"
#include "tabbablewidget.h"
#include "windowregistry.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

// What a test gives its accounts of the program: each service is a member the test sets;
// those left unset are missing, as in a program without them. A contact-updates manager
// made as a child of the environment is the one the accounts use; message boxes go
// through message boxes and an alert manager of their own, as in the program.
class TestEnvironment : public QObject, public AccountEnvironment {
public:
    using HistoryWriter = std::function<void(KivAccount *, const XMPP::Jid &, const KivEvent::Ptr &, int)>;
    using EventOpener = std::function<void(const KivEvent::Ptr &, KivAccount::ActivationType)>;
    using ActionChecker = std::function<bool(int typeMask, const QString &name, bool checked)>;
    using AccountWatcher = std::function<void(KivAccount *)>;

    explicit TestEnvironment(QObject *parent = nullptr)
        : QObject(parent)
    {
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
    int idleSeconds() const override { return idle; }
    bool writeHistory(KivAccount *account, const XMPP::Jid &jid, const KivEvent::Ptr &event, int contactType,
        const HistoryWritten &) override
    {
        if (historyWriter)
            historyWriter(account, jid, event, contactType);
        // The writer keeps nothing on disk.
        return false;
    }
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

    AlertManager alerts { nullptr };
    MessageBoxes boxes { &alerts };
    AccountPluginHooks *hooks = nullptr;
    // The program's registry of windows, which watches every account as the program's does:
    // it keeps and finds the windows, which register with their accounts, and makes those a
    // test gives it a maker for (windows.setMaker()); it answers no other request.
    WindowRegistry windows;
    StatusHost *status = nullptr;
    KivThemeManager *themes = nullptr;
    FileSharingManager *sharing = nullptr;
    int idle = 0;
    HistoryWriter historyWriter;
    EventOpener eventOpener;
    ActionChecker actionChecker;
    QList<AccountWatcher> accountWatchers;
};
