#pragma once

#include "accounteventkinds.h"
#include "kivevent.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class KivAccount;
class KivIcon;
class OptionsTree;
class PopupSettings;
class QPixmap;
class UserListItem;

namespace XMPP {
class Jid;
class Resource;
} // namespace XMPP

// The one way to a passive popup: the popup kinds with their display times, the back-ends
// compiled into the program and the switches that keep popups away. A back-end draws them.
class PopupManager {
public:
    // What a popup announces; the kinds plug-ins register take the numbers from 12 up.
    using PopupType = AccountEventKinds::PopupType;

    struct PopupKind {
        QString name;
        QString optionPath;
        int duration = 5;
        PopupType typeId = PopupType::PopupNone;
        bool operator==(const PopupKind &other) const { return name == other.name; }
    };

    // The program's status type, which decides for popups of no account.
    using StatusTypeSource = std::function<int()>;

    // The back-ends are the program's static plug-ins; popups are children of popupParent
    // and follow the popup options of options.
    PopupManager(QObject *popupParent, OptionsTree *options, StatusTypeSource currentStatusType);
    // The back-ends are taken from the given plug-in instances, in their order.
    PopupManager(QObject *popupParent, OptionsTree *options, StatusTypeSource currentStatusType,
        const QObjectList &backendInstances);
    virtual ~PopupManager();

    void showPopup(KivAccount *account, const XMPP::Jid &jid, const KivIcon *titleIcon, const QString &title,
        const QPixmap &avatar, const KivIcon *icon, const QString &text, bool doCheck, PopupType type);
    void showPopupForEvent(KivAccount *account, PopupType type, const XMPP::Jid &jid, const XMPP::Resource &resource,
        const UserListItem *item, const KivEvent::Ptr &event, bool doCheck);

    // The popup options, as the popups read them.
    PopupSettings *settings() const;

    QStringList availableBackends() const;
    // Empty when the configured back-end is not among them.
    QString currentBackend() const;

    QStringList kindNames() const;
    // Seconds; 5 for a name no kind has.
    int duration(const QString &name) const;
    void setDuration(const QString &name, int seconds);
    QString durationOptionPath(const QString &name) const;
    // The type id of the kind of that name, a new one from 12 up for a new name.
    PopupType registerKind(const QString &name, int initialDuration, const QString &optionPath);
    void unregisterKind(const QString &name);
    // How long a popup of the type stays, in milliseconds.
    int timeout(PopupType type) const;

private:
    Q_DISABLE_COPY(PopupManager)
    class Private;
    Private *d;
};
