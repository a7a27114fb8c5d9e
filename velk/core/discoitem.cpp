/*
 * Holds one service-discovery entity, reads and writes it as a disco#info query and derives its
 * capabilities hash. The data sits in an implicitly shared block, so copies are cheap and a setter
 * detaches the object it changes. fromDiscoInfoResult() gathers features, identities and forms in
 * document order, and toDiscoInfoResult() writes them back grouped by kind. capsHash() sorts
 * everything it takes in, so the order in the item does not affect its result.
 */
#include "discoitem.h"

#include "jid.h"
#include "xdata.h"

#include <QtCore/QMap>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <algorithm>
#include <tuple>

namespace XMPP {

namespace {

const QString discoInfoNS = QStringLiteral("http://jabber.org/protocol/disco#info");
const QString discoXdataNS = QStringLiteral("jabber:x:data");
const QString publishOptionsNS = QStringLiteral("http://jabber.org/protocol/pubsub#publish-options");
const QString discoFormTypeVar = QStringLiteral("FORM_TYPE");

} // namespace

bool DiscoItem::Identity::operator==(const Identity &other) const
{
    return category == other.category && type == other.type && lang == other.lang && name == other.name;
}

bool DiscoItem::Identity::operator<(const Identity &other) const
{
    // Covers the same four members as operator==, so two identities that are equal never sort
    // before one another.
    return std::tie(category, type, lang, name) < std::tie(other.category, other.type, other.lang, other.name);
}

class DiscoItem::Private : public QSharedData {
public:
    Jid jid;
    QString name;
    QString node;
    Action action = None;
    Features features;
    Identities identities;
    QList<XData> extensions;
};

DiscoItem::DiscoItem()
    : d(new Private)
{
}
DiscoItem::DiscoItem(const DiscoItem &other) = default;
DiscoItem &DiscoItem::operator=(const DiscoItem &other) = default;
DiscoItem::~DiscoItem() = default;

Jid DiscoItem::jid() const
{
    return d->jid;
}

void DiscoItem::setJid(const Jid &jid)
{
    d->jid = jid;
}

QString DiscoItem::name() const
{
    return d->name;
}

void DiscoItem::setName(const QString &name)
{
    d->name = name;
}

QString DiscoItem::node() const
{
    return d->node;
}

void DiscoItem::setNode(const QString &node)
{
    d->node = node;
}

DiscoItem::Action DiscoItem::action() const
{
    return d->action;
}

void DiscoItem::setAction(Action action)
{
    d->action = action;
}

Features DiscoItem::features() const
{
    return d->features;
}

void DiscoItem::setFeatures(const Features &features)
{
    d->features = features;
}

DiscoItem::Identities DiscoItem::identities() const
{
    return d->identities;
}

void DiscoItem::setIdentities(const Identities &identities)
{
    d->identities = identities;
    // Only an empty name is filled, so a name set earlier survives.
    if (d->name.isEmpty() && !identities.isEmpty())
        d->name = identities.first().name;
}

QList<XData> DiscoItem::extensions() const
{
    return d->extensions;
}

void DiscoItem::setExtensions(const QList<XData> &extensions)
{
    d->extensions = extensions;
}

DiscoItem::Action DiscoItem::stringToAction(const QString &word)
{
    if (word == QLatin1String("update"))
        return Update;
    if (word == QLatin1String("remove"))
        return Remove;
    return None;
}

XData DiscoItem::findExtension(XData::Type type, const QString &formType) const
{
    for (const XData &form : std::as_const(d->extensions)) {
        // An empty formType acts as a wildcard: the first form of the wanted type is returned,
        // whatever its form type.
        if (form.type() == type && (formType.isEmpty() || form.registrationFormType() == formType))
            return form;
    }
    return XData(XData::Invalid);
}

XData DiscoItem::registrationExtension(const QString &formType) const
{
    for (const XData &form : std::as_const(d->extensions)) {
        // Unlike in findExtension(), an empty formType is no wildcard here, and the type of the
        // form is not checked.
        if (form.registrationFormType() == formType)
            return form;
    }
    return XData(XData::Form);
}

bool DiscoItem::hasPubsubPublishOptions() const
{
    for (const Identity &i : std::as_const(d->identities)) {
        // The first pubsub/pep identity settles the answer, as the features belong to the whole
        // item and not to one identity.
        if (i.category == QLatin1String("pubsub") && i.type == QLatin1String("pep"))
            return d->features.test(publishOptionsNS);
    }
    return false;
}

DiscoItem DiscoItem::fromDiscoInfoResult(const QDomElement &query)
{
    DiscoItem item;
    item.d->node = query.attribute(QStringLiteral("node"));

    QStringList namespaces;
    Identities identities;
    QList<XData> forms;
    for (QDomElement e = query.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("feature")) {
            namespaces += e.attribute(QStringLiteral("var"));
        } else if (tag == QLatin1String("identity")) {
            // The stream's parser files xml:lang under its local name.
            identities += Identity { e.attribute(QStringLiteral("category")), e.attribute(QStringLiteral("type")),
                e.attribute(QStringLiteral("lang")), e.attribute(QStringLiteral("name")) };
        } else if (tag == QLatin1String("x") && e.namespaceURI() == discoXdataNS) {
            XData form(XData::Form);
            form.fromXml(e);
            forms += form;
        }
    }

