/*
 * Turns an event into an icon name, by its type and, for a message, by the type of the message it
 * displays, then lets the iconset resolve that name for the sender's address.
 */
#include "eventicon.h"

#include "kivevent.h"
#include "kiviconset.h"

#include "message.h"

const KivIcon *eventIcon(const QSharedPointer<KivEvent> &event)
{
    if (!event)
        return nullptr;
    QString name;
    switch (event->type()) {
    case KivEvent::File:
        name = QStringLiteral("kiv/file");
        break;
    case KivEvent::Call:
        name = QStringLiteral("kiv/call");
        break;
    case KivEvent::Message: {
        // The cast relies on type() being Message. SxeEvent and HttpAuthEvent derive from
        // MessageEvent too, but report types of their own and so get the system icon.
        const XMPP::Message shown = static_cast<const MessageEvent *>(event.data())->message().displayMessage();
        switch (shown.type()) {
        case XMPP::Message::Headline:
            name = QStringLiteral("kiv/headline");
            break;
        case XMPP::Message::Chat:
        case XMPP::Message::Groupchat:
            name = QStringLiteral("kiv/chat");
            break;
        case XMPP::Message::Error:
            name = QStringLiteral("kiv/system");
            break;
        default:
            name = QStringLiteral("kiv/message");
            break;
        }
        break;
    }
    default:
        name = QStringLiteral("kiv/system");
        break;
    }
    return KivIconset::instance()->iconForJid(event->from(), name);
}
