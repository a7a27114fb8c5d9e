#pragma once

#include "jid.h"
#include "mucitem.h"
#include "mucmanager.h"
#include "task.h"
#include "xdata.h"

#include <QtXml/QDomElement>

// The room's administration requests: each sends one prepared iq and finishes on the
// room's answer.
class MUCRequestTask : public XMPP::Task {
public:
    MUCRequestTask(const XMPP::Jid &room, XMPP::Task *parent);

protected:
    void onGo() override;
    bool take(const QDomElement &x) override;
    // The query of a request in the namespace.
    QDomElement makeRequest(const QString &type, const QString &ns);
    // A result's own reading; the task has not finished yet.
    virtual void readResult(const QDomElement &) { }

    XMPP::Jid room;
    QDomElement request;
    QDomElement query;
};

// Role and affiliation changes, and the affiliation lists.
class MUCItemsTask : public MUCRequestTask {
public:
    using MUCRequestTask::MUCRequestTask;

    void get(XMPP::MUCItem::Affiliation affiliation);
    void set(const QList<XMPP::MUCItem> &items, MUCManager::Action action);

    MUCManager::Action action() const { return action_; }
    XMPP::MUCItem::Affiliation affiliation() const { return affiliation_; }
    const QList<XMPP::MUCItem> &items() const { return items_; }

protected:
    void readResult(const QDomElement &x) override;

private:
    MUCManager::Action action_ = MUCManager::NoAction;
    XMPP::MUCItem::Affiliation affiliation_ = XMPP::MUCItem::UnknownAffiliation;
    QList<XMPP::MUCItem> items_;
};

// The room's configuration form: read, or submitted.
class MUCConfigurationTask : public MUCRequestTask {
public:
    using MUCRequestTask::MUCRequestTask;

    void get();
    void set(const XMPP::XData &form);
    const XMPP::XData &data() const { return data_; }

protected:
    void readResult(const QDomElement &x) override;

private:
    XMPP::XData data_;
};

class MUCDestroyTask : public MUCRequestTask {
public:
    MUCDestroyTask(const XMPP::Jid &room, const QString &reason, const XMPP::Jid &venue, XMPP::Task *parent);
};
