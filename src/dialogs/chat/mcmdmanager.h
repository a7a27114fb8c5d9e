#pragma once

#include "minicmd.h"

#include <QtCore/QList>

// Runs command lines in the current state by asking the providers in the order they
// registered; the site shows the state's prompt.
class MCmdManager : public MCmdManagerIface {
public:
    explicit MCmdManager(MCmdUiSiteIface *site);
    ~MCmdManager() override;

    bool processCommand(const QString &command) override;
    QStringList complete(const QString &command, int position, int &start, int &end) override;
    bool open(MCmdStateIface *state, const QStringList &preset = QStringList()) override;
    bool isActive() const override;
    void registerProvider(MCmdProviderIface *provider) override;

    // How a line splits into words, and where the word at a position starts.
    struct Parse {
        QStringList words;
        int wordIndex = -1;
        QString partial;
        int start = 0;
        int end = 0;
        QChar quote;
    };
    static Parse parseCommand(const QString &command, int position = -1);
    // The inverse of parseCommand for presets: every word escaped, "" for an empty one.
    static QString serializeCommand(const QStringList &words);

private:
    QString presetText(MCmdStateIface *state, const QStringList &preset) const;
    void setState(MCmdStateIface *state);

    MCmdUiSiteIface *site;
    QList<MCmdProviderIface *> providers;
    MCmdStateIface *state = nullptr;
};
