#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QtPlugin>

#include <functional>

class QObject;

// What one run of gpg left behind.
struct GnuPgAnswer {
    // gpg ran and exited normally with code 0.
    bool succeeded = false;
    QString output;
    // gpg's own error text, or the host's when gpg could not start or did not answer.
    QString error;
};

// The program's GnuPG, for plug-ins. No call waits for gpg: done comes once, from the
// event loop, unless context is destroyed first, which ends the run unanswered. A run
// that has not ended within half a minute is killed and fails.
// Slot order is the contract with separately built plug-ins.
class GnuPgAccessingHost {
public:
    using Done = std::function<void(const GnuPgAnswer &)>;

    virtual ~GnuPgAccessingHost() { }

    // Whether the program has a gpg to run.
    virtual bool hasGnuPg() = 0;
    // gpg with the arguments, fed the input on its standard input.
    virtual void runGnuPg(QObject *context, const QStringList &arguments, const QByteArray &input, Done done) = 0;
    // An armored detached signature of the text, made with exactly that secret key.
    virtual void signText(QObject *context, const QString &keyId, const QString &text, Done done) = 0;
    // gpg's status lines for an armored detached signature of the text.
    virtual void verifyText(QObject *context, const QString &signature, const QString &text, Done done) = 0;
    // The text armored and encrypted for the key, as the keyring trusts it.
    virtual void encryptText(QObject *context, const QString &keyId, const QString &text, Done done) = 0;
    virtual void decryptText(QObject *context, const QString &armored, Done done) = 0;
    // The colon listing of the secret or the public keys, with every key's and subkey's fingerprint.
    virtual void listKeys(QObject *context, bool secret, Done done) = 0;
    // The program, its arguments and gpg's version report; usable is false when gpg did not run.
    virtual void describeGnuPg(QObject *context, std::function<void(bool usable, const QString &text)> done) = 0;
    // The gpg-agent.conf of the GnuPG home the program's gpg uses; GnuPG's usual place when
    // gpgconf cannot tell within the time a run has.
    virtual void gnuPgAgentConfigPath(QObject *context, std::function<void(const QString &path)> done) = 0;
    // Tells the agent to read its configuration again; done gets whether it did.
    virtual void reloadGnuPgAgent(QObject *context, std::function<void(bool reloaded)> done) = 0;
};

class GnuPgAccessor {
public:
    virtual ~GnuPgAccessor() { }

    virtual void attachGnuPgHost(GnuPgAccessingHost *host) = 0;
};

Q_DECLARE_INTERFACE(GnuPgAccessingHost, "org.kivteam.GnuPgAccessingHost/0.2")
Q_DECLARE_INTERFACE(GnuPgAccessor, "org.kivteam.GnuPgAccessor/0.2")
