#include "testregistry.h"
#include "testwait.h"

#include "chatview.h"
#include "chatviewitems.h"
#include "chatviewjsobject.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "privatepulseaudio.h"
#include "programinfo.h"
#include "qhttprequest.h"
#include "qhttpresponse.h"
#include "rosteritem.h"
#include "useraccount.h"
#include "webserver.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <memory>

using qhttp::server::QHttpRequest;
using qhttp::server::QHttpResponse;

namespace {

// audiotestsrc's buffers: 1024 samples at 44.1 kHz each.
constexpr int noteBuffers = 400;
constexpr double noteSeconds = noteBuffers * 1024 / 44100.0;

QString buildFolder()
{
    return qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::currentPath());
}

// One note, known to the page items under its hash as file sharing would know it.
class NoteIndex : public SharedFileIndex {
public:
    std::optional<SharedFileFacts> find(const QString &sourceId) const override
    {
        if (sourceId != note.sourceId)
            return std::nullopt;
        return note;
    }
    std::optional<SharedFileFacts> describe(const FileSharingItem *) const override { return std::nullopt; }

    SharedFileFacts note;
};

// Answers the page's requests for one file under the shared-file route, in byte ranges
// as a media element asks for them when it seeks.
class NoteRoute {
public:
    QString path;
    QByteArray body;
    QStringList requests;

    bool serve(QHttpRequest *request, QHttpResponse *response)
    {
        const QByteArray range = request->headers().value("range");
        requests.append(request->url().path(QUrl::FullyDecoded) + QLatin1Char(' ') + QString::fromLatin1(range));
        if (request->url().path(QUrl::FullyDecoded) != path)
            return false;
        response->addHeader("Content-Type", "audio/mp4");
        response->addHeader("Accept-Ranges", "bytes");
        static const QRegularExpression form(QStringLiteral("^bytes=([0-9]+)-([0-9]*)$"));
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(range));
        if (!m.hasMatch()) {
            response->end(body);
            return true;
        }
        const qint64 size = body.size();
        const qint64 first = m.captured(1).toLongLong();
        const qint64 last = m.captured(2).isEmpty() ? size - 1 : qMin(m.captured(2).toLongLong(), size - 1);
        if (first >= size || first > last) {
            response->setStatusCode(416);
            response->addHeader("Content-Range", "bytes */" + QByteArray::number(size));
            response->end();
            return true;
        }
        response->setStatusCode(206);
        response->addHeader("Content-Range",
            "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(size));
        response->end(body.mid(first, last - first + 1));
        return true;
    }
};

