/*
 * Declares the version query task; call get() before starting it, and read the results once it has
 * succeeded.
 */
#pragma once

#include "jid.h"
#include "task.h"

#include <QtXml/QDomElement>

namespace XMPP {

// Asks an entity for its software version.
class JT_ClientVersion : public Task {
    Q_OBJECT
public:
    explicit JT_ClientVersion(Task *parent);
    ~JT_ClientVersion() override;

    void get(const Jid &jid);
    const Jid &jid() const { return j; }
    const QString &name() const { return v_name; }
    const QString &version() const { return v_ver; }
    const QString &os() const { return v_os; }

    bool take(const QDomElement &x) override;

protected:
    void onGo() override;

private:
    QDomElement iq;
    Jid j;
    // Filled from the reply; empty until then, and still empty for elements the reply leaves out.
    QString v_name, v_ver, v_os;
};

} // namespace XMPP
