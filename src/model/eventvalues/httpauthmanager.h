#pragma once

#include "kivhttpauthrequest.h"
#include "task.h"

#include <QtCore/QObject>

class HttpAuthListener;

// Picks XEP-0070 confirmation requests out of one account's stanzas and sends the
// user's answers; nothing is confirmed unless the user says so.
class HttpAuthManager : public QObject {
    Q_OBJECT

public:
    explicit HttpAuthManager(XMPP::Task *parent);

signals:
    void confirmationRequest(const KivHttpAuthRequest &request);

public slots:
    void confirm(const KivHttpAuthRequest &req);
    void deny(const KivHttpAuthRequest &req);

private:
    HttpAuthListener *listener_;
};

// The task that takes requests from IQ gets and messages.
class HttpAuthListener : public XMPP::Task {
    Q_OBJECT

public:
    explicit HttpAuthListener(XMPP::Task *parent);

    bool take(const QDomElement &element) override;
    bool takesMessage(const XMPP::ParsedElement &message) const override;
    void reply(bool confirmed, const KivHttpAuthRequest &request);

signals:
    void request(const KivHttpAuthRequest &request);
};
