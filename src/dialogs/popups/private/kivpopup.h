#pragma once

#include "kivpopupinterface.h"

#include <QtCore/QObject>

class FancyPopup;

// One passive notification. Popups with the same content are shown once: a repeat
// restarts the shown one's timer. At most maxShown stay on screen; the oldest makes room.
// A left click opens the popup's event through the program (or runs the contact's
// default action when there is no event); a right click drops the event unread.
class KivPopup : public QObject, public KivPopupInterface {
    Q_OBJECT

public:
    using PopupType = AccountEventKinds::PopupType;
    static constexpr int maxShown = 5;

    explicit KivPopup(QObject *parent = nullptr);
    ~KivPopup() override;

    void popup(KivAccount *account, PopupType type, const XMPP::Jid &jid, const KivIcon *titleIcon,
        const QString &titleText, const QPixmap &avatar, const KivIcon *icon, const QString &text) override;
    void popupForEvent(KivAccount *account, PopupType type, const XMPP::Jid &jid, const XMPP::Resource &resource,
        const UserListItem *item, const KivEvent::Ptr &event) override;

    // The window, while it is shown.
    FancyPopup *window() const;
    // The popups on screen, oldest first.
    static QList<KivPopup *> shownPopups();
    // Drops the list of shown popups (the back-end's destruction does this).
    static void forgetShownPopups();

    // The texts a popup shows for a contact; limits of 0 or less leave the text whole.
    static QString cutText(const QString &text, int limit);
    static QString contactText(const QString &name, const QString &jidText, int maxJidLength);

private:
    class Private;
    Private *d;
};

// The built-in back-end, "Classic", a static plug-in of the program.
class KivPopupPlugin : public QObject, public KivPopupPluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kivteam.org.KivPopupInterface/0.1")
    Q_INTERFACES(KivPopupPluginInterface)

public:
    explicit KivPopupPlugin(QObject *parent = nullptr);
    ~KivPopupPlugin() override;

    QString name() const override;
    bool isAvailable() const override;
    KivPopupInterface *createPopup(QObject *parent) override;
};
