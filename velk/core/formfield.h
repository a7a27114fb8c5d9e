#pragma once

#include <QtCore/QString>

namespace XMPP {

// One field of an old-style registration or search form ("username", "email", ...).
class FormField {
public:
    enum Type { Username, Nick, Password, Name, First, Last, Email, Address, City, State, Zip, Phone, Url, Date, Misc };

    FormField(const QString &elementName = QString(), const QString &value = QString());

    int type() const { return v_type; }
    QString value() const { return v_value; }
    void setValue(const QString &value) { v_value = value; }
    // False, keeping the type, for an element name outside the field table.
    bool setType(const QString &elementName);

    QString realName() const;
    QString fieldName() const;
    bool isSecret() const;

private:
    int v_type = Misc;
    QString v_value;
};

} // namespace XMPP
