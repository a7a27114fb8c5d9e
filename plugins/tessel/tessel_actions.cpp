// The chat and group-chat toolbar action, its menu, and the plain history of encrypted
// group chats.
#include "tessel.h"

#include "configwidget.h"
#include "omemo.h"

#include "interfaces/messaginghosts.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>

#include <utility>

namespace kivomemo {

namespace {

const char IsGroupProperty[] = "isGroup";
const char JidProperty[] = "jid";
const char AccountProperty[] = "account";
const char ChoiceProperty[] = "omemoChoice";
const char PrivateChatProperty[] = "privateChat";
const char HistoryOption[] = "group-chat-history";

QString bareJidOf(const QString &jid)
{
    return jid.section(QLatin1Char('/'), 0, 0);
}

QString actionKey(int account, const QString &bareJid)
{
    return QString::number(account) + bareJid;
}

// A history file name part must never leave the history folder or name a device.
QString safeNamePart(QString part)
{
    for (QChar &c : part) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return part;
}

} // namespace

QAction *Tessel::createChatAction(QObject *parent, int account, const QString &contact)
{
    return m_enabled ? createAction(parent, account, contact, false) : nullptr;
}

QAction *Tessel::createRoomAction(QObject *parent, int account, const QString &contact)
{
    return m_enabled ? createAction(parent, account, contact, true) : nullptr;
}

QString Tessel::chatKeyOf(int account, const QString &jid) const
{
    return m_omemo->isPrivateChat(account, jid) ? jid : bareJidOf(m_contactInfo->occupantJid(account, jid));
}

QAction *Tessel::createAction(QObject *parent, int account, const QString &contact, bool isGroup)
{
    const bool privateChat = !isGroup && m_omemo->isPrivateChat(account, contact);
    const QString bare
        = isGroup ? bareJidOf(m_contactInfo->occupantJid(account, contact)) : chatKeyOf(account, contact);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const bool sharp = screen && screen->devicePixelRatio() >= 2;
    auto *action
        = new QAction(QIcon(sharp ? QStringLiteral(":/tessel/omemo@2x.png") : QStringLiteral(":/tessel/omemo.png")),
            tr("OMEMO encryption"), parent);
    action->setCheckable(true);
    action->setProperty(IsGroupProperty, isGroup);
    action->setProperty(PrivateChatProperty, privateChat);
    connect(action, &QAction::triggered, this, &Tessel::enableOMEMOAction);
    connect(action, &QObject::destroyed, this, &Tessel::actionDestroyed);
    m_actions.insert(actionKey(account, bare), action);
    if (privateChat && parent && !m_privateChatWindows.contains(parent)) {
        m_privateChatWindows.insert(parent, { account, bare });
        connect(parent, &QObject::destroyed, this, &Tessel::privateChatWindowGone);
    }
    refreshAction(action, account, bare);
    // A window may have popped up with a stranger's message: only someone the user knows
    // (or turned to) is asked for keys, which tells their server the account is online.
    // For a private chat, the user's choice to encrypt asks.
    if (!isGroup && !privateChat && m_omemo->mayRequestKeys(account, bare))
        m_omemo->requestContactDeviceList(account, ownBareJid(account), bare);
    return action;
}

void Tessel::chatOpenedByUser(int account, const QString &jid)
{
    if (!m_enabled || m_omemo->isPrivateChat(account, jid))
        return;
    const QString bare = bareJidOf(m_contactInfo->occupantJid(account, jid));
    // Asked already when the window opened.
    if (bare.isEmpty() || m_omemo->mayRequestKeys(account, bare))
        return;
    m_omemo->allowKeyRequests(account, bare);
    m_omemo->requestContactDeviceList(account, ownBareJid(account), bare);
}

void Tessel::privateChatWindowGone(QObject *window)
{
    const QPair<int, QString> chat = m_privateChatWindows.take(window);
    if (!m_enabled || chat.second.isEmpty())
        return;
    for (auto it = m_privateChatWindows.cbegin(); it != m_privateChatWindows.cend(); ++it) {
        if (it.value() == chat)
            return;
    }
    // Opened again, the chat starts unencrypted.
    m_omemo->setEnabledForPrivateChat(chat.first, chat.second, false);
}

void Tessel::updateAction(int account, const QString &jid)
{
    if (!m_enabled)
        return;
    const QString key = chatKeyOf(account, jid);
    const QList<QAction *> matching = m_actions.values(actionKey(account, key));
    // Without an action nothing follows the room: its next action walks it anew.
    if (matching.isEmpty())
        m_roomsAvailable.remove(actionKey(account, key));
    for (QAction *action : matching)
        refreshAction(action, account, key);
    if (key.contains(QLatin1Char('/')))
        return;
    // The private chats with the occupants behind this address follow its devices.
    for (QAction *action : std::as_const(m_actions)) {
        if (!action->property(PrivateChatProperty).toBool() || action->property(AccountProperty).toInt() != account)
            continue;
        const QString occupant = action->property(JidProperty).toString();
        if (bareJidOf(m_contactInfo->occupantJid(account, occupant)) == key)
            refreshAction(action, account, occupant);
    }
}

void Tessel::refreshAction(QAction *action, int account, const QString &key)
{
    const bool isGroup = action->property(IsGroupProperty).toBool();
    const bool privateChat = action->property(PrivateChatProperty).toBool();
    bool available = false;
    if (isGroup) {
        available = m_omemo->isAvailableForGroup(account, ownBareJid(account), key);
        if (available)
            m_roomsAvailable.insert(actionKey(account, key));
        else
            m_roomsAvailable.remove(actionKey(account, key));
    } else if (privateChat) {
        // The occupant's devices are those of the real address the room shows, if any.
        const QString real = m_contactInfo->occupantJid(account, key);
        available = real != key && m_omemo->isAvailableForUser(account, bareJidOf(real));
    } else {
        available = m_omemo->isAvailableForUser(account, key);
    }
    action->setChecked(
        privateChat ? m_omemo->isEnabledForPrivateChat(account, key) : m_omemo->isEnabledForUser(account, key));
    action->setProperty(JidProperty, key);
    action->setProperty(AccountProperty, account);
    if (available)
        action->setText(tr("OMEMO encryption"));
    else if (isGroup)
        action->setText(tr("OMEMO encryption is not available for this group"));
    else
        action->setText(tr("OMEMO encryption is not available for this contact"));
}

void Tessel::updateRoomActions()
{
    const auto rooms = std::exchange(m_roomsToUpdate, {});
    for (auto it = rooms.cbegin(); it != rooms.cend(); ++it) {
        const int account = it.key().first;
        const QString &room = it.key().second;
        // While every occupant had OMEMO, newcomers who have it too change nothing: only
        // they are looked at, so a join does not walk the room once per occupant.
        bool unchanged = !it->walkAll && m_roomsAvailable.contains(actionKey(account, room));
        for (qsizetype i = 0; unchanged && i < it->arrived.size(); ++i)
            unchanged = m_omemo->occupantKeepsGroupAvailable(account, ownBareJid(account), room, it->arrived.at(i));
        if (!unchanged)
            updateAction(account, room);
    }
}

void Tessel::enableOMEMOAction(bool checked)
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !m_enabled)
        return;
    // The checked state shows the engine's answer; only a refresh changes it.
    action->setChecked(!checked);

    // The menu pops up and answers through its signals: nothing here waits for the user.
    auto *menu = new QMenu;
    // A chosen entry reports before the queued deletion runs.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->setToolTipsVisible(true);
    const auto add = [menu](const QString &text, const char *choice) {
        QAction *entry = menu->addAction(text);
        entry->setProperty(ChoiceProperty, QByteArray(choice));
        return entry;
    };
    add(tr("Enable OMEMO encryption"), "enable")->setVisible(checked);
    add(tr("Disable OMEMO encryption"), "disable")->setVisible(!checked);
    menu->addSeparator();
    add(tr("Manage contact fingerprints"), "manage");
    add(tr("Show own &fingerprint"), "fingerprint");

    const int account = action->property(AccountProperty).toInt();
    const QString jid = action->property(JidProperty).toString();
    if (!action->property(IsGroupProperty).toBool()) {
        // The user turns to the contact, or to the occupant behind a private chat where the
        // room shows who that is: now their server may be asked for their keys.
        const bool privateChat = action->property(PrivateChatProperty).toBool();
        const QString real = privateChat ? m_contactInfo->occupantJid(account, jid) : jid;
        if (!privateChat || real != jid) {
            const QString bare = bareJidOf(real);
            if (!m_omemo->mayRequestKeys(account, bare)) {
                m_omemo->allowKeyRequests(account, bare);
                m_omemo->requestContactDeviceList(account, ownBareJid(account), bare);
            }
            m_omemo->fetchBundlesForNewDevices(account, ownBareJid(account), bare);
        }
    }

    const QPointer<QAction> clicked(action);
    connect(menu, &QMenu::triggered, this, [this, clicked](QAction *entry) {
        if (clicked)
            chooseFromMenu(clicked, QString::fromLatin1(entry->property(ChoiceProperty).toByteArray()));
    });
    menu->popup(QCursor::pos());
}

