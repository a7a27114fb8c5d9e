/*
 * Maps the element names of old-style forms to field types and display labels through one table. A
 * type is a row index, so the table and the Type enum must keep the same order: "email" is row 6,
 * which is also the value of FormField::Email.
 */
#include "formfield.h"

#include <QtCore/QCoreApplication>

namespace XMPP {

namespace {

struct FieldRow {
    const char *elementName;
    const char *label;
};

// Indexed by FormField::Type.
const FieldRow fieldTable[] = {
    { "username", QT_TRANSLATE_NOOP("QObject", "Username") },
    { "nick", QT_TRANSLATE_NOOP("QObject", "Nickname") },
    { "password", QT_TRANSLATE_NOOP("QObject", "Password") },
    { "name", QT_TRANSLATE_NOOP("QObject", "Name") },
    { "first", QT_TRANSLATE_NOOP("QObject", "First Name") },
    { "last", QT_TRANSLATE_NOOP("QObject", "Last Name") },
    { "email", QT_TRANSLATE_NOOP("QObject", "E-mail") },
    { "address", QT_TRANSLATE_NOOP("QObject", "Address") },
    { "city", QT_TRANSLATE_NOOP("QObject", "City") },
    { "state", QT_TRANSLATE_NOOP("QObject", "State") },
    { "zip", QT_TRANSLATE_NOOP("QObject", "Zipcode") },
    { "phone", QT_TRANSLATE_NOOP("QObject", "Phone") },
    { "url", QT_TRANSLATE_NOOP("QObject", "URL") },
    { "date", QT_TRANSLATE_NOOP("QObject", "Date") },
    { "misc", QT_TRANSLATE_NOOP("QObject", "Misc") },
};
const int fieldCount = int(sizeof(fieldTable) / sizeof(fieldTable[0]));

int typeForName(const QString &elementName)
{
    // The match is exact and case-sensitive: "Email" is not found.
    for (int i = 0; i < fieldCount; ++i) {
        if (elementName == QLatin1String(fieldTable[i].elementName))
            return i;
    }
    return -1;
}

} // namespace

FormField::FormField(const QString &elementName, const QString &value)
    : v_value(value)
{
    // An empty or unknown name leaves the type at its default, Misc.
    if (!elementName.isEmpty())
        setType(elementName);
}

bool FormField::setType(const QString &elementName)
{
    const int t = typeForName(elementName);
    if (t < 0)
        return false;
    v_type = t;
    return true;
}

QString FormField::realName() const
{
    if (v_type < 0 || v_type >= fieldCount)
        return QString();
    return QLatin1String(fieldTable[v_type].elementName);
}

QString FormField::fieldName() const
{
    if (v_type < 0 || v_type >= fieldCount)
        return QString();
    // The context must equal the one given to QT_TRANSLATE_NOOP in the table, or the translation
    // is not found. Translating on each call, not in the table, lets a later change of language
    // take effect.
    return QCoreApplication::translate("QObject", fieldTable[v_type].label);
}

bool FormField::isSecret() const
{
    return v_type == Password;
}

} // namespace XMPP
