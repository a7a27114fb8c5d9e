/*
 * Walks through the pages and tabs of the preferences window and collects the texts that do not
 * fit at its first size. PageWalker does the clicking and hands the id and widget of a page to the
 * callback, which notes the id, gathers clipped texts and saves a screenshot. The checks on
 * clipping and on the ids follow after the walk, so one bad page does not hide the others.
 */
#include "testregistry.h"

#include "kivoptions.h"
#include "pagewalker.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtTest/QTest>

// Every page and tab of the text build's preferences window, opened by clicking as a
// user would, at the first window's size.
class OptionsWindowPagesTest : public QObject {
    Q_OBJECT

    QPointer<OptionsDlg> window;

private slots:
    void cleanup()
    {
        delete window;
        KivOptions::reset();
    }

    void everyPageAndTabShowsItsWholeTexts()
    {
        window = new OptionsDlg(nullptr);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Whether a text is clipped depends on the space it gets, so the result below holds for
        // this size only.
        QCOMPARE(window->size(), QSize(800, 600));

        QStringList seen;
        QStringList clipped;
        QSet<QString> files;
        PageWalker::visitEveryPage(window, [&](const QByteArray &id, QWidget *shown) {
            const QString name = QString::fromLatin1(id);
            seen << name;
            for (const QString &text : PageWalker::clippedTexts(shown))
                clipped << name + QStringLiteral(": ") + text;
            // The Messages entry and its Chat tab share the id "chat".
            QString file = QStringLiteral("options-%1.png").arg(name);
            // The first page with an id gets options-chat.png, the second options-chat-tab.png. A
            // third with the same id would overwrite the second.
            if (files.contains(file))
                file = QStringLiteral("options-%1-tab.png").arg(name);
            files.insert(file);
            window->grab().save(
                qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + file);
        });
        // The failure message lists the clipped texts together, each behind the id of its page.
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        // The text build has no theme providers, so Appearance has no Themes tab.
        QCOMPARE(seen.mid(seen.indexOf(QStringLiteral("appearance")), 11),
            QStringList({ QStringLiteral("appearance"), QStringLiteral("appearance_general"),
                QStringLiteral("iconsets"), QStringLiteral("iconset_emoticons"), QStringLiteral("iconset_moods"),
                QStringLiteral("iconset_activities"), QStringLiteral("iconset_clients"),
                QStringLiteral("iconset_roster"), QStringLiteral("iconset_system"),
                QStringLiteral("iconset_affiliations"), QStringLiteral("appearance_misc") }));
        // These ids may come in any order and beside others; the slice above, in contrast, fixes
        // both the order and the neighbours.
        for (const char *id : { "application", "accounts", "roster", "roster_main", "roster_muc", "chat", "common",
                 "groupchat", "input", "events", "popups", "status", "status_general", "status_auto", "status_tunes",
                 "sound", "toolbars", "plugins", "shortcuts", "misc", "tree" })
            QVERIFY2(seen.contains(QString::fromLatin1(id)), id);
    }
};

KIVORA_TEST(OptionsWindowPagesTest)
#include "tst_optionswindowpages.moc"