void Tessel::chooseFromMenu(QAction *action, const QString &choice)
{
    // The plug-in may have been switched off while the menu was open.
    if (!m_enabled)
        return;
    const int account = action->property(AccountProperty).toInt();
    const QString jid = action->property(JidProperty).toString();
    const bool isGroup = action->property(IsGroupProperty).toBool();
    const bool privateChat = action->property(PrivateChatProperty).toBool();
    // A private chat's devices are those of the occupant's real address.
    const QString devicesOf = privateChat ? bareJidOf(m_contactInfo->occupantJid(account, jid)) : jid;
    const auto setEnabled = [&](bool on) {
        if (privateChat)
            m_omemo->setEnabledForPrivateChat(account, jid, on);
        else
            m_omemo->setEnabledForUser(account, jid, on);
        updateAction(account, jid);
    };
    if (choice == QLatin1String("enable")) {
        setEnabled(true);
        if (!isGroup)
            m_omemo->processUndecidedDevices(account, ownBareJid(account), devicesOf);
    } else if (choice == QLatin1String("disable")) {
        setEnabled(false);
    } else if (choice == QLatin1String("fingerprint")) {
        showOwnFingerprint(account, jid);
    } else if (choice == QLatin1String("manage")) {
        showContactFingerprints(account, devicesOf);
    }
}

