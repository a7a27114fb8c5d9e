/*
 * Loads a small page into a real web view, asks its document a question through JavaScript and
 * saves a picture of the window. Each step waits for the one before, because loading, script
 * results and window exposure all arrive through the event loop.
 */
#include "testregistry.h"

#include <QtCore/QDir>
#include <QtCore/QVariant>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

// The web test main gives pages a working engine: a page loads, runs its script and
// answers questions about its document.
class WebTestMainTest : public QObject {
    Q_OBJECT

private slots:
    void pageLoadsAndAnswersFromItsDocument()
    {
        QWebEngineView view;
        view.resize(400, 300);
        view.show();
        // Set up before setHtml() so that the signal cannot be missed.
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.setHtml(QStringLiteral("<html><body><p id=\"greeting\">Hello from Kivora</p>"
                                    "<script>document.getElementById('greeting').dataset.seen = 'yes';"
                                    "</script></body></html>"));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);

        QVariant text;
        // The result comes later through the callback, so the comparison below polls text while
        // events run. The "/yes" part appears only if the page's own script ran.
        view.page()->runJavaScript(QStringLiteral("document.getElementById('greeting').textContent + '/' + "
                                                  "document.getElementById('greeting').dataset.seen"),
            [&text](const QVariant &result) { text = result; });
        QTRY_COMPARE_WITH_TIMEOUT(text.toString(), QStringLiteral("Hello from Kivora/yes"), 10000);

        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.grab().save(
            qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/webtestmain.png"));
    }
};

KIVORA_TEST(WebTestMainTest)

#include "tst_webtestmain.moc"
