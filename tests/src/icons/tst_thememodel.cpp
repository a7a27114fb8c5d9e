/*
 * Runs KivThemeModel over a fake provider whose themes answer a load at once, later, on demand or
 * not at all. A test adds theme specs to the provider, loads a model, often through loadedModel(),
 * which waits for the expected number of rows, and then looks rows up by theme id and reads their
 * roles. Providers are locals declared before the models that use them, so they are destroyed
 * after them. The threaded tests add semaphores or a message handler to see what a load does off
 * the test's thread.
 */
#include "fakethemes.h"
#include "testregistry.h"
#include "testwait.h"

#include "iconimage.h"
#include "iconset.h"
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kivthememodel.h"

#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <atomic>
#include <memory>

using KivoraTest::FakeAnswer;
using KivoraTest::FakeThemeProvider;
using KivoraTest::FakeThemeSpec;

// Needed so that the enum can be stored in a QVariant, which is how the answer column of
// rowsCarryTheThemes_data() reaches QFETCH. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(KivoraTest::FakeAnswer)

namespace {

// The defaults describe a theme that starts, answers at once and succeeds, so a test names just
// what differs. With loads set to false the theme starts but its answer is a failure, unlike
// FakeAnswer::NotStarted, where there is no load to answer.
FakeThemeSpec spec(const QString &name, FakeAnswer answer = FakeAnswer::AtOnce, bool loads = true)
{
    FakeThemeSpec made;
    made.name = name;
    made.answer = answer;
    made.loads = loads;
    return made;
}

// A global because a Qt message handler is a plain function pointer and cannot capture a test's
// locals. It stays true once set, so it has to be cleared before a run is watched.
bool finishedLogged = false;
// The handler that was installed before, kept both to pass messages on and to put it back after
// the test.
QtMessageHandler previousHandler = nullptr;

// Compares the whole message, so a changed wording of the model's log line would make the waiting
// test time out. Messages are passed on whether they match or not, which keeps the test
// framework's own logging working.
void watchForFinished(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("Themes loading finished"))
        finishedLogged = true;
    previousHandler(type, context, message);
}

// Makes indexes the model itself would never hand out.
class ProbedThemeModel : public KivThemeModel {
public:
    using KivThemeModel::KivThemeModel;
    // createIndex() is protected and checks no range, hence the subclass. Row 5 of a one-row model
    // gives an index that is valid to Qt and carries this model, so the model's own range check is
    // what has to stop it; row -1 gives an invalid index.
    QModelIndex rowIndex(int row) const { return createIndex(row, 0); }
};

// Opens a gate as its destruction begins, before the model's own destructor runs.
class GateOpeningThemeModel : public KivThemeModel {
public:
    // The gate is borrowed, not owned, and must outlive the model because the destructor still
    // uses it.
    GateOpeningThemeModel(KivThemeProvider *provider, QSemaphore *gate)
        : KivThemeModel(provider)
        , gate(gate)
    {
    }
    // C++ runs this body before the base destructor, so a load waiting at the gate can go on by
    // the time KivThemeModel begins to shut down. Were the gate opened after the base destructor,
    // a model that waits for its load would block forever.
    ~GateOpeningThemeModel() override { gate->release(); }

private:
    QSemaphore *gate;
};

} // namespace

class ThemeModelTest : public QObject {
    Q_OBJECT

private:
    // Passed to the providers. As a member it outlives them, since they are locals of the test
    // functions.
    QObject controller;

    // A model over the provider, checked by the model tester, filled to its end.
    std::unique_ptr<KivThemeModel> loadedModel(FakeThemeProvider *provider, int rows)
    {
        auto model = std::make_unique<KivThemeModel>(provider);
        // Attached before load() so that it watches the row insertions as well as the finished
        // model. The model is its parent and deletes it, and the QtTest mode turns a broken model
        // rule into a test failure.
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, model.get());
        model->load();
        // A timeout gives just a warning, because QVERIFY returns without a value and cannot be
        // used in a function that returns a model. The caller still gets the model, and its own
        // checks on the rows then fail.
        if (!KivoraTest::waitUntil([&]() { return model->rowCount() == rows; }))
            qWarning("model has %d rows, not %d", model->rowCount(), rows);
        return model;
    }

