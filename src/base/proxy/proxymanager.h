#pragma once

#include "optionstree.h"
#include "proxyitem.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class PasswordStore;
class ProxyChooser;
class ProxyDlg;
class ProxyEditors;
class ProxyForObject;
class QComboBox;
class QWidget;

// The program's proxy profiles, kept in the accounts option tree under "proxies.<id>",
// and the per-object choices under "proxy.<object>". Profile passwords live in the
// system keychain (service "xmpp", key "proxy/<id>") and in memory. The program's owner
// makes one and hands it to what needs it.
class ProxyManager : public QObject {
    Q_OBJECT

public:
    explicit ProxyManager(QObject *parent = nullptr);
    ~ProxyManager() override;

    void init(OptionsTree *options);
    OptionsTree *options() const { return tree; }

    ProxyItem itemById(const QString &id) const;
    ProxyItemList itemList() const;
    void importItems(const ProxyItemList &items);
    ProxyItem proxyIdForObject(const QString &object);
    ProxyForObject *proxyForObject() const { return objects; }
    QString lastEdited() const { return lastEditedId; }

    // The chooser and the editor come from the editors the program installs: without
    // them there is neither.
    void setEditors(std::unique_ptr<ProxyEditors> editors);
    ProxyEditors *editors() const { return widgets.get(); }
    ProxyChooser *createProxyChooser(QWidget *parent);
    ProxyDlg *dialog() const;

    // Keychain key of a profile's password.
    static QString passwordKey(const QString &id);
    // Whether a password may go to the user-only file when no keychain answers; only
    // the user's explicit consent turns it on.
    void setPasswordFileStoreAllowed(bool allowed);
    PasswordStore *passwordStore() const { return store; }
    // Keychain reads and writes still under way.
    int pendingPasswordJobs() const { return pendingJobs; }

public slots:
    void openDialog(const QString &id);
    void pd_applyList(const ProxyItemList &list, int current);

signals:
    void settingsChanged();
    void proxyRemoved(const QString &id);
    // Every keychain job of the profiles has answered.
    void passwordsSettled();

private:
    QStringList storedIds() const;
    void storePassword(const QString &id, const QString &password);
    void jobDone();

    QPointer<OptionsTree> tree;
    ProxyForObject *objects = nullptr;
    std::unique_ptr<ProxyEditors> widgets;
    QString lastEditedId;
    PasswordStore *store = nullptr;
    QHash<QString, QString> passwords;
    bool fileStoreAllowed = false;
    int pendingJobs = 0;
};

// The proxy chosen for each named object ("Default", plug-ins asking by name).
class ProxyForObject : public QObject {
    Q_OBJECT

public:
    ProxyForObject(OptionsTree *options, QObject *parent);

    void loadForObject(const QString &object);
    QString choiceFor(const QString &object) const { return choices.value(object); }
    bool knows(const QString &object) const { return choices.contains(object); }
    QComboBox *createComboBox(ProxyChooser *chooser, QWidget *parent);
    void saveChoices();

public slots:
    void currentItemChanged(int index);
    void updateCurrentItem();

private:
    ProxyEditors *editors() const;

    QPointer<OptionsTree> tree;
    QMap<QString, QString> choices;
    QMap<QString, QString> pending;
};
