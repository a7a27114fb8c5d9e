#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

class Jid;

// Builders: the new nodes have no parent; elements made from a plain tag name
// have no namespace until correctClientNamespace gives them one.
QDomElement createIQ(QDomDocument &doc, const QString &type, const Jid &to, const QString &id);
QDomElement emptyTag(QDomDocument &doc, const QString &name);
QDomElement textTag(QDomDocument &doc, const QString &name, const QString &content);
QDomElement textTag(QDomDocument &doc, const QString &name, qint64 content);
QDomElement textTag(QDomDocument &doc, const QString &name, bool content);
QDomElement textTagNS(QDomDocument &doc, const QString &ns, const QString &name, const QString &content);
QDomElement textTagNS(QDomDocument *doc, const QString &ns, const QString &name, const QString &content);
QDomElement textTagNS(QDomDocument &doc, const QString &ns, const QString &name, const QByteArray &content);
void appendTextNode(QDomNode &node, const QString &text);

// Readers.
bool hasSubTag(const QDomElement &e, const QString &name);
QString subTagText(const QDomElement &e, const QString &name);
QString tagContent(const QDomElement &e);
QDomElement queryTag(const QDomElement &e);
QString queryNS(const QDomElement &e);
QList<QDomElement> childElementsByTagNameNS(const QDomElement &e, const QString &nsURI, const QString &localName);
QList<QDomNode> nodeListToList(const QDomNodeList &list);
void readBoolAttribute(const QDomElement &e, const QString &name, bool *v);
void readBoolEntry(const QDomElement &e, const QString &name, bool *v);
void getErrorFromElement(const QDomElement &e, const QString &baseNS, int *code, QString *str);
QString langToBcp47(const QString &lang);

// The legacy "CCYYMMDDThh:mm:ss" stamps, taken and given as they are (no zone conversion).
QString formatDelayStamp(const QDateTime &ts);
QDateTime parseDelayStamp(const QString &s);

QDomElement correctClientNamespace(const QDomElement &e);
// The element itself when it and every element inside it already have their namespace
// (as parsed ones do), otherwise correctClientNamespace's copy.
QDomElement withClientNamespace(const QDomElement &e);

} // namespace XMPP
