/*
 * Stands in for an XMPP stream where stanzas must be built or parsed without a connection. Reading
 * gives null stanzas, writing and closing do nothing, and the error queries report nothing.
 */
#include "dummystream.h"

#include <QtXml/QDomDocument>

namespace {

// Created on first use and shared by all instances, so nodes made through one stream keep their
// document after that stream is gone.
QDomDocument &sharedDocument()
{
    static QDomDocument document;
    return document;
}

} // namespace

DummyStream::DummyStream(QObject *parent)
    : XMPP::Stream(parent)
{
}

QDomDocument &DummyStream::doc() const
{
    return sharedDocument();
}

QString DummyStream::baseNS() const
{
    return QStringLiteral("jabber:client");
}

bool DummyStream::old() const
{
    return false;
}

void DummyStream::close() { }

bool DummyStream::stanzaAvailable() const
{
    return false;
}

XMPP::Stanza DummyStream::read()
{
    return XMPP::Stanza();
}

void DummyStream::write(const XMPP::Stanza &) { }

int DummyStream::errorCondition() const
{
    return 0;
}

QString DummyStream::errorText() const
{
    return QString();
}

QHash<QString, QString> DummyStream::errorLangText() const
{
    return {};
}

QDomElement DummyStream::errorAppSpec() const
{
    return sharedDocument().documentElement();
}
