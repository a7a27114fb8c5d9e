#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>

// The windows open on one account, each under the JID it was opened for, so that a
// second request finds the open window instead of opening another. Windows leave it on
// their own when they are destroyed.
class AccountDialogRegistry : public QObject {
    Q_OBJECT

public:
    explicit AccountDialogRegistry(QObject *parent = nullptr);
    ~AccountDialogRegistry() override;

    // Registers a window, or gives a registered one its new JID.
    void track(QObject *dialog, const XMPP::Jid &jid);
    void untrack(QObject *dialog);

    // The windows of class Window (derived ones included) or that implement the
    // interface Window, registered under jid; the oldest registration comes first.
    template<class Window> QList<Window *> findAll(const XMPP::Jid &jid, bool compareResource) const
    {
        QList<Window *> found;
        for (QObject *object : windowsFor(jid, compareResource)) {
            if (auto *window = qobject_cast<Window *>(object))
                found.append(window);
        }
        return found;
    }
    template<class Window> Window *find(const XMPP::Jid &jid, bool compareResource) const
    {
        for (QObject *object : windowsFor(jid, compareResource)) {
            if (auto *window = qobject_cast<Window *>(object))
                return window;
        }
        return nullptr;
    }
    // Every window registered under jid, oldest first.
    QList<QObject *> windowsFor(const XMPP::Jid &jid, bool compareResource) const;
    XMPP::Jid jidOf(const QObject *dialog) const;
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
