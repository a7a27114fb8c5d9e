/*
 * Turns a received message into a CAPTCHA challenge that stays answerable for a limited time. The
 * constructor fixes when the window opened and stores form and sender only after its checks have
 * passed. Each early return leaves the form empty, which isValid() reads as no challenge.
 */
#include "captchachallenge.h"

#include "captchachallenge_p.h"
#include "jid.h"
#include "message.h"
#include "xdata.h"

namespace XMPP {

namespace {

const QString captchaNS = QStringLiteral("urn:xmpp:captcha");

} // namespace

QDateTime CaptchaWindow::openedAt(const Message &m, const QDateTime &now)
{
    if (!m.spooled())
        return now;
    const QDateTime stamp = m.timeStamp();
    // A spooled message counts from its own stamp, so one that has waited for the whole window
    // yields a null time, which isOpen() treats as closed.
    if (!stamp.isValid() || stamp.secsTo(now) >= seconds)
        return QDateTime();
    // A stamp from the future must not stretch the window beyond its length.
    return stamp > now ? now : stamp;
}

bool CaptchaWindow::isOpen(const QDateTime &openedAt, const QDateTime &now)
{
    return openedAt.isValid() && openedAt.secsTo(now) < seconds;
}

class CaptchaChallenge::Private : public QSharedData {
public:
    Jid arbiter;
    XData form;
    QDateTime openedAt;
};

CaptchaChallenge::CaptchaChallenge()
    : d(new Private)
{
}

CaptchaChallenge::CaptchaChallenge(const Message &m)
    : d(new Private)
{
    d->openedAt = CaptchaWindow::openedAt(m, QDateTime::currentDateTime());
    if (d->openedAt.isNull())
        return;

    const XData form = m.getForm();
    if (form.registrationFormType() != captchaNS || form.type() != XData::Form || m.id().isEmpty())
        return;
    // The message id is known to be non-empty here, so a challenge field without a value cannot
    // match it.
    const auto challenge = form.findField(QStringLiteral("challenge"));
    if (!challenge || challenge->value().value(0) != m.id())
        return;
    const auto from = form.findField(QStringLiteral("from"));
    if (!from || from->value().value(0).isEmpty())
        return;

    d->form = form;
    d->arbiter = m.from();
}

CaptchaChallenge::CaptchaChallenge(const CaptchaChallenge &other) = default;
CaptchaChallenge &CaptchaChallenge::operator=(const CaptchaChallenge &other) = default;
CaptchaChallenge::~CaptchaChallenge() = default;

bool CaptchaChallenge::isValid() const
{
    // The clock is read on each call, so an unchanged object turns invalid once the window has
    // passed.
    return CaptchaWindow::isOpen(d->openedAt, QDateTime::currentDateTime()) && !d->form.fields().isEmpty();
}

XData CaptchaChallenge::form() const
{
    return d->form;
}

Jid CaptchaChallenge::arbiter() const
{
    return d->arbiter;
}

} // namespace XMPP
