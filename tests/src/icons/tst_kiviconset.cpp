/*
 * Checks how KivIconset loads the built-in icon sets, puts a user's choices over them and picks
 * icons for statuses, events and clients. The set-up writes small one-colour sets into the test
 * data folder, so a pixel's colour tells which set an icon came from. Before each test the option
 * tree and the manager are made anew. A test then calls loadAll(), changes options and looks icons
 * up through IconsetFactory or the manager. Many checks compare pointers, because a change of set
 * must swap the picture inside an icon and leave the object in place.
 */
#include "testdatadir.h"
#include "testimages.h"
#include "testregistry.h"
#include "testwait.h"

#include "contacticons.h"
#include "eventicon.h"
#include "iconimage.h"
#include "iconlabel.h"
#include "iconset.h"
#include "iconsetfactory.h"
#include "kivevent.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "userlistitem.h"

#include "jid.h"
#include "message.h"
#include "status.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QResource>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

namespace {

using KivoraTest::colourOf;
using KivoraTest::writeFile;

// A user iconset in the data folder: each icon one colour, icons of the given size.
void writeUserSet(const QString &folder, const QStringList &names, const QColor &colour, int size = 16)
{
    // The folder is a full path and doubles as the set's name. An empty list of names still gives
    // a valid definition that holds the meta block and no icons.
    QString body = QStringLiteral("<meta><name>%1</name><size>%2</size></meta>").arg(folder).arg(size);
    for (int i = 0; i < names.size(); ++i) {
        // Files are numbered by position because icon names such as "kiv/quit" contain a slash.
        // The second name in the list thus refers to i1.png, and the same index is used for the
        // file written below.
        body += QStringLiteral("<icon><x xmlns='name'>%1</x><object mime='image/png'>i%2.png</object></icon>")
                    .arg(names.at(i))
                    .arg(i);
        writeFile(folder + QStringLiteral("/i%1.png").arg(i), KivoraTest::pngStrip(size, size, { colour }));
    }
    writeFile(folder + QStringLiteral("/icondef.xml"), QStringLiteral("<icondef>%1</icondef>").arg(body).toUtf8());
}

// An event of a kind the lookups only know by number.
class NumberedEvent : public KivEvent {
public:
    // The cast lets table rows give the kind as a plain integer. The base class gets a null
    // account, so this event serves for lookups that need its type and sender and nothing of an
    // account.
    NumberedEvent(int type, const XMPP::Jid &from)
        : KivEvent(nullptr)
        , number(Type(type))
        , sender(from)
    {
    }
    Type type() const override { return number; }
    XMPP::Jid from() const override { return sender; }
    void setFrom(const XMPP::Jid &from) override { sender = from; }

private:
    Type number;
    XMPP::Jid sender;
};

} // namespace

class KivIconsetTest : public QObject {
    Q_OBJECT

private:
    static QString dataPath(const QString &relative) { return testDataDir() + QLatin1Char('/') + relative; }

    // A new profile's start: a fresh option tree and a fresh manager.
    static void freshStart()
    {
        // The order matters. reset() only schedules the old manager for deletion, as no event loop
        // runs between tests; the flush then really deletes it, and instance() builds the new
        // option tree afterwards. Without the flush the old manager could still be alive when the
        // next test begins.
        KivOptions::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KivOptions::instance();
    }

    static const Iconset &rosterSet(const QString &name)
    {
        // A name that is not in the roster gives a reference to this empty set. It is static so
        // that the reference stays valid after the return, and constFind() looks the name up
        // without adding an entry to the map.
        static const Iconset none;
        const auto it = KivIconset::instance()->roster.constFind(name);
        return it == KivIconset::instance()->roster.cend() ? none : *it;
    }

