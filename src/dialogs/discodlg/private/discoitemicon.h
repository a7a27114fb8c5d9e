#pragma once

#include <QtCore/QString>
#include <QtGui/QIcon>

class KivAccount;

namespace XMPP {
class Jid;
} // namespace XMPP

// The icon of a service-discovery identity and the name it has in the iconset (for rich
// text); both empty when the identity has none.
struct DiscoIcon {
    QString name;
    QIcon icon;
    bool isNull() const { return icon.isNull(); }
};

DiscoIcon discoItemIcon(
    KivAccount *account, const XMPP::Jid &jid, const QString &category, const QString &type, int status);
