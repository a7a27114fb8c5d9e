#pragma once

#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/pluginfilters.h"
#include "interfaces/pluginmenus.h"

#include <QtCore/QMultiMap>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <memory>

namespace kivomemo {

class AesgcmLinks;
class Crypto;
class OMEMO;

// The plug-in's root object: OMEMO end-to-end encryption through the host's stanza and
// message paths. Its metadata (tessel.json) is readable without loading the code.
class Tessel : public QObject,
               public KivPlugin,
               public OptionAccessor,
               public StanzaFilter,
               public IncomingMessageScope,
               public StanzaSender,
               public EventCreator,
               public AccountInfoAccessor,
               public ApplicationInfoAccessor,
               public KivAccountController,
               public PluginInfoProvider,
               public ToolbarIconAccessor,
               public GCToolbarIconAccessor,
               public EncryptionSupport,
               public CommandExecutor,
               public ContactInfoAccessor {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kiv.Tessel" FILE "tessel.json")
    Q_INTERFACES(KivPlugin OptionAccessor StanzaFilter IncomingMessageScope StanzaSender EventCreator
            AccountInfoAccessor ApplicationInfoAccessor KivAccountController PluginInfoProvider ToolbarIconAccessor
                GCToolbarIconAccessor EncryptionSupport CommandExecutor ContactInfoAccessor)

public:
    explicit Tessel(QObject *parent = nullptr);
    ~Tessel() override;

    QString displayName() const override;
    QWidget *optionsWidget() override;
    bool enable() override;
    bool disable() override;
    void saveOptionsPage() override;
    void loadOptionsPage() override;
    QStringList extraFeatures() override;
    QString aboutText() const override;

    void attachOptionHost(OptionAccessingHost *host) override;
    void onOptionChanged(const QString &option) override;
    void attachStanzaHost(StanzaSendingHost *host) override;
    void attachEventHost(EventCreatingHost *host) override;
    void attachAccountInfoHost(AccountInfoAccessingHost *host) override;
    void attachAppInfoHost(ApplicationInfoAccessingHost *host) override;
    void attachAccountControlHost(KivAccountControllingHost *host) override;
    void attachContactInfoHost(ContactInfoAccessingHost *host) override;

    bool filterIncoming(int account, const QDomElement &stanza) override;
    bool filterOutgoing(int account, QDomElement &stanza) override;
    QStringList filteredMessageNamespaces() const override;
    bool decryptElement(int account, QDomElement &message) override;
    bool encryptElement(int account, QDomElement &message) override;

    QList<QVariantHash> chatToolbarButtons() override;
    QAction *createChatAction(QObject *parent, int account, const QString &contact) override;
    QList<QVariantHash> roomToolbarButtons() override;
    QAction *createRoomAction(QObject *parent, int account, const QString &contact) override;
    bool runCommand(int account, const QVariantHash &args, QVariantHash *result) override;

    OMEMO *engine() const { return m_omemo; }
    AesgcmLinks *fileLinks() const { return m_fileLinks; }

signals:
    void applyPluginSettings();

public slots:
    void savePluginOptions();
    void enableOMEMOAction(bool checked);
    void actionDestroyed(QObject *action);

private:
    void loadPolicy();
    QString ownBareJid(int account) const;
    QAction *createAction(QObject *parent, int account, const QString &contact, bool isGroup);
    // The key of a chat's actions and encryption choice: a private chat's own room address,
    // else the real bare JID behind it.
    QString chatKeyOf(int account, const QString &jid) const;
    void updateAction(int account, const QString &jid);
    void refreshAction(QAction *action, int account, const QString &jid);
    void chatOpenedByUser(int account, const QString &jid);
    // The window of a private chat went: its choice goes with the last one.
    void privateChatWindowGone(QObject *window);
    void updateRoomActions();
    void chooseFromMenu(QAction *action, const QString &choice);
    void showOwnFingerprint(int account, const QString &jid);
    void showContactFingerprints(int account, const QString &jid);
    void writeGroupHistory(
        int account, const QString &room, const QString &nick, const QString &body, const QString &stamp);
    void showFileLink(int account, const QString &xml);

    bool m_enabled = false;
    std::shared_ptr<Crypto> m_crypto;
    // Owned; retired rather than deleted, as a trust question may still be open in it.
    OMEMO *m_omemo = nullptr;
    AccountInfoAccessingHost *m_accountInfo = nullptr;
    ContactInfoAccessingHost *m_contactInfo = nullptr;
    ApplicationInfoAccessingHost *m_applicationInfo = nullptr;
    StanzaSendingHost *m_stanzaSender = nullptr;
    EventCreatingHost *m_eventCreator = nullptr;
    KivAccountControllingHost *m_accountController = nullptr;
    OptionAccessingHost *m_optionHost = nullptr;
    // The live toolbar actions, by account id and bare JID written together (a private
    // chat's by its room address).
    QMultiMap<QString, QAction *> m_actions;
    // The windows of open private chats, and the account and room address of each.
    QHash<QObject *, QPair<int, QString>> m_privateChatWindows;
    // What changed in a room's occupants in this turn of the event loop.
    struct RoomChange {
        // Occupants who came or changed their presence, by room address.
        QStringList arrived;
        // One left, or a presence said what cannot be checked one by one: walk them all.
        bool walkAll = false;
    };
    // By account and room.
    QHash<QPair<int, QString>, RoomChange> m_roomsToUpdate;
    // The rooms whose occupants all had OMEMO at the last walk, by action key: an
    // occupant coming in then needs checking alone.
    QSet<QString> m_roomsAvailable;
    // Outlives a disable, so that a download on its way is dropped rather than cut off.
    AesgcmLinks *m_fileLinks = nullptr;
};

} // namespace kivomemo
