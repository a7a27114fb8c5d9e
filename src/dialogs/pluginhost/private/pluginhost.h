#pragma once

#include "iconset.h"
#include "interfaces/messaginghosts.h"
#include "interfaces/pluginfilters.h"
#include "interfaces/servicehosts.h"

#include <QtCore/QList>
#include <QtCore/QMultiMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QVariantHash>
#include <QtGui/QIcon>

#include <functional>

class KivAccount;
namespace XMPP {
class Jid;
class ParsedElement;
} // namespace XMPP
class PluginAccountControl;
class PluginAccountInfo;
class PluginChatLog;
class PluginContactInfo;
class PluginGnuPg;
class PluginOptionsAccess;
class PluginProgramInfo;
class PluginStanzaIo;
class PluginUiHooks;
class PluginManager;
class QAction;
class QMenu;
class QPluginLoader;

// One plug-in file: its metadata, read without running its code, the library loaded on
// demand, the plug-in enabled, disabled and unloaded, and the host services it hands the
// plug-in. Each kind of service is an object of its own that the host owns; popups, sounds,
// the chat log, media and the other plug-ins the host answers itself.
class PluginHost : public QObject,
                   public PopupAccessingHost,
                   public SoundAccessingHost,
                   public EncryptionSupport,
                   public PluginAccessingHost,
                   public KivMediaHost {
    Q_OBJECT
    Q_INTERFACES(PopupAccessingHost SoundAccessingHost EncryptionSupport PluginAccessingHost KivMediaHost)

public:
    PluginHost(PluginManager *manager, const QString &file);
    ~PluginHost() override;

    void readMetadata();
    bool load();
    bool enable();
    bool disable();
    bool unload();

    bool isValid() const { return valid_; }
    bool isLoaded() const { return !plugin_.isNull(); }
    bool isEnabled() const { return enabled_; }
    bool hasChatToolbarButton() const { return hasChatToolbarButton_; }
    bool hasRoomToolbarButton() const { return hasRoomToolbarButton_; }
    QString file() const { return file_; }
    QString name() const { return name_; }
    QString shortName() const { return shortName_; }
    QString version() const { return version_; }
    QString vendor() const { return vendor_; }
    QString description() const { return description_; }
    int priority() const { return priority_; }

    QIcon icon() const { return icon_; }
    QString aboutText() const { return aboutText_; }
    // What the plug-in writes and the IQ handlers it registers.
    PluginStanzaIo *stanzaIo() const { return stanzaIo_; }
    // Its options and settings pages.
    PluginOptionsAccess *optionsAccess() const { return optionsAccess_; }
    // What it may know of the accounts.
    PluginAccountInfo *accountInfo() const { return accountInfo_; }
    // What it adds to the windows.
    PluginUiHooks *uiHooks() const { return uiHooks_; }
    // What it may know of the program.
    PluginProgramInfo *programInfo() const { return programInfo_; }
    // What it may ask of contacts and rooms.
    PluginContactInfo *contactInfo() const { return contactInfo_; }
    // What it may do with the accounts.
    PluginAccountControl *accountControl() const { return accountControl_; }
    // What it may do in the chat log.
    PluginChatLog *chatLog() const { return chatLog_; }
    QObject *instance() const { return plugin_; }

    // Calls into the plug-in; a fixed result when it is not loaded or lacks the interface.
    QWidget *optionsWidget();
    QStringList extraFeatures();
    void saveOptionsPage();
    void loadOptionsPage();
    bool filterIncoming(int account, const QDomElement &stanza);
    // Whether the loaded plug-in has a stanza filter, the only part of it offered messages.
    bool filtersIncoming() const;
    // Whether filterIncoming() is to see that message, as the stream read it.
    bool filtersIncomingMessage(const XMPP::ParsedElement &message) const;
    bool filterOutgoing(int account, QDomElement &stanza);
    bool onIncomingMessage(int account, const QString &fromJid, const QString &body, const QString &subject);
    bool onOutgoingMessage(int account, const QString &toJid, QString &body, const QString &type, QString &subject);
    void onAccountLogout(int account);
    void prepareChatTab(QWidget *tab, int account, const QString &contact);
    void prepareRoomTab(QWidget *tab, int account, const QString &contact);
    bool beforeShowMessage(int account, const QString &contact, QString &body, QDomElement &html, bool local);
    // Through the command entry of an encryption plug-in: whether it encrypts for the JID,
    // and a file sealed for an encrypted file link (AES-256-GCM, the tag after the
    // ciphertext; the initialisation vector before the key).
    bool encryptsFor(int account, const QString &jid);
    bool encryptFile(int account, const QByteArray &plain, QByteArray *sealed, QByteArray *keyMaterial);
    void onOptionChanged(const QString &option);
    void installShortcuts();

    void fillAccountMenu(QMenu *menu, int account);
    void fillContactMenu(QMenu *menu, int account, const QString &jid);
    void fillChatToolbar(QObject *parent, QWidget *toolbar, int account, const QString &contact);
    void fillRoomToolbar(QObject *parent, QWidget *toolbar, int account, const QString &contact);

    // PopupAccessingHost
    void showPopup(const QString &text, const QString &title, const QString &icon, int type) override;
    void showPopupFor(int account, const QString &jid, const QString &text, const QString &title, const QString &icon,
        int type) override;
    int registerPopupKind(const QString &name, int initValue, const QString &path) override;
    int popupTimeout(const QString &name) override;
    void setPopupTimeout(const QString &name, int value) override;
    void unregisterPopupKind(const QString &name) override;

    // SoundAccessingHost
    void playSoundFile(const QString &file) override;

    // EncryptionSupport, forwarded to the plug-in
    bool decryptElement(int account, QDomElement &message) override;
    bool encryptElement(int account, QDomElement &message) override;

    // PluginAccessingHost
    QObject *findPlugin(const QString &name) override;
    QVariantMap ownMetadata() override;

    // KivMediaHost
    void installMediaProvider(QObject *provider) override;
    void selectMediaDevices(const QString &first, const QString &second, const QString &third) override;

signals:
    void enabled();
    void disabled();

private:
    template<class Interface> Interface *pluginAs() const
    {
        return plugin_ ? qobject_cast<Interface *>(plugin_) : nullptr;
    }

    void connectPlugin();
    // Drops what the plug-in left registered with the host and the manager.
    void forgetRegistrations();
    KivAccount *validAccount(int account) const;

    PluginManager *manager_;
    PluginStanzaIo *stanzaIo_ = nullptr;
    PluginOptionsAccess *optionsAccess_ = nullptr;
    PluginAccountInfo *accountInfo_ = nullptr;
    PluginUiHooks *uiHooks_ = nullptr;
    PluginProgramInfo *programInfo_ = nullptr;
    PluginContactInfo *contactInfo_ = nullptr;
    PluginAccountControl *accountControl_ = nullptr;
    PluginChatLog *chatLog_ = nullptr;
    PluginGnuPg *gnuPg_ = nullptr;
    QPointer<QObject> plugin_;
    QString file_;
    QString name_;
    QString shortName_;
    QString version_;
    QString vendor_;
    QString description_;
    int priority_ = 2;
    QByteArray rawIcon_;
    QIcon icon_;
    QPluginLoader *loader_ = nullptr;
    QPointer<QObject> context_;
    bool hasChatToolbarButton_ = false;
    bool hasRoomToolbarButton_ = false;
    bool valid_ = false;
    bool connected_ = false;
    bool enabled_ = false;
    QString aboutText_;
};
