#pragma once

#include "privacylist.h"
#include "task.h"

#include <QtCore/QStringList>

// The requests and the push listener of the server's privacy lists, all addressed to
// the account's own server.

// Asks for the names of the lists and of the default and active one.
class GetPrivacyListsTask : public XMPP::Task {
    Q_OBJECT
public:
    explicit GetPrivacyListsTask(XMPP::Task *parent);
    ~GetPrivacyListsTask() override;

    void onGo() override;
    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

    QString defaultList() const;
    QString activeList() const;
    QStringList lists() const;

private:
    class Private;
    Private *d;
};

// Fetches one list.
class GetPrivacyListTask : public XMPP::Task {
    Q_OBJECT
public:
    GetPrivacyListTask(XMPP::Task *parent, const QString &name);
    ~GetPrivacyListTask() override;

    void onGo() override;
    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

    PrivacyList list() const;

private:
    class Private;
    Private *d;
};

// Changes the default list, changes the active list, or stores a list (one without rules
// deletes it); one of the three per task.
class SetPrivacyListsTask : public XMPP::Task {
    Q_OBJECT
public:
    explicit SetPrivacyListsTask(XMPP::Task *parent);
    ~SetPrivacyListsTask() override;

    void setDefault(const QString &name);
    void setActive(const QString &name);
    void setList(const PrivacyList &list);
    PrivacyList list() const;

    void onGo() override;
    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

private:
    class Private;
    Private *d;
};

// Answers the server's pushes of changed lists and tells which list changed. It is never
// started; it only takes what the task tree offers it.
class PrivacyListListener : public XMPP::Task {
    Q_OBJECT
public:
    explicit PrivacyListListener(XMPP::Task *parent);

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }

signals:
    void privacyListChanged(const QString &name);
};
