/*
 * Checks which of two message features an account announces, given the abilities of its chat and
 * room themes. Each data row sets the build kind, both ability lists and whether the room theme is
 * loaded. The test hands the themes to an account through two providers registered in a theme
 * manager, then reads the client's feature list. The themes are chosen once before the account
 * exists and again afterwards, so both the first announcement and the reaction to a theme change
 * are covered.
 */
#include "testregistry.h"

#include "client.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "programinfo.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "theme_p.h"
#include "useraccount.h"
#include "xmppfeatures.h"

#include <QtTest/QTest>

namespace {

const QString reactions = QStringLiteral("urn:xmpp:reactions:0");
const QString retraction = QStringLiteral("urn:xmpp:message-retract:1");

class DeclaredTheme : public ThemePrivate {
public:
    // The theme is marked as loaded on construction, so it counts as usable with no files behind
    // it; the abilities go into its features unchanged.
    DeclaredTheme(KivThemeProvider *provider, const QStringList &abilities)
        : ThemePrivate(provider)
    {
        id = QStringLiteral("kiv/declared");
        features = abilities;
        state = Theme::Loaded;
    }
    bool exists() override { return true; }
};

// A provider whose current theme the test chooses: the account only reads it.
class ChosenThemeProvider : public KivThemeProvider {
public:
    ChosenThemeProvider(const char *type, QObject *parent)
        : KivThemeProvider(parent)
        , kind(type)
    {
    }

    // A null list leaves a null theme, while an empty list still gives a loaded theme that has no
    // abilities. The signal comes after the swap, so a listener that calls current() gets the new
    // theme.
    void choose(const QStringList *abilities)
    {
        chosen = abilities ? Theme(new DeclaredTheme(this, *abilities)) : Theme();
        emit themeChanged();
    }

    const char *type() const override { return kind; }
    Theme theme(const QString &) override { return Theme(); }
    QStringList themeIds() const override { return {}; }
    LoadRestult loadCurrent() override { return LoadSuccess; }
    void unloadCurrent() override { chosen = Theme(); }
    void cancelCurrentLoading() override { }
    Theme current() const override { return chosen; }
    void setCurrentTheme(const QString &, const QString &) override { }
    QString displayName() const override { return QString(); }
    QString description() const override { return QString(); }

private:
    // Only the pointer is kept, so the text must outlive the provider; the test passes string
    // literals.
    const char *kind;
    Theme chosen;
};

} // namespace

// What the chosen chat and room themes can show becomes part of what an account
// announces, in the web build only, and follows a change of either theme.
class ThemeFeaturesTest : public QObject {
    Q_OBJECT

private:
    static UserAccount record()
    {
        UserAccount account;
        account.id = QStringLiteral("id-themes");
        account.name = QStringLiteral("Themes");
        account.jid = QStringLiteral("romeo@example.org");
        return account;
    }

private slots:
    void initTestCase() { testDataDir(); }
    // The build switch is program-wide. QtTest runs this after every row, even a failed one, so a
    // web build row can't affect the next.
    void cleanup() { ProgramInfo::setWebEngineBuild(false); }

    void announcedAbilitiesFollowTheThemes_data()
    {
        QTest::addColumn<bool>("webBuild");
        QTest::addColumn<QStringList>("chatAbilities");
        QTest::addColumn<QStringList>("roomAbilities");
        QTest::addColumn<bool>("roomThemeLoaded");
        QTest::addColumn<QStringList>("announced");

        const QStringList both { QStringLiteral("reactions"), QStringLiteral("message-retract") };
        QTest::newRow("both themes show both") << true << both << both << true << QStringList { reactions, retraction };
        QTest::newRow("the chat theme alone shows them")
            << true << both << QStringList() << true << QStringList { reactions, retraction };
        // The abilities of the two themes are joined, not intersected: one from each side gives
        // both features.
        QTest::newRow("each theme shows one")
            << true << QStringList { QStringLiteral("reactions") } << QStringList { QStringLiteral("message-retract") }
            << true << QStringList { reactions, retraction };
        QTest::newRow("names are case-sensitive")
            << true << QStringList { QStringLiteral("Reactions"), QStringLiteral("message-Retract") } << QStringList()
            << true << QStringList();
        QTest::newRow("other abilities announce nothing")
            << true << QStringList { QStringLiteral("avatars") } << QStringList() << true << QStringList();
        // A null room theme holds back even what the chat theme shows. In the second row the room
        // theme is loaded but has no abilities, and both features are announced.
        QTest::newRow("room theme not loaded yet") << true << both << both << false << QStringList();
        QTest::newRow("plain build") << false << both << both << true << QStringList();
    }

    void announcedAbilitiesFollowTheThemes()
    {
        QFETCH(bool, webBuild);
        QFETCH(QStringList, chatAbilities);
        QFETCH(QStringList, roomAbilities);
        QFETCH(bool, roomThemeLoaded);
        QFETCH(QStringList, announced);

        ProgramInfo::setWebEngineBuild(webBuild);
        TestEnvironment environment;
        KivThemeManager themes;
        auto *chats = new ChosenThemeProvider("chatview", &environment);
        auto *rooms = new ChosenThemeProvider("groupchatview", &environment);
        themes.registerProvider(chats, true);
        themes.registerProvider(rooms, true);
        chats->choose(&chatAbilities);
        rooms->choose(roomThemeLoaded ? &roomAbilities : nullptr);
        environment.themes = &themes;
        auto *contactList = new KivContactList(&environment, &environment);
        auto *account = new KivAccount(record(), contactList);

        // Picks the two features out of the current list in a fixed order, so the comparison
        // doesn't depend on their position among the others.
        const auto themeFeatures = [account] {
            const QStringList all = account->client()->features().list();
            QStringList found;
            for (const QString &feature : { reactions, retraction }) {
                if (all.contains(feature))
                    found << feature;
            }
            return found;
        };
        QCOMPARE(themeFeatures(), announced);
        // The rest of the list stays whatever the themes are.
        QVERIFY(account->client()->features().list().contains(QStringLiteral("jabber:x:conference")));

        // A theme chosen at run time: both themes valid and plain.
        const QStringList none;
        // In the row without a room theme this replaces a null theme with a valid plain one; in
        // the others it takes the abilities away.
        rooms->choose(&none);
        chats->choose(&none);
        QCOMPARE(themeFeatures(), QStringList());
        chats->choose(&chatAbilities);
        rooms->choose(roomThemeLoaded ? &roomAbilities : nullptr);
        QCOMPARE(themeFeatures(), announced);
        // The account goes while the contact list, theme manager and environment it was built on
        // still exist.
        delete account;
    }
};

KIVORA_TEST(ThemeFeaturesTest)

#include "tst_themefeatures.moc"