private slots:
    // Qt Test calls this after each test function and data row, even when a check has returned
    // early. Without it the icons that decorationIsTheKindIcon() adds to the shared factory would
    // still be there for later tests.
    void cleanup() { IconsetFactory::reset(); }

    void rowsCarryTheThemes_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<FakeAnswer>("answer");
        QTest::newRow("answer at once") << false << FakeAnswer::AtOnce;
        QTest::newRow("answer later") << false << FakeAnswer::Later;
        QTest::newRow("threaded") << true << FakeAnswer::AtOnce;
    }

    // Of the three themes one fails to load, so two rows are expected. The result has to be the
    // same whether the answers come inside load(), from the event loop or from a threaded run.
    void rowsCarryTheThemes()
    {
        QFETCH(bool, threaded);
        QFETCH(FakeAnswer, answer);
        FakeThemeProvider provider("chatview", &controller);
        provider.threaded = threaded;
        FakeThemeSpec dark = spec(QStringLiteral("Dark"), answer);
        dark.styles = QStringList { QStringLiteral("night"), QStringLiteral("dusk") };
        dark.style = QStringLiteral("dusk");
        dark.hasPreview = true;
        provider.addTheme(QStringLiteral("kiv/dark"), dark);
        provider.addTheme(QStringLiteral("kiv/broken"), spec(QStringLiteral("Broken"), answer, false));
        provider.addTheme(QStringLiteral("adium/light"), spec(QString(), answer));
        provider.currentTheme = provider.theme(QStringLiteral("kiv/dark"));

        auto model = loadedModel(&provider, 2);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->themeRow(QStringLiteral("kiv/broken")), -1);
        // Rows are found by id because the test does not rely on the order in which the themes
        // arrive. A theme without a row gives -1, so both lookups are checked before they are
        // used.
        const int darkRow = model->themeRow(QStringLiteral("kiv/dark"));
        const int lightRow = model->themeRow(QStringLiteral("adium/light"));
        QVERIFY(darkRow >= 0 && lightRow >= 0);

        const QModelIndex darkIndex = model->index(darkRow);
        QCOMPARE(darkIndex.data(Qt::DisplayRole).toString(), QStringLiteral("Dark"));
        // The roles are written as numbers on purpose to be independent of the enum: Qt::UserRole
        // is 256, so they start one above it. Reordering the enum would fail here, while checks by
        // name would follow the change unnoticed. Role 263 is past those in use and gives an
        // invalid value.
        QCOMPARE(darkIndex.data(257).toString(), QStringLiteral("kiv/dark"));
        QCOMPARE(darkIndex.data(258).toBool(), true);
        QCOMPARE(darkIndex.data(259).toString(), QStringLiteral("Dark"));
        QCOMPARE(darkIndex.data(260).toBool(), true);
        QCOMPARE(darkIndex.data(261).toString(), QStringLiteral("dusk"));
        QCOMPARE(darkIndex.data(262).toStringList(), dark.styles);
        QVERIFY(!darkIndex.data(263).isValid());

        const QModelIndex lightIndex = model->index(lightRow);
        // This theme was added with an empty name, which the model shows as a placeholder title
        // rather than a blank row.
        QCOMPARE(lightIndex.data(Qt::DisplayRole).toString(), QStringLiteral("Unnamed"));
        QCOMPARE(lightIndex.data(260).toBool(), false);
        QVERIFY(!lightIndex.data(Qt::ToolTipRole).isValid());
    }

    void providerWithoutThemesGivesNoRows()
    {
        FakeThemeProvider provider("chatview", &controller);
        KivThemeModel model(&provider);
        model.load();
        QCOMPARE(model.rowCount(), 0);
        // The timer is reached as a child object of the model, so it must keep the model as its
        // parent for this lookup to work. With no themes loaded there is nothing to release later,
        // and the timer must stay idle.
        auto *cleanupTimer = model.findChild<QTimer *>();
        QVERIFY(cleanupTimer);
        QVERIFY(!cleanupTimer->isActive());

        // The threaded run still ends with its line in the log.
        provider.threaded = true;
        KivThemeModel threaded(&provider);
        finishedLogged = false;
        // Installed before load() so that the line cannot be logged before the handler is
        // listening.
        previousHandler = qInstallMessageHandler(watchForFinished);
        threaded.load();
        // The result is stored instead of checked here, because a failing QVERIFY returns at once
        // and would leave the test's handler installed for the tests that follow.
        const bool logged = KivoraTest::waitUntil([]() { return finishedLogged; });
        qInstallMessageHandler(previousHandler);
        QVERIFY(logged);
        QCOMPARE(threaded.rowCount(), 0);
    }

    // Two ways to end without a row: a theme that refuses to start, and an id for which no theme
    // can be made. The remaining theme sits at row 0, so neither of them leaves a gap in the list.
    void themesNotStartingGetNoRow()
    {
        FakeThemeProvider provider("chatview", &controller);
        provider.addTheme(QStringLiteral("kiv/refuses"), spec(QStringLiteral("Refuses"), FakeAnswer::NotStarted));
        provider.addTheme(QStringLiteral("kiv/works"), spec(QStringLiteral("Works")));
        provider.ids.append(QStringLiteral("kiv/unknown")); // the provider makes no theme for it
        auto model = loadedModel(&provider, 1);
        QCOMPARE(model->themeRow(QStringLiteral("kiv/works")), 0);
        QCOMPARE(model->themeRow(QStringLiteral("kiv/refuses")), -1);
    }

    // The theme kiv/new_classic is shown with the icon registered as clients/kiv. No icon is
    // registered for plain, and its row answers with an invalid QVariant rather than an empty
    // icon.
    void decorationIsTheKindIcon()
    {
        Iconset set;
        KivIcon icon;
        QImage red(16, 16, QImage::Format_ARGB32);
        // A QImage made from a size has undefined pixels until it is filled. One plain colour also
        // means that the single pixel compared below stands for the whole picture.
        red.fill(Qt::red);
        icon.setImage(IconImage(red));
        set.setIcon(QStringLiteral("clients/kiv"), icon);
        set.addToFactory();

        FakeThemeProvider provider("chatview", &controller);
        provider.addTheme(QStringLiteral("kiv/new_classic"), spec(QStringLiteral("Classic")));
        provider.addTheme(QStringLiteral("plain"), spec(QStringLiteral("Plain")));
        auto model = loadedModel(&provider, 2);
        const QVariant decoration
            = model->index(model->themeRow(QStringLiteral("kiv/new_classic"))).data(Qt::DecorationRole);
        QVERIFY(decoration.canConvert<QIcon>());
        QCOMPARE(decoration.value<QIcon>().pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));
        QVERIFY(!model->index(model->themeRow(QStringLiteral("plain"))).data(Qt::DecorationRole).isValid());
    }

    // An empty toolTip column means that the model gives no tooltip, not that it gives an empty
    // page.
    void toolTipDescribesTheTheme_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QString>("creation");
        QTest::addColumn<QString>("homeUrl");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("version and author")
            << QString() << "1.0" << QStringList { "Smith & Sons" } << QString() << QString()
            << "<html><body><b>Version:</b> 1.0<br><b>Authors:</b><br>&nbsp;&nbsp;Smith &amp; Sons</body></html>";
        QTest::newRow("description only") << "Calm colours" << QString() << QStringList() << QString() << QString()
                                          << "<html><body>Calm colours<br></body></html>";
        // The description brings its own line break and the parts are joined by another. So "Calm"
        // with a version has two breaks between them, while the description alone, in the row
        // above, ends in one.
        QTest::newRow("description and version") << "Calm"
                                                 << "2" << QStringList() << QString() << QString()
                                                 << "<html><body>Calm<br><br><b>Version:</b> 2</body></html>";
        QTest::newRow("nothing") << QString() << QString() << QStringList() << QString() << QString() << QString();
        // Tooltips are rendered as rich text, so characters such as < and " in a theme's texts
        // have to arrive escaped and be shown as they were written.
        QTest::newRow("markup in the texts")
            << "<img src=x onerror=alert(1)>"
            << "<b>9</b>" << QStringList { "<i>me</i>" } << "\"today\"" << QString()
            << "<html><body>&lt;img src=x onerror=alert(1)&gt;<br><br><b>Version:</b> &lt;b&gt;9&lt;/b&gt;<br>"
               "<b>Authors:</b><br>&nbsp;&nbsp;&lt;i&gt;me&lt;/i&gt;<br><b>Released on:</b> &quot;today&quot;"
               "</body></html>";
        // The address appears twice, as link target and as visible text, and the & must become
        // &amp; in both places.
        QTest::newRow("web home") << QString() << QString() << QStringList() << QString()
                                  << "https://example.org/a?b=1&c=2"
                                  << "<html><body><b>Home:</b> <a href=\"https://example.org/a?b=1&amp;c=2\">"
                                     "https://example.org/a?b=1&amp;c=2</a></body></html>";
        // In this row and the two below, the home address is not accepted as a web link and is
        // left out. It is the one field set, so nothing remains to show and the tooltip is absent.
        QTest::newRow("home breaking out of the link")
            << QString() << QString() << QStringList() << QString() << "http://x/\"><script>" << QString();
        QTest::newRow("script home") << QString() << QString() << QStringList() << QString() << "javascript:alert(1)"
                                     << QString();
        QTest::newRow("file home") << QString() << QString() << QStringList() << QString() << "file:///etc/passwd"
                                   << QString();
    }

    void toolTipDescribesTheTheme()
    {
        QFETCH(QString, description);
        QFETCH(QString, version);
        QFETCH(QStringList, authors);
        QFETCH(QString, creation);
        QFETCH(QString, homeUrl);
        QFETCH(QString, toolTip);
        FakeThemeProvider provider("chatview", &controller);
        FakeThemeSpec theme = spec(QStringLiteral("T"));
        theme.description = description;
        theme.version = version;
        theme.authors = authors;
        theme.creation = creation;
        theme.homeUrl = homeUrl;
        provider.addTheme(QStringLiteral("kiv/t"), theme);
        auto model = loadedModel(&provider, 1);
        const QVariant shown = model->index(0).data(Qt::ToolTipRole);
        // Validity is compared separately because toString() gives an empty string both for an
        // invalid value and for a valid empty one.
        QCOMPARE(shown.isValid(), !toolTip.isEmpty());
        QCOMPARE(shown.toString(), toolTip);
    }

    void choosingTheCurrentThemeTellsTheProvider()
    {
        FakeThemeProvider provider("chatview", &controller);
        provider.addTheme(QStringLiteral("kiv/a"), spec(QStringLiteral("A")));
        provider.addTheme(QStringLiteral("kiv/b"), spec(QStringLiteral("B")));
        provider.currentTheme = provider.theme(QStringLiteral("kiv/a"));
        auto model = loadedModel(&provider, 2);
        const QModelIndex a = model->index(model->themeRow(QStringLiteral("kiv/a")));
        const QModelIndex b = model->index(model->themeRow(QStringLiteral("kiv/b")));
        // Created after loading, so it counts just the changes made by the setData() calls below.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

        // Titles cannot be written through the model; the refused call must neither reach the
        // provider nor emit a signal, which the final count of 1 confirms.
        QVERIFY(!model->setData(b, QStringLiteral("dark"), KivThemeModel::TitleRole));
        QVERIFY(provider.chosenId.isEmpty());
        // The role is read as a bool but written with the name of a style: "dark" makes kiv/b the
        // current theme and is handed to the provider as the chosen style.
        QVERIFY(model->setData(b, QStringLiteral("dark"), KivThemeModel::IsCurrentRole));
        QCOMPARE(provider.chosenId, QStringLiteral("kiv/b"));
        QCOMPARE(provider.chosenStyle, QStringLiteral("dark"));
        QCOMPARE(b.data(KivThemeModel::IsCurrentRole).toBool(), true);
        QCOMPARE(a.data(KivThemeModel::IsCurrentRole).toBool(), false);
        // The current flag changes on two rows, a and b, yet the model announces it with a single
        // signal.
        QCOMPARE(changed.count(), 1);
    }

    void rowsOutsideTheListGiveNothing()
    {
        FakeThemeProvider provider("chatview", &controller);
        provider.addTheme(QStringLiteral("kiv/a"), spec(QStringLiteral("A")));
        ProbedThemeModel model(&provider);
        // This theme answers at once and the provider is not threaded, so the row exists when
        // load() returns and no waiting is needed.
        model.load();
        QCOMPARE(model.rowCount(), 1);
        // With one row, 1 is the first row past the end, 5 is far past it and -1 lies before the
        // start.
        for (int row : { 1, 5, -1 }) {
            QVERIFY(!model.data(model.rowIndex(row), KivThemeModel::IdRole).isValid());
            QVERIFY(!model.setData(model.rowIndex(row), QStringLiteral("x"), KivThemeModel::IsCurrentRole));
        }
        QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
        QVERIFY(!model.setData(QModelIndex(), QStringLiteral("x"), KivThemeModel::IsCurrentRole));
        QVERIFY(provider.chosenId.isEmpty());
        // The model is a flat list, so a valid index used as a parent has no rows of its own.
        QCOMPARE(model.rowCount(model.index(0)), 0);

        // A null provider is allowed, and load() then has nothing to do.
        KivThemeModel withoutProvider(nullptr);
        withoutProvider.load();
        QCOMPARE(withoutProvider.rowCount(), 0);
    }

    void answersAfterTheModelIsGoneAreIgnored()
    {
        FakeThemeProvider provider("chatview", &controller);
        provider.addTheme(QStringLiteral("kiv/slow"), spec(QStringLiteral("Slow"), FakeAnswer::Held));
        auto model = std::make_unique<KivThemeModel>(&provider);
        model->load();
        QCOMPARE(model->rowCount(), 0);
        model.reset();
        // Success and failure are both sent after the model has been destroyed. The callback given
        // to the theme must notice this and not touch the model.
        provider.answerHeld(true);
        provider.answerHeld(false);

        // With the model alive the same answer makes a row.
        KivThemeModel living(&provider);
        living.load();
        provider.answerHeld(true);
        QCOMPARE(living.rowCount(), 1);
    }

    void threadedRunEndsWithTheModel()
    {
        // The provider may go right after the model, so no pool thread may still read it.
        FakeThemeProvider provider("chatview", &controller);
        provider.threaded = true;
        // The semaphores fix the order of events between the two threads: entered says the load is
        // running, modelGoing that destruction has begun, modelGone that it has ended, and waited
        // that the load has recorded its finding.
        QSemaphore entered;
        QSemaphore modelGoing;
        QSemaphore modelGone;
        QSemaphore waited;
        // Atomic because the load's thread writes it and the test's thread reads it.
        std::atomic<bool> loadOutlivedTheModel { false };
        FakeThemeSpec slow = spec(QStringLiteral("Slow"));
        // The load stays at modelGoing until destruction begins, so it is certain to be running
        // then. If the model waits for the load, modelGone cannot be released yet, tryAcquire()
        // gives up after 100 ms and the flag stays false. If the model did not wait, the acquire
        // would succeed and set it.
        slow.duringThreadedLoad = [&]() {
            entered.release();
            modelGoing.acquire();
            // A model that does not wait is gone well within this bound.
            loadOutlivedTheModel = modelGone.tryAcquire(1, 100);
            waited.release();
        };
        provider.addTheme(QStringLiteral("kiv/slow"), slow);
        auto model = std::make_unique<GateOpeningThemeModel>(&provider, &modelGoing);
        model->load();
        QVERIFY(entered.tryAcquire(1, 5000));
        // Returns when the destructor is done, so the release on the next line means that the
        // model is really gone.
        model.reset();
        modelGone.release();
        // Ensures that the load has written its finding before it is read, and that it has
        // finished with the semaphores it captured by reference.
        QVERIFY(waited.tryAcquire(1, 5000));
        QVERIFY(!loadOutlivedTheModel);
    }

    void keptThemesAreReleasedAfterTheLastAnswer()
    {
        FakeThemeProvider provider("chatview", &controller);
        provider.addTheme(QStringLiteral("kiv/a"), spec(QStringLiteral("A"), FakeAnswer::Later));
        KivThemeModel model(&provider);
        // A short interval, set before loading, keeps the wait at the end of the test brief.
        model.setCleanupInterval(10);
        model.load();
        QTRY_COMPARE(model.rowCount(), 1);
        // The provider's list and the loader hold the theme until the timer fires.
        QCOMPARE(provider.made.size(), 1);
        // A count of 1 leaves just the reference held by the provider's own list. QTRY_COMPARE
        // keeps the event loop running meanwhile, without which the timer could not fire.
        QTRY_COMPARE(provider.made.first()->ref.loadRelaxed(), 1);
    }
};

KIVORA_TEST(ThemeModelTest)
#include "tst_thememodel.moc"