    // Service and custom status settings applied after the start of a profile.
    static bool applyStatusRules(bool useTransportIcons)
    {
        KivOptions *options = KivOptions::instance();
        KivIconset *manager = KivIconset::instance();
        // A failed load returns before any rule is written, so the caller's QVERIFY reports the
        // load and not a puzzling mismatch of icons later.
        if (!manager->loadAll())
            return false;
        // Applied after the start: the rules follow at once.
        const QString map = QStringLiteral("options.iconsets.service-status");
        // mapPut() gives the option path of the entry for a key, and ".iconset" below it names the
        // set to use. The three keys are service types: "transport" is the general rule that other
        // gateways fall back to.
        for (const auto &[key, set] : { std::pair { "skype", "skypeset" }, std::pair { "transport", "transportset" },
                 std::pair { "xmpp", "xmppset" } })
            options->setOption(
                options->mapPut(map, QLatin1String(key)) + QStringLiteral(".iconset"), QLatin1String(set));
        // Custom rules pair a pattern with a set. The first is tied to the start of the address,
        // the second to its end.
        options->setOption(QStringLiteral("options.iconsets.custom-status.a.regexp"), QStringLiteral("^vip@"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.a.iconset"), QStringLiteral("vipset"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.b.regexp"), QStringLiteral("special$"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.b.iconset"), QStringLiteral("vipset"));
        // This pattern has an unclosed bracket and is not a valid expression. It stands beside the
        // two good rules to show that a broken one neither matches everything nor stops the
        // others.
        options->setOption(QStringLiteral("options.iconsets.custom-status.c.regexp"), QStringLiteral("(broken"));
        options->setOption(QStringLiteral("options.iconsets.custom-status.c.iconset"), QStringLiteral("vipset"));
        options->setOption(QStringLiteral("options.ui.contactlist.use-transport-icons"), useTransportIcons);
        // After this call the sets named in the rules are expected in the roster, where
        // rosterSet() finds them for comparison.
        manager->reloadStatusIconsets();
        return true;
    }

private slots:
    void initTestCase()
    {
        // An empty data folder would turn the paths below into paths from the file system's root,
        // so the test stops before it writes a file.
        QVERIFY(!testDataDir().isEmpty());
        // Both variables are set before this class creates its first manager. The first points to
        // a folder filled below; nothing is written to the second, which keeps emoticon themes
        // installed on the machine out of the results.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataPath(QStringLiteral("xdg"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataPath(QStringLiteral("xdg-none"))));
        // A folder in the data directory named like a built-in set is never used.
        writeUserSet(dataPath(QStringLiteral("iconsets/system/default")), { QStringLiteral("kiv/quit") }, Qt::magenta);
        // Both sets have "mood/happy", red in A and blue in B, so its colour names the active set.
        // "mood/only-in-a" is missing from B and from the built-in moods, which lets tests watch
        // an icon disappear with its set.
        writeUserSet(dataPath(QStringLiteral("iconsets/moods/A")),
            { QStringLiteral("mood/happy"), QStringLiteral("mood/only-in-a") }, Qt::red);
        writeUserSet(dataPath(QStringLiteral("iconsets/moods/B")), { QStringLiteral("mood/happy") }, Qt::blue);
        // Two system sets share the size 22, so that a switch between them changes pictures but
        // not the size.
        writeUserSet(dataPath(QStringLiteral("iconsets/system/big22")), { QStringLiteral("kiv/quit") }, Qt::red, 22);
        writeUserSet(dataPath(QStringLiteral("iconsets/system/other22")), { QStringLiteral("kiv/help") }, Qt::blue, 22);
        const QStringList allStatus
            = { QStringLiteral("status/online"), QStringLiteral("status/dnd"), QStringLiteral("status/offline") };
        // This set leaves out "status/dnd" on purpose. A lookup for it has to move on to another
        // set, and which one it reaches is what several rows below check.
        writeUserSet(dataPath(QStringLiteral("iconsets/roster/skypeset")),
            { QStringLiteral("status/online"), QStringLiteral("status/offline") }, Qt::red);
        writeUserSet(dataPath(QStringLiteral("iconsets/roster/transportset")), allStatus, Qt::green);
        writeUserSet(dataPath(QStringLiteral("iconsets/roster/xmppset")), allStatus, Qt::yellow);
        writeUserSet(dataPath(QStringLiteral("iconsets/roster/vipset")), allStatus, Qt::cyan);
        // This writes a definition of size 16 without icons next to a desktop emoticon theme. The
        // emoticon test expects 18 as the size of this set, which is the size of the theme's
        // picture, so it can tell which of the two files was used.
        writeUserSet(dataPath(QStringLiteral("xdg/emoticons/X")), {}, Qt::black);
        writeFile(dataPath(QStringLiteral("xdg/emoticons/X/emoticons.xml")),
            "<messaging-emoticon-map><emoticon file='grin'><string>:D</string></emoticon></messaging-emoticon-map>");
        // The theme names its picture "grin" without a suffix, while the file on disk is grin.png,
        // so the loader has to find the suffix itself.
        writeFile(dataPath(QStringLiteral("xdg/emoticons/X/grin.png")), KivoraTest::pngStrip(18, 18));
    }

    // Qt Test calls this before each test and before each data row, so options set by one row
    // cannot reach the next.
    void init() { freshStart(); }

    void cleanupTestCase()
    {
        // The last manager also waits for a deferred delete, so it is flushed here as in
        // freshStart(), but no new option tree is made.
        KivOptions::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void everyBuiltInNameIsFound_data()
    {
        // One row covers a whole group of names, so the icons are loaded once for each group and
        // not once for each name.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("system") << QStringList { "kiv/appearance", "kiv/account", "kiv/action_direct_presence",
            "kiv/statusmsg", "kiv/addContact", "kiv/add", "kiv/arrowUp", "kiv/arrowDown", "kiv/arrowLeft",
            "kiv/arrowRight", "kiv/profile", "kiv/clearChat", "kiv/compact", "kiv/default_avatar", "kiv/disco",
            "kiv/events", "kiv/groupChat", "kiv/help", "kiv/history", "kiv/manageContact",
            "kiv/notification_chat_delivery_ok", "kiv/notification_chat_info", "kiv/notification_chat_receive",
            "kiv/notification_chat_send", "kiv/notification_chat_time", "kiv/notification_chat_delivery_ok_encrypted",
            "kiv/notification_chat_receive_encrypted", "kiv/notification_chat_send_encrypted", "kiv/action_muc_hide",
            "kiv/action_muc_leave", "kiv/action_muc_show", "kiv/action_templates", "kiv/action_templates_edit",
            "kiv/shortcuts", "kiv/vCard", "kiv/jabber", "kiv/options", "kiv/roster_icon", "kiv/toolbars",
            "kiv/configure-room", "kiv/keys64", "kiv/pgp", "kiv/gpg-yes", "kiv/gpg-no", "kiv/keyBad", "kiv/keyUnknown",
            "kiv/playSounds", "kiv/voice", "kiv/main", "kiv/quit", "kiv/register", "kiv/reload", "kiv/stop",
            "kiv/remove", "kiv/search", "kiv/status", "kiv/sendMessage", "kiv/start-chat", "kiv/cryptoYes",
            "kiv/cryptoNo", "kiv/time", "kiv/topic", "kiv/www", "kiv/xml", "kiv/logo_16", "kiv/logo_32", "kiv/logo_48",
            "kiv/logo_64", "kiv/logo_128", "kiv/logo", "kiv/gst_logo", "kiv/smile", "kiv/email", "kiv/ok", "kiv/done",
            "kiv/closetab", "kiv/cancel", "kiv/close", "kiv/apply", "kiv/info", "kiv/browse", "kiv/play", "kiv/eye",
            "kiv/upload", "kiv/share_file", "kiv/download", "kiv/filemanager", "kiv/command", "kiv/action_button_send",
            "kiv/autojid", "kiv/ignore_global_actions", "kiv/roster", "kiv/plugins", "kiv/advanced",
            "kiv/advanced-plus", "kiv/avcall", "kiv/bookmarks", "kiv/show_self", "kiv/show_offline", "kiv/show_away",
            "kiv/show_hidden", "kiv/publishTune", "kiv/save", "kiv/export", "kiv/import", "kiv/throbber", "kiv/text",
            "kiv/enable-groups", "kiv/bookmark_add", "kiv/bookmark_remove", "kiv/whiteboard", "kiv/saveBoard",
            "kiv/select", "kiv/translate", "kiv/rotate", "kiv/scale", "kiv/scroll", "kiv/erase", "kiv/drawPaths",
            "kiv/drawLines", "kiv/drawEllipses", "kiv/drawCircles", "kiv/drawRectangles", "kiv/addText", "kiv/addImage",
            "kiv/bringForwards", "kiv/bringToFront", "kiv/sendBackwards", "kiv/sendToBack", "kiv/group", "kiv/ungroup",
            "kiv/action_contacts_manager", "kiv/cm_check", "kiv/cm_invertcheck", "kiv/cm_uncheck", "kiv/cm_export",
            "kiv/cm_import", "kiv/xmpp", "kiv/mic", "kiv/pin", "kiv/action_paste_and_send", "kiv/mic_rec",
            "kiv/action_vcard_restore", "kiv/action_vcard_save_as", "kiv/kivora_logo", "kiv/doubleNextArrow",
            "kiv/doubleBackArrow", "kiv/crop", "kiv/draw", "kiv/frame", "kiv/palette", "kiv/undo", "kiv/print",
            "pep/geolocation", "pep/activities", "pep/mood", "pep/tune", "loggerplugin/openlog" };
        QTest::newRow("status") << QStringList { "status/online", "status/online-christmas", "status/offline",
            "status/away", "status/xa", "status/dnd", "status/invisible", "status/chat", "status/ask", "status/noauth",
            "status/error", "kiv/chat", "kiv/message", "kiv/headline", "kiv/file", "kiv/system", "kiv/call",
            "kiv/connect", "kiv/groupClosed", "kiv/groupEmpty", "kiv/groupOpen", "kiv/typing" };
        QTest::newRow("moods") << QStringList { "mood/afraid", "mood/amazed", "mood/angry", "mood/amorous",
            "mood/annoyed", "mood/anxious", "mood/aroused", "mood/ashamed", "mood/bored", "mood/brave", "mood/calm",
            "mood/cautious", "mood/cold", "mood/confident", "mood/confused", "mood/contemplative", "mood/contented",
            "mood/cranky", "mood/crazy", "mood/creative", "mood/curious", "mood/dejected", "mood/depressed",
            "mood/disappointed", "mood/disgusted", "mood/dismayed", "mood/distracted", "mood/embarrassed",
            "mood/envious", "mood/excited", "mood/flirtatious", "mood/frustrated", "mood/grumpy", "mood/guilty",
            "mood/happy", "mood/hopeful", "mood/hot", "mood/humbled", "mood/humiliated", "mood/hungry", "mood/hurt",
            "mood/impressed", "mood/in_awe", "mood/in_love", "mood/indignant", "mood/interested", "mood/intoxicated",
            "mood/invincible", "mood/jealous", "mood/lonely", "mood/lucky", "mood/mean", "mood/moody", "mood/nervous",
            "mood/neutral", "mood/offended", "mood/outraged", "mood/playful", "mood/proud", "mood/relaxed",
            "mood/relieved", "mood/remorseful", "mood/restless", "mood/sad", "mood/sarcastic", "mood/serious",
            "mood/shocked", "mood/shy", "mood/sick", "mood/sleepy", "mood/spontaneous", "mood/stressed", "mood/strong",
            "mood/surprised", "mood/thankful", "mood/thirsty", "mood/tired", "mood/undefined", "mood/weak",
            "mood/worried" };
        QTest::newRow("activities") << QStringList { "activities/doing_chores",
            "activities/doing_chores_buying_groceries", "activities/doing_chores_cleaning",
            "activities/doing_chores_cooking", "activities/doing_chores_doing_maintenance",
            "activities/doing_chores_doing_the_dishes", "activities/doing_chores_doing_the_laundry",
            "activities/doing_chores_gardening", "activities/doing_chores_running_an_errand",
            "activities/doing_chores_walking_the_dog", "activities/drinking", "activities/drinking_having_a_beer",
            "activities/drinking_having_coffee", "activities/drinking_having_tea", "activities/eating",
            "activities/eating_having_a_snack", "activities/eating_having_breakfast", "activities/eating_having_dinner",
            "activities/eating_having_lunch", "activities/exercising", "activities/exercising_cycling",
            "activities/exercising_dancing", "activities/exercising_hiking", "activities/exercising_jogging",
            "activities/exercising_playing_sports", "activities/exercising_running", "activities/exercising_skiing",
            "activities/exercising_swimming", "activities/exercising_working_out", "activities/grooming",
            "activities/grooming_at_the_spa", "activities/grooming_brushing_teeth",
            "activities/grooming_getting_a_haircut", "activities/grooming_shaving", "activities/grooming_taking_a_bath",
            "activities/grooming_taking_a_shower", "activities/having_appointment", "activities/inactive",
            "activities/inactive_day_off", "activities/inactive_hanging_out", "activities/inactive_hiding",
            "activities/inactive_on_vacation", "activities/inactive_praying", "activities/inactive_scheduled_holiday",
            "activities/inactive_sleeping", "activities/inactive_thinking", "activities/relaxing",
            "activities/relaxing_fishing", "activities/relaxing_gaming", "activities/relaxing_going_out",
            "activities/relaxing_partying", "activities/relaxing_reading", "activities/relaxing_rehearsing",
            "activities/relaxing_shopping", "activities/relaxing_smoking", "activities/relaxing_socializing",
            "activities/relaxing_sunbathing", "activities/relaxing_watching_a_movie", "activities/relaxing_watching_tv",
            "activities/talking", "activities/talking_in_real_life", "activities/talking_on_the_phone",
            "activities/talking_on_video_phone", "activities/traveling", "activities/traveling_commuting",
            "activities/traveling_cycling", "activities/traveling_driving", "activities/traveling_in_a_car",
            "activities/traveling_on_a_bus", "activities/traveling_on_a_plane", "activities/traveling_on_a_train",
            "activities/traveling_on_a_trip", "activities/traveling_walking", "activities/unknown",
            "activities/working", "activities/working_coding", "activities/working_in_a_meeting",
            "activities/working_studying", "activities/working_writing" };
        QTest::newRow("clients") << QStringList { "clients/adium", "clients/bitlbee", "clients/bot", "clients/cheogram",
            "clients/conv6ations", "clients/conversations", "clients/dino", "clients/isida-bot", "clients/gajim",
            "clients/jtalk", "clients/kopete", "clients/leechcraft-azoth", "clients/mcabber", "clients/miranda",
            "clients/miranda-ng", "clients/monocles", "clients/movim", "clients/pidgin", "clients/pix-art",
            "clients/poezio", "clients/profanity", "clients/kiv", "clients/qip", "clients/qutim", "clients/spark",
            "clients/swift", "clients/tkabber", "clients/vacuum", "clients/vk4xmpp", "clients/xabber",
            "clients/yaxim" };
        QTest::newRow("affiliations") << QStringList { "affiliation/owner", "affiliation/admin", "affiliation/member",
            "affiliation/noaffiliation", "affiliation/outcast" };
    }

    void everyBuiltInNameIsFound()
    {
        QFETCH(QStringList, names);
        QVERIFY(KivIconset::instance()->loadAll());
        // Missing names are collected and reported together at the end. A check inside the loop
        // would stop at the first one and hide the rest.
        QStringList missing;
        for (const QString &name : std::as_const(names)) {
            const KivIcon *icon = IconsetFactory::iconPtr(name);
            // The null test has to come first, as it keeps pixmap() from being called on a missing
            // icon. An icon that exists but has no picture counts as missing too.
            if (!icon || icon->pixmap().isNull())
                missing.append(name);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }

    void builtInMarksHold()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // These icons must keep their animation mark through loading; the character pointer
        // doubles as the message that names a failing icon.
        for (const char *name : { "kiv/throbber", "kiv/chat", "kiv/message", "kiv/file", "kiv/connect" })
            QVERIFY2(IconsetFactory::iconPtr(QLatin1String(name))->isAnimated(), name);
        for (const char *name : { "kiv/topic", "kiv/xmpp" }) {
            const KivIcon *icon = IconsetFactory::iconPtr(QLatin1String(name));
            QVERIFY2(icon->isScalable() && icon->mime() == QLatin1String("image/svg+xml"), name);
            // Asking for 48 by 48 shows that the vector icon is drawn at that size and not handed
            // out at its natural one.
            QCOMPARE(IconsetFactory::iconPixmap(QLatin1String(name), QSize(48, 48)).size(), QSize(48, 48));
        }
        // The data folder's "system/default" does not stand in for the built-in one.
        QVERIFY(colourOf(IconsetFactory::iconPtr(QStringLiteral("kiv/quit"))) != QColor(Qt::magenta));
        // With no choice made and no service rules set, the roster holds a single set, stored
        // under "default".
        QCOMPARE(KivIconset::instance()->roster.keys(), QStringList { QStringLiteral("default") });

        const QList<Iconset> &emoticons = KivIconset::instance()->emoticons;
        QCOMPARE(emoticons.size(), 1);
        // The counts 33 and 78 belong to the built-in artwork: one icon can carry several texts.
        // Both have to be updated when an emoticon or a spelling is added or removed.
        QCOMPARE(emoticons.first().count(), 33);
        int texts = 0;
        const KivIcon *frown = nullptr;
        for (const KivIcon *icon : emoticons.first()) {
            texts += icon->texts().size();
            // The pattern has to find ":(" in the middle of a sentence, not just as a whole
            // string. The test on frown keeps the first match, while the loop goes on because it
            // also adds up the texts.
            if (icon->regExp().match(QStringLiteral("sad :( face")).hasMatch() && !frown)
                frown = icon;
        }
        QCOMPARE(texts, 78);
        QVERIFY(frown);
        // The chat views draw an emoticon by its name through the factory.
        QCOMPARE(IconsetFactory::iconPtr(frown->name()), frown);
    }

    void chosenMoodsSwapPicturesInPlace()
    {
        KivIconset *manager = KivIconset::instance();
        QVERIFY(manager->loadAll());
        // This pointer is held through all the changes below, as a widget might hold it. Each step
        // checks that the factory still returns it and that its picture has changed.
        const KivIcon *happy = IconsetFactory::iconPtr(QStringLiteral("mood/happy"));
        QVERIFY(happy);
        const QColor builtIn = colourOf(happy);

        // Setting the option is enough; the manager reacts at once and no reload is called for
        // moods.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("A"));
        QCOMPARE(IconsetFactory::iconPtr(QStringLiteral("mood/happy")), happy);
        QCOMPARE(colourOf(happy), QColor(Qt::red));
        // A chosen set lies over the built-in one. A brings its extra icon along, while
        // "mood/sad", which A does not have, still comes from the built-in set.
        QVERIFY(IconsetFactory::iconPtr(QStringLiteral("mood/only-in-a")));
        QVERIFY(IconsetFactory::iconPtr(QStringLiteral("mood/sad")));

        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("B"));
        QCOMPARE(IconsetFactory::iconPtr(QStringLiteral("mood/happy")), happy);
        QCOMPARE(colourOf(happy), QColor(Qt::blue));
        // An icon only the earlier choice had goes with it.
        QVERIFY(!manager->moods().icon(QStringLiteral("mood/only-in-a")));

        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("default"));
        // Going back to "default" must restore the picture that A and B replaced, so the built-in
        // one cannot have been lost in the swaps.
        QCOMPARE(colourOf(happy), builtIn);
    }

