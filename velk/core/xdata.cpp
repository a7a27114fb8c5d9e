#include "xdata.h"

#include "jid.h"
#include "xmlhelpers.h"

#include <QtCore/QRegularExpression>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

const QString xdataNS = QStringLiteral("jabber:x:data");
const QString mediaNS = QStringLiteral("urn:xmpp:media-element");
const QString formTypeVar = QStringLiteral("FORM_TYPE");

// Indexed by XData::Field::Type.
const char *const fieldTypeWords[] = { "boolean", "fixed", "hidden", "jid-multi", "jid-single", "list-multi",
    "list-single", "text-multi", "text-private", "text-single" };
const int fieldTypeCount = int(sizeof(fieldTypeWords) / sizeof(fieldTypeWords[0]));

XData::Field::Type fieldTypeFromWord(const QString &word)
{
    for (int i = 0; i < fieldTypeCount; ++i) {
        if (word == QLatin1String(fieldTypeWords[i]))
            return XData::Field::Type(i);
    }
    return XData::Field::TextSingle;
}

QString fieldTypeWord(int type)
{
    if (type < 0 || type >= fieldTypeCount)
        return QStringLiteral("text-single");
    return QLatin1String(fieldTypeWords[type]);
}

XData::Type formTypeFromWord(const QString &word)
{
    if (word == QLatin1String("result"))
        return XData::Result;
    if (word == QLatin1String("submit"))
        return XData::Submit;
    if (word == QLatin1String("cancel"))
        return XData::Cancel;
    return XData::Form;
}

QString formTypeWord(XData::Type type)
{
    switch (type) {
    case XData::Result:
        return QStringLiteral("result");
    case XData::Submit:
        return QStringLiteral("submit");
    case XData::Cancel:
        return QStringLiteral("cancel");
    default:
        return QStringLiteral("form");
    }
}

bool isFormTypeField(const XData::Field &f)
{
    return f.type() == XData::Field::Hidden && f.var() == formTypeVar;
}

// A "uri" type attribute: the MIME type, then ";"-separated name=value parameters.
void readMediaUri(const QDomElement &e, XData::Field::MediaElement *media)
{
    const QStringList parts = e.attribute(QStringLiteral("type")).split(QLatin1Char(';'));
    QHash<QString, QString> params;
    for (int i = 1; i < parts.count(); ++i) {
        const QStringList pieces = parts.at(i).split(QLatin1Char('='));
        const QString name = pieces.first().trimmed();
        if (name.isEmpty())
            continue;
        params.insert(name, pieces.value(1).trimmed());
    }
    media->append(parts.first().trimmed(), e.text(), params);
}

} // namespace

void XData::Field::MediaElement::append(const QString &type, const QString &uri, const QHash<QString, QString> &params)
{
    QList<MediaUri>::append(MediaUri { type, uri, params });
}

bool XData::Field::MediaElement::checkSupport(const QStringList &wildcards) const
{
    for (const MediaUri &m : *this) {
        for (const QString &pattern : wildcards) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
            if (re.match(m.type).hasMatch())
                return true;
        }
    }
    return false;
}

bool XData::Field::isValid() const
{
    if (_required && _value.isEmpty())
        return false;

    switch (_type) {
    case Fixed:
    case Hidden:
    case ListMulti:
    case ListSingle:
    case TextMulti:
        return true;
    case Boolean: {
        if (_value.count() != 1)
            return false;
        static const QStringList words { QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("true"),
            QStringLiteral("false"), QStringLiteral("yes"), QStringLiteral("no") };
        return words.contains(_value.first());
    }
    case JidSingle:
        return _value.count() == 1 && Jid(_value.first()).isValid();
    case JidMulti:
        for (const QString &v : _value) {
            if (!Jid(v).isValid())
                return false;
        }
        return true;
    case TextPrivate:
    case TextSingle:
        return _value.count() == 1;
    }
    return false;
}

