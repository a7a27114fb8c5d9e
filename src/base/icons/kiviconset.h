#pragma once

#include "iconset.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KivIcon;

namespace XMPP {
class Jid;
class Status;
} // namespace XMPP

// One address rule: contacts whose address matches take their status icons from the
// named status iconset.
struct StatusIconsetRule {
    QRegularExpression regExp;
    QString iconset;
};

// One client icon for identifiers under a key: every fragment must occur after the key.
struct ClientIconEntry {
    QString icon;
    QStringList fragments;
};

// The status types only the icons tell apart, beside the presence types.
enum ExtraStatusType { StatusConnecting = -1, StatusAsk = 100, StatusNoAuth = 101, StatusPresenceError = 102 };

// The icon name of a status type: the presence types, -1 connecting, 100 a pending
// subscription request, 101 not authorised, 102 a presence error.
QString statusIconName(int type);

// The application's iconsets: the built-in and chosen system, status, mood, activity,
// client, affiliation and emoticon sets, kept in step with the options, with the
// status and client icon lookups.
class KivIconset : public QObject {
    Q_OBJECT

public:
    static KivIconset *instance();

    bool loadAll();
    bool loadSystem();
    bool loadStatusIconsets();
    void loadEmoticons();
    bool loadMoods();
    bool loadActivities();
    bool loadClients();
    bool loadAffiliations();
    void loadStatusIconsetRules();
    void reloadStatusIconsets();

    const Iconset &system() const;
    const Iconset &moods() const;
    const Iconset &activities() const;
    const Iconset &clients() const;
    const Iconset &affiliations() const;

    void dropFirstAnimationFrame(Iconset &iconset);
    static void removeAnimation(Iconset &iconset);

    KivIcon status(int type) const;
    KivIcon status(const XMPP::Status &status) const;
    const KivIcon *statusPtr(int type) const;
    KivIcon statusForJid(const XMPP::Jid &jid, int type) const;
    const KivIcon *statusIcon(const XMPP::Jid &jid, int type) const;
    const KivIcon *statusIconFor(const XMPP::Jid &jid, const XMPP::Status &status) const;
    // The named icon as the address rules pick it for the address. A contact record's
    // status icon and an event's icon are looked up through it by their own libraries.
    const KivIcon *iconForJid(const XMPP::Jid &jid, const QString &name) const;
    KivIcon transportStatus(const QString &service, int type) const;
    const KivIcon *transportStatusPtr(const QString &service, int type) const;
    QString clientIconName(const QString &identifier) const;

    QHash<QString, Iconset> roster;
    QList<Iconset> emoticons;

    class Private;

signals:
    void emoticonsChanged();
    void systemIconsSizeChanged(int size);
    void rosterIconsSizeChanged(int size);
    // The status sets or the rules that pick them changed: contact icons must be drawn anew.
    void statusIconsetsChanged();

public slots:
    void reset();
    void optionChanged(const QString &option);

private:
    KivIconset();
    ~KivIconset() override;

    Private *d;
};
