/*
 * Tests the Plugins page with plug-in files that are installed for the run. Each case gets a new
 * program whose plug-in manager puts its load questions to the test: they are collected in
 * questions and answered with answer. A click on a row's box is then followed through to the
 * auto-load option, the manager's own view, the row and its settings button. Cases that close the
 * window call openPage() before they use the tree again, because the tree belongs to the window.
 */
#include "testregistry.h"

#include "kivcon.h"
#include "kivoptions.h"
#include "optionsdlg.h"
#include "optionstabplugins.h"
#include "pluginmanager.h"
#include "pluginpagesupport.h"
#include "pluginsoptionsdlg.h"
#include "plugintestsupport.h"
#include "programinfo.h"
#include "programstart.h"
#include "testdatadir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Screenshots go to the build folder.
QString pageShotPath(const QString &name)
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")) + QLatin1Char('/') + name;
}

QString autoLoad(const QString &shortName)
{
    return QStringLiteral("plugins.auto-load.") + shortName;
}

// A plug-in whose option was never written counts as off, through the default passed here.
bool autoLoadSet(const QString &shortName)
{
    return KivOptions::instance()->getOption(autoLoad(shortName), false).toBool();
}

// Only a visible dialog counts, since one that has been closed or replaced can remain a child of
// the page until it is deleted.
QDialog *aboutDialog(QWidget *page)
{
    const auto dialogs = page->findChildren<QDialog *>(QStringLiteral("PluginInfoDialog"));
    for (QDialog *dialog : dialogs) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

// The Plugins page of the preferences window against real plug-in files: switching them
// through the host's consent rules, their information and their settings window.
class PluginsPageTest : public QObject {
    Q_OBJECT

private:
    KivCon *controller = nullptr;
    QString testName;
    QList<PluginLoadQuestion> questions;
    // What the load question returns. Set it before the click that may raise the question.
    bool answer = false;
    QPointer<OptionsDlg> window;
    // A plain pointer into the window, which does not turn null when the window goes; openPage()
    // sets it anew.
    QTreeWidget *tree = nullptr;

    // Used by init() and again by cases that reopen the window, as the list must be built anew
    // after plug-in files have come or gone.
    void openPage()
    {
        window = PluginPageTest::openPluginsPage(controller);
        QVERIFY(window);
        QCOMPARE(window->currentPageId(), QByteArray("plugins"));
        tree = window->findChild<QTreeWidget *>(QStringLiteral("tw_Plugins"));
        QVERIFY(tree && tree->isVisible());
    }

    // The buttons are named by a prefix and the plug-in's short name: sb_ opens the settings, ab_
    // the information.
    QToolButton *button(const QString &name) { return tree->findChild<QToolButton *>(name); }

private slots:
    void initTestCase()
    {
        testDataDir();
        testName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(ProgramInfo::programName());
        for (const char *plugin : { "tp_alpha", "tp_marked", "tp_refusing" })
            QVERIFY(!PluginTest::installPlugin(QString::fromLatin1(plugin)).isEmpty());
        // A manager made now finds them, as each program's does.
        PluginManager plugins;
        // Plug-ins may turn up some time after the manager is made, so their arrival is waited
        // for, up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(plugins.knownPlugins().contains(QStringLiteral("refusing")), 5000);
    }

    void cleanupTestCase() { QCoreApplication::setApplicationName(testName); }

    void init()
    {
        controller = KivoraTest::startProgram(QStringLiteral("pluginspage"));
        QVERIFY(controller);
        // Each program has its own plug-in manager, which asks the test.
        controller->pluginManager()->setLoadQuestion([this](const PluginLoadQuestion &question) {
            questions << question;
            return answer;
        });
        // The manager follows the option tree of its birth; earlier cases made new ones.
        connect(KivOptions::instance(), &OptionsTree::optionChanged, controller->pluginManager(),
            &PluginManager::optionChanged, Qt::UniqueConnection);
        // Questions asked while the program started are dropped, so the cases count from zero. The
        // answer goes back to a refusal, so a case has to consent explicitly.
        questions.clear();
        answer = false;
        openPage();
    }

    void cleanup()
    {
        if (window)
            window->close();
        QTRY_VERIFY(!window);
        // Switched off while the manager still exists to act on it, and before the option tree is
        // replaced. Otherwise a plug-in ticked in one case could still be on in the next.
        for (const QString &name : controller->pluginManager()->knownPlugins())
            KivOptions::instance()->setOption(autoLoad(name), false);
        delete controller;
        controller = nullptr;
        KivOptions::reset();
    }

    // The metadata of this plug-in contains markup. The cells show it as it is, because an item
    // view draws plain text, whereas the tool tip is rich text and needs it escaped: <i> becomes
    // &lt;i&gt;. The tool tip's own tags must stay unescaped.
    void rowsShowEscapedMetadata()
    {
        PluginManager *plugins = controller->pluginManager();
        QTreeWidgetItem *row = PluginPageTest::findRow(tree, QStringLiteral("marked"));
        QVERIFY(row);
        QCOMPARE(row->text(0), QStringLiteral("Marked <i>Tools</i>"));
        QCOMPARE(row->checkState(0), Qt::Unchecked);
        QCOMPARE(row->text(1), QStringLiteral("Reads <b>bold</b> & more"));
        QCOMPARE(row->text(2), QStringLiteral("2.0<b>"));
        const QString path = plugins->pluginFilePath(QStringLiteral("marked"));
        QCOMPARE(row->toolTip(0),
            QStringLiteral(
                "<b>Marked &lt;i&gt;Tools&lt;/i&gt; Plugin 2.0&lt;b&gt;</b><br/>Reads &lt;b&gt;bold&lt;/b&gt; "
                "&amp; more<br/><br/><b>Authors:</b><br/>Ann &lt;ann@x.org&gt;<br/><br/><b>Plugin "
                "Path:</b><br/>")
                + path.toHtmlEscaped());
        // There are no settings to open while the plug-in is off, but its information can be read
        // without loading it.
        QVERIFY(!button(QStringLiteral("sb_marked"))->isEnabled());
        QVERIFY(button(QStringLiteral("ab_marked"))->isEnabled());
        QVERIFY(window->grab().save(pageShotPath(QStringLiteral("options-plugins.png"))));
    }

    void tickingAsksForAnUnapprovedFile()
    {
        PluginManager *plugins = controller->pluginManager();
        const QString alpha = QStringLiteral("alpha");
        QTreeWidgetItem *row = PluginPageTest::findRow(tree, alpha);
        QVERIFY(row);
        QToolButton *settings = button(QStringLiteral("sb_alpha"));

        // Refused: nothing is written.
        PluginPageTest::clickBox(tree, row);
        QCOMPARE(questions.size(), 1);
        // The question names the resolved path, so the expected one is resolved too; a symbolic
        // link in the folder would otherwise make them differ.
        QCOMPARE(
            questions.constFirst().file, QFileInfo(PluginTest::pluginFolder() + "/libtp_alpha.so").canonicalFilePath());
        QCOMPARE(questions.constFirst().shortName, alpha);
        QCOMPARE(row->checkState(0), Qt::Unchecked);
        // No Apply is pressed in this case: a switch takes effect with the click, so a refusal
        // must leave the option, the manager and the row as they were.
        QVERIFY(!autoLoadSet(alpha));
        QVERIFY(!plugins->isPluginEnabled(alpha));
        QVERIFY(!settings->isEnabled());

        // Confirmed: written at once, loaded, and the settings button comes alive.
        answer = true;
        PluginPageTest::clickBox(tree, row);
        QCOMPARE(questions.size(), 2);
        QVERIFY(autoLoadSet(alpha));
        QVERIFY(plugins->isPluginEnabled(alpha));
        QCOMPARE(row->checkState(0), Qt::Checked);
        QVERIFY(settings->isEnabled());
        QCOMPARE(tree->currentItem(), row);

        // Off and on again: the approval was recorded, so nobody is asked.
        PluginPageTest::clickBox(tree, row);
        QVERIFY(!autoLoadSet(alpha));
        QVERIFY(!plugins->isPluginEnabled(alpha));
        QVERIFY(!settings->isEnabled());
        // A refusal is set up on purpose. Were the question asked again, the count would rise to
        // three and the plug-in would stay off.
        answer = false;
        PluginPageTest::clickBox(tree, row);
        QCOMPARE(questions.size(), 2);
        QVERIFY(plugins->isPluginEnabled(alpha));

        // The settings window, titled after the plug-in, blocks the preferences window.
        QTest::mouseClick(settings, Qt::LeftButton);
        // The settings window carries the plug-in's short name as its object name.
        QPointer<PluginsOptionsDlg> dialog = window->findChild<PluginsOptionsDlg *>(alpha);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->windowTitle(), plugins->displayNameOf(alpha) + QStringLiteral(": Options"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        auto *label = dialog->findChild<QLabel *>();
        QVERIFY(dialog->findChildren<QLabel *>().size() > 0);
        bool noOptions = false;
        // The note may be in any of the labels, so all are searched. The first label only supplies
        // the text of the failure message.
        for (QLabel *each : dialog->findChildren<QLabel *>())
            noOptions = noOptions || each->text() == QLatin1String("This plugin has no user configurable options");
        QVERIFY2(noOptions, qPrintable(label->text()));
        QVERIFY(dialog->grab().save(pageShotPath(QStringLiteral("options-plugins-settings.png"))));
        // The new size is stored when the dialog closes. Its destruction is waited for before the
        // option is read.
        dialog->resize(640, 420);
        dialog->reject();
        QTRY_VERIFY(!dialog);
        QCOMPARE(
            KivOptions::instance()->getOption("options.ui.save.plugin-settings-dialog-size").toSize(), QSize(640, 420));

        // Cancelling the preferences window does not undo a switch.
        row->setCheckState(0, Qt::Unchecked);
        window->reject();
        QTRY_VERIFY(!window);
        QVERIFY(!autoLoadSet(alpha));
        QVERIFY(!plugins->isPluginEnabled(alpha));
    }

    // The delivered battleship plug-in: it loads, switches on and off, and its settings
    // window holds its own options page. It and the other delivered game and encryption
    // plug-ins are listed by what they do, with the program's version, loaded or not.
    void deliveredBattleshipTicksOnAndOff()
    {
        PluginManager *plugins = controller->pluginManager();
        const QString shortName = QStringLiteral("gridfleet");
        const QString file = PluginTest::installDeliveredPlugin(QStringLiteral("gridfleet"));
        QVERIFY(!file.isEmpty());
        // The name of the file and that of the plug-in differ: trigrid is listed as
        // noughtsandcrosses and tessel as omemo. Installing goes by the first, the manager and the
        // rows by the second.
        const QString nacFile = PluginTest::installDeliveredPlugin(QStringLiteral("trigrid"));
        const QString omemoFile = PluginTest::installDeliveredPlugin(QStringLiteral("tessel"));
        QVERIFY(!nacFile.isEmpty() && !omemoFile.isEmpty());
        // The manager is told to look at its folders again, and each plug-in is then waited for by
        // itself, as they need not appear together.
        plugins->dirsChanged();
        QTRY_VERIFY_WITH_TIMEOUT(plugins->knownPlugins().contains(shortName), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(plugins->knownPlugins().contains(QStringLiteral("noughtsandcrosses")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(plugins->knownPlugins().contains(QStringLiteral("omemo")), 5000);
        // The page was opened by init(), before these files were installed, so it is opened again
        // to list them.
        window->close();
        QTRY_VERIFY(!window);
        openPage();
        const QList<QPair<QString, QString>> listed { { shortName, QStringLiteral("Battleship") },
            { QStringLiteral("noughtsandcrosses"), QStringLiteral("Noughts and Crosses") },
            { QStringLiteral("omemo"), QStringLiteral("OMEMO") } };
        for (const auto &[name, shown] : listed) {
            QTreeWidgetItem *each = PluginPageTest::findRow(tree, name);
            QVERIFY2(each, qPrintable(name));
            QCOMPARE(each->text(0), shown);
            QCOMPARE(each->text(2), QStringLiteral(KIVORA_PROGRAM_VERSION));
        }
        QTreeWidgetItem *row = PluginPageTest::findRow(tree, shortName);
        QVERIFY(row);
        answer = true;
        PluginPageTest::clickBox(tree, row);
        QVERIFY(autoLoadSet(shortName));
        QVERIFY(plugins->isPluginEnabled(shortName));
        // Loaded, it keeps the name it was listed under.
        QCOMPARE(row->text(0), QStringLiteral("Battleship"));
        window->resize(760, 520);
        QVERIFY(window->grab().save(pageShotPath(QStringLiteral("options-plugins-delivered.png"))));
        QTest::mouseClick(button(QStringLiteral("sb_gridfleet")), Qt::LeftButton);
        QPointer<PluginsOptionsDlg> dialog = window->findChild<PluginsOptionsDlg *>(shortName);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // These two widgets come from the plug-in's own options page. Finding them shows that the
        // window holds that page and not the note about having no options.
        QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("cb_disable_dnd")));
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("le_start")));
        dialog->reject();
        QTRY_VERIFY(!dialog);
        PluginPageTest::clickBox(tree, row);
        QVERIFY(!autoLoadSet(shortName));
        QVERIFY(!plugins->isPluginEnabled(shortName));
        window->close();
        QTRY_VERIFY(!window);
        // The files would otherwise be listed in later cases. They go after the plug-in is
        // switched off and the window is closed, and the manager then looks again before the page
        // reopens.
        for (const QString &each : { file, nacFile, omemoFile })
            QFile::remove(each);
        plugins->dirsChanged();
        openPage();
    }

    // Only the program's and the user's plug-in folders are searched, never the folder the
    // program runs in.
    void theWorkingFolderIsNotSearched()
    {
        const QString stray = QDir::currentPath() + QStringLiteral("/libtp_fresh.so");
        // QFile::copy() does not overwrite, so a file left behind by an interrupted run would make
        // the copy fail.
        QFile::remove(stray);
        QVERIFY(QFile::copy(QStringLiteral(KIVORA_TEST_PLUGIN_DIR "/libtp_fresh.so"), stray));
        controller->pluginManager()->dirsChanged();
        QVERIFY(!controller->pluginManager()->knownPlugins().contains(QStringLiteral("fresh")));
        window->close();
        QTRY_VERIFY(!window);
        openPage();
        // Finding alpha shows that the list was filled, which gives the missing row below its
        // meaning.
        QVERIFY(PluginPageTest::findRow(tree, QStringLiteral("alpha")));
        QVERIFY(!PluginPageTest::findRow(tree, QStringLiteral("fresh")));
        QFile::remove(stray);
    }

    void aPluginThatFailsIsShownOff()
    {
        // Consent is given, so what keeps the plug-in off is its own failure to load and not a
        // refusal.
        answer = true;
        QTreeWidgetItem *row = PluginPageTest::findRow(tree, QStringLiteral("refusing"));
        QVERIFY(row);
        PluginPageTest::clickBox(tree, row);
        QVERIFY(!controller->pluginManager()->isPluginEnabled(QStringLiteral("refusing")));
        QCOMPARE(row->checkState(0), Qt::Unchecked);
        QVERIFY(!button(QStringLiteral("sb_refusing"))->isEnabled());
        // Off again, so that a later tick tries anew.
        QVERIFY(!autoLoadSet(QStringLiteral("refusing")));
        // The message is already open when the click returns, so it does not block the page; the
        // test can inspect it and then dismiss it.
        QPointer<QMessageBox> box = window->findChild<QMessageBox *>(QStringLiteral("loadFailed"));
        QVERIFY(box && box->isVisible());
        QVERIFY(box->text().contains(QStringLiteral("could not be loaded")));
        box->accept();
        QTRY_VERIFY(!box);
    }

    void aboutShowsOnlyTheMailLinkAsMarkup()
    {
        PluginManager *plugins = controller->pluginManager();
        QTest::mouseClick(button(QStringLiteral("ab_marked")), Qt::LeftButton);
        // The dialog is a QPointer so that the next press can be seen to destroy it, not merely to
        // hide it.
        QPointer<QDialog> first = aboutDialog(tree->parentWidget());
        QVERIFY(first);
        // A second press replaces the dialog.
        QTest::mouseClick(button(QStringLiteral("ab_marked")), Qt::LeftButton);
        QTRY_VERIFY(!first);
        QPointer<QDialog> about = aboutDialog(tree->parentWidget());
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QCOMPARE(about->windowTitle(), QStringLiteral("About plugin"));
        QCOMPARE(about->size(), QSize(600, 400));
        // Here the author's name is a mail link, while the tool tip of the row writes the address
        // out. The plug-in's name is escaped in both.
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lbl_meta"))->text(),
            QStringLiteral("<b>Marked &lt;i&gt;Tools&lt;/i&gt; Plugin 2.0&lt;b&gt;</b><br/><b>Authors:</b> "
                           "<a href=\"mailto:ann@x.org\">Ann</a>"));
        QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lbl_file"))->text(),
            QStringLiteral("<b>Plugin Path:</b> ") + plugins->pluginFilePath(QStringLiteral("marked")).toHtmlEscaped());
        auto *info = about->findChild<QTextBrowser *>(QStringLiteral("tb_info"));
        QCOMPARE(info->toPlainText(), QStringLiteral("Reads <b>bold</b> & more"));
        // The browser must not follow links by itself, as the text comes from the plug-in.
        QVERIFY(!info->openLinks());
        QVERIFY(about->grab().save(pageShotPath(QStringLiteral("options-plugins-about.png"))));
        // Moves the dialog away from the 600 by 400 it opened with, so the stored size can only
        // come from this change.
        about->resize(700, 450);
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("pb_close")), Qt::LeftButton);
        QTRY_VERIFY(!about);
        QCOMPARE(
            KivOptions::instance()->getOption("options.ui.save.plugin-info-dialog-size").toSize(), QSize(700, 450));
    }

    // The same vendor text is formatted twice: linked is the form of the information dialog, plain
    // that of the tool tip. Both are put into rich text, so whatever comes from the vendor must be
    // escaped in either.
    void authorsText_data()
    {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QString>("linked");
        QTest::addColumn<QString>("plain");
        QTest::newRow("no address") << "Kivora team & friends"
                                    << "Kivora team &amp; friends"
                                    << "Kivora team &amp; friends";
        QTest::newRow("markup without address") << "<b>bold</b>"
                                                << "&lt;b&gt;bold&lt;/b&gt;"
                                                << "&lt;b&gt;bold&lt;/b&gt;";
        QTest::newRow("one person") << "Ann <ann@x.org>"
                                    << "<a href=\"mailto:ann@x.org\">Ann</a>"
                                    << "Ann &lt;ann@x.org&gt;";
        // The commas separate the authors, and each is judged alone: the team has no address and
        // stays plain text between two links.
        QTest::newRow("two people and a team")
            << "Ann Lee <ann@x.org>, Kivora team, Bob <bob@example.org>"
            << "<a href=\"mailto:ann@x.org\">Ann Lee</a>, Kivora team, <a href=\"mailto:bob@example.org\">Bob</a>"
            << "Ann Lee &lt;ann@x.org&gt;, Kivora team, Bob &lt;bob@example.org&gt;";
        // Only the last pair of angle brackets is the address. The pair before it belongs to the
        // name and ends up as escaped text inside the link.
        QTest::newRow("markup in the name") << "<img src=x> <e@x.org>"
                                            << "<a href=\"mailto:e@x.org\">&lt;img src=x&gt;</a>"
                                            << "&lt;img src=x&gt; &lt;e@x.org&gt;";
        // The quote has to become &quot;, as a bare one would end the href attribute and turn the
        // rest of the address into markup.
        QTest::newRow("quote in the address") << "Eve <e\"onclick=x@x.org>"
                                              << "<a href=\"mailto:e&quot;onclick=x@x.org\">Eve</a>"
                                              << "Eve &lt;e&quot;onclick=x@x.org&gt;";
        // Without a name there is nothing to show as the link, so both forms give the escaped
        // address.
        QTest::newRow("address alone") << "<ann@x.org>"
                                       << "&lt;ann@x.org&gt;"
                                       << "&lt;ann@x.org&gt;";
    }

    void authorsText()
    {
        QFETCH(QString, vendor);
        QFETCH(QString, linked);
        QFETCH(QString, plain);
        // The second argument chooses the form: false links the names, true writes the addresses
        // out.
        QCOMPARE(OptionsTabPlugins::formatAuthors(vendor, false), linked);
        QCOMPARE(OptionsTabPlugins::formatAuthors(vendor, true), plain);
    }
};

KIVORA_TEST(PluginsPageTest)
#include "tst_pluginspage.moc"
