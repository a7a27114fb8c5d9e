/*
 * Holds the state and helper declarations behind KivIconset: the stored iconsets, the names they
 * were loaded from, the client icon map and the status iconset choices. The helpers work on this
 * shared state, apart from the static ones, which see only their arguments.
 */
#pragma once

#include "kiviconset.h"

#include <QtCore/QMap>

class KivIconset::Private {
public:
    // KindCount must stay last: it equals the number of real kinds, 6 here, and sizes the loaded
    // array.
    enum Kind { System, Status, Moods, Activities, Clients, Affiliations, KindCount };
    enum Source { ProgramFolders, KdeEmoticonThemes };

    struct KindInfo {
        QString option;
        QString builtIn;
        bool builtInSearched;
        QString folder;
    };
    // Returns a reference, so the entry it refers to has to outlive the call.
    static const KindInfo &kindInfo(Kind kind);

    explicit Private(KivIconset *q);

    // Applying the roster page rewrites many keys; the sets are reloaded once after them.
    bool statusReloadQueued = false;

    QString iconsetPath(const QString &name, Source source, bool quiet) const;
    std::pair<Iconset, bool> buildIconset(Kind kind) const;
    void mergeIconset(Iconset &target, const Iconset &source) const;
    // Merges a new build into a kind's stored iconset, dropping the icons of earlier choices.
    void replaceIconset(Iconset &target, const Iconset &built) const;
    QList<Iconset> loadEmoticonIconsets() const;
    bool loadKind(Kind kind);
    Iconset *storedIconset(Kind kind);
    QMap<QString, QString> readServiceStatus() const;
    QMap<QString, QString> readCustomStatus() const;
    Iconset loadStatusIconset(const QString &name) const;
    void rebuildClientIconMap(const Iconset &clients);
    static bool readClientIconMap(
        QMap<QString, QList<ClientIconEntry>> &map, const QSet<QString> &names, const QString &path);
    const KivIcon *iconForJid(const XMPP::Jid &jid, const QString &name) const;

    KivIconset *q;
    Iconset system;
    Iconset moods;
    Iconset clients;
    Iconset activities;
    Iconset affiliations;
    // Indexed by Kind, so System uses slot 0 and Affiliations slot 5. Status has a slot too,
    // although no Iconset member for it stands beside the others.
    QString loaded[KindCount];
    QStringList loadedEmoticons;
    QSharedPointer<QMap<QString, QList<ClientIconEntry>>> clientIconMap;
    QMap<QString, QString> serviceStatus;
    QMap<QString, QString> customStatus;
    bool useTransportIcons = true;
    QList<StatusIconsetRule> serviceRules;
    QList<StatusIconsetRule> customRules;
};
