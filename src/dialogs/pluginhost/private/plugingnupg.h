#pragma once

#include "interfaces/gnupghost.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

// The program's gpg as plug-ins reach it: every run goes through the program's own
// GnuPG classes, with the program's choice of gpg.
class PluginGnuPg : public QObject, public GnuPgAccessingHost {
    Q_OBJECT
    Q_INTERFACES(GnuPgAccessingHost)

public:
    explicit PluginGnuPg(QObject *parent = nullptr);

    bool hasGnuPg() override;
    void runGnuPg(QObject *context, const QStringList &arguments, const QByteArray &input, Done done) override;
    void signText(QObject *context, const QString &keyId, const QString &text, Done done) override;
    void verifyText(QObject *context, const QString &signature, const QString &text, Done done) override;
    void encryptText(QObject *context, const QString &keyId, const QString &text, Done done) override;
    void decryptText(QObject *context, const QString &armored, Done done) override;
    void listKeys(QObject *context, bool secret, Done done) override;
    void describeGnuPg(QObject *context, std::function<void(bool usable, const QString &text)> done) override;
    void gnuPgAgentConfigPath(QObject *context, std::function<void(const QString &path)> done) override;
    void reloadGnuPgAgent(QObject *context, std::function<void(bool reloaded)> done) override;

    // How long a run of gpg or gpgconf may take before it is killed; tests shorten it.
    void setRunTimeout(int ms) { runTimeoutMs_ = ms; }

    // The arguments of each kind of run, without the "--no-tty" every run starts with.
    static QStringList signingArguments(const QString &keyId);
    static QStringList listingArguments(bool secret);

private:
    struct AgentConfigRequest {
        QPointer<QObject> context;
        std::function<void(const QString &)> done;
    };

    int runTimeoutMs_ = 30000;
    // Who waits for the answer of the gpgconf that runs, by gpgconf.
    QHash<QString, QList<AgentConfigRequest>> agentConfigWaiting_;
};
