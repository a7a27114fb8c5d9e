#pragma once

#include "formfield.h"
#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace XMPP {

// An old-style registration or search form: its fields plus the service's texts.
class Form : public QList<FormField> {
public:
    Form(const Jid &jid = Jid())
        : v_jid(jid)
    {
    }

    Jid jid() const { return v_jid; }
    void setJid(const Jid &jid) { v_jid = jid; }
    QString instructions() const { return v_instructions; }
    void setInstructions(const QString &instructions) { v_instructions = instructions; }
    // The legacy session key to send back with the filled form.
    QString key() const { return v_key; }
    void setKey(const QString &key) { v_key = key; }

private:
    Jid v_jid;
    QString v_instructions;
    QString v_key;
};

} // namespace XMPP
