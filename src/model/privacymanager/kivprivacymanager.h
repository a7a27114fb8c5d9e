#pragma once

#include "contactblocking.h"
#include "privacymanager.h"

#include <QtCore/QScopedPointer>

class KivAccount;

namespace XMPP {
class Jid;
class Task;
} // namespace XMPP

// An account's privacy lists over its session, with one list kept active on the server
// through which single contacts are blocked and unblocked.
class KivPrivacyManager : public PrivacyManager, public ContactBlocking {
    Q_OBJECT

public:
    KivPrivacyManager(KivAccount *account, XMPP::Task *rootTask);
    ~KivPrivacyManager() override;

    void requestListNames() override;
    void changeDefaultList(const QString &name) override;
    void changeActiveList(const QString &name) override;
    void changeList(const PrivacyList &list) override;
    void getDefaultList() override;
    void requestList(const QString &name) override;

    bool isBlocked(const XMPP::Jid &jid) const override;
    void setBlocked(const XMPP::Jid &jid, bool block) override;
    bool isAvailable() const override;
    QMetaObject::Connection onBlockedChanged(
        const QObject *context, const std::function<void(const QStringList &)> &function) override;

signals:
    void availabilityChanged();
    void listChanged(const QStringList &contacts);

private slots:
    void receiveLists();
    void receiveList();
    void changeDefaultList_finished();
    void changeActiveList_finished();
    void changeList_finished();
    void getDefault_listsReceived(const QString &defaultList, const QString &activeList, const QStringList &lists);
    void getDefault_listsError();
    void getDefault_listReceived(const PrivacyList &list);
    void getDefault_listError();
    void newListReceived(const PrivacyList &p);
    void newListsReceived(const QString &defaultList, const QString &activeList, const QStringList &lists);
    void newListsError();
    void accountStateChanged();
    void newChangeDefaultList_success();
    void newChangeDefaultList_error();
    void newChangeActiveList_success();
    void newChangeActiveList_error();
    void privacyListChanged(const QString &name);
    void blockListStored();

private:
    class Private;
    QScopedPointer<Private> d;
};
