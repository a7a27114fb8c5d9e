/*
 * Holds back popups per transport domain, with one single-shot timer per block that also tells
 * which block has ended, as several may share a domain.
 */
#include "transportpopupblocks.h"

#include <QtCore/QTimer>

TransportPopupBlocks::TransportPopupBlocks(QObject *parent)
    : QObject(parent)
{
}

TransportPopupBlocks::~TransportPopupBlocks() = default;

void TransportPopupBlocks::block(const XMPP::Jid &transport)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(windowMs);
    connect(timer, &QTimer::timeout, this, [this, timer] { windowEnded(timer); });
    blocks.append({ transport, 0, timer });
    timer->start();
}

bool TransportPopupBlocks::isBlocked(const XMPP::Jid &jid, bool countOnline)
{
    if (jid.node().isEmpty())
        return false;
    for (Block &block : blocks) {
        // The first match takes the count, so a second block for the same domain gets none while
        // the earlier one lasts.
        if (block.transport.domain() == jid.domain()) {
            if (countOnline)
                ++block.counter;
            return true;
        }
    }
    return false;
}

void TransportPopupBlocks::windowEnded(QTimer *timer)
{
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (it->timer != timer)
            continue;
        // One counted popup ends the block; two start another window from 0.
        if (it->counter < 2) {
            blocks.erase(it);
            // Deferred, because this runs inside the timer's own timeout signal.
            timer->deleteLater();
        } else {
            it->counter = 0;
            timer->start();
        }
        return;
    }
}
