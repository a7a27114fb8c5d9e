/*
 * Checks the contact record on its own, without an account or connection: items and resources are
 * filled by hand and their derived texts are compared. Most cases build a resource with the helper
 * below, append it to the item's resource list, then read back an order, a client name or a
 * tooltip. The list cases pin two separate orders, the stored order of arrival and the order by
 * priority. The tooltip cases look for fragments of the generated markup, so wording outside those
 * fragments may change freely. Several cases are table-driven, where a slot ending in _data
 * supplies the rows that the slot of the same name fetches.
 */
#include "testregistry.h"

#include "testdatadir.h"

#include "avatarfactory.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "mucitem.h"
#include "userlistitem.h"
#include "vcardfactory.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtTest/QTest>

namespace {

// The status gets a null first argument, so the resources made here differ in name, priority and
// text alone.
ContactResource resource(const QString &name, int priority, const QString &text = QString())
{
    return ContactResource(XMPP::Resource(name, XMPP::Status(QString(), text, priority)));
}

// Names come in stored order, duplicates included, which lets a comparison check order and content
// at once.
QStringList names(const ContactResourceList &list)
{
    QStringList result;
    for (const ContactResource &r : list)
        result.append(r.name());
    return result;
}

} // namespace

// The contact record: resources and their order, client texts, time zones, flags and the
// tooltip built from it.
class UserListItemTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Occupants' pictures go into the run's own cache folder, not the user's.
        QVERIFY(!testDataDir().isEmpty());
        // Icon sets are loaded once for the whole class, before the cases that expect icon names
        // such as kiv/gpg-yes in a tooltip.
        QVERIFY(KivIconset::instance()->loadAll());
    }

    // The client is found in two ways: from the name the resource reports, lower-cased here from
    // "Adium" to "adium", or from the node of its capabilities when no name was set.
    void clientIconsFollowTheClientOrItsCapsNode()
    {
        UserListItem item(XMPP::Jid(QStringLiteral("bob@x.org")));
        ContactResource named = resource(QStringLiteral("pc"), 5);
        named.setClient(QStringLiteral("Adium"), QStringLiteral("1.5"), QString());
        XMPP::Status withCaps(QString(), QString(), 9);
        // This resource never gets setClient(), so "profanity" can come only from the node
        // address.
        withCaps.setCaps(XMPP::CapsSpec(QStringLiteral("https://www.profanity.im/caps"), 0, QStringLiteral("v")));
        const ContactResource capsOnly(XMPP::Resource(QStringLiteral("phone"), withCaps));
        item.userResourceList().append(named);
        item.userResourceList().append(capsOnly);
        // Its priority of 7 lies between the 9 and the 5 of the others, so an unknown client that
        // was not left out would show up in the middle of the result.
        item.userResourceList().append(resource(QStringLiteral("unknown"), 7));
        QCOMPARE(item.findClient(named), QStringLiteral("adium"));
        QCOMPARE(item.findClient(capsOnly), QStringLiteral("profanity"));
        QVERIFY(item.findClient(resource(QStringLiteral("x"), 0)).isEmpty());
        // Highest priority first, unknown clients left out.
        QCOMPARE(item.clients(), QStringList({ "profanity", "adium" }));
    }

    // With no resources the iterator equals cend(), so callers must compare before they
    // dereference it.
    void priorityResourceIsTheFirstOfTheHighest()
    {
        UserListItem item;
        QVERIFY(!item.isAvailable());
        QVERIFY(item.priorityResource() == item.userResourceList().cend());
        QVERIFY(item.clients().isEmpty());

        item.userResourceList().append(resource(QStringLiteral("a"), 5));
        // "b" and "c" tie at 10. The earlier arrival wins, both as the priority resource and in
        // the sorted order.
        item.userResourceList().append(resource(QStringLiteral("b"), 10));
        item.userResourceList().append(resource(QStringLiteral("c"), 10));
        item.userResourceList().append(resource(QStringLiteral("d"), -1));
        item.userResourceList().append(resource(QStringLiteral("e"), 0));
        QVERIFY(item.isAvailable());
        QCOMPARE(item.priorityResource()->name(), QStringLiteral("b"));

        // Sorting a copy gives the priorities 10, 10, 5, 0, -1. Equal priorities must keep their
        // relative order, or "c" could come before "b".
        ContactResourceList sorted = item.userResourceList();
        sorted.sort();
        QCOMPARE(names(sorted), QStringList({ "b", "c", "a", "e", "d" }));
        // The record itself keeps the order of arrival.
        QCOMPARE(names(item.userResourceList()), QStringList({ "a", "b", "c", "d", "e" }));

        // Removal by name must also move the priority on: the remaining 10 belongs to "c", ahead
        // of "a" with 5.
        item.removeResource(QStringLiteral("b"));
        QCOMPARE(item.priorityResource()->name(), QStringLiteral("c"));
    }

    // Every change the account makes, and the list's own operations, leave find() naming
    // the first entry of each name, as a walk over the entries would.
    void findFollowsEveryChange()
    {
        ContactResourceList list;
        // The lambda compares find() with a plain search through the names after each step. A
        // failed check returns from the lambda only, so the later steps still run and the step
        // name tells which one broke.
        auto check = [&list](const char *step) {
            QStringList wanted = names(list);
            // One name that is not in the list covers the miss, where the search gives -1 and
            // find() must give the end iterator.
            wanted << QStringLiteral("absent");
            for (const QString &name : std::as_const(wanted)) {
                // indexOf() returns the first match, which is the rule find() has to follow when a
                // name occurs twice.
                const qsizetype walked = names(list).indexOf(name);
                const auto found = std::as_const(list).find(name);
                const qsizetype at = found == list.cend() ? -1 : found - list.cbegin();
                if (at != walked)
                    QFAIL(qPrintable(QStringLiteral("%1: %2 found at %3, not %4").arg(step, name).arg(at).arg(walked)));
                // The non-const overload is checked separately, since it hands out an iterator
                // through which the list can be changed.
                auto changing = list.find(name);
                QCOMPARE(changing == list.end() ? -1 : changing - list.begin(), walked);
            }
        };
        // Fifty entries with priorities cycling through 0, 1 and 2 make the later sort move many
        // of them, so stale positions would be noticed.
        for (int i = 0; i < 50; ++i)
            list.append(resource(QStringLiteral("occupant%1").arg(i), i % 3));
        check("appended");
        // The first, a middle and the last entry are erased. After the first erase each later
        // entry sits one place lower, for example occupant20 at 19.
        list.erase(list.find(QStringLiteral("occupant0")));
        list.erase(list.find(QStringLiteral("occupant20")));
        list.erase(list.find(QStringLiteral("occupant49")));
        check("erased");
        // Prepending shifts each existing entry up by one, the opposite of the erase at the front.
        list.prepend(resource(QStringLiteral("Muc"), 0));
        check("prepended");
        // The first occupant5 has priority 5 % 3 = 2 and this one has 9, so the priority tells the
        // two apart once the first is erased.
        list.append(resource(QStringLiteral("occupant5"), 9));
        check("a second entry of a name");
        list.erase(list.find(QStringLiteral("occupant5")));
        QCOMPARE(list.find(QStringLiteral("occupant5"))->priority(), 9);
        check("the first of two erased");
        list.removeAll(QStringLiteral("occupant7"));
        check("removed by name");
        list.sort();
        check("sorted");
        // After the copy each list must answer for its own entries: a name appended to the copy is
        // found there and stays absent from the original.
        ContactResourceList copy = list;
        copy.append(resource(QStringLiteral("copied"), 0));
        QVERIFY(list.find(QStringLiteral("copied")) == list.end());
        QVERIFY(copy.find(QStringLiteral("copied")) != copy.end());
        // The list's own operations, which the index does not follow step by step.
        list.removeAt(3);
        check("removeAt");
        list.insert(2, resource(QStringLiteral("inserted"), 1));
        check("insert");
        // A swap keeps the size and the set of names, so only the positions can reveal an outdated
        // index.
        list.swapItemsAt(0, 10);
        check("swapped");
        list.clear();
        check("cleared");
        // The first entry after clear() must be found at position 0, with nothing left over from
        // the names before.
        list.append(resource(QStringLiteral("again"), 0));
        check("after clear");
    }

    // A bare domain counts as a transport. The last row has no user part but an "@" in its
    // resource, and it must not count as one.
    void transportFlag_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<bool>("transport");
        QTest::newRow("domain") << "icq.example.org" << true;
        QTest::newRow("user") << "bob@example.org" << false;
        QTest::newRow("@ in the resource") << "example.org/a@b" << false;
    }

    void transportFlag()
    {
        QFETCH(QString, jid);
        QFETCH(bool, transport);
        UserListItem item;
        // The item starts without a JID, so the flag has to follow setJid() and not just the
        // constructor.
        item.setJid(XMPP::Jid(jid));
        QCOMPARE(item.isTransport(), transport);
    }

    // The name decides whether there is any text: without it, version and system are dropped too.
    // With a name but no version the separating space stays, which gives "Kivora " with a trailing
    // blank.
    void clientText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << "Kivora"
                             << "1.0"
                             << "Debian"
                             << "Kivora 1.0 / Debian";
        QTest::newRow("no os") << "Kivora"
                               << "1.0"
                               << ""
                               << "Kivora 1.0";
        QTest::newRow("no version") << "Kivora"
                                    << ""
                                    << ""
                                    << "Kivora ";
        QTest::newRow("no name") << ""
                                 << "1.0"
                                 << "Debian"
                                 << "";
    }

    void clientText()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QString, os);
        QFETCH(QString, text);
        ContactResource r;
        r.setClient(name, version, os);
        QCOMPARE(r.versionString(), text);
    }

    // Offsets are in minutes. 330 is 5 hours and 30 minutes; -570 is -9 hours and 30 minutes, with
    // the sign written once in front. Whole hours omit the minutes, and zero takes a plus sign.
    void timezoneText_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("330") << 330 << "UTC+5:30";
        QTest::newRow("-60") << -60 << "UTC-1";
        QTest::newRow("0") << 0 << "UTC+0";
        QTest::newRow("-570") << -570 << "UTC-9:30";
    }

    void timezoneText()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        ContactResource r;
        r.setTimezone(minutes);
        QCOMPARE(r.timezoneOffsetString(), text);
        // No offset is different from an offset of zero: the first gives an empty text, the second
        // "UTC+0".
        r.setTimezone(std::nullopt);
        QVERIFY(r.timezoneOffsetString().isEmpty());
    }

    // Highlights are appended after a slash only when there are some, and then the message count
    // is written even if it is 0. Two zeros give no brackets at all.
    void unreadCounterText_data()
    {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("highlights");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0 << "";
        QTest::newRow("messages") << 3 << 0 << "[3]";
        QTest::newRow("both") << 3 << 1 << "[3/1]";
        QTest::newRow("highlights only") << 0 << 2 << "[0/2]";
    }

    void unreadCounterText()
    {
        QFETCH(int, messages);
        QFETCH(int, highlights);
        QFETCH(QString, text);
        UserListItem item;
        item.setUnreadCounts(messages, highlights);
        QCOMPARE(item.unreadCounterText(), text);
    }

    // "pc" is marked twice and cleared once. If the second mark had been stored as a duplicate,
    // one would survive and hasEncryptedResources() would still be true.
    void encryptedResourcesStayUnique()
    {
        UserListItem item;
        item.setResourceEncrypted(QStringLiteral("pc"), true);
        item.setResourceEncrypted(QStringLiteral("pc"), true);
        item.setResourceEncrypted(QStringLiteral("phone"), false);
        QVERIFY(item.isResourceEncrypted(QStringLiteral("pc")));
        item.setResourceEncrypted(QStringLiteral("pc"), false);
        QVERIFY(!item.hasEncryptedResources());
    }

    void findComparesResources()
    {
        // The list stores the address of this item, so the item is declared first and outlives the
        // list.
        UserListItem withResource(XMPP::Jid(QStringLiteral("bob@x.org/pc")));
        UserList list;
        list.append(&withResource);
        QVERIFY(!list.find(XMPP::Jid(QStringLiteral("bob@x.org"))));
        QCOMPARE(list.find(XMPP::Jid(QStringLiteral("bob@x.org/pc"))), &withResource);
    }

    // Name, tune, error and status text all reach the tooltip as markup, so each one carries tags
    // here and must come out escaped.
    void tipEscapesRemoteText()
    {
        UserListItem item(XMPP::Jid(QStringLiteral("bob@x.org")));
        item.setName(QStringLiteral("<b>Bob</b>"));
        item.setTune(QStringLiteral("<script>x</script>"));
        // The line break has to become a new div while the text on both sides of it is escaped.
        // Escaping the finished markup instead would also destroy the div tags.
        item.setPresenceError(QStringLiteral("first <i>line</i>\nsecond & last"));
        item.setLastUnavailableStatus(XMPP::Status(XMPP::Status::Offline, QStringLiteral("gone <img src=x>")));
        const QString tip = item.makeDefaultTip();
        QVERIFY(tip.startsWith(QLatin1String("<qt>")));
        QVERIFY(tip.contains(QLatin1String("&lt;b&gt;Bob&lt;/b&gt; &lt;bob@x.org&gt;")));
        QVERIFY(tip.contains(QLatin1String("&lt;script&gt;x&lt;/script&gt;")));
        QVERIFY(tip.contains(
            QLatin1String("Presence Error: first &lt;i&gt;line&lt;/i&gt;</div><div>second &amp; last</div>")));
        QVERIFY(tip.contains(QLatin1String("gone &lt;img")));
        QVERIFY(!tip.contains(QLatin1String("<script>")));
        QVERIFY(!tip.contains(QLatin1String("<img src=x>")));
        // A subscription other than "both" is named.
        QVERIFY(tip.contains(QLatin1String("Subscription: none")));
    }

    // The resources are appended as 5, 10, -1 and 1, so the order by priority in the tooltip
    // cannot come from the order of arrival.
    void tipShowsResourcesByPriority()
    {
        UserListItem item(XMPP::Jid(QStringLiteral("bob@x.org")));
        item.setSubscription(XMPP::Subscription::Both);
        item.userResourceList().append(resource(QStringLiteral("five"), 5));
        item.userResourceList().append(
            resource(QStringLiteral("ten"), 10, QStringLiteral("see https://example.org :)")));
        // A resource without a name must still be recognisable, so it is listed as [blank].
        item.userResourceList().append(resource(QString(), -1));
        ContactResource client = resource(QStringLiteral("long"), 1);
        client.setClient(QString(100, QLatin1Char('x')), QString(), QString());
        item.userResourceList().append(client);

        // The same item is rendered twice: with the first argument true the 100-character client
        // name is shortened, with false it appears whole.
        const QString tip = item.makeTip(true, true);
        QVERIFY(!tip.contains(QLatin1String("Subscription")));
        const int ten = tip.indexOf(QLatin1String("<b>ten</b> (10)"));
        const int five = tip.indexOf(QLatin1String("<b>five</b> (5)"));
        const int blank = tip.indexOf(QLatin1String("<b>[blank]</b> (-1)"));
        // indexOf() gives -1 for a missing fragment, so the first comparison proves that "ten"
        // exists and the chain then proves the other two as well as the order.
        QVERIFY(ten >= 0 && five > ten && blank > five);
        // One rule for each of the four resources.
        QCOMPARE(tip.count(QLatin1String("<hr/>")), 4);
        QVERIFY(tip.contains(QLatin1String("<img src=\"data:image/png;base64,")));
        QVERIFY(tip.contains(QLatin1String("<a href=\"https://example.org\"")));
        // Finding 80 characters before the dots, and no run of 81, fixes the cut at exactly 80.
        QVERIFY(tip.contains(QString(80, QLatin1Char('x')) + QLatin1String("...")));
        QVERIFY(!tip.contains(QString(81, QLatin1Char('x'))));
        QVERIFY(item.makeTip(false, true).contains(QString(100, QLatin1Char('x'))));
    }

    void occupantTipHasNoNameLineAndUsesTheFullJid()
    {
        // The program's card store, which the shared picture cache follows.
        VCardFactory cards;
        AvatarCache::instance()->setVCardFactory(&cards);
        // The factory reads from the same card store as the shared cache, so the card stored below
        // is visible to both.
        AvatarFactory avatars(nullptr, &cards);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        // The picture is encoded to PNG in memory, since a card holds its photo as bytes with a
        // media type.
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        XMPP::VCard4 card;
        card.setPhoto(XMPP::VCard4::UriOrData(png, QStringLiteral("image/png")));
        const XMPP::Jid occupant(QStringLiteral("room@conf.x.org/nick"));
        // The card is stored under the full JID with the nickname. The bare room JID is common to
        // all occupants and could not tell their pictures apart.
        cards.storeVCard(occupant, card, VCardFactory::Occupant | VCardFactory::Silent);

        UserListItem item(occupant);
        item.setAvatarFactory(&avatars);
        XMPP::Status status(QString(), QString(), 0);
        // The room item in the status supplies the role and the affiliation that the tooltip
        // shows.
        status.setMUCItem(XMPP::MUCItem(XMPP::MUCItem::Participant, XMPP::MUCItem::Member));
        item.userResourceList().append(ContactResource(XMPP::Resource(QStringLiteral("nick"), status)));

        const QString tip = item.makeDefaultTip();
        QVERIFY(tip.contains(QLatin1String("<icon name=\"avatars/room@conf.x.org/nick\"")));
        QVERIFY(!tip.contains(QLatin1String("<hr/>")));
        QVERIFY(!tip.contains(QLatin1String("Subscription")));
        QVERIFY(!tip.contains(QLatin1String("&lt;room@conf.x.org/nick&gt;</div>")));
        QVERIFY(tip.contains(QLatin1String("Role: participant")));
        QVERIFY(tip.contains(QLatin1String("Affiliation: member")));
        QVERIFY(tip.contains(QLatin1String("affiliation/member")));
    }

    // The expected text is a fragment to look for, either an icon name or words. The suffix column
    // says whether the tooltip must add the last eight digits of the signing key, as it does when
    // that key differs from the contact's.
    void signatureLine_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("suffix");
        QTest::newRow("valid, own key") << 0 << "0123456789ABCDEF"
                                        << "kiv/gpg-yes" << false;
        QTest::newRow("valid, other key") << 0 << "FEDCBA9876543210"
                                          << "kiv/gpg-yes" << true;
        QTest::newRow("bad") << 1 << "0123456789ABCDEF"
                             << "Bad signature" << false;
        QTest::newRow("unknown key") << 3 << "0123456789ABCDEF"
                                     << "kiv/keyUnknown" << false;
        QTest::newRow("not verifiable") << -1 << "0123456789ABCDEF"
                                        << "" << false;
    }

    void signatureLine()
    {
        QFETCH(int, state);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(bool, suffix);
        UserListItem item(XMPP::Jid(QStringLiteral("bob@x.org")));
        // This is the key on record for the contact; the resource's key is compared with it.
        // FEDCBA9876543210 differs, so its last eight digits, 76543210, are shown.
        item.setPublicKeyID(QStringLiteral("0123456789ABCDEF"));
        ContactResource r = resource(QStringLiteral("pc"), 1);
        r.setPublicKeyID(key);
        r.setPGPVerifyStatus(state);
        item.userResourceList().append(r);
        const QString tip = item.makeDefaultTip();
        // An empty fragment is contained in any text, so the case without a signature line has to
        // be checked by the absence of its words.
        if (expected.isEmpty()) {
            QVERIFY(!tip.contains(QLatin1String("Signed")));
            QVERIFY(!tip.contains(QLatin1String("Bad signature")));
        } else {
            QVERIFY(tip.contains(expected));
        }
        // Checked for each row, so the suffix must also be missing where the keys match.
        QCOMPARE(tip.contains(QLatin1String(" [76543210]")), suffix);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included after the
// complete class.
KIVORA_TEST(UserListItemTest)
#include "tst_userlistitem.moc"
