#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// Command mode of the chat editors: a manager runs lines typed after the command-mode
// shortcut in its current state, a site shows the prompt, providers interpret the lines.

class MCmdStateIface {
public:
    enum { RawFlag = 1 };

    virtual QString name() const = 0;
    virtual QString prompt() const = 0;
    virtual int flags() const = 0;
    virtual void dispose() = 0;
    virtual bool unhandled(const QStringList &command) = 0;
    virtual QHash<QString, QVariant> &data() = 0;
    virtual ~MCmdStateIface() = default;
};

class MCmdProviderIface;

class MCmdManagerIface {
public:
    virtual bool processCommand(const QString &command) = 0;
    virtual QStringList complete(const QString &command, int position, int &start, int &end) = 0;
    virtual bool open(MCmdStateIface *state, const QStringList &preset = QStringList()) = 0;
    virtual bool isActive() const = 0;
    virtual void registerProvider(MCmdProviderIface *provider) = 0;
    virtual ~MCmdManagerIface() = default;
};

class MCmdUiSiteIface {
public:
    virtual void open(const QString &prompt, const QString &text) = 0;
    virtual void close() = 0;
    virtual ~MCmdUiSiteIface() = default;
};

class MCmdProviderIface {
public:
    // True when it took the line; may name the next state and the words to preset in it.
    virtual bool handleCommand(
        MCmdStateIface *state, const QStringList &command, MCmdStateIface *&nextState, QStringList &preset)
        = 0;
    // Candidates completing the partial word at the given word index; providers end a
    // complete word with the character of code 0 to have a blank put after it.
    virtual QStringList suggestCommands(
        MCmdStateIface *state, const QString &partial, const QStringList &command, int wordIndex)
        = 0;
    virtual void managerDestroyed(MCmdManagerIface *manager) = 0;
    virtual ~MCmdProviderIface() = default;
};
