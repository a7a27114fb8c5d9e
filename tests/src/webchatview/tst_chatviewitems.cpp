#include "testregistry.h"

#include "../avatars/avatarpictures.h"
#include "avatarcache.h"
#include "avatarfactory.h"
#include "chatviewitems.h"
#include "filesharingitem.h"
#include "kivoptions.h"

#include <QtTest/QTest>

#include <memory>

namespace {

// A shared file as file sharing would register it; only its identity matters here.
class SharedFile : public FileSharingItem {
public:
    using FileSharingItem::FileSharingItem;
    QString mimeType() const override { return QStringLiteral("audio/ogg"); }
    bool isSizeKnown() const override { return false; }
    qint64 fileSize() const override { return 0; }
    FileCacheItem *cacheItem() const override { return nullptr; }
    QImage thumbnail(const QSize &) const override { return {}; }
    QUrl remoteUrl() const override { return {}; }
    FileShareDownloader *download() override { return nullptr; }
};

// The files of one test, by hash and by item.
class Files : public SharedFileIndex {
public:
    std::optional<SharedFileFacts> find(const QString &sourceId) const override
    {
        for (const SharedFileFacts &facts : byItem) {
            if (facts.sourceId == sourceId)
                return facts;
        }
        return std::nullopt;
    }
    std::optional<SharedFileFacts> describe(const FileSharingItem *item) const override
    {
        const auto it = byItem.constFind(item);
        return it == byItem.cend() ? std::nullopt : std::optional<SharedFileFacts>(*it);
    }
    QHash<const FileSharingItem *, SharedFileFacts> byItem;
};

ChatViewEntry message(const QString &text, const QDateTime &time, const QString &id = QStringLiteral("m1"))
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::Message);
    entry.time = time;
    entry.messageId = id;
    entry.nick = QStringLiteral("Juliet");
    entry.userId = QStringLiteral("juliet@example.org/balcony");
    return entry;
}

QStringList keysOf(const QVariantMap &item)
{
    QStringList keys = item.keys();
    keys.sort();
    return keys;
}

const QDateTime monday(QDate(2024, 3, 4), QTime(23, 50));

} // namespace

