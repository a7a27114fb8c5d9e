#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class AccountInfoAccessingHost;
class GnuPgAccessingHost;
class KivAccountControllingHost;
class OptionAccessingHost;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeView;

namespace SigilboxNamespace {

class Model;

// User id and fingerprint of every public key, from one colon listing of gpg, found by any
// of the key's ids: the whole fingerprint or its last 16 or 8 digits, of the key or a subkey.
class KeyDirectory {
public:
    struct Entry {
        QString userId;
        QString fingerprint;
    };

    void parse(const QString &listing);
    // The empty entry for a key the keyring does not have.
    Entry find(const QString &keyId) const;

private:
    void index(const QString &fingerprint, int entry);

    QList<Entry> entries_;
    QHash<QString, int> byId_;
};

// The plug-in's settings page: the keyring, the key assignments of the accounts and
// the client-wide OpenPGP switches with gpg-agent's passphrase cache time.
class Options : public QWidget {
    Q_OBJECT

public:
    // Every run of gpg goes through the host's GnuPG.
    explicit Options(GnuPgAccessingHost *gnuPg, QWidget *parent = nullptr);
    ~Options() override;

    void attachOptionHost(OptionAccessingHost *host) { optionHost = host; }
    void attachAccountInfoHost(AccountInfoAccessingHost *host);
    void attachAccountControlHost(KivAccountControllingHost *host) { accountControl = host; }
    void saveOptions();
    void restoreOptions();

    Model *keysModel() const { return model; }
    // The agent file's entry for an option, ignoring commented lines; -1 when there is none.
    static int agentEntryIndex(const QStringList &lines, const QString &option);
    static QString rewriteAgentConfig(const QString &text, int seconds);
    static int agentCacheTime(const QString &text);
    // Ids of the selected keys of the Keys Manager, one per key.
    QStringList selectedFingerprints() const;

signals:
    // A keyring change the page started has been answered by gpg.
    void keyringChanged();
    // gpg-agent has been told of a new cache time, or could not be.
    void agentReloaded(bool reloaded);
    // The cache time was read from gpg-agent's configuration.
    void agentConfigRead();

public slots:
    void addKey();
    void deleteKey();
    void importKeyFromFile();
    void importKeyFromClipboard();
    void exportKeyToFile();
    void exportKeyToClipboard();
    void showInfo();
    void updateAllKeys();
    void allKeysTableModelUpdated();
    void updateAccountsList();
    void updateKnownKeys();
    void updateOwnKeys();
    void deleteKnownKey();
    void deleteOwnKey();
    void chooseKey();
    void copyKnownFingerprint();
    void copyOwnFingerprint();
    void contextMenuKnownKeys(const QPoint &pos);
    void contextMenuOwnKeys(const QPoint &pos);
    void openGpgAgentConfig();
    void loadGpgAgentConfigData();
    void updateGpgAgentConfig(int pwdExpirationTime);

private:
    struct Selected {
        QString name;
        QString email;
        QString fingerprint;
    };
    QList<Selected> selectedKeys() const;
    void runGpg(const QStringList &arguments, const QByteArray &input, std::function<void(bool, QString)> done);
    void exportNext(QList<Selected> keys, QString collected);
    int accountCount() const;
    void deleteAssigned(QTableView *table, int fingerprintColumn, bool own);
    void copyFingerprints(QTableView *table, int column);
    void contextMenuFor(QTableView *table, const QPoint &pos, bool own);
    void fillAssignments(QTableView *table, QStandardItemModel *target, bool own);
    // One gpg run for the user ids and fingerprints of both assignment tables.
    void listAssignedKeys();
    void assignedKeysAnswered(const QString &listing);
    void showKeyDetails(QTableView *table, QStandardItemModel *target, bool own);

    GnuPgAccessingHost *gnuPg;
    OptionAccessingHost *optionHost = nullptr;
    AccountInfoAccessingHost *accountInfo = nullptr;
    KivAccountControllingHost *accountControl = nullptr;
    Model *model;
    QStandardItemModel *knownKeysModel;
    QStandardItemModel *ownKeysModel;
    KeyDirectory keyDirectory;
    // A listing that runs fills every row the tables have when it ends, new ones too.
    QPointer<QObject> listing;

    QTabWidget *tabWidget;
    QTreeView *allKeysTable;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *btnImport;
    QPushButton *btnExport;
    QPushButton *btnInfo;
    QTableView *knownKeysTable;
    QPushButton *deleteKnownKeyButton;
    QComboBox *accounts;
    QPushButton *chooseKeyButton;
    QTableView *ownKeysTable;
    QPushButton *deleteOwnKeyButton;
    QRadioButton *alwaysEnabled;
    QRadioButton *enabledByDefault;
    QRadioButton *disabledByDefault;
    QSpinBox *pwdExpirationTime;
    QCheckBox *autoAssign;
    QCheckBox *showPgpInfoInTooltips;
    QCheckBox *autoImportPgpKeyFromMessage;
    QCheckBox *autoImportFromRoster;
    QCheckBox *hideMessagesWithPgpKeys;
    QCheckBox *doNotSignPresence;
    // gpg-agent.conf belongs to every program that uses the agent: written only after the user set a time.
    bool agentTimeEdited = false;
};

} // namespace SigilboxNamespace