    // A label showing an icon of the mood set it was given keeps it when the user picks a
    // set without that icon; picking the first set again gives the same icon back.
    void aShownIconOutlivesTheChoiceThatHadIt()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("A"));
        // The factory returns a pointer to const, while the label takes a plain one, hence the
        // cast.
        KivIcon *onlyInA = const_cast<KivIcon *>(IconsetFactory::iconPtr(QStringLiteral("mood/only-in-a")));
        QVERIFY(onlyInA);
        // A QPointer turns null when its object is destroyed, so the test can ask whether the icon
        // still exists without touching freed memory.
        const QPointer<KivIcon> held(onlyInA);
        IconLabel label;
        label.setKivIcon(onlyInA, false);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));

        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("B"));
        QVERIFY(!KivIconset::instance()->moods().icon(QStringLiteral("mood/only-in-a")));
        // If dropping the set had scheduled the icon for deletion, this flush would carry it out
        // now. Without it the next check could pass merely because the deletion had not run yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(held);
        QCOMPARE(label.kivIconName(), QStringLiteral("mood/only-in-a"));
        // The centre pixel shows that the label still draws the red picture and has not just kept
        // the icon's name.
        const QImage shown = label.pixmap().toImage();
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));

        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("A"));
        // The same object must come back. A second icon under this name would leave the label
        // showing one that the factory no longer knows.
        QCOMPARE(IconsetFactory::iconPtr(QStringLiteral("mood/only-in-a")), onlyInA);
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("default"));
    }

    void newProfileStartsAfreshWhileOldPointersStayReadable()
    {
        KivIconset *old = KivIconset::instance();
        QVERIFY(old->loadAll());
        // This pointer is fetched under the old profile and read after the reset, while the old
        // manager is still waiting to be deleted.
        const KivIcon *quit = IconsetFactory::iconPtr(QStringLiteral("kiv/quit"));
        QPointer<KivIconset> watched(old);
        KivOptions::reset();
        // The manager goes when control returns to the event loop, not from within its slot.
        QVERIFY(watched);
        QCOMPARE(quit->name(), QStringLiteral("kiv/quit"));
        // An expected message has to be announced before the call that prints it, and the test
        // fails if it never appears. Here it proves that the factory forgot the old icons at once,
        // though the manager itself still exists.
        QTest::ignoreMessage(QtDebugMsg, "WARNING: IconsetFactory::icon(\"kiv/quit\"): icon not found");
        QVERIFY(!IconsetFactory::iconPtr(QStringLiteral("kiv/quit")));
        // QTRY_VERIFY runs the event loop while it waits, which gives the deferred delete its
        // chance. A plain QVERIFY would fail here.
        QTRY_VERIFY(!watched);
        // instance() must now make a new manager, and its load has to register the names with the
        // factory again.
        QVERIFY(KivIconset::instance()->loadAll());
        QVERIFY(IconsetFactory::iconPtr(QStringLiteral("kiv/quit")));
    }

    void unknownChoiceKeepsTheBuiltInSet()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        const QColor builtIn = colourOf(IconsetFactory::iconPtr(QStringLiteral("mood/happy")));
        QTest::ignoreMessage(QtWarningMsg, "KivIconset::Private::iconsetPath(\"moods/Default\"): not found");
        // Names of sets are matched by case: "Default" is not "default". The choice fails with a
        // warning and the moods stay as they were.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("Default"));
        QCOMPARE(colourOf(IconsetFactory::iconPtr(QStringLiteral("mood/happy"))), builtIn);
        QTest::ignoreMessage(QtWarningMsg, "KivIconset::Private::iconsetPath(\"moods/../moods/A\"): not found");
        // The path would lead back to folder A, which exists, but a name that climbs out of its
        // folder counts as not found. If it were followed, "mood/happy" would turn red and the
        // next check would fail.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.moods"), QStringLiteral("../moods/A"));
        QCOMPARE(colourOf(IconsetFactory::iconPtr(QStringLiteral("mood/happy"))), builtIn);
    }

    void largerSystemSetAnnouncesItsSizeOnce()
    {
        KivIconset *manager = KivIconset::instance();
        QVERIFY(manager->loadAll());
        // The spy is connected after the load, so a size announced during loading is not counted.
        QSignalSpy sizes(manager, &KivIconset::systemIconsSizeChanged);
        // The first choice moves the size to 22 and is announced. The second brings new pictures
        // of the same size, and the third repeats the value already set, so both stay silent and
        // the count is 1.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.system"), QStringLiteral("big22"));
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.system"), QStringLiteral("other22"));
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.system"), QStringLiteral("other22"));
        QCOMPARE(sizes.count(), 1);
        QCOMPARE(sizes.first().first().toInt(), 22);
        QCOMPARE(manager->system().iconSize(), 22);
    }

    void emoticonSetsFromProgramFoldersAndDesktopThemes()
    {
        KivIconset *manager = KivIconset::instance();
        QVERIFY(manager->loadAll());
        QSignalSpy changed(manager, &KivIconset::emoticonsChanged);
        // The option takes a list, and its order is the order of the loaded sets: the built-in one
        // is at index 0, the desktop theme at 1. Two sets chosen in one step give one signal.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.emoticons"),
            QStringList { QStringLiteral("default"), QStringLiteral("X") });
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager->emoticons.size(), 2);
        // The description and the size of 18 come from the desktop theme, since the icondef.xml in
        // the same folder says 16.
        QCOMPARE(manager->emoticons.at(1).description(), QStringLiteral("KDE Emoticons"));
        QCOMPARE(manager->emoticons.at(1).iconSize(), 18);
        // The chat views draw an emoticon by its icon's name, through the factory.
        QStringList desktopNames;
        for (const Iconset &set : manager->emoticons) {
            for (const KivIcon *icon : set) {
                QCOMPARE(IconsetFactory::iconPtr(icon->name()), icon);
                // Picks out the icons of the theme. Their names are stored as strings because the
                // set is dropped further down, and its icon pointers should not be used after
                // that.
                if (set.sharesDataWith(manager->emoticons.at(1)))
                    desktopNames.append(icon->name());
            }
        }
        QVERIFY(!desktopNames.isEmpty());

        // Writing the same list again must not reload or announce anything, so the count stays at
        // 1.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.emoticons"),
            QStringList { QStringLiteral("default"), QStringLiteral("X") });
        QCOMPARE(changed.count(), 1);

        QTest::ignoreMessage(QtWarningMsg, "KivIconset::Private::iconsetPath(\"Nope\"): not found");
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.emoticons"),
            QStringList { QStringLiteral("default"), QStringLiteral("Nope") });
        // The unknown name is skipped with a warning and the rest of the list still counts, so
        // just the built-in set is left.
        QCOMPARE(manager->emoticons.size(), 1);
        // A set no longer chosen draws nothing.
        for (const QString &name : std::as_const(desktopNames)) {
            // The debug message holds the icon's name, so the expected text is built for each
            // name, just before the lookup that prints it.
            QTest::ignoreMessage(QtDebugMsg,
                qPrintable(QStringLiteral("WARNING: IconsetFactory::icon(\"%1\"): icon not found").arg(name)));
            QVERIFY(!IconsetFactory::iconPtr(name));
        }
        // Dropping the theme must not take the built-in emoticons out of the factory with it.
        for (const KivIcon *icon : manager->emoticons.first())
            QCOMPARE(IconsetFactory::iconPtr(icon->name()), icon);
    }

    void statusIconNames_data()
    {
        // The known numbers run from -1 to 6 and from 100 to 102. The last three rows lie just
        // outside these ranges, and each falls back to the online icon.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("connecting") << -1 << "kiv/connect";
        QTest::newRow("offline") << 0 << "status/offline";
        QTest::newRow("online") << 1 << "status/online";
        QTest::newRow("away") << 2 << "status/away";
        QTest::newRow("xa") << 3 << "status/xa";
        QTest::newRow("dnd") << 4 << "status/dnd";
        QTest::newRow("invisible") << 5 << "status/invisible";
        QTest::newRow("chat") << 6 << "status/chat";
        QTest::newRow("ask") << 100 << "status/ask";
        QTest::newRow("noauth") << 101 << "status/noauth";
        QTest::newRow("error") << 102 << "status/error";
        QTest::newRow("7") << 7 << "status/online";
        QTest::newRow("99") << 99 << "status/online";
        QTest::newRow("-2") << -2 << "status/online";
    }

    void statusIconNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(statusIconName(type), name);
    }

    void addressRulesPickTheStatusSet_data()
    {
        // The rows show the order of the search. A custom rule that matches wins, whatever the
        // flag. Next comes the rule for the service, which a gateway uses by itself and a contact
        // behind it only with the flag on. Last is the default set.
        QTest::addColumn<QString>("jid");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("useTransportIcons");
        QTest::addColumn<QString>("iconset");
        QTest::newRow("gateway, its own rule") << "skype.example.org" << 1 << false << "skypeset";
        QTest::newRow("contact behind it, flag off") << "ann@skype.example.org" << 1 << false << "default";
        QTest::newRow("contact behind it, flag on") << "ann@skype.example.org" << 1 << true << "skypeset";
        // skypeset has no "status/dnd". The gateway's own address then tries the general transport
        // rule and gets its icon from transportset, while the contact behind it, in the next row,
        // goes straight to the default set.
        QTest::newRow("set lacks dnd: transport rule") << "skype.example.org" << 4 << false << "transportset";
        QTest::newRow("contact, set lacks dnd: global") << "ann@skype.example.org" << 4 << true << "default";
        QTest::newRow("other gateway") << "icq.example.org" << 1 << false << "transportset";
        QTest::newRow("custom rule wins") << "vip@skype.example.org" << 1 << true << "vipset";
        QTest::newRow("custom rule, any flag") << "vip@plain.example.org" << 0 << false << "vipset";
        // The rule "special$" would match this address with its resource. The expected default
        // shows that the resource is cut off before the patterns are tried.
        QTest::newRow("custom rule never sees the resource")
            << "ann@plain.example.org/special" << 1 << true << "default";
        // Three near misses around the XMPP rule: "xmpp.abc.example" matches, a 0 in the second
        // label does not, and neither does a name without the dot after "xmpp". Those two are
        // treated as ordinary gateways and get transportset.
        QTest::newRow("xmpp gateway") << "xmpp.abc.example" << 1 << false << "xmppset";
        QTest::newRow("xmpp label with 0") << "xmpp.a0.example" << 1 << false << "transportset";
        QTest::newRow("xmpp without the dot") << "xmppabc.example" << 1 << false << "transportset";
        QTest::newRow("j2j gateway") << "j2j.example" << 1 << false << "xmppset";
        QTest::newRow("plain contact") << "ann@plain.example.org" << 1 << true << "default";
    }

    void addressRulesPickTheStatusSet()
    {
        QFETCH(QString, jid);
        QFETCH(int, type);
        QFETCH(bool, useTransportIcons);
        QFETCH(QString, iconset);
        KivIconset *manager = KivIconset::instance();
        QVERIFY(applyStatusRules(useTransportIcons));

        const KivIcon *icon = manager->statusIcon(XMPP::Jid(jid), type);
        // This check has to come before the comparison. If both lookups found nothing, two null
        // pointers would be equal and the test would pass.
        QVERIFY(icon);
        // Comparing pointers tells the sets apart even though they use the same icon names, as
        // each set has an object of its own for a name.
        QCOMPARE(icon, rosterSet(iconset).icon(statusIconName(type)));
    }

    void serviceTypeLookupsFollowTheSettings()
    {
        QVERIFY(applyStatusRules(false));
        KivIconset *manager = KivIconset::instance();
        // These lookups start from a service type and not from an address. The set for "skype" has
        // the online icon, so it is used.
        QCOMPARE(manager->transportStatusPtr(QStringLiteral("skype"), 1),
            rosterSet(QStringLiteral("skypeset")).icon(QStringLiteral("status/online")));
        // Here a missing icon goes directly to the default set. This differs from the address
        // lookup, where a gateway without the icon tries the transport rule first.
        QCOMPARE(manager->transportStatusPtr(QStringLiteral("skype"), 4),
            rosterSet(QStringLiteral("default")).icon(QStringLiteral("status/dnd")));
        // A type without a rule also gets the default set, although a rule for "transport" exists.
        QCOMPARE(manager->transportStatusPtr(QStringLiteral("facebook"), 1),
            rosterSet(QStringLiteral("default")).icon(QStringLiteral("status/online")));
        // transportStatus() returns an icon by value, so its colour is compared and not its
        // address. The flag for transport icons is off in this test, and the lookup by type still
        // follows the rule.
        const KivIcon offlineGateway = manager->transportStatus(QStringLiteral("transport"), 0);
        QCOMPARE(colourOf(&offlineGateway), QColor(Qt::green));
    }

    void statusChoiceIsAppliedInPlace()
    {
        KivIconset *manager = KivIconset::instance();
        QVERIFY(manager->loadAll());
        const KivIcon *online = IconsetFactory::iconPtr(QStringLiteral("status/online"));
        QSignalSpy sizes(manager, &KivIconset::rosterIconsSizeChanged);
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.status"), QStringLiteral("transportset"));
        // The pointer is compared both before and after the reload, so neither the change of
        // option nor the reload may replace the object.
        QCOMPARE(IconsetFactory::iconPtr(QStringLiteral("status/online")), online);
        manager->reloadStatusIconsets();
        // The roster is keyed by the names of the sets in use, so the chosen set takes the place
        // of "default".
        QCOMPARE(manager->roster.keys(), QStringList { QStringLiteral("transportset") });
        QCOMPARE(IconsetFactory::iconPtr(QStringLiteral("status/online")), online);
        QCOMPARE(colourOf(online), QColor(Qt::green));
        // transportset has three statuses and "status/ask" is not among them, so this icon still
        // comes from the built-in set.
        QVERIFY(IconsetFactory::iconPtr(QStringLiteral("status/ask")));
        // The icons of transportset are 16 pixels, and the switch is expected to report no change
        // of size.
        QCOMPARE(sizes.count(), 0);
    }

    void statusOfAContactRecord_data()
    {
        QTest::addColumn<QString>("jid");
        QTest::addColumn<int>("subscription");
        QTest::addColumn<QString>("ask");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("occupant");
        QTest::addColumn<QStringList>("shows");
        QTest::addColumn<QString>("icon");
        // The column holds plain integers, so the subscription values are stored as int here and
        // turned back into the enum in the test.
        const int none = XMPP::Subscription::None;
        const int both = XMPP::Subscription::Both;
        const int from = XMPP::Subscription::From;
        // A presence error outranks everything else in the record, even a resource that is online.
        QTest::newRow("error beats online") << "a@b.org" << both << ""
                                            << "gone" << false << QStringList { "" } << "status/error";
        // An address without a name part is a gateway. It shows offline where a contact with the
        // same missing subscription would show "status/noauth".
        QTest::newRow("transport offline") << "gw.b.org" << none << ""
                                           << "" << false << QStringList() << "status/offline";
        QTest::newRow("both, offline") << "a@b.org" << both << ""
                                       << "" << false << QStringList() << "status/offline";
        // A pending request shows "status/ask", but without one a contact whose presence we may
        // not see shows "status/noauth". A "from" subscription belongs to the second case: they
        // see us, not we them.
        QTest::newRow("asked, offline") << "a@b.org" << none << "subscribe"
                                        << "" << false << QStringList() << "status/ask";
        QTest::newRow("none, offline") << "a@b.org" << none << ""
                                       << "" << false << QStringList() << "status/noauth";
        QTest::newRow("from, offline") << "a@b.org" << from << ""
                                       << "" << false << QStringList() << "status/noauth";
        // Occupants of a room have no subscription, so for them its absence says nothing and their
        // own status is shown, or offline when they have no resource.
        QTest::newRow("occupant, none") << "room@conf.b.org/nick" << none << ""
                                        << "" << true << QStringList { "away" } << "status/away";
        QTest::newRow("occupant offline") << "room@conf.b.org/nick" << none << ""
                                          << "" << true << QStringList() << "status/offline";
        QTest::newRow("highest priority") << "a@b.org" << both << ""
                                          << "" << false << QStringList { "away", "dnd" } << "status/dnd";
    }

    void statusOfAContactRecord()
    {
        QFETCH(QString, jid);
        QFETCH(int, subscription);
        QFETCH(QString, ask);
        QFETCH(QString, error);
        QFETCH(bool, occupant);
        QFETCH(QStringList, shows);
        QFETCH(QString, icon);
        QVERIFY(KivIconset::instance()->loadAll());
        UserListItem item { XMPP::Jid(jid) };
        item.setSubscription(XMPP::Subscription(XMPP::Subscription::SubType(subscription)));
        item.setAsk(ask);
        item.setPresenceError(error);
        item.setPrivate(occupant);
        // The index is also the resource's priority, so the last show in the list has the highest.
        // For "away" and "dnd" these are 0 and 1, and "dnd" is the one expected. An empty list
        // leaves the contact offline.
        for (int i = 0; i < shows.size(); ++i)
            item.userResourceList().append(
                XMPP::Resource(QStringLiteral("r%1").arg(i), XMPP::Status(shows.at(i), QString(), i)));
        const KivIcon *found = statusIconForItem(&item);
        QVERIFY(found);
        QCOMPARE(found->name(), icon);
        // A null record must give a null icon and not a crash.
        QVERIFY(!statusIconForItem(nullptr));
    }

    void eventIcons_data()
    {
        // Event type 0 is a message, and the message type counts for it alone; the other rows
        // leave it at 0 and are told apart by the event type.
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("messageType");
        QTest::addColumn<bool>("carbon");
        QTest::addColumn<QString>("icon");
        // For a carbon the outer message is made normal and the given type goes to the inner one.
        // The chat icon shows that the inner type decides, as the outer one would give
        // "kiv/message".
        QTest::newRow("carbon of a chat") << 0 << int(XMPP::Message::Chat) << true << "kiv/chat";
        QTest::newRow("group chat") << 0 << int(XMPP::Message::Groupchat) << false << "kiv/chat";
        QTest::newRow("headline") << 0 << int(XMPP::Message::Headline) << false << "kiv/headline";
        QTest::newRow("error") << 0 << int(XMPP::Message::Error) << false << "kiv/system";
        QTest::newRow("normal") << 0 << int(XMPP::Message::Normal) << false << "kiv/message";
        QTest::newRow("authorisation") << 2 << 0 << false << "kiv/system";
        QTest::newRow("file") << 4 << 0 << false << "kiv/file";
        QTest::newRow("call") << 7 << 0 << false << "kiv/call";
        QTest::newRow("plug-in") << 8 << 0 << false << "kiv/system";
    }

    void eventIcons()
    {
        QFETCH(int, eventType);
        QFETCH(int, messageType);
        QFETCH(bool, carbon);
        QFETCH(QString, icon);
        QVERIFY(KivIconset::instance()->loadAll());
        const XMPP::Jid from(QStringLiteral("ann@b.org/home"));
        KivEvent::Ptr event;
        // Messages need a real MessageEvent because the lookup reads the message inside. For the
        // other kinds the number is enough, so NumberedEvent stands for them without building a
        // real request, file or call.
        if (eventType == 0) {
            XMPP::Message message(XMPP::Jid(QStringLiteral("me@b.org")));
            message.setFrom(from);
            message.setType(carbon ? int(XMPP::Message::Normal) : messageType);
            if (carbon) {
                XMPP::Message inner(XMPP::Jid(QStringLiteral("me@b.org")));
                inner.setFrom(from);
                inner.setType(messageType);
                XMPP::Forwarding forwarding;
                // The inner message is put into the forwarding before that is attached to the
                // outer one, and it is marked as a received carbon.
                forwarding.setMessage(inner);
                forwarding.setType(XMPP::Forwarding::CarbonReceived);
                message.setForwarded(forwarding);
            }
            event = KivEvent::Ptr(new MessageEvent(message));
        } else {
            event = KivEvent::Ptr(new NumberedEvent(eventType, from));
        }
        const KivIcon *found = eventIcon(event);
        QVERIFY(found);
        QCOMPARE(found->name(), icon);
    }

    void clientIconNames_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("icon");
        // The keys come from the file written in the test: "a" belongs to gajim and "ab" to dino,
        // and a key matches when the identifier begins with it.
        QTest::newRow("key a only") << "a"
                                    << "gajim";
        // "ac" sorts after both "a" and "ab". The nearest key before it is "ab", which is not a
        // prefix, and the search does not step back further to "a", so nothing is found.
        QTest::newRow("a is a prefix two keys back") << "ac"
                                                     << "";
        QTest::newRow("key ab") << "abc"
                                << "dino";
        // A pattern "key#fragment" also needs the fragment somewhere after the key. "miranda-ng"
        // contains "ng" and gets that entry; plain "miranda" does not and falls to the entry
        // without a fragment.
        QTest::newRow("fragment first") << "miranda-ng"
                                        << "miranda-ng";
        QTest::newRow("no fragment") << "miranda"
                                     << "miranda";
        QTest::newRow("second pattern") << "gaim"
                                        << "pidgin";
        QTest::newRow("fragment after the key") << "www.profanity.im"
                                                << "profanity";
        QTest::newRow("fragment missing") << "www.example.org"
                                          << "";
        // The file has a row for jitsi, but the built-in client icons have none of that name, so
        // the row must not yield a name that cannot be drawn.
        QTest::newRow("row without its icon") << "jitsi"
                                              << "";
        // "~" sorts after the letters and "0" before them, so these two rows test a search that
        // ends beyond the last key and one that ends before the first.
        QTest::newRow("sentinel") << "~zzz"
                                  << "";
        QTest::newRow("before every key") << "0"
                                          << "";
    }

    void clientIconNames()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, icon);
        const QString file = dataPath(QStringLiteral("caps.txt"));
        // The file is untidy on purpose: spaces around a row, a space after a comma, empty
        // patterns from doubled commas and a blank line at the end. None of this may add a key or
        // lose one.
        QVERIFY(writeFile(file,
            "gajim a\n  dino ab  \nmiranda miranda\nmiranda-ng miranda#ng\npidgin pidgin, gaim,,\n"
            "profanity profanity,www#profanity\njitsi jitsi,sip-communicator\n\n"));
        // The option has to be set before loadAll(), which builds the table of clients from the
        // file.
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.clients-capsfile"), file);
        QVERIFY(KivIconset::instance()->loadAll());
        QCOMPARE(KivIconset::instance()->clientIconName(identifier), icon);
    }

    void builtInClientTable()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        // No file is chosen here, since init() has reset the options, so these names come from the
        // built-in table. It also knows a fragment pattern and a second name for one client.
        QCOMPARE(KivIconset::instance()->clientIconName(QStringLiteral("gajim")), QStringLiteral("gajim"));
        QCOMPARE(KivIconset::instance()->clientIconName(QStringLiteral("miranda-ng")), QStringLiteral("miranda-ng"));
        QCOMPARE(KivIconset::instance()->clientIconName(QStringLiteral("gaim")), QStringLiteral("pidgin"));
    }

    void clientFileOfUnknownIconsMatchesNothingQuietly()
    {
        const QString file = dataPath(QStringLiteral("unknown-caps.txt"));
        QVERIFY(writeFile(file, "nosuchclient foo\nother bar\n"));
        KivOptions::instance()->setOption(QStringLiteral("options.iconsets.clients-capsfile"), file);
        // From here on, a warning that contains "client" fails the test. It has to be set before
        // the load, which is where the rows with unknown icons are read.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("client")));
        QVERIFY(KivIconset::instance()->loadAll());
        QCOMPARE(KivIconset::instance()->clientIconName(QStringLiteral("foo")), QString());
        // The chosen file replaces the built-in table and does not add to it, so even gajim is
        // unknown now.
        QCOMPARE(KivIconset::instance()->clientIconName(QStringLiteral("gajim")), QString());
    }

    void withoutBuiltInsNothingLoads()
    {
        // The built-in artwork unregistered for this test only.
        Q_CLEANUP_RESOURCE(kivora_artwork);
        // The system set is the first to be missed, and the load as a whole must then report
        // failure.
        QTest::ignoreMessage(QtWarningMsg, "Iconset::load(\":/iconsets/system/default\"): Failed to load icondef.xml");
        // Results are kept in variables and checked only after the artwork is registered again. A
        // failing QVERIFY returns at once, and the tests after this one would then run without
        // built-in icons.
        const bool loaded = KivIconset::instance()->loadAll();
        const bool nothingElse
            = KivIconset::instance()->roster.isEmpty() && KivIconset::instance()->emoticons.isEmpty();

        QTest::ignoreMessage(QtWarningMsg, "KivIconset::Private::iconsetPath(\"clients/default\"): not found");
        QTest::ignoreMessage(QtWarningMsg, "Failed to read client_icons.txt. Clients detection won't work");
        // The clients are loaded by a call of their own, because it has its own warnings and
        // result. With an empty table the lookup that follows must return an empty name.
        const bool clientsLoaded = KivIconset::instance()->loadClients();
        const QString name = KivIconset::instance()->clientIconName(QStringLiteral("gajim"));
        Q_INIT_RESOURCE(kivora_artwork);
        QVERIFY(!loaded);
        QVERIFY(nothingElse);
        QVERIFY(!clientsLoaded);
        QVERIFY(name.isEmpty());
    }

    void sampleOfTheBuiltInIcons()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        const QStringList names = { QStringLiteral("kiv/quit"), QStringLiteral("kiv/options"),
            QStringLiteral("kiv/history"), QStringLiteral("kiv/search"), QStringLiteral("kiv/throbber"),
            QStringLiteral("kiv/topic"), QStringLiteral("kiv/xmpp"), QStringLiteral("kiv/logo_48"),
            QStringLiteral("status/online"), QStringLiteral("status/away"), QStringLiteral("status/xa"),
            QStringLiteral("status/dnd"), QStringLiteral("status/offline"), QStringLiteral("kiv/chat"),
            QStringLiteral("kiv/message"), QStringLiteral("mood/happy"), QStringLiteral("mood/sad"),
            QStringLiteral("activities/working_coding"), QStringLiteral("activities/drinking_having_coffee"),
            QStringLiteral("clients/gajim"), QStringLiteral("clients/kiv"), QStringLiteral("affiliation/owner"),
            QStringLiteral("affiliation/outcast") };
        // Builds a sheet of icons with captions and saves it as a picture for a person to look at.
        // The checks cover that the named icons exist and that the file could be written, not how
        // the icons look.
        QWidget window;
        auto *grid = new QGridLayout(&window);
        int cell = 0;
        const auto add = [&](const QPixmap &pixmap, const QString &caption) {
            // The labels are created without a parent. Adding them to the grid makes them children
            // of the window, which is on the stack and deletes them at the end of the test.
            auto *picture = new QLabel;
            // Icons are doubled without smoothing, so that single pixels stay visible on the
            // sheet.
            picture->setPixmap(pixmap.scaled(pixmap.size() * 2, Qt::KeepAspectRatio, Qt::FastTransformation));
            auto *text = new QLabel(caption);
            // Six cells fit in a row, and each takes two grid rows, the picture above its caption.
            // Cell 7 goes to column 1, with the picture in row 2 and the text in row 3.
            grid->addWidget(picture, (cell / 6) * 2, cell % 6, Qt::AlignCenter);
            grid->addWidget(text, (cell / 6) * 2 + 1, cell % 6, Qt::AlignCenter);
            ++cell;
        };
        for (const QString &name : names) {
            const KivIcon *icon = IconsetFactory::iconPtr(name);
            QVERIFY2(icon, qPrintable(name));
            // Vector icons are drawn at 32 by 32, raster ones at their natural size, so the sheet
            // shows no enlargement except the doubling in add().
            add(icon->isScalable() ? icon->pixmap(QSize(32, 32)) : icon->pixmap(), name);
        }
        // The throbber's frames side by side.
        KivIcon throbber = IconsetFactory::icon(QStringLiteral("kiv/throbber"));
        // The spy watches this local copy, which has its own activation; it is stopped again once
        // its changed frame has been added.
        QSignalSpy frames(&throbber, &KivIcon::pixmapChanged);
        throbber.activated(false);
        // Waiting for one change makes sure that the sheet shows a frame after the first, as the
        // loop above has already added the icon at rest.
        QVERIFY(frames.wait(2000));
        add(throbber.pixmap(), QStringLiteral("throbber frame %1").arg(throbber.frameNumber()));
        throbber.stop();
        int shown = 0;
        for (const KivIcon *emoticon : KivIconset::instance()->emoticons.first()) {
            // Every fourth emoticon is shown, starting with the first: the indexes 0, 4 and so on
            // up to 32 give 9 of the 33.
            if (shown++ % 4 == 0)
                add(emoticon->pixmap(), emoticon->defaultText());
        }
        // The window is never shown, so it is given its proper size by hand before grab() draws
        // it.
        window.resize(window.sizeHint());
        // The sheet goes to the build folder if the variable names one, otherwise to the temporary
        // folder, and the path is printed at the end.
        const QString path
            = qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/icons-sample.png");
        QVERIFY(window.grab().save(path));
        qInfo("sample of the built-in icons: %s", qPrintable(path));
    }
};

KIVORA_TEST(KivIconsetTest)
#include "tst_kiviconset.moc"