    item.d->features = Features(namespaces);
    // Goes through the setter so that the item, still unnamed at this point, takes the name of its
    // first identity.
    item.setIdentities(identities);
    item.d->extensions = forms;
    return item;
}

QDomElement DiscoItem::toDiscoInfoResult(QDomDocument *doc) const
{
    QDomElement q = doc->createElementNS(discoInfoNS, QStringLiteral("query"));
    q.setAttribute(QStringLiteral("node"), d->node);

    for (const Identity &i : std::as_const(d->identities)) {
        QDomElement id = doc->createElement(QStringLiteral("identity"));
        id.setAttribute(QStringLiteral("category"), i.category);
        id.setAttribute(QStringLiteral("type"), i.type);
        // A missing attribute reads back as an empty string, so leaving out an empty lang or name
        // loses nothing on a round trip.
        if (!i.lang.isEmpty())
            id.setAttribute(QStringLiteral("lang"), i.lang);
        if (!i.name.isEmpty())
            id.setAttribute(QStringLiteral("name"), i.name);
        q.appendChild(id);
    }

    const QStringList namespaces = d->features.list();
    for (const QString &ns : namespaces) {
        QDomElement f = doc->createElement(QStringLiteral("feature"));
        f.setAttribute(QStringLiteral("var"), ns);
        q.appendChild(f);
    }

    for (const XData &form : std::as_const(d->extensions))
        q.appendChild(form.toXml(doc, true));

    return q;
}

// Builds a text in which each part is closed by '<' and returns the Base64 of its digest. An
// identity client/pc without language, named A, and the feature x give "client/pc//A<x<"; a form
// of type t whose field os has the values b and a adds "t<os<a<b<".
QString DiscoItem::capsHash(QCryptographicHash::Algorithm algorithm) const
{
    QStringList parts;

    Identities identities = d->identities;
    // Both sides of a capabilities check must arrive at the same text, hence the fixed order. The
    // sort works on a copy and leaves the item's own order alone.
    std::sort(identities.begin(), identities.end());
    // The call of arg() with all four strings replaces the markers in one pass, so a "%1" inside a
    // name is not expanded again.
    for (const Identity &i : std::as_const(identities))
        parts += QStringLiteral("%1/%2/%3/%4").arg(i.category, i.type, i.lang, i.name);

    QStringList namespaces = d->features.list();
    // This comparison goes by character code and not by locale, so the order is the same on every
    // machine.
    namespaces.sort(Qt::CaseSensitive);
    parts += namespaces;

    // Forms by their form type; two forms of one type make the answer ill-formed.
    QMap<QString, XData> forms;
    for (const XData &form : std::as_const(d->extensions)) {
        const QString formType = form.registrationFormType();
        // A form without a form type is left out of the hash but does not make the answer
        // ill-formed.
        if (formType.isEmpty())
            continue;
        // Has to be caught before insert(), which would silently replace the earlier form.
        if (forms.contains(formType))
            return QString();
        forms.insert(formType, form);
    }

    for (auto form = forms.cbegin(); form != forms.cend(); ++form) {
        parts += form.key();
        QMap<QString, QStringList> fields;
        const XData::FieldList list = form->fields();
        for (const XData::Field &f : list) {
            // The form type is already in the text as the key of the form.
            if (f.var() == discoFormTypeVar)
                continue;
            if (fields.contains(f.var()))
                return QString();
            QStringList values = f.value();
            if (values.isEmpty())
                continue;
            values.sort(Qt::CaseSensitive);
            fields.insert(f.var(), values);
        }
        // QMap iterates in key order, so the fields come out sorted by name, as the forms do in
        // the outer loop.
        for (auto f = fields.cbegin(); f != fields.cend(); ++f) {
            parts += f.key();
            parts += f.value();
        }
    }

    // join() puts '<' only between the parts; the last one needs its own.
    const QByteArray text = (parts.join(QLatin1Char('<')) + QLatin1Char('<')).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, algorithm).toBase64());
}

} // namespace XMPP
