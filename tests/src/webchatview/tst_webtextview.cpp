#include "testregistry.h"
#include "testwait.h"

#include "chatview.h"
#include "chatviewjsobject.h"
#include "kiviconset.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "viewedconversation.h"
#include "webserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

#include <memory>

namespace {

QString pictureFolder()
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath());
}

QVariant pageValue(ChatView &view, const QString &script)
{
    auto *web = qobject_cast<QWebEngineView *>(view.contentWidget());
    if (!web)
        return QVariant();
    // A late answer must find nothing of this frame.
    auto result = std::make_shared<QVariant>();
    auto answered = std::make_shared<bool>(false);
    web->page()->runJavaScript(script, [result, answered](const QVariant &value) {
        *result = value;
        *answered = true;
    });
    if (!KivoraTest::waitUntil([answered] { return *answered; }, 10000))
        return QVariant();
    return *result;
}

// What a reader sees, line by line: times, the day's date, the names above messages and
// the "<name>" before them are left out, and white space is made single.
QStringList readerLines(const QString &shown, const QStringList &nicks)
{
    static const QRegularExpression clock(QStringLiteral("^\\[?\\d{1,2}:\\d\\d(:\\d\\d)?( ?[AaPp][Mm])?\\]?\\s*"));
    // The day's line, however the locale writes it: the only short line with the year.
    static const QRegularExpression date(QStringLiteral("^.{0,30}\\b2026\\b.{0,30}$"));
    QStringList lines;
    for (QString line : shown.split(QLatin1Char('\n'))) {
        line = line.simplified();
        line.remove(clock);
        if (line.startsWith(QLatin1String("*** ")))
            line.remove(0, 4);
        for (const QString &nick : nicks) {
            if (line.startsWith(QLatin1Char('<') + nick + QLatin1String("> ")))
                line.remove(0, nick.size() + 3);
        }
        if (line.isEmpty() || nicks.contains(line) || date.match(line).hasMatch())
            continue;
        lines.append(line);
    }
    return lines;
}

} // namespace

// The same conversation in the text chat view (a process of its own) and in the web chat
// view's page: a reader must find the same texts in the same order in both.
class WebTextViewTest : public QObject {
    Q_OBJECT

private:
    QObject controller;
    KivThemeManager *themes = nullptr;
    QString textShown;

private slots:
    void initTestCase()
    {
        QVERIFY(KivIconset::instance()->loadAll());
        auto *server = new WebServer(&controller);
        QVERIFY(server->isListening());
        themes = new KivThemeManager(&controller);
        ChatView::prepareController(&controller, server, themes);
        KivThemeProvider *provider = themes->provider(QStringLiteral("chatview"));
        QVERIFY(provider);
        if (provider->current().state() != Theme::Loaded) {
            QSignalSpy changed(provider, &KivThemeProvider::themeChanged);
            if (provider->loadCurrent() == KivThemeProvider::LoadInProgress)
                QVERIFY(changed.wait(30000));
        }
        QCOMPARE(provider->current().state(), Theme::Loaded);

        QProcess dump;
        QSignalSpy finished(&dump, &QProcess::finished);
        dump.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_src_webchatview_textdump"),
            { pictureFolder() + QStringLiteral("/text-view-part.png") });
        QVERIFY(finished.wait(60000));
        QCOMPARE(dump.exitCode(), 0);
        textShown = QString::fromUtf8(dump.readAllStandardOutput());
    }

    void bothViewsShowTheSameConversation_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("asMarkup");
        QTest::addColumn<bool>("same");
        // The comparison must see a line missing from one view and markup characters
        // shown as markup in one view.
        QTest::newRow("the same conversation") << -1 << false << true;
        QTest::newRow("a message missing from the page") << 4 << false << false;
        QTest::newRow("markup characters taken as markup in the page") << -1 << true << false;
    }

    void bothViewsShowTheSameConversation()
    {
        QFETCH(int, left);
        QFETCH(bool, asMarkup);
        QFETCH(bool, same);
        const QStringList nicks { QStringLiteral("Juliet"), QStringLiteral("Romeo") };
        const QStringList textLines = readerLines(textShown, nicks);
        QCOMPARE(textLines, ViewedConversation::expectedLines());

        ChatView view(nullptr);
        view.resize(520, 420);
        view.setSessionInfo(false, false, XMPP::Jid(QStringLiteral("juliet@example.org")), QStringLiteral("Juliet"));
        view.setOwnNick(QStringLiteral("Romeo"));
        view.setAccount(nullptr);
        auto *session = view.findChild<ChatViewJSObject *>();
        QSignalSpy inited(session, &ChatViewJSObject::inited);
        QList<ChatViewEntry> entries = ViewedConversation::entries();
        if (left >= 0)
            entries.removeAt(left);
        if (asMarkup)
            entries[3].setHtml(QStringLiteral("Tags stay text: <b>&amp; \"quoted\"</b>"));
        for (const ChatViewEntry &entry : std::as_const(entries))
            view.displayEntry(entry);
        view.init();
        view.show();
        QVERIFY(inited.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(pageValue(view, QStringLiteral("document.body ? document.body.innerText : ''"))
                                     .toString()
                                     .contains(QLatin1String("Juliet is now Away")),
            15000);
        if (same) {
            // Both side by side, once the page has drawn what it holds.
            QVERIFY(pageValue(view,
                QStringLiteral("window.kivCompareDrawn = false; requestAnimationFrame(function () {"
                               " requestAnimationFrame(function () { window.kivCompareDrawn = true; }); }); true"))
                        .toBool());
            QTRY_VERIFY_WITH_TIMEOUT(pageValue(view, QStringLiteral("window.kivCompareDrawn")).toBool(), 10000);
            const QImage textPicture(pictureFolder() + QStringLiteral("/text-view-part.png"));
            const QImage webPicture = view.grab().toImage();
            QImage both(textPicture.width() + webPicture.width() + 8, qMax(textPicture.height(), webPicture.height()),
                QImage::Format_RGB32);
            both.fill(Qt::darkGray);
            QPainter painter(&both);
            painter.drawImage(0, 0, textPicture);
            painter.drawImage(textPicture.width() + 8, 0, webPicture);
            painter.end();
            QVERIFY(both.save(pictureFolder() + QStringLiteral("/web-vs-text.png")));
        }
        // The page's pictures: an emoticon reads as its text once it has loaded, the
        // others (avatars, the theme's icons) are left out as in the text view.
        QTRY_VERIFY_WITH_TIMEOUT(pageValue(view,
                                     QStringLiteral("Array.prototype.every.call(document.images,"
                                                    " function (i) { return i.complete; })"))
                                     .toBool(),
            15000);
        const QString webShown = pageValue(view,
            QStringLiteral("(function () { Array.prototype.slice.call(document.images).forEach(function (i) {"
                           " var text = i.getAttribute('alt') || i.getAttribute('title');"
                           " var drawn = i.naturalWidth > 0;"
                           " i.replaceWith(text ? (drawn ? '[icon:' : '[missing icon:') + text + ']' : ''); });"
                           " return document.body.innerText; })()"))
                                     .toString();
        const QStringList webLines = readerLines(webShown, nicks);
        if (same)
            QCOMPARE(webLines, textLines);
        else
            QVERIFY2(webLines != textLines, qPrintable(webLines.join(QLatin1Char('\n'))));
    }
};
KIVORA_TEST(WebTextViewTest)
#include "tst_webtextview.moc"
