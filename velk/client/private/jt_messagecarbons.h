#pragma once

#include "task.h"

#include <QtXml/QDomElement>

namespace XMPP {

// Asks the server to start or stop copying the user's other conversations here.
class JT_MessageCarbons : public Task {
    Q_OBJECT
public:
    explicit JT_MessageCarbons(Task *parent);

    void enable();
    void disable();

    bool take(const QDomElement &e) override;

protected:
    void onGo() override;

private:
    void prepare(const QString &tag);

    QDomElement m_iq;
};

} // namespace XMPP
