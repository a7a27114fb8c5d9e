#pragma once

#include <QtCore/QSharedDataPointer>

namespace XMPP {

class Jid;
class Message;
class XData;

// A CAPTCHA challenge (XEP-0158) that the user may answer within a short window.
class CaptchaChallenge {
public:
    CaptchaChallenge();
    explicit CaptchaChallenge(const Message &m);
    CaptchaChallenge(const CaptchaChallenge &other);
    CaptchaChallenge &operator=(const CaptchaChallenge &other);
    ~CaptchaChallenge();

    bool isValid() const;
    XData form() const;
    // Where the answer goes: the sender of the challenge.
    Jid arbiter() const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

} // namespace XMPP
