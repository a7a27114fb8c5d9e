#pragma once

#include <QtCore/QObject>

#include "stanza.h"

class QDomDocument;

namespace XMPP {

class Jid;

// The stanza-level face of an XML stream: the document stanzas live in,
// the stanzas' namespace, and a way to send them.
class Stream : public QObject
{
    Q_OBJECT
public:
    explicit Stream(QObject *parent = nullptr);
    ~Stream() override;

    virtual QDomDocument &doc() const = 0;
    virtual QString baseNS() const = 0;
    virtual void write(const Stanza &stanza) = 0;

    Stanza createStanza(Stanza::Kind kind, const Jid &to, const QString &type = QString(),
                        const QString &id = QString());
    Stanza createStanza(const QDomElement &e);
};

} // namespace XMPP