// The item maps a chat page gets for what a window shows, checked without a page.
class ChatViewItemsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        KivOptions::instance()->setOption(QStringLiteral("options.ui.emoticons.use-emoticons"), false);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.legacy-formatting"), false);
    }

    void dateSeparatorsPrecedeNewDays()
    {
        ChatViewItems items;
        const QList<QVariantMap> first = items.itemsFor(message(QStringLiteral("one"), monday));
        QCOMPARE(first.size(), 2);
        QCOMPARE(keysOf(first.at(0)), QStringList({ "date", "mtype", "type" }));
        QCOMPARE(first.at(0).value("mtype").toString(), QStringLiteral("lastDate"));
        QCOMPARE(first.at(0).value("date").toDateTime(), monday);
        QCOMPARE(first.at(1).value("mtype").toString(), QStringLiteral("message"));

        QCOMPARE(items.itemsFor(message(QStringLiteral("two"), monday.addSecs(60))).size(), 1);

        // A correction on the next day is no new message: it moves no date.
        ChatViewEntry correction = message(QStringLiteral("two!"), monday.addDays(1), QStringLiteral("m3"));
        correction.replaceId = QStringLiteral("m2");
        QCOMPARE(items.itemsFor(correction).size(), 1);

        ChatViewEntry subject = ChatViewEntry::subject(QStringLiteral("Plans"), QString());
        subject.time = monday.addDays(1);
        const QList<QVariantMap> next = items.itemsFor(subject);
        QCOMPARE(next.size(), 2);
        QCOMPARE(next.at(0).value("mtype").toString(), QStringLiteral("lastDate"));
        QCOMPARE(next.at(1).value("mtype").toString(), QStringLiteral("subject"));

        // A status line that opens a day comes after the day's date, and the message after
        // it gets none; a hidden one opens nothing.
        ChatViewEntry hidden = ChatViewEntry::statusChange(QStringLiteral("Romeo"), 1, QString(), 0);
        hidden.flags |= ChatViewEntry::NoStatus;
        hidden.time = monday.addDays(2);
        QCOMPARE(items.itemsFor(hidden).size(), 1);
        ChatViewEntry status = ChatViewEntry::statusChange(QStringLiteral("Romeo"), 0, QString(), 0);
        status.time = monday.addDays(2);
        const QList<QVariantMap> third = items.itemsFor(status);
        QCOMPARE(third.size(), 2);
        QCOMPARE(third.at(0).value("mtype").toString(), QStringLiteral("lastDate"));
        QCOMPARE(third.at(1).value("mtype").toString(), QStringLiteral("status"));
        QCOMPARE(items.itemsFor(message(QStringLiteral("three"), monday.addDays(2).addSecs(60))).size(), 1);
    }

    void itemKeysByKind_data()
    {
        QTest::addColumn<bool>("muc");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("type");

        const QStringList common { "encrypted", "time", "type" };
        const QStringList messageKeys
            = common + QStringList { "emote", "id", "local", "message", "mtype", "sender", "spooled", "userid" };
        const QStringList statusKeys
            = common + QStringList { "message", "mtype", "nostatus", "priority", "sender", "status", "usertext" };
        QTest::newRow("chat message") << false << 0 << (messageKeys + QStringList { "awaitingReceipt" }) << "message";
        QTest::newRow("room message") << true << 0 << (messageKeys + QStringList { "alert" }) << "message";
        QTest::newRow("correction") << false << 1
                                    << (QStringList(messageKeys) << "awaitingReceipt"
                                                                 << "replaceId")
                                           .filter(QRegularExpression("^(?!mtype$)"))
                                    << "replace";
        QTest::newRow("retraction") << false << 2 << (common + QStringList { "targetid" }) << "msgretract";
        QTest::newRow("join") << true << 3 << (statusKeys + QStringList { "avatar", "nickcolor", "nopartjoin" })
                              << "message";
        QTest::newRow("part") << true << 4 << (statusKeys + QStringList { "nopartjoin" }) << "message";
        QTest::newRow("status") << false << 5 << statusKeys << "message";
        QTest::newRow("nick change") << true << 6 << (common + QStringList { "message", "mtype", "newnick", "sender" })
                                     << "message";
        QTest::newRow("urls") << false << 7 << (common + QStringList { "mtype", "urls" }) << "message";
    }

    void itemKeysByKind()
    {
        QFETCH(bool, muc);
        QFETCH(int, kind);
        QFETCH(QStringList, keys);
        QFETCH(QString, type);

        ChatViewEntry entry;
        switch (kind) {
        case 0:
            entry = message(QStringLiteral("hello"), monday);
            break;
        case 1:
            entry = message(QStringLiteral("hello!"), monday, QStringLiteral("m2"));
            entry.replaceId = QStringLiteral("m1");
            break;
        case 2:
            entry = ChatViewEntry::retraction(QStringLiteral("m1"));
            break;
        case 3:
            entry
                = ChatViewEntry::mucJoin(QStringLiteral("Romeo"), 0, QStringLiteral("Romeo has joined"), QString(), 0);
            break;
        case 4:
            entry = ChatViewEntry::mucPart(QStringLiteral("Romeo"), QStringLiteral("Romeo has left"), QString());
            break;
        case 5:
            entry = ChatViewEntry::statusChange(QStringLiteral("Romeo"), 1, QStringLiteral("out"), 5);
            break;
        case 6:
            entry = ChatViewEntry::nickChange(QStringLiteral("Romeo"), QStringLiteral("Montague"));
            break;
        case 7:
            entry = ChatViewEntry::urls({ { QStringLiteral("https://example.org/"), QStringLiteral("Example") } });
            break;
        }
        // On the day already shown: no date item comes first.
        entry.time = monday;
        ChatViewItems items;
        items.isMuc = muc;
        items.jid = XMPP::Jid(QStringLiteral("room@conference.example.org"));
        items.updateLastMessageTime(monday);
        const QList<QVariantMap> built = items.itemsFor(entry);
        QCOMPARE(built.size(), 1);
        keys.sort();
        QCOMPARE(keysOf(built.first()), keys);
        QCOMPARE(built.first().value("type").toString(), type);
        if (kind == 1)
            QCOMPARE(built.first().value("replaceId").toString(), QStringLiteral("m1"));
        if (kind == 2)
            QCOMPARE(built.first().value("targetid").toString(), QStringLiteral("m1"));
        if (kind == 6)
            QCOMPARE(built.first().value("newnick").toString(), QStringLiteral("Montague"));
        if (kind == 7)
            QCOMPARE(built.first().value("urls").toMap().value("https://example.org/").toString(),
                QStringLiteral("Example"));
    }

    // A message is locked as it went, whatever the window's state; other lines, such as
    // the system line that tells the change, follow the window.
    void encryptionMarksOnlyLaterItems()
    {
        ChatViewItems items;
        const QVariantMap before = items.itemsFor(message(QStringLiteral("a"), monday)).last();
        items.encryptionEnabled = true;
        const QVariantMap system
            = items.itemsFor(ChatViewEntry::fromPlainText(QStringLiteral("on"), ChatViewEntry::System)).last();
        ChatViewEntry sealed = message(QStringLiteral("b"), monday, QStringLiteral("m2"));
        sealed.flags |= ChatViewEntry::Encrypted | ChatViewEntry::Local;
        const QVariantMap after = items.itemsFor(sealed).last();
        const QVariantMap plain = items.itemsFor(message(QStringLiteral("c"), monday, QStringLiteral("m3"))).last();
        QCOMPARE(before.value("encrypted").toBool(), false);
        QCOMPARE(system.value("encrypted").toBool(), true);
        QCOMPARE(after.value("encrypted").toBool(), true);
        QCOMPARE(plain.value("encrypted").toBool(), false);
        QCOMPARE(items.receiptItem(QStringLiteral("m2")).value("encrypted").toBool(), true);
        QCOMPARE(items.receiptItem(QStringLiteral("m3")).value("encrypted").toBool(), false);
        // One that waited to go out encrypted did: its receipt is the locked one.
        QCOMPARE(items.encryptedItem(QStringLiteral("m3")).value("id").toString(), QStringLiteral("m3"));
        QCOMPARE(items.receiptItem(QStringLiteral("m3")).value("encrypted").toBool(), true);
    }

    void referencesAreKeyedByHash()
    {
        SharedFile withHash;
        SharedFile withoutHash;
        Files files;
        files.byItem.insert(&withHash,
            { QStringLiteral("sha-256+00ff"), QStringLiteral("audio/ogg"),
                { { QStringLiteral("name"), QStringLiteral("note.ogg") },
                    { QStringLiteral("type"), QStringLiteral("x") } } });
        files.byItem.insert(&withoutHash, { QString(), QStringLiteral("image/png"), {} });
        ChatViewItems items;
        items.sharedFiles = &files;

        ChatViewEntry entry = message(QStringLiteral("look"), monday);
        QVERIFY(!items.itemsFor(entry).last().contains("references"));
        entry.references = { &withoutHash, &withHash, nullptr };
        const QVariantMap references = items.itemsFor(entry).last().value("references").toMap();
        QCOMPARE(references.keys(), QStringList { "sha-256+00ff" });
        const QVariantMap meta = references.value("sha-256+00ff").toMap();
        QCOMPARE(meta.value("type").toString(), QStringLiteral("audio/ogg"));
        QCOMPARE(meta.value("name").toString(), QStringLiteral("note.ogg"));

        // Without any index the files are left out, the message stays.
        ChatViewItems bare;
        QVERIFY(!bare.itemsFor(entry).last().contains("references"));
    }

    // The program's index serves every view without one of its own, until it goes.
    void installedIndexServesEveryView()
    {
        SharedFile audio;
        auto files = std::make_unique<Files>();
        files->byItem.insert(&audio,
            { QStringLiteral("sha-256+aa"), QStringLiteral("audio/ogg"),
                { { QStringLiteral("amplitudes"), QByteArray("\xff", 1) } } });
        SharedFileIndex::install(files.get());
        const QString html = QStringLiteral("<share id=\"sha-256+aa\"/>");
        ChatViewItems items;
        QCOMPARE(items.messageText(html),
            QStringLiteral("<share id=\"sha-256+aa\" text=\"\" type=\"audio/ogg\" amplitudes=\"100\"></share>"));
        files.reset();
        QCOMPARE(SharedFileIndex::installed(), nullptr);
        QCOMPARE(items.messageText(html), QString());
    }

    void messageTextForThePage_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");

        QTest::newRow("icons closed")
            << "a <icon name=\"kiv/smile\" text=\":)\"> b <icon name=\"kiv/sad\">"
            << "a <icon name=\"kiv/smile\" text=\":)\"></icon> b <icon name=\"kiv/sad\"></icon>";
        QTest::newRow("audio share with amplitudes")
            << "x <share id=\"sha-256+aa\" text=\"note\"/> y"
            << "x <share id=\"sha-256+aa\" text=\"note\" type=\"audio/ogg\" amplitudes=\"0,100,50\"></share> y";
        QTest::newRow("share without text") << "<share id=\"sha-256+bb\"/>"
                                            << "<share id=\"sha-256+bb\" text=\"\" type=\"image/png\"></share>";
        QTest::newRow("unknown share dropped") << "a<share id=\"sha-256+cc\" text=\"t\"/>b"
                                               << "ab";
        // The id becomes the element's id and the file's address in the page: only a hash
        // in its written form gets there.
        QTest::newRow("share id not a hash") << "a<share id=\"javascript:alert(1)\" text=\"t\"/>b"
                                             << "ab";
        QTest::newRow("share id with a quote") << "a<share id=\"sha-256+aa&quot; onclick=&quot;x()\"/>b"
                                               << "ab";
        QTest::newRow("share id in capitals")
            << "<share id=\"sha-256+AA\"/>"
            << "<share id=\"sha-256+aa\" text=\"\" type=\"audio/ogg\" amplitudes=\"0,100,50\"></share>";
        QTest::newRow("share text escaped once")
            << "<share id=\"sha-256+bb\" text=\"Tom &amp; &quot;Jerry&quot; &lt;3\"/>"
            << "<share id=\"sha-256+bb\" text=\"Tom &amp; &quot;Jerry&quot; &lt;3\" type=\"image/png\"></share>";
        QTest::newRow("hostile markup screened") << "<img src=x onerror=alert(1)><script>alert(2)</script>hi"
                                                 << "hi";
    }

    void messageTextForThePage()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        SharedFile audio;
        SharedFile picture;
        Files files;
        files.byItem.insert(&audio,
            { QStringLiteral("sha-256+aa"), QStringLiteral("audio/ogg"),
                { { QStringLiteral("amplitudes"), QByteArray("\x00\xff\x80", 3) } } });
        files.byItem.insert(&picture,
            { QStringLiteral("sha-256+bb"), QStringLiteral("image/png"),
                { { QStringLiteral("amplitudes"), QByteArray("\x10", 1) } } });
        ChatViewItems items;
        items.sharedFiles = &files;

        QCOMPARE(items.messageText(html), expected);
        ChatViewEntry entry = ChatViewEntry::fromHtml(html, ChatViewEntry::Message);
        QCOMPARE(items.itemsFor(entry).last().value("message").toString(), expected);
    }

    // A status message or subject is the sender's text as much as a message body.
    void userTextsAreScreened()
    {
        ChatViewItems items;
        ChatViewEntry status = ChatViewEntry::statusChange(QStringLiteral("Romeo"), 1, QString(), 0);
        status.userText = QStringLiteral("<b onclick=\"x()\">away</b>");
        ChatViewEntry system = ChatViewEntry::fromHtml(
            QStringLiteral("<a href=\"javascript:x()\">see</a> <icon name=\"kiv/info\">"), ChatViewEntry::System);
        const QString statusText = items.itemsFor(status).last().value("usertext").toString();
        // Shown as the text it is, never as markup.
        QVERIFY2(!statusText.contains(QLatin1Char('<')) && statusText.contains(QLatin1String("away")),
            qPrintable(statusText));
        QCOMPARE(items.itemsFor(system).last().value("message").toString(),
            QStringLiteral("see <icon name=\"kiv/info\"></icon>"));
    }

    void avatarsAreAddressedByHash()
    {
        const QByteArray picture = AvatarPictures::bytes(24, 24, "PNG", Qt::darkGreen);
        const XMPP::Jid occupant(QStringLiteral("room@conference.example.org/Romeo"));
        AvatarFactory::scaleAvatar(
            AvatarCache::instance(), AvatarCache::PepAvatar, occupant.full(), picture, AvatarPictures::sha1(picture));
        const QByteArray hash = AvatarFactory::avatarHashes(occupant).first;
        QVERIFY(!hash.isEmpty());
        const QString address = QStringLiteral("kiv/avatar/") + QString::fromLatin1(hash.toHex());

        ChatViewItems items;
        items.isMuc = true;
        items.jid = occupant.withResource(QString());
        const QVariantMap join
            = items.itemsFor(ChatViewEntry::mucJoin(QStringLiteral("Romeo"), 0, QStringLiteral("in"), QString(), 0))
                  .last();
        QCOMPARE(join.value("avatar").toString(), address);
        const QVariantMap update = items.participantAvatarItem(occupant);
        QCOMPARE(update.value("type").toString(), QStringLiteral("avatar"));
        QCOMPARE(update.value("sender").toString(), QStringLiteral("Romeo"));
        QCOMPARE(update.value("avatar").toString(), address);
        QCOMPARE(ChatViewItems::avatarAddress(QByteArray()), QString());
    }

    void reactionsListTheWholeSet()
    {
        ChatViewItems items;
        ChatViewEntry entry = ChatViewEntry::reactions(QString(), XMPP::Reactions(), { QStringLiteral("\U0001F44D") });
        entry.reactionsTarget = QStringLiteral("m1");
        const QList<QVariantMap> fromPeer = items.itemsFor(entry);
        QCOMPARE(fromPeer.size(), 1);
        QCOMPARE(fromPeer.first().value("sender").toString(), QStringLiteral("r"));
        QCOMPARE(fromPeer.first().value("messageid").toString(), QStringLiteral("m1"));

        const QString thumbsToned = QStringLiteral("\U0001F44D\U0001F3FD");
        const QVariantList rows = items.reactionsItem(QStringLiteral("l"), QStringLiteral("m1"), { thumbsToned })
                                      .value("reactions")
                                      .toList();
        QCOMPARE(rows.size(), 2);
        const QVariantMap plain = rows.at(0).toMap();
        const QVariantMap toned = rows.at(1).toMap();
        QCOMPARE(plain.value("nicks").toStringList(), QStringList { "r" });
        QVERIFY(!plain.contains("base"));
        QCOMPARE(toned.value("text").toString(), thumbsToned);
        QCOMPARE(toned.value("base").toString(), QStringLiteral("\U0001F44D"));
        QCOMPARE(toned.value("nicks").toStringList(), QStringList { "l" });
    }
};

KIVORA_TEST(ChatViewItemsTest)

#include "tst_chatviewitems.moc"