void XData::Field::fromXml(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("field"))
        return;

    _var = e.attribute(QStringLiteral("var"));
    _label = e.attribute(QStringLiteral("label"));
    _type = fieldTypeFromWord(e.attribute(QStringLiteral("type")));
    _required = false;
    _desc.clear();
    _options.clear();
    _value.clear();

    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("required")) {
            _required = true;
        } else if (tag == QLatin1String("desc")) {
            _desc = c.text().trimmed();
        } else if (tag == QLatin1String("option")) {
            _options.append(Option { c.attribute(QStringLiteral("label")), subTagText(c, QStringLiteral("value")) });
        } else if (tag == QLatin1String("value")) {
            _value.append(c.text());
        } else if (c.localName() == QLatin1String("media") && c.namespaceURI() == mediaNS) {
            QSize size(-1, -1);
            if (c.hasAttribute(QStringLiteral("width")))
                size.setWidth(c.attribute(QStringLiteral("width")).toInt());
            if (c.hasAttribute(QStringLiteral("height")))
                size.setHeight(c.attribute(QStringLiteral("height")).toInt());
            _mediaElement.setMediaSize(size);
            for (QDomElement u = c.firstChildElement(); !u.isNull(); u = u.nextSiblingElement()) {
                if (u.tagName() == QLatin1String("uri"))
                    readMediaUri(u, &_mediaElement);
            }
        }
    }
}

QDomElement XData::Field::toXml(QDomDocument *doc, bool submitFormat) const
{
    QDomElement f = doc->createElement(QStringLiteral("field"));
    if (!_var.isEmpty())
        f.setAttribute(QStringLiteral("var"), _var);
    if (!submitFormat && !_label.isEmpty())
        f.setAttribute(QStringLiteral("label"), _label);
    f.setAttribute(QStringLiteral("type"), fieldTypeWord(_type));

    if (!submitFormat) {
        if (_required)
            f.appendChild(emptyTag(*doc, QStringLiteral("required")));
        if (!_desc.isEmpty())
            f.appendChild(textTag(*doc, QStringLiteral("desc"), _desc));
        for (const Option &o : _options) {
            QDomElement option = doc->createElement(QStringLiteral("option"));
            if (!o.label.isEmpty())
                option.setAttribute(QStringLiteral("label"), o.label);
            option.appendChild(textTag(*doc, QStringLiteral("value"), o.value));
            f.appendChild(option);
        }
    }

    for (const QString &v : _value)
        f.appendChild(textTag(*doc, QStringLiteral("value"), v));

    if (!_mediaElement.isEmpty()) {
        QDomElement media = doc->createElementNS(mediaNS, QStringLiteral("media"));
        const QSize size = _mediaElement.mediaSize();
        if (size.width() > 0 && size.height() > 0) {
            media.setAttribute(QStringLiteral("width"), QString::number(size.width()));
            media.setAttribute(QStringLiteral("height"), QString::number(size.height()));
        }
        for (const MediaUri &m : _mediaElement) {
            QString type = m.type;
            for (auto it = m.params.cbegin(); it != m.params.cend(); ++it)
                type += QLatin1Char(';') + it.key() + QLatin1Char('=') + it.value();
            QDomElement uri = textTag(*doc, QStringLiteral("uri"), m.uri);
            uri.setAttribute(QStringLiteral("type"), type);
            media.appendChild(uri);
        }
        f.appendChild(media);
    }
    return f;
}

class XData::Private : public QSharedData {
public:
    QString title;
    QString instructions;
    XData::Type type = XData::Form;
    QString registrationFormType;
    FieldList fields;
    QList<ReportField> report;
    QList<ReportItem> reportItems;
};

XData::XData(Type type)
    : d(new Private)
{
    d->type = type;
}

XData::XData(const XData &other) = default;
XData &XData::operator=(const XData &other) = default;
XData::~XData() = default;

QString XData::title() const
{
    return d->title;
}

void XData::setTitle(const QString &title)
{
    d->title = title;
}

