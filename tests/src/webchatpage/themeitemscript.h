/*
 * Produces the same list of items on each call, ready to be sent to a page one after the other.
 * The texts come from small functions so that a test can look for exactly what was sent. Times and
 * ids carry meaning: seconds between messages decide about grouping, and the correction, the
 * receipt and the reactions refer to messages by the ids given earlier in the list, so those
 * messages must come first.
 */
#pragma once

#include "pageitems.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

// One fixed one-to-one conversation that every theme renders, so their pictures can be
// set side by side: two senders, a grouped follow-up, a correction, a receipt, a status
// line and two day separators. Alice is the peer, Kivora the own account.
namespace ThemeItemScript {

// A day line carries its moment under "date", not under "time" as messages do, and has no text of
// its own.
inline QVariantMap dateLine(const QDateTime &when)
{
    return { { QStringLiteral("type"), QStringLiteral("message") },
        { QStringLiteral("mtype"), QStringLiteral("lastDate") }, { QStringLiteral("date"), when } };
}

// The base is the text itself, so each reaction made here stands for its own kind.
inline QVariantMap reaction(const QString &text, const QStringList &nicks)
{
    return { { QStringLiteral("text"), text }, { QStringLiteral("nicks"), nicks }, { QStringLiteral("base"), text } };
}

// The texts the pictures must show.
inline QString firstPeerText()
{
    return QStringLiteral("Good morning! Did the Kivora nightly build finish?");
}
inline QString followUpText()
{
    return QStringLiteral("The new chat themes are in it.");
}
inline QString ownText()
{
    return QStringLiteral("Yes, every theme test passes.");
}
inline QString correctedText()
{
    return QStringLiteral("There are five built-in ones now.");
}
// Neither this text nor the corrected one contains the other, so a test can require that one is
// shown and the other is gone.
inline QString typoText()
{
    return QStringLiteral("Ther are fvie built-in ones now.");
}
inline QString statusText()
{
    return QStringLiteral("Alice is Away");
}
// Closes the conversation. Its link text "the release notes" occurs in no other item, so seeing it
// on the page means the earlier items were handled as well.
inline QString lastText()
{
    return QStringLiteral("See <a href=\"https://example.org/kivora/notes\">the release notes</a>.");
}

} // namespace ThemeItemScript

// The items in the order the web chat view sends them. With reactions, the peer's and
// our own reactions to the first two messages follow.
inline QList<QVariantMap> themeItemScript(bool withReactions)
{
    using namespace ThemeItemScript;
    using PageItems::at;
    using PageItems::message;

    QList<QVariantMap> items;
    items.append(dateLine(at(9, 0)));
    items.append(message(QStringLiteral("a1"), QStringLiteral("Alice"), firstPeerText(), false, at(9, 0)));
    // Twelve seconds after the first message of the same sender, close enough to be shown as its
    // follow-up.
    items.append(message(QStringLiteral("a2"), QStringLiteral("Alice"), followUpText(), false, at(9, 0, 12)));

    QVariantMap own = message(QStringLiteral("k1"), QStringLiteral("Kivora"), ownText(), true, at(9, 1));
    // Each own message starts out waiting for a receipt; only "k1" gets one below, so pictures
    // show both states.
    own.insert(QStringLiteral("awaitingReceipt"), true);
    items.append(own);
    // Nine seconds after "k1", so the line that is corrected later is itself a follow-up in a
    // group.
    QVariantMap typo = message(QStringLiteral("k2"), QStringLiteral("Kivora"), typoText(), true, at(9, 1, 9));
    typo.insert(QStringLiteral("awaitingReceipt"), true);
    items.append(typo);

    // Starts as a normal message and is turned into a replacement: the type changes, mtype goes,
    // and replaceId names the message to overwrite. It has an id of its own, "k3", besides the
    // "k2" it replaces.
    QVariantMap correction
        = message(QStringLiteral("k3"), QStringLiteral("Kivora"), correctedText(), true, at(9, 1, 30));
    correction.insert(QStringLiteral("awaitingReceipt"), true);
    correction.insert(QStringLiteral("type"), QStringLiteral("replace"));
    correction.remove(QStringLiteral("mtype"));
    correction.insert(QStringLiteral("replaceId"), QStringLiteral("k2"));
    items.append(correction);

    // Confirms "k1" by its id, after later messages were sent, so the page has to find a line that
    // is no longer the newest.
    items.append({ { QStringLiteral("type"), QStringLiteral("receipt") },
        { QStringLiteral("id"), QStringLiteral("k1") }, { QStringLiteral("encrypted"), false } });

    // The empty usertext that system sets is overwritten here, so the line has both its own text
    // and the user's words to show.
    QVariantMap status = PageItems::system(QStringLiteral("status"), statusText(), at(9, 3));
    status.insert(QStringLiteral("sender"), QStringLiteral("Alice"));
    status.insert(QStringLiteral("status"), 2);
    status.insert(QStringLiteral("priority"), 0);
    status.insert(QStringLiteral("usertext"), QStringLiteral("Back after lunch"));
    status.insert(QStringLiteral("nostatus"), false);
    items.append(status);

    // The next day, which calls for the second separator before the last message.
    items.append(dateLine(QDateTime(QDate(2024, 3, 6), QTime(8, 30))));
    items.append(message(
        QStringLiteral("a3"), QStringLiteral("Alice"), lastText(), false, QDateTime(QDate(2024, 3, 6), QTime(8, 30))));

    // Added last, when both target messages exist: two reactions to the own "k1" and one to the
    // peer's "a1". Without them the list is otherwise identical.
    if (withReactions) {
        items.append({ { QStringLiteral("type"), QStringLiteral("reactions") },
            { QStringLiteral("sender"), QStringLiteral("r") }, { QStringLiteral("messageid"), QStringLiteral("k1") },
            { QStringLiteral("reactions"),
                QVariantList { reaction(QStringLiteral("👍"), { QStringLiteral("r") }),
                    reaction(QStringLiteral("🔥"), { QStringLiteral("r") }) } } });
        items.append({ { QStringLiteral("type"), QStringLiteral("reactions") },
            { QStringLiteral("sender"), QStringLiteral("l") }, { QStringLiteral("messageid"), QStringLiteral("a1") },
            { QStringLiteral("reactions"),
                QVariantList { reaction(QStringLiteral("❤️"), { QStringLiteral("l") }) } } });
    }
    return items;
}
