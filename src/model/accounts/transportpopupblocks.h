#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class QTimer;

// Keeps a transport's users from flooding the screen with "online" popups when the
// transport comes up and reports them all at once: each presence of a transport opens a
// window in which popups for its domain are held back, and the window is renewed for as
// long as at least two of them arrived in it.
class TransportPopupBlocks : public QObject {
    Q_OBJECT

public:
    explicit TransportPopupBlocks(QObject *parent = nullptr);
    ~TransportPopupBlocks() override;

    // A new window for the transport, beside any it has already.
    void block(const XMPP::Jid &transport);
    // Whether popups for jid are held back; a held-back online popup counts toward
    // renewing the window.
    bool isBlocked(const XMPP::Jid &jid, bool countOnline);

    // 15 s; tests shorten it.
    void setWindow(int msecs) { windowMs = msecs; }

private:
    struct Block {
        XMPP::Jid transport;
        int counter = 0;
        QTimer *timer = nullptr;
    };
    void windowEnded(QTimer *timer);

    QList<Block> blocks;
    int windowMs = 15000;
};
