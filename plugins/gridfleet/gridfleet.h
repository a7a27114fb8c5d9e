#pragma once

#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/pluginfilters.h"
#include "interfaces/pluginmenus.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

class QCheckBox;
class QLineEdit;
class QToolButton;

// Battleship over "games:board" IQs: the plug-in's only link to the host. Games live in
// the session list; this object carries the list's requests out through the host.
class Gridfleet : public QObject,
                  public KivPlugin,
                  public PluginInfoProvider,
                  public OptionAccessor,
                  public IconFactoryAccessor,
                  public ToolbarIconAccessor,
                  public ActiveTabAccessor,
                  public AccountInfoAccessor,
                  public ContactInfoAccessor,
                  public StanzaSender,
                  public StanzaFilter,
                  public EventCreator,
                  public SoundAccessor,
                  public MenuAccessor,
                  public PopupAccessor,
                  public ApplicationInfoAccessor,
                  public KivAccountController,
                  public PluginAccessor {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kivora.BattleshipGame" FILE "gridfleet.json")
    Q_INTERFACES(KivPlugin PluginInfoProvider OptionAccessor IconFactoryAccessor ToolbarIconAccessor ActiveTabAccessor
            AccountInfoAccessor ContactInfoAccessor StanzaSender StanzaFilter EventCreator SoundAccessor MenuAccessor
                PopupAccessor ApplicationInfoAccessor KivAccountController PluginAccessor)
    // How long an invitation waits for its answer, in milliseconds; tests shorten it.
    Q_PROPERTY(int invitationTimeout READ invitationTimeout WRITE setInvitationTimeout)

public:
    explicit Gridfleet(QObject *parent = nullptr);
    ~Gridfleet() override;

    // KivPlugin
    QString displayName() const override;
    QWidget *optionsWidget() override;
    bool enable() override;
    bool disable() override;
    void saveOptionsPage() override;
    void loadOptionsPage() override;
    // Says that the game is played here, so that an inviter can pick this resource.
    QStringList extraFeatures() override;
    // PluginInfoProvider
    QString aboutText() const override;
    // OptionAccessor
    void attachOptionHost(OptionAccessingHost *host) override;
    void onOptionChanged(const QString &) override { }
    // Host services
    void attachIconHost(IconFactoryAccessingHost *host) override { iconHost = host; }
    void attachActiveTabHost(ActiveTabAccessingHost *host) override { activeTab = host; }
    void attachAccountInfoHost(AccountInfoAccessingHost *host) override { accountInfo = host; }
    void attachContactInfoHost(ContactInfoAccessingHost *host) override { contactInfo = host; }
    void attachStanzaHost(StanzaSendingHost *host) override { stanzaSender = host; }
    void attachEventHost(EventCreatingHost *host) override { eventCreator = host; }
    void attachSoundHost(SoundAccessingHost *host) override { soundHost = host; }
    void attachPopupHost(PopupAccessingHost *host) override { popupHost = host; }
    // The program's sound folder, against which relative sound names are resolved.
    void attachAppInfoHost(ApplicationInfoAccessingHost *host) override { appInfo = host; }
    // The chat, where an invitation that came to nothing is told.
    void attachAccountControlHost(KivAccountControllingHost *host) override { accountControl = host; }
    // The encryption plug-in, asked whether the chat with a peer is encrypted.
    void attachPluginHost(PluginAccessingHost *host) override { pluginHost = host; }
    // ToolbarIconAccessor
    QList<QVariantHash> chatToolbarButtons() override;
    QAction *createChatAction(QObject *, int, const QString &) override { return nullptr; }
    // MenuAccessor
    QList<QVariantHash> accountMenuItems() override { return {}; }
    QList<QVariantHash> contactMenuItems() override;
    QAction *createContactAction(QObject *, int, const QString &) override { return nullptr; }
    QAction *createAccountAction(QObject *, int) override { return nullptr; }
    // StanzaFilter
    bool filterIncoming(int account, const QDomElement &stanza) override;
    bool filterOutgoing(int, QDomElement &) override { return false; }

    int invitationTimeout() const;
    void setInvitationTimeout(int ms);

public slots:
    void toolButtonPressed();
    void menuActivated();
    void doKivEvent(int account, QString jid, QString text, QObject *receiver, const char *slot);
    void sendGameStanza(int account, QString stanza);
    void doPopup(QString text);
    void playSound(QString key);
    void invitationFailed(int account, QString jid, QString text);
    void testSound();
    void getSound();

private:
    void invite(int account, const QString &jid);
    bool chatIsEncrypted(int account, const QString &jid) const;
    void play(const QString &file);
    QLineEdit *editFor(QObject *button) const;

    bool enabled = false;
    IconFactoryAccessingHost *iconHost = nullptr;
    ActiveTabAccessingHost *activeTab = nullptr;
    AccountInfoAccessingHost *accountInfo = nullptr;
    ContactInfoAccessingHost *contactInfo = nullptr;
    StanzaSendingHost *stanzaSender = nullptr;
    EventCreatingHost *eventCreator = nullptr;
    SoundAccessingHost *soundHost = nullptr;
    PopupAccessingHost *popupHost = nullptr;
    ApplicationInfoAccessingHost *appInfo = nullptr;
    KivAccountControllingHost *accountControl = nullptr;
    PluginAccessingHost *pluginHost = nullptr;
    QSet<QString> missingSounds;

    QPointer<QWidget> page;
    QCheckBox *cbSoundOverride = nullptr;
    QCheckBox *cbDisableDnd = nullptr;
    QCheckBox *cbDisableConf = nullptr;
    QCheckBox *cbSaveWh = nullptr;
    QCheckBox *cbSavePos = nullptr;
    QLineEdit *leStart = nullptr;
    QLineEdit *leFinish = nullptr;
    QLineEdit *leMove = nullptr;
    QLineEdit *leError = nullptr;
};