// What reaches the null sink, read from its monitor while it plays.
class SinkListener {
public:
    bool start()
    {
        QObject::connect(&recorder, &QProcess::readyReadStandardOutput, [this] {
            pending += recorder.readAllStandardOutput();
            const qsizetype whole = pending.size() & ~qsizetype(1);
            for (qsizetype i = 0; i < whole; i += 2)
                peak = qMax(peak, qAbs(int(qFromLittleEndian<qint16>(pending.constData() + i))));
            pending.remove(0, whole);
        });
        recorder.start(QStringLiteral("parec"),
            { QStringLiteral("--device=speaker.monitor"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=50") });
        return recorder.waitForStarted();
    }
    ~SinkListener()
    {
        recorder.kill();
        recorder.waitForFinished(5000);
    }

    int peak = 0;

private:
    QProcess recorder;
    QByteArray pending;
};

} // namespace

// A received audio note in the web chat view's page, over the program's local server and
// the built-in theme: the note's element with its amplitudes, the histogram bars, and
// the player, which plays the MPEG-4/AAC file the server hands out to a private
// PulseAudio's null sink and seeks in it.
class WebAudioNoteTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<KivoraTest::PrivatePulseAudio> pulse;
    QTemporaryDir folder;
    QObject controller;
    KivThemeManager *themes = nullptr;
    WebServer *server = nullptr;
    std::unique_ptr<KivContactList> contacts;
    KivAccount *account = nullptr;
    NoteIndex index;
    NoteRoute route;

    static QVariant evaluate(ChatView &view, const QString &script)
    {
        auto *web = qobject_cast<QWebEngineView *>(view.contentWidget());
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

    static double audioValue(ChatView &view, const char *property)
    {
        // Not a number (a duration before the metadata came) as -1: it would arrive as 0.
        return evaluate(view,
            QStringLiteral("(function (v) { return isFinite(v) ? v : -1; })"
                           "(document.querySelector('.kiv-audio-msg audio').%1)")
                .arg(QLatin1String(property)))
            .toDouble();
    }

    static QString sign(ChatView &view)
    {
        return evaluate(view, QStringLiteral("document.querySelector('.kiv-am-play-sign').className")).toString();
    }

    // A point of the element, as a fraction of its width, at its middle height.
    static QPoint pointOf(ChatView &view, const QString &selector, double across = 0.5)
    {
        const QVariantList point = evaluate(view,
            QStringLiteral("(function () { var r = document.querySelector('%1').getBoundingClientRect();"
                           " return [Math.round(r.left + r.width * %2), Math.round(r.top + r.height / 2)]; })()")
                .arg(selector)
                .arg(across))
                                       .toList();
        return point.size() == 2 ? QPoint(point.at(0).toInt(), point.at(1).toInt()) : QPoint(-1, -1);
    }

    // A real click of the user: the page lets only such a gesture start playing.
    static void click(ChatView &view, const QPoint &at)
    {
        QWidget *web = view.contentWidget();
        QWidget *surface = web->focusProxy() ? web->focusProxy() : web;
        QMouseEvent move(QEvent::MouseMove, at, surface->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    }

    // A chat view with the peer's note in it, once the page shows the note's player.
    bool showNote(ChatView &view, const QString &peer, const QString &nick)
    {
        view.resize(520, 300);
        view.setSessionInfo(false, false, XMPP::Jid(peer), nick);
        view.setOwnNick(QStringLiteral("Romeo"));
        view.setAccount(account);
        QSignalSpy inited(view.findChild<ChatViewJSObject *>(), &ChatViewJSObject::inited);
        view.init();
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        ChatViewEntry note = ChatViewEntry::fromHtml(
            QStringLiteral("<share id=\"%1\"/>").arg(index.note.sourceId), ChatViewEntry::Message);
        note.messageId = QStringLiteral("n1");
        note.nick = nick;
        note.userId = peer + QStringLiteral("/balcony");
        note.time = QDateTime::currentDateTime();
        view.displayEntry(note);
        if (!inited.wait(30000))
            return false;
        return KivoraTest::waitUntil(
            [&] {
                return evaluate(view, QStringLiteral("document.querySelectorAll('.kiv-audio-msg').length")).toInt()
                    == 1;
            },
            10000);
    }

private slots:
    void initTestCase()
    {
        // Before the web engine starts: its audio then goes to the private server.
        // The fixture may look for the microphone's pipe before the server made it, when
        // the server is slow to load its modules: a fresh one is asked for then.
        for (int attempt = 0; attempt < 8; ++attempt) {
            pulse = std::make_unique<KivoraTest::PrivatePulseAudio>();
            if (pulse->start() || !pulse->errorString().contains(QLatin1String("pipe")))
                break;
        }
        QVERIFY2(pulse->errorString().isEmpty(), qPrintable(pulse->errorString()));
        QVERIFY(folder.isValid());

        const QString file = folder.filePath(QStringLiteral("kivora-note.m4a"));
        QProcess encoder;
        encoder.setProcessChannelMode(QProcess::MergedChannels);
        encoder.start(QStringLiteral("gst-launch-1.0"),
            { QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("audiotestsrc"),
                QStringLiteral("num-buffers=%1").arg(noteBuffers), QStringLiteral("!"), QStringLiteral("audioconvert"),
                QStringLiteral("!"), QStringLiteral("avenc_aac"), QStringLiteral("!"), QStringLiteral("mp4mux"),
                QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + file });
        QVERIFY(encoder.waitForFinished(30000));
        QVERIFY2(encoder.exitCode() == 0, encoder.readAll().constData());
        QFile note(file);
        QVERIFY(note.open(QIODevice::ReadOnly));
        route.body = note.readAll();
        QVERIFY(route.body.size() > 1000);

        ProgramInfo::setWebEngineBuild(true);
        QVERIFY(KivIconset::instance()->loadAll());
        contacts = std::make_unique<KivContactList>(nullptr);
        UserAccount record;
        record.id = QStringLiteral("a1");
        record.name = QStringLiteral("Romeo");
        record.jid = QStringLiteral("romeo@example.org");
        record.enabled = false;
        // Juliet's notes load with the page; a stranger's wait for a click.
        XMPP::RosterItem juliet { XMPP::Jid(QStringLiteral("juliet@example.org")) };
        juliet.setSubscription(XMPP::Subscription::Both);
        record.roster.append(juliet);
        account = new KivAccount(record, contacts.get());

        index.note = { QStringLiteral("sha-256+")
                + QString::fromLatin1(QCryptographicHash::hash(route.body, QCryptographicHash::Sha256).toHex()),
            QStringLiteral("audio/mp4"), { { QStringLiteral("amplitudes"), QByteArray("\x00\xff\x80", 3) } } };
        SharedFileIndex::install(&index);
        route.path = QStringLiteral("/kiv/account/a1/sharedfile/") + index.note.sourceId;

        server = new WebServer(&controller);
        QVERIFY(server->isListening());
        server->route(QStringLiteral("/kiv/account/"),
            [this](QHttpRequest *request, QHttpResponse *response) { return route.serve(request, response); });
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
    }

    void cleanupTestCase()
    {
        SharedFileIndex::install(nullptr);
        contacts.reset();
        ProgramInfo::setWebEngineBuild(false);
    }

    // A stranger's note waits for a click on play before anything of it is fetched.
    void strangersNoteLoadsWhenPlayed()
    {
        ChatView view(nullptr);
        QVERIFY(showNote(view, QStringLiteral("tybalt@example.org"), QStringLiteral("Tybalt")));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('.kiv-audio-msg audio').preload")).toString(),
            QStringLiteral("none"));
        KivoraTest::expectNothingFor(KivoraTest::longestQuietWindowMs);
        QCOMPARE(route.requests, QStringList());

        click(view, pointOf(view, QStringLiteral(".kiv-am-play-btn")));
        QTRY_VERIFY_WITH_TIMEOUT(audioValue(view, "currentTime") > 0.2, 10000);
        QVERIFY(!route.requests.isEmpty());
    }

    void receivedNotePlaysAndSeeks()
    {
        ChatView view(nullptr);
        QVERIFY(showNote(view, QStringLiteral("juliet@example.org"), QStringLiteral("Juliet")));
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('share').outerHTML")).toString(),
            QStringLiteral("<share id=\"%1\" text=\"\" type=\"audio/mp4\" amplitudes=\"0,100,50\"></share>")
                .arg(index.note.sourceId));

        // The bars stand as high as the amplitudes say; a silent one keeps a line.
        const QVariantList heights = evaluate(view,
            QStringLiteral("[document.querySelector('.kiv-am-info > div')].concat(Array.prototype.slice.call("
                           "document.querySelectorAll('.kiv-am-info b'))).map(function (e) {"
                           " return e.getBoundingClientRect().height; })"))
                                         .toList();
        QCOMPARE(heights.size(), 4);
        const double box = heights.at(0).toDouble();
        QVERIFY(box > 10);
        QVERIFY2(heights.at(1).toDouble() <= 1, qPrintable(heights.at(1).toString()));
        QCOMPARE(heights.at(2).toDouble(), box);
        QCOMPARE(heights.at(3).toDouble(), box / 2);

        QTRY_VERIFY_WITH_TIMEOUT(audioValue(view, "duration") > 0, 10000);
        const double duration = audioValue(view, "duration");
        QVERIFY2(qAbs(duration - noteSeconds) < 0.2, qPrintable(QString::number(duration)));
        // The player loads the note from the program's own server and nowhere else.
        QCOMPARE(evaluate(view, QStringLiteral("document.querySelector('.kiv-audio-msg audio').currentSrc")).toString(),
            server->serverUrl().toString() + QStringLiteral("/kiv/account/a1/sharedfile/")
                + QString(index.note.sourceId).replace(QLatin1Char('+'), QLatin1String("%2B")));

        SinkListener sink;
        QVERIFY(sink.start());
        QCOMPARE(sign(view), QStringLiteral("kiv-am-play-sign kiv-am-sign-play"));
        click(view, pointOf(view, QStringLiteral(".kiv-am-play-btn")));
        QTRY_COMPARE(sign(view), QStringLiteral("kiv-am-play-sign kiv-am-sign-stop"));
        QTRY_VERIFY_WITH_TIMEOUT(audioValue(view, "currentTime") > 0.3, 10000);
        // The sound itself reached the speaker: audiotestsrc's tone is at 0.8 of full scale.
        QTRY_VERIFY2_WITH_TIMEOUT(sink.peak > 16000, qPrintable(QString::number(sink.peak)), 10000);

        click(view, pointOf(view, QStringLiteral(".kiv-am-play-btn")));
        QTRY_COMPARE(sign(view), QStringLiteral("kiv-am-play-sign kiv-am-sign-play"));
        QVERIFY(evaluate(view, QStringLiteral("document.querySelector('.kiv-audio-msg audio').paused")).toBool());

        // A click at three quarters of the bar seeks there.
        click(view, pointOf(view, QStringLiteral(".kiv-am-progressbar"), 0.75));
        QTRY_VERIFY2(qAbs(audioValue(view, "currentTime") - 0.75 * duration) < 0.1,
            qPrintable(QString::number(audioValue(view, "currentTime"))));
        QTRY_VERIFY(
            qAbs(evaluate(view, QStringLiteral("document.querySelector('.kiv-am-progressbar').value")).toDouble()
                - 0.75 * duration)
            < 0.1);
        // And draws the bar filled up to there.
        const QPoint start = pointOf(view, QStringLiteral(".kiv-am-progressbar"), 0.05);
        const QPoint sought = pointOf(view, QStringLiteral(".kiv-am-progressbar"), 0.7);
        const QPoint rest = pointOf(view, QStringLiteral(".kiv-am-progressbar"), 0.95);
        QTRY_VERIFY([&] {
            const QImage drawn = view.contentWidget()->grab().toImage();
            return drawn.pixel(sought) == drawn.pixel(start) && drawn.pixel(rest) != drawn.pixel(start);
        }());
        QVERIFY(view.grab().save(buildFolder() + QStringLiteral("/webchat-audio-note.png")));

        // Played on from there to its end, which shows the play sign again.
        click(view, pointOf(view, QStringLiteral(".kiv-am-play-btn")));
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(view, QStringLiteral("document.querySelector('.kiv-audio-msg audio').ended")).toBool(), 10000);
        QTRY_COMPARE(sign(view), QStringLiteral("kiv-am-play-sign kiv-am-sign-play"));

        QVERIFY(!route.requests.isEmpty());
        for (const QString &request : std::as_const(route.requests))
            QVERIFY2(request.startsWith(route.path + QLatin1Char(' ')), qPrintable(request));
    }
};

KIVORA_TEST(WebAudioNoteTest)

#include "tst_webaudionote.moc"
