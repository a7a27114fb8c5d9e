#pragma once

#include "stream.h"

namespace XMPP {

// The client-to-server stream. For now only its document, its namespace and
// the serialiser that prints elements as they would appear inside the stream.
class ClientStream : public Stream
{
    Q_OBJECT
public:
    explicit ClientStream(QObject *parent = nullptr);
    ~ClientStream() override;

    QDomDocument &doc() const override;
    QString baseNS() const override;
    void write(const Stanza &stanza) override;

    static QString xmlToString(const QDomElement &e, bool clip = false);

private:
    class Private;
    Private *d;
};

} // namespace XMPP
