/*
 * Wraps a resolver for simple host lookups: one A query at a time, with resultsReady() sent for
 * success and failure alike.
 */
#include "ndns.h"

namespace XMPP {

NDns::NDns(QObject *parent)
    : QObject(parent)
    , m_resolver(new NameResolver(this))
{
    connect(m_resolver, &NameResolver::resultsReady, this, &NDns::dns_resultsReady);
    connect(m_resolver, &NameResolver::error, this, &NDns::dns_error);
}

NDns::~NDns()
{
    m_resolver->stop();
}

void NDns::lookup(const QString &host)
{
    m_resolver->stop();
    m_busy = true;
    m_resolver->start(host.toLatin1(), NameRecord::A, NameResolver::OneShot);
}

void NDns::cancel()
{
    // Stopping emits no signal, so the busy flag has to be cleared by hand.
    m_resolver->stop();
    m_busy = false;
}

QHostAddress NDns::address() const
{
    return m_address;
}

bool NDns::busy() const
{
    return m_busy;
}

void NDns::dns_resultsReady(const QList<XMPP::NameRecord> &results)
{
    // Only the first record counts; an empty list gives a null address.
    m_address = results.isEmpty() ? QHostAddress() : results.first().address();
    // Cleared before the signal, so a slot may call lookup() again without its busy flag being
    // overwritten.
    m_busy = false;
    emit resultsReady();
}

void NDns::dns_error(XMPP::NameResolver::Error e)
{
    Q_UNUSED(e) // failure shows as a null address
    m_address = QHostAddress();
    m_busy = false;
    emit resultsReady();
}

} // namespace XMPP
