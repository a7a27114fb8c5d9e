#pragma once

#include "keydatalist.h"
#include "roster.h"
#include "status.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

class OptionsTree;

// The stored settings of one account, a plain value read from and written to a node
// of the accounts tree ("accounts.a0" and so on). With the system keychain in use the
// password, the SCRAM salted password and the TURN password live there; without it the
// kept password is written scrambled to the accounts file, which only the user can read.
class UserAccount {
public:
    enum SslMode { SslNo = 0, SslYes = 1, SslAuto = 2, SslLegacy = 3 };
    // Secrets the accounts file holds: those read from it stay there until the keychain
    // confirms it has them, so that a quit in between loses nothing.
    enum FileSecret { FilePassword = 0x1, FileSaltedPassword = 0x2, FileTurnPassword = 0x4 };
    enum AllowPlainMode { AllowPlainNever = 0, AllowPlainAlways = 1, AllowPlainOverEncrypted = 2 };

    struct GroupData {
        bool open = true;
        int rank = 0;
    };

    UserAccount();

    void reset();
    void fromOptions(OptionsTree *options, const QString &base);
    void toOptions(OptionsTree *options, QString base = QString());
    void saveLastStatus(OptionsTree *options, QString base = QString()) const;
    int defaultPriority(const XMPP::Status &status) const;

    static QStringList builtinStunHosts();
    static QString sslModeName(SslMode mode);
    static QString allowPlainName(AllowPlainMode mode);

    QString id;
    QString name;
    QString jid;
    QString password;
    QString host;
    QString resource;
    QString authId;
    QString realm;
    QString saltedPassword;
    bool customAuth = false;
    bool storeSaltedPassword = true;
    quint16 port = 5222;
    int priority = 55;
    bool enabled = true;
    bool keepPassword = false;
    bool useHost = false;
    bool autoLogin = true;
    bool keepAlive = true;
    bool log = true;
    bool connectAfterSleep = true;
    bool autoSameStatus = true;
    bool reconnect = true;
    bool ignoreSslWarnings = false;
    bool useProxyForUpload = true;
    bool compress = true;
    bool enableSm = true;
    bool requireMutualAuth = false;
    bool automaticResource = true;
    bool priorityDependsOnStatus = true;
    bool ignoreGlobalActions = false;
    AllowPlainMode allowPlain = AllowPlainOverEncrypted;
    int securityLevel = 0;
    SslMode ssl = SslAuto;
    QString proxyId;
    // Kept in the accounts file as the contact list to show before login, up to
    // MaxCachedRosterItems: the server brings the roster at every login anyway, and a
    // larger one would make the file tens of MB, read and written whole.
    XMPP::Roster roster;
    static constexpr int MaxCachedRosterItems = 2000;
    XMPP::Status lastStatus;
    bool lastStatusWithPriority = false;
    QMap<QString, GroupData> groupState;
    QString pgpSecretKeyId;
    KeyDataList pgpKeyBindings;
    QStringList pgpEnabledChats;
    QStringList pgpDisabledChats;
    XMPP::Jid bytestreamsProxy;
    bool ibbOnly = false;
    QStringList alwaysVisibleContacts;
    QStringList mucBookmarks;
    QStringList mucBookmarksIgnore;
    QString optionsBase;
    QStringList stunHosts;
    QString stunHost;
    QString stunUsername;
    QString stunPassword;
    bool stunOnlyMyTurn = false;
    QByteArray tlsOverrideCertificate;
    QString tlsOverrideDomain;
    // FileSecret flags; kept in memory only.
    int secretsInFile = 0;
};
