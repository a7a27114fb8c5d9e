#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class QWidget;

// The windows open on one account, each under the JID it was opened for, so that a
// second request finds the open window instead of opening another. Windows leave it on
// their own when they are destroyed.
class AccountDialogRegistry : public QObject {
    Q_OBJECT

public:
    explicit AccountDialogRegistry(QObject *parent = nullptr);
    ~AccountDialogRegistry() override;

    // Registers a window, or gives a registered one its new JID.
    void track(QWidget *dialog, const XMPP::Jid &jid);
    void untrack(QWidget *dialog);

    // className matches the class and every class derived from it; the oldest
    // registration comes first.
    QWidget *find(const char *className, const XMPP::Jid &jid, bool compareResource) const;
    QList<QWidget *> findAll(const char *className, const XMPP::Jid &jid, bool compareResource) const;
    XMPP::Jid jidOf(const QWidget *dialog) const;
    int size() const { return int(entries.size()); }

private slots:
    void forceDialogUnregister(QObject *dialog);

private:
    struct Entry {
        QObject *dialog;
        XMPP::Jid jid;
    };
    QList<Entry> entries;
};
