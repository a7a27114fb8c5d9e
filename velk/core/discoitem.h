#pragma once

#include "jid.h"
#include "xdata.h"
#include "xmppfeatures.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QList>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {

// One entity or item of service discovery (XEP-0030) with its extension forms (XEP-0128).
class DiscoItem {
public:
    enum Action { None, Remove, Update };

    struct Identity {
        QString category;
        QString type;
        QString lang;
        QString name;

        bool operator==(const Identity &other) const;
        bool operator!=(const Identity &other) const { return !(*this == other); }
        // By category, type, language, then name; the capabilities hash sorts by this.
        bool operator<(const Identity &other) const;
    };
    typedef QList<Identity> Identities;

    DiscoItem();
    DiscoItem(const DiscoItem &other);
    DiscoItem &operator=(const DiscoItem &other);
    ~DiscoItem();

    Jid jid() const;
    void setJid(const Jid &jid);
    QString name() const;
    void setName(const QString &name);
    QString node() const;
    void setNode(const QString &node);
    Action action() const;
    void setAction(Action action);
    Features features() const;
    void setFeatures(const Features &features);
    Identities identities() const;
    // Also names the item after the first identity when it has no name yet.
    void setIdentities(const Identities &identities);
    QList<XData> extensions() const;
    void setExtensions(const QList<XData> &extensions);

    static Action stringToAction(const QString &word);

    // An empty form of type Invalid when nothing matches.
    XData findExtension(XData::Type type, const QString &formType = QString()) const;
    // An empty form of type Form when nothing matches.
    XData registrationExtension(const QString &formType) const;
    bool hasPubsubPublishOptions() const;

    static DiscoItem fromDiscoInfoResult(const QDomElement &query);
    QDomElement toDiscoInfoResult(QDomDocument *doc) const;

    // The entity-capabilities verification string (XEP-0115); empty when the
    // extension forms are ill-formed.
    QString capsHash(QCryptographicHash::Algorithm algorithm) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
