#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

class OptionsTree;

// Where and how to reach a proxy. The password stays in memory: the profile store keeps
// it in the system keychain, never in the option tree.
struct ProxySettings {
    QString host;
    QString user;
    QString pass;
    int port = 0;
    bool useAuth = false;
    QString url;

    // Writes host, port, url, useAuth and user under the prefix ("proxies.a0").
    void toOptions(OptionsTree *options, const QString &prefix) const;
    // Reads them back; the password is not touched.
    void fromOptions(const OptionsTree *options, const QString &prefix);
};

// One named proxy profile; the id is empty until the profile store gives it one.
struct ProxyItem {
    QString id;
    QString name;
    QString type; // "http", "socks" or "poll"
    ProxySettings settings;
};

using ProxyItemList = QList<ProxyItem>;