void Tessel::showContactFingerprints(int account, const QString &jid)
{
    auto *window = new KnownFingerprints(account, m_omemo, nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setJid(jid);
    window->setWindowTitle(tr("Manage contact fingerprints"));
    window->resize(1000, 500);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->geometry().width() / 2 - 500, screen->geometry().height() / 2 - 250);
    // The window reads the engine: it goes with it.
    connect(m_omemo, &QObject::destroyed, window, &QObject::deleteLater);
    window->show();
    window->raise();
}

void Tessel::showOwnFingerprint(int account, const QString &jid)
{
    const QString text
        = tr("Fingerprint for account \"%1\": %2")
              .arg(m_accountInfo->accountName(account).toHtmlEscaped(), m_omemo->getOwnFingerprint(account));
    m_omemo->showSystemHtml(account, jid, text);
}

void Tessel::actionDestroyed(QObject *action)
{
    // By value, not by key: the object is half gone and its properties are not to be relied on.
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        if (it.value() == action)
            it = m_actions.erase(it);
        else
            ++it;
    }
}

void Tessel::writeGroupHistory(
    int account, const QString &room, const QString &nick, const QString &body, const QString &stamp)
{
    // Encrypted room talk lands in a plain file only when the user asked for it.
    if (!m_optionHost || !m_applicationInfo
        || !m_optionHost->readPluginOption(QString::fromLatin1(HistoryOption), false).toBool())
        return;
    const QString directory = m_applicationInfo->historyDirectory();
    if (directory.isEmpty())
        return;
    QString time;
    if (stamp.isEmpty()) {
        time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    } else {
        time = stamp;
        time.insert(4, QLatin1Char('-')).insert(7, QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char(' '));
    }
    QString ownJid = m_accountInfo->accountJid(account);
    ownJid.replace(QLatin1Char('@'), QStringLiteral("_at_"));
    QString escapedRoom = room;
    escapedRoom.replace(QLatin1Char('@'), QStringLiteral("_at_")).prepend(QStringLiteral("_in_"));
    const QString path = directory + QDir::separator() + safeNamePart(ownJid) + safeNamePart(escapedRoom)
        + QStringLiteral(".conferencehistory");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write((time + QStringLiteral("  ") + nick + QStringLiteral(": ") + body + QLatin1Char('\n')).toUtf8());
}

} // namespace kivomemo
