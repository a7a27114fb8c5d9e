/*
 * Builds the list of protocol features to announce as a fixed base followed by optional groups,
 * each tied to one boolean option. The options are read again on every call, so a switched option
 * shows only in a list built afterwards.
 */
#include "clientfeatures.h"

#include "kivoptions.h"

QStringList clientFeatureList()
{
    QStringList features { QStringLiteral("http://jabber.org/protocol/commands"),
        QStringLiteral("http://jabber.org/protocol/rosterx"), QStringLiteral("http://jabber.org/protocol/muc"),
        QStringLiteral("http://jabber.org/protocol/mood"), QStringLiteral("http://jabber.org/protocol/activity"),
        QStringLiteral("http://jabber.org/protocol/tune"), QStringLiteral("http://jabber.org/protocol/geoloc"),
        QStringLiteral("urn:ietf:params:xml:ns:vcard-4.0"), QStringLiteral("urn:xmpp:avatar:data"),
        QStringLiteral("urn:xmpp:avatar:metadata") };
    struct Group {
        const char *option;
        QStringList features;
    };
    // The order of the rows is the order in which groups join the list, so a new row changes the
    // position of those after it.
    const Group groups[] = {
        { "options.service-discovery.last-activity", { QStringLiteral("jabber:iq:last") } },
        { "options.html.chat.render", { QStringLiteral("http://jabber.org/protocol/xhtml-im") } },
        { "options.extended-presence.notify",
            { QStringLiteral("http://jabber.org/protocol/mood+notify"),
                QStringLiteral("http://jabber.org/protocol/activity+notify"),
                QStringLiteral("http://jabber.org/protocol/tune+notify"),
                QStringLiteral("http://jabber.org/protocol/geoloc+notify"),
                QStringLiteral("urn:xmpp:avatar:metadata+notify"), QStringLiteral("urn:xmpp:contacts+notify") } },
        { "options.messages.send-composing-events", { QStringLiteral("http://jabber.org/protocol/chatstates") } },
        { "options.ui.notifications.send-receipts", { QStringLiteral("urn:xmpp:receipts") } },
    };
    KivOptions *options = KivOptions::instance();
    for (const Group &group : groups) {
        // A group goes in whole or not at all. With only the receipts option on, the result is the
        // ten base features and then urn:xmpp:receipts, eleven in all.
        if (options->getOption(QLatin1String(group.option)).toBool())
            features += group.features;
    }
    return features;
}
