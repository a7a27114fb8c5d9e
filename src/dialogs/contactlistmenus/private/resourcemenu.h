#pragma once

#include "jid.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

class KivContact;

// The online resources of a contact, or the resources of its open chats, to aim an
// operation at one of them.
class ResourceMenu : public QMenu {
    Q_OBJECT

public:
    ResourceMenu(const QString &title, KivContact *contact, QWidget *parent);

    void setActiveChatsMode(bool activeChats);
    void addResource(int statusType, const QString &name);

signals:
    void resourceActivated(KivContact *contact, const XMPP::Jid &jid);
    void resourceActivated(const QString &resource);

public slots:
    void actionActivated();
    void contactUpdated();

private:
    QPointer<KivContact> contact_;
    bool activeChats_ = false;
};
