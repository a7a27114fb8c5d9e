/*
 * Checks how JoinFavorites::fill turns bookmarks and recent room addresses into the rows of a
 * QListWidget. Each data row supplies both inputs with the texts, addresses and preselected row
 * expected from them; the test body fills a list, reads the rows back through the item roles and
 * compares. A separate case checks the password role for a bookmark and for a recent room.
 */
#include "testregistry.h"

#include "conferencebookmark.h"
#include "joinfavorites.h"

#include <QtTest/QTest>
#include <QtWidgets/QListWidget>

Q_DECLARE_METATYPE(QList<ConferenceBookmark>)

// The join dialog's favourites: bookmarks by name, then the recent rooms no bookmark
// stands for, and which one the dialog preselects.
class JoinFavoritesTest : public QObject {
    Q_OBJECT

private:
    static ConferenceBookmark bookmark(const char *name, const char *jid, const char *nick, const char *password = "")
    {
        return ConferenceBookmark(QLatin1String(name), XMPP::Jid(QLatin1String(jid)), ConferenceBookmark::Never,
            QLatin1String(nick), QLatin1String(password));
    }

private slots:
    void favouritesListBookmarksFirstThenRecentRooms_data()
    {
        QTest::addColumn<QList<ConferenceBookmark>>("bookmarks");
        QTest::addColumn<QStringList>("recent");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("preselected");

        // Three recent entries give two rows: the one that is no room address is skipped without
        // leaving a gap, and the first recent room is preselected.
        QTest::newRow("recent rooms only")
            << QList<ConferenceBookmark>()
            << QStringList { "tea@muc.example.org/ann", "not a room@/", "cake@muc.example.org/bo" }
            << QStringList { "ann on tea@muc.example.org", "bo on cake@muc.example.org" }
            << QStringList { "tea@muc.example.org/ann", "cake@muc.example.org/bo" } << 0;
        // Alpha is handed over before alpha, yet alpha comes first. With no recent rooms nothing
        // is preselected, which the table writes as -1.
        QTest::newRow("names in any case, the later first")
            << QList<ConferenceBookmark> { bookmark("beta", "b@muc.example.org", "x"),
                   bookmark("Alpha", "a1@muc.example.org", "one", "pw"),
                   bookmark("alpha", "a2@muc.example.org", "two") }
            << QStringList() << QStringList { "alpha (two)", "Alpha (one)", "beta (x)" }
            << QStringList { "a2@muc.example.org/two", "a1@muc.example.org/one", "b@muc.example.org/x" } << -1;
        // An empty name falls back to the room address, and the bookmark with the address @@ gets
        // no row. The recent tea room was joined as someone, but the bookmark stands for it and
        // keeps its own nickname ann; its row 0 is the one preselected.
        QTest::newRow("a recent room of a bookmark")
            << QList<ConferenceBookmark> { bookmark("", "tea@muc.example.org", "ann"), bookmark("Broken", "@@", "x") }
            << QStringList { "tea@muc.example.org/someone", "cake@muc.example.org/bo" }
            << QStringList { "tea@muc.example.org (ann)", "bo on cake@muc.example.org" }
            << QStringList { "tea@muc.example.org/ann", "cake@muc.example.org/bo" } << 0;
    }

    void favouritesListBookmarksFirstThenRecentRooms()
    {
        QFETCH(QList<ConferenceBookmark>, bookmarks);
        QFETCH(QStringList, recent);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, addresses);
        QFETCH(int, preselected);

        QListWidget list;
        QListWidgetItem *chosen = JoinFavorites::fill(&list, bookmarks, recent);
        QStringList shownTexts;
        QStringList shownAddresses;
        for (int row = 0; row < list.count(); ++row) {
            shownTexts.append(list.item(row)->text());
            shownAddresses.append(list.item(row)->data(JoinFavorites::JidRole).toString());
            const bool isBookmark = list.item(row)->data(JoinFavorites::BookmarkRole).toBool();
            // The text tells the two kinds apart, so no bookmark name in the table may contain "
            // on ".
            QCOMPARE(isBookmark, !list.item(row)->text().contains(QLatin1String(" on ")));
        }
        QCOMPARE(shownTexts, texts);
        QCOMPARE(shownAddresses, addresses);
        // fill returns null when it preselects nothing.
        QCOMPARE(chosen ? list.row(chosen) : -1, preselected);
    }

    void aBookmarkItemKeepsItsPassword()
    {
        QListWidget list;
        JoinFavorites::fill(&list, { bookmark("Tea", "tea@muc.example.org", "ann", "s3cret") },
            { QStringLiteral("cake@muc.example.org/bo") });
        QCOMPARE(list.item(0)->data(JoinFavorites::PasswordRole).toString(), QStringLiteral("s3cret"));
        // A recent room holds no password, so the role reads back as an empty string.
        QCOMPARE(list.item(1)->data(JoinFavorites::PasswordRole).toString(), QString());
    }
};

KIVORA_TEST(JoinFavoritesTest)
#include "tst_joinfavorites.moc"