QString XData::instructions() const
{
    return d->instructions;
}

void XData::setInstructions(const QString &instructions)
{
    d->instructions = instructions;
}

XData::Type XData::type() const
{
    return d->type;
}

void XData::setType(Type type)
{
    d->type = type;
}

QString XData::registrationFormType() const
{
    return d->registrationFormType;
}

void XData::setRegistrationFormType(const QString &formType)
{
    d->registrationFormType = formType;
}

XData::FieldList XData::fields() const
{
    return d->fields;
}

void XData::setFields(const FieldList &fields)
{
    d->fields = fields;
    for (const Field &f : fields) {
        if (f.type() == Field::Hidden && f.var() == QLatin1String("FORM_TYPE"))
            d->registrationFormType = f.value().value(0);
    }
}

const QList<XData::ReportField> &XData::report() const
{
    return d->report;
}

const QList<XData::ReportItem> &XData::reportItems() const
{
    return d->reportItems;
}

std::optional<XData::Field> XData::findField(const QString &name) const
{
    for (const Field &f : d->fields) {
        if (f.isValid() && f.var() == name)
            return f;
    }
    return std::nullopt;
}

XData::Field XData::getField(const QString &name) const
{
    return findField(name).value_or(Field());
}

bool XData::isValid() const
{
    if (d->type == Invalid)
        return false;
    for (const Field &f : d->fields) {
        if (!f.isValid())
            return false;
    }
    return true;
}

void XData::fromXml(const QDomElement &e)
{
    if (e.namespaceURI() != xdataNS)
        return;

    d->type = formTypeFromWord(e.attribute(QStringLiteral("type")));
    d->title = subTagText(e, QStringLiteral("title"));
    d->instructions = subTagText(e, QStringLiteral("instructions"));
    d->fields.clear();

    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("field")) {
            Field f;
            f.fromXml(c);
            d->fields.append(f);
            if (isFormTypeField(f))
                d->registrationFormType = f.value().value(0);
        } else if (tag == QLatin1String("reported")) {
            d->report.clear();
            d->reportItems.clear();
            for (QDomElement r = c.firstChildElement(QStringLiteral("field")); !r.isNull();
                 r = r.nextSiblingElement(QStringLiteral("field")))
                d->report.append(ReportField(r.attribute(QStringLiteral("label")), r.attribute(QStringLiteral("var"))));
        } else if (tag == QLatin1String("item")) {
            ReportItem row;
            for (QDomElement r = c.firstChildElement(QStringLiteral("field")); !r.isNull();
                 r = r.nextSiblingElement(QStringLiteral("field")))
                row.insert(r.attribute(QStringLiteral("var")), subTagText(r, QStringLiteral("value")));
            d->reportItems.append(row);
        }
    }
}

QDomElement XData::toXml(QDomDocument *doc, bool submitFormat) const
{
    QDomElement x = doc->createElementNS(xdataNS, QStringLiteral("x"));
    x.setAttribute(QStringLiteral("type"), formTypeWord(d->type));

    if (!submitFormat) {
        if (!d->title.isEmpty())
            x.appendChild(textTag(*doc, QStringLiteral("title"), d->title));
        if (!d->instructions.isEmpty())
            x.appendChild(textTag(*doc, QStringLiteral("instructions"), d->instructions));
    }

    // The form type goes first and only once, whatever the field list holds.
    const bool formTypeWritten = !d->registrationFormType.isEmpty();
    if (formTypeWritten) {
        Field f;
        f.setType(Field::Hidden);
        f.setVar(formTypeVar);
        f.setValue(QStringList { d->registrationFormType });
        x.appendChild(f.toXml(doc, submitFormat));
    }

    for (const Field &f : std::as_const(d->fields)) {
        if (submitFormat && f.var().isEmpty())
            continue;
        if (formTypeWritten && f.var() == formTypeVar)
            continue;
        x.appendChild(f.toXml(doc, submitFormat));
    }
    return x;
}

} // namespace XMPP
