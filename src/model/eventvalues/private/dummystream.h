#pragma once

#include "stream.h"

// A stream without a connection: turns messages into stanza elements and back outside
// any session (the event-queue file). Every instance shares one document.
class DummyStream : public XMPP::Stream {
    Q_OBJECT

public:
    explicit DummyStream(QObject *parent = nullptr);

    QDomDocument &doc() const override;
    QString baseNS() const override;
    bool old() const override;
    void close() override;
    bool stanzaAvailable() const override;
    XMPP::Stanza read() override;
    void write(const XMPP::Stanza &stanza) override;
    int errorCondition() const override;
    QString errorText() const override;
    QHash<QString, QString> errorLangText() const override;
    QDomElement errorAppSpec() const override;
};
