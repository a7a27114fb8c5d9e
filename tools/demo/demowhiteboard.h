#pragma once

#include "jid.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

class SxeManager;
class SxeSession;

namespace XMPP {
class Client;
}

// The contact on whiteboards: it joins every one it is invited to and answers each stroke
// drawn there with the stroke mirrored beside it, in a colour of its own.
class DemoWhiteboard : public QObject {
    Q_OBJECT

public:
    explicit DemoWhiteboard(XMPP::Client *client, QObject *parent = nullptr);
    ~DemoWhiteboard() override;

    static const QString &strokeColour();
    // The path data d mirrored at the vertical line just right of it; empty when d uses
    // anything but absolute moves, lines and curves.
    static QString mirrored(const QString &d);

signals:
    // An invitation from peer was taken.
    void joined(const XMPP::Jid &peer);

private:
    void answerStrokes(SxeSession *session);

    SxeManager *boards;
    QSet<QString> answered;
    int shapes = 0;
};
