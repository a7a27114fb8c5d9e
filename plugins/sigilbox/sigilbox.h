#pragma once

#include "interfaces/gnupghost.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/pluginfilters.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class AccountInfoAccessingHost;
class ActiveTabAccessingHost;
class KivAccountControllingHost;
class OptionAccessingHost;

namespace SigilboxNamespace {
class OpenPgpMessaging;
class Options;
} // namespace SigilboxNamespace

// The OpenPGP companion: a key manager over the program's GnuPG, import of keys that arrive in chats
// and signing of the account's own presences. The program encrypts by itself.
class Sigilbox : public QObject,
                 public KivPlugin,
                 public PluginInfoProvider,
                 public StanzaFilter,
                 public KivAccountController,
                 public OptionAccessor,
                 public StanzaSender,
                 public ActiveTabAccessor,
                 public AccountInfoAccessor,
                 public ContactInfoAccessor,
                 public GnuPgAccessor {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kivora.OpenPGP" FILE "sigilbox.json")
    Q_INTERFACES(KivPlugin PluginInfoProvider StanzaFilter KivAccountController OptionAccessor StanzaSender
            ActiveTabAccessor AccountInfoAccessor ContactInfoAccessor GnuPgAccessor)

public:
    explicit Sigilbox(QObject *parent = nullptr);
    ~Sigilbox() override;

    // KivPlugin
    QString displayName() const override;
    QWidget *optionsWidget() override;
    bool enable() override { return true; }
    bool disable() override { return true; }
    void saveOptionsPage() override;
    void loadOptionsPage() override { }
    QStringList extraFeatures() override { return {}; }

    // PluginInfoProvider
    QString aboutText() const override;

    // StanzaFilter
    bool filterIncoming(int account, const QDomElement &stanza) override;
    bool filterOutgoing(int account, QDomElement &stanza) override;

    void attachAccountControlHost(KivAccountControllingHost *host) override;
    void attachOptionHost(OptionAccessingHost *host) override;
    void onOptionChanged(const QString &option) override { Q_UNUSED(option) }
    void attachStanzaHost(StanzaSendingHost *host) override;
    void attachActiveTabHost(ActiveTabAccessingHost *host) override { activeTab = host; }
    void attachAccountInfoHost(AccountInfoAccessingHost *host) override;
    // Tells roster contacts from strangers before a received key goes into the keyring.
    void attachContactInfoHost(ContactInfoAccessingHost *host) override;
    // Every run of gpg goes through the program's GnuPG.
    void attachGnuPgHost(GnuPgAccessingHost *host) override;

    SigilboxNamespace::OpenPgpMessaging *messaging() const { return messaging_; }

public slots:
    void actionActivated() { }
    void sendPublicKey() { }
    void actionDestroyed(QObject *) { }
    void optionsDestroyed(QObject *);

private:
    QString agentConfigPath() const;

    SigilboxNamespace::OpenPgpMessaging *messaging_;
    QPointer<SigilboxNamespace::Options> page;
    KivAccountControllingHost *accountControl = nullptr;
    OptionAccessingHost *optionHost = nullptr;
    ActiveTabAccessingHost *activeTab = nullptr;
    AccountInfoAccessingHost *accountInfo = nullptr;
    GnuPgAccessingHost *gnuPg = nullptr;
    // Where the host said gpg-agent's configuration is.
    QString agentConfig;
};
