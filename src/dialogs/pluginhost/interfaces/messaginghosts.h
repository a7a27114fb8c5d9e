#pragma once

#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QtPlugin>
#include <QtGui/QIcon>

class IqNamespaceHandler;
class OAH_PluginOptionsTab;
class QDomElement;
class QKeySequence;
class QNetworkAccessManager;
class QObject;
class QRegularExpression;
class QTextEdit;

// Host services a plug-in receives through its accessors: stanzas, IQ handlers,
// options, shortcuts, icons, the active tab, program and account information.
// Slot order is the contract with separately built plug-ins.

class StanzaSendingHost {
public:
    virtual ~StanzaSendingHost() { }

    virtual void writeStanza(int account, const QString &xml) = 0;
    virtual void writeStanza(int account, const QDomElement &stanza) = 0;
    virtual void writeMessage(
        int account, const QString &to, const QString &body, const QString &subject, const QString &type)
        = 0;
    virtual QString newStanzaId(int account) = 0;
    virtual QString escapeXml(const QString &text) = 0;
};

class IqFilteringHost {
public:
    virtual ~IqFilteringHost() { }

    virtual void registerIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler) = 0;
    virtual void registerIqHandler(const QString &ns, IqNamespaceHandler *handler) = 0;
    virtual void unregisterIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler) = 0;
    virtual void unregisterIqHandler(const QString &ns, IqNamespaceHandler *handler) = 0;
};

class OptionAccessingHost {
public:
    virtual ~OptionAccessingHost() { }

    virtual void writePluginOption(const QString &name, const QVariant &value) = 0;
    virtual QVariant readPluginOption(const QString &name, const QVariant &defaultValue) = 0;
    virtual void writeGlobalOption(const QString &option, const QVariant &value) = 0;
    virtual QVariant readGlobalOption(const QString &option) = 0;
    virtual void addOptionsPage(OAH_PluginOptionsTab *page) = 0;
    virtual void removeOptionsPage(OAH_PluginOptionsTab *page) = 0;
};

class ShortcutAccessingHost {
public:
    virtual ~ShortcutAccessingHost() { }

    virtual void bindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot) = 0;
    virtual void unbindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot) = 0;
    virtual void askForShortcut(QObject *receiver, const char *slot) = 0;
};

class IconFactoryAccessingHost {
public:
    virtual ~IconFactoryAccessingHost() { }

    virtual void registerIcon(const QString &name, const QByteArray &imageData) = 0;
    virtual QIcon lookupIcon(const QString &name) = 0;
};

class ActiveTabAccessingHost {
public:
    virtual ~ActiveTabAccessingHost() { }

    virtual QTextEdit *activeEditor() = 0;
    virtual QString activeContactJid() = 0;
    virtual QString activeAccountJid() = 0;
};

// The proxy a named object uses.
struct PluginProxySettings {
    QString type;
    QString host;
    int port = 0;
    QString user;
    QString password;
};

class ApplicationInfoAccessingHost {
public:
    virtual ~ApplicationInfoAccessingHost() { }

    virtual QString programName() = 0;
    virtual QString programVersion() = 0;
    // The product's web site; empty while it publishes none.
    virtual QString homePageUrl() = 0;
    virtual QString buildInfo() = 0;
    virtual QString systemName() = 0;
    virtual QString systemVersion() = 0;
    virtual QString dataDirectory(int dirType) = 0;
    virtual QString resourcesDirectory() = 0;
    virtual QString libraryDirectory() = 0;
    virtual QString profilesDirectory(int dirType) = 0;
    virtual QString historyDirectory() = 0;
    virtual QString profileDirectory(int dirType) = 0;
    virtual QString vcardDirectory() = 0;
    virtual PluginProxySettings proxySettingsFor(const QString &objectName) = 0;
    // While the plug-in is enabled, links of the scheme the user opens go to the receiver's
    // slot (taking a QUrl). Schemes the program handles itself, or another plug-in already
    // took, are refused.
    virtual bool registerUrlHandler(const QString &scheme, QObject *receiver, const char *slot) = 0;
    virtual void unregisterUrlHandler(const QString &scheme) = 0;
    // The manager's HTTPS trusts what the program's does: the certificate folders' authorities
    // and, on an account's server, the certificate the user accepted for that account; the
    // user is asked about an unknown one as for the account's own requests.
    virtual void trustAsProgram(QNetworkAccessManager *network) = 0;
};

class AccountInfoAccessingHost {
public:
    virtual ~AccountInfoAccessingHost() { }

    virtual QString accountStatus(int account) = 0;
    virtual QString accountStatusText(int account) = 0;
    virtual QString accountProxyHost(int account) = 0;
    virtual int accountProxyPort(int account) = 0;
    virtual QString accountProxyUser(int account) = 0;
    virtual QString accountProxyPassword(int account) = 0;
    virtual QString accountJid(int account) = 0;
    virtual QString accountKey(int account) = 0;
    virtual QString accountName(int account) = 0;
    virtual QStringList accountRoster(int account) = 0;
    virtual int onlineAccountFor(const QString &jid) = 0;
    virtual QString accountPgpKey(int account) = 0;
    virtual QMap<QString, QString> knownContactKeys(int account) = 0;
};

Q_DECLARE_INTERFACE(StanzaSendingHost, "org.kivteam.StanzaSendingHost/0.1")
Q_DECLARE_INTERFACE(IqFilteringHost, "org.kivteam.IqFilteringHost/0.1")
Q_DECLARE_INTERFACE(OptionAccessingHost, "org.kivteam.OptionAccessingHost/0.1")
Q_DECLARE_INTERFACE(ShortcutAccessingHost, "org.kivteam.ShortcutAccessingHost/0.1")
Q_DECLARE_INTERFACE(IconFactoryAccessingHost, "org.kivteam.IconFactoryAccessingHost/0.1")
Q_DECLARE_INTERFACE(ActiveTabAccessingHost, "org.kivteam.ActiveTabAccessingHost/0.1")
Q_DECLARE_INTERFACE(ApplicationInfoAccessingHost, "org.kivteam.ApplicationInfoAccessingHost/0.1")
Q_DECLARE_INTERFACE(AccountInfoAccessingHost, "org.kivteam.AccountInfoAccessingHost/0.2")
