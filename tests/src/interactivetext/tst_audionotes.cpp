/*
 * Shows, clicks and plays audio notes in a real KivTextView and checks what ITEAudioController
 * writes back into the document. NoteView appends a note as one formatted character and reads its
 * state, flags, progress and amplitudes from that character's format, so the document is the state
 * both sides share. Notes come from generated local files, openers, an upload service and small
 * TCP servers. initTestCase() sets up the sound server, files, XMPP server and peer for the tests,
 * and a watchdog is armed around each test. The back end works asynchronously, so its results are
 * waited for with a limit.
 */
#include "audioelementgeometry.h"
#include "iteaudiocontroller.h"
#include "kivtextview.h"
#include "privatepulseaudio.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "sharedmedia.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetrics>
#include <QtMultimedia/QMediaPlayer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using KivoraTest::waitUntil;

namespace {

// Decoding and playing go through the media back end, slow on a loaded machine.
constexpr int decodeTimeoutMs = 20000;

using Fetch = ITEAudioController::Fetch;

// Every wait here is bounded; what is not is the media back end's own work on the test's
// thread (a player's teardown at the end of a note, in GStreamer). Should that ever hang,
// a step that has not returned after its limit writes the stacks of every thread (by
// gdb, when installed) to stderr and aborts, so the run fails naming the step and where
// it is stuck instead of running into the runner's time-out without a word.
class StuckStepWatchdog {
public:
    StuckStepWatchdog()
        : thread_([this] { run(); })
    {
    }
    // stopping_ is set under the mutex, so the thread can't miss it between checking the flag and
    // going to sleep. The join has to come before the members go, since run() uses them, and
    // destroying a thread that can still be joined would end the process.
    ~StuckStepWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Replaces whatever step was armed before, so steps can follow each other without disarm()
    // between them. The wake-up makes run() take up the new deadline: armed at 0 s and again at 50
    // s with a limit of 75 s, the step has until 125 s.
    void arm(const QByteArray &step, std::chrono::seconds limit)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        step_ = step;
        limit_ = limit;
        deadline_ = std::chrono::steady_clock::now() + limit;
        armed_ = true;
        wake_.notify_all();
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        wake_.notify_all();
    }

private:
    // Holds the mutex except while it sleeps. Without a step it sleeps until arm() or the
    // destructor wakes it; with one it sleeps until the deadline at the latest.
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (!armed_) {
                wake_.wait(lock);
                continue;
            }
            wake_.wait_until(lock, deadline_);
            // A wake-up alone proves nothing: it can come from arm(), disarm(), the destructor or
            // nowhere at all. The flags and the clock are checked again, against the deadline that
            // holds now.
            if (armed_ && !stopping_ && std::chrono::steady_clock::now() >= deadline_) {
                writeStacks();
                std::abort();
            }
        }
    }

    // Called with mutex_ held, so the step and its limit can't change while they are printed.
    void writeStacks() const
    {
        std::fprintf(stderr, "%s has not returned after %lld s; the stacks of the test's threads:\n", step_.constData(),
            static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        // gdb runs as a child of the process it looks at, which Yama allows only when asked.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const std::string pid = std::to_string(::getpid());
        // The casts only satisfy posix_spawnp, whose argument list is not const. -batch makes gdb
        // leave after the one command, and each stack is cut at 40 frames. pid has to live until
        // gdb is started, as the list points into it.
        char *const arguments[] = { const_cast<char *>("gdb"), const_cast<char *>("-p"),
            const_cast<char *>(pid.c_str()), const_cast<char *>("-batch"), const_cast<char *>("-ex"),
            const_cast<char *>("thread apply all bt 40"), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // gdb prints to standard output; this sends it to stderr, below the heading.
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        pid_t gdb = 0;
        // posix_spawnp returns 0 on success and an error number otherwise. gdb is waited for,
        // because run() aborts the process right after this and would take the stacks away from
        // under it.
        if (posix_spawnp(&gdb, "gdb", &actions, nullptr, arguments, environ) == 0)
            ::waitpid(gdb, nullptr, 0);
        else
            std::fprintf(stderr, "(gdb is not installed: no stacks)\n");
        posix_spawn_file_actions_destroy(&actions);
    }

    // Guards the flags, the step, its limit and the deadline, which the test's thread writes and
    // the watchdog thread reads.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool stopping_ = false;
    QByteArray step_;
    std::chrono::seconds limit_ { 0 };
    std::chrono::steady_clock::time_point deadline_;
    // Has to stay the last member: members are constructed in order of declaration, and run() uses
    // the ones above as soon as the thread starts.
    std::thread thread_;
};

// Far above what any step takes on a loaded machine (its waits are 20 s at most each),
// and below the runner's time-out for the whole executable.
constexpr std::chrono::seconds stuckStepLimit { 75 };

// Asks the upload service of the peer's own server for a slot (XEP-0363).
const char slotScript[] = R"(
@peer.command("slot")
async def slot(args):
    iq = xmpp.make_iq_get(ito=args["service"])
    request = ET.Element("{urn:xmpp:http:upload:0}request",
                         {"filename": args["name"], "size": str(args["size"]), "content-type": args["type"]})
    iq.xml.append(request)
    result = await iq.send()
    found = result.xml.find("{urn:xmpp:http:upload:0}slot")
    put = found.find("{urn:xmpp:http:upload:0}put")
    headers = {h.get("name"): h.text for h in put.findall("{urn:xmpp:http:upload:0}header")}
    return {"put": put.get("url"), "headers": headers,
            "get": found.find("{urn:xmpp:http:upload:0}get").get("url")}
)";

QString screenshotPath(const QString &name)
{
    return QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QDir::tempPath())).filePath(name);
}

// A short AAC note in an MPEG-4 file, made by GStreamer, with a tag when one is named.
bool makeNote(const QString &path, int seconds, const QString &tag = QString(), const QString &value = QString())
{
    // A buffer of 4800 samples at 48000 Hz lasts a tenth of a second, hence ten per second: 4
    // seconds take 40 buffers, or 192000 samples.
    QStringList arguments { QStringLiteral("-q"), QStringLiteral("audiotestsrc"),
        QStringLiteral("num-buffers=%1").arg(seconds * 10), QStringLiteral("samplesperbuffer=4800"),
        QStringLiteral("!"), QStringLiteral("audio/x-raw,rate=48000,channels=1"), QStringLiteral("!"),
        QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("avenc_aac"), QStringLiteral("!") };
    if (!tag.isEmpty()) {
        // No shell is involved: the inner quotes are for GStreamer's own parser and keep a value
        // with spaces or commas in one piece. Tag and value go in with one arg() call, so a
        // percent sign in the tag can't be taken for a place marker.
        arguments << QStringLiteral("taginject") << QStringLiteral("tags=\"%1=\\\"%2\\\"\"").arg(tag, value)
                  << QStringLiteral("!");
    }
    arguments << QStringLiteral("mp4mux") << QStringLiteral("!") << QStringLiteral("filesink")
              << QStringLiteral("location=") + path;
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedChannels);
    gst.start(QStringLiteral("gst-launch-1.0"), arguments);
    if (!gst.waitForStarted())
        return false;
    if (!waitUntil([&] { return gst.state() == QProcess::NotRunning; }, 15000))
        return false;
    return gst.exitStatus() == QProcess::NormalExit && gst.exitCode() == 0 && QFileInfo(path).size() > 0;
}

// A rich-text view with audio notes, one per paragraph.
struct NoteView {
    KivTextView view;

    // A fixed size and a font in pixels keep positions from depending on the desktop's defaults.
    // The font has to be set before the first add(), because a note keeps the one it was made
    // with.
    NoteView()
    {
        view.resize(420, 300);
        QFont font = view.font();
        font.setPixelSize(12);
        view.setFont(font);
    }

    ITEAudioController *controller() const { return view.audioController(); }
    InteractiveText *text() const { return controller()->interactiveText(); }

    // A note is one object replacement character whose format carries everything about it. The
    // first note of an empty document takes the paragraph already there, the others start a new
    // one. The id comes from the controller through the format, and the helpers below find the
    // note by it. The opener is only passed on, not owned.
    quint32 add(const QUrl &url, Fetch fetch = Fetch::Automatically, ITEMediaOpener *opener = nullptr)
    {
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::End);
        if (!view.document()->isEmpty())
            cursor.insertBlock();
        const QTextCharFormat format = controller()->makeFormat(url, opener, fetch);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        return format.property(ITEAudioController::ElementId).toUInt();
    }
    void addLines(int count)
    {
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::End);
        for (int i = 0; i < count; ++i)
            cursor.insertText(QStringLiteral("\nA line of the conversation, number %1").arg(i));
    }
    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // Read from the document anew on each call, so a change made by the controller shows, where a
    // format kept from before would not.
    QTextCharFormat format(quint32 id) const { return text()->findElement(id, 0).charFormat(); }
    QVariant property(quint32 id, int property) const { return format(id).property(property); }
    int state(quint32 id) const { return property(id, ITEAudioController::AmplitudeState).toInt(); }
    uint flags(quint32 id) const { return property(id, ITEAudioController::Flags).toUInt(); }
    uint progress(quint32 id) const { return property(id, ITEAudioController::Progress).toUInt(); }
    QList<float> amplitudes(quint32 id) const
    {
        return property(id, ITEAudioController::Amplitudes).value<QList<float>>();
    }
    AudioElementGeometry geometry(quint32 id) const
    {
        return AudioElementGeometry::forFontHeight(QFontMetrics(format(id).font()).height());
    }
    // In viewport coordinates.
    QRect rect(quint32 id) const
    {
        // The scroll offset is taken off. Scrolled down by 500, a note at y 40 of the document is
        // at -460 in the viewport, which is how a test can see that it is out of sight.
        const QPoint scroll(view.horizontalScrollBar()->value(), view.verticalScrollBar()->value());
        return text()->elementRect(text()->findElement(id, 0)).translated(-scroll);
    }
    QPoint playButton(quint32 id) const
    {
        // The button's centre is added to the frame's corner. At a font height of 12 the frame
        // starts at (1, 1) and the centre is (14, 14), so the point lies 15 pixels in from the
        // element's corner both ways.
        const AudioElementGeometry g = geometry(id);
        return rect(id).topLeft() + g.frame.topLeft() + QPoint(int(g.playX), int(g.playY));
    }
    void click(const QPoint &point)
    {
        // The pointer moves there first, as a real one would, so the controller can notice that it
        // is over the button before the press.
        QTest::mouseMove(view.viewport(), point);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }
    // Players are children of the controller and carry the note's id as a dynamic property. Null
    // means that the note has no player, which is how the tests recognise one that has stopped or
    // ended; a paused note keeps its player.
    QMediaPlayer *player(quint32 id) const
    {
        const QList<QMediaPlayer *> players = controller()->findChildren<QMediaPlayer *>();
        for (QMediaPlayer *player : players) {
            if (player->property("playerId").toUInt() == id)
                return player;
        }
        return nullptr;
    }
    // Paints once more and lets whatever the paint queued run.
    void paintAgain()
    {
        // repaint() paints before it returns. The second round of events is for what the first one
        // queued in turn.
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// Shared notes as file sharing hands them out: a local file, by address or as a device,
// with the amplitudes stored beside it.
class FileOpener : public ITEMediaOpener {
public:
    // Both ways of handing out a note: with a null result the caller goes on with the changed
    // address, otherwise it reads from the device. The count shows whether the note was opened
    // more than once.
    QIODevice *open(QUrl &url) override
    {
        ++opens;
        if (!giveDevice) {
            url = QUrl::fromLocalFile(path);
            return nullptr;
        }
        auto *file = new QFile(path);
        if (!file->open(QIODevice::ReadOnly))
            return nullptr;
        device = file;
        return file;
    }
    void close(QIODevice *device) override
    {
        closed.append(device);
        device->close();
        device->deleteLater();
    }
    // Answers for one address alone, with values already scaled from 0 to 1; an invalid QVariant
    // means that nothing is stored.
    QVariant metadata(const QUrl &url) override
    {
        if (url != QUrl(QStringLiteral("share:sha-256+0a")))
            return QVariant();
        return QVariantMap { { QStringLiteral("amplitudes"), QVariantList { 0.25, 0.5 } } };
    }

    QString path;
    bool giveDevice = false;
    int opens = 0;
    QIODevice *device = nullptr;
    QList<QIODevice *> closed;
};

// A shared note as the view finds it by its source id, with its amplitudes stored.
class SharedNote : public SharedMediaItem {
public:
    QString mimeType() const override { return QStringLiteral("audio/mp4"); }
    bool isSizeKnown() const override { return true; }
    qint64 fileSize() const override { return 20000; }
    FileCacheItem *cacheItem() const override { return nullptr; }
    QImage thumbnail(const QSize &) const override { return QImage(); }
    QUrl remoteUrl() const override { return QUrl(); }
    void startDownload() override { }
};

class SharedNotes : public SharedMediaOpener {
public:
    // Hands out a member, so this object has to outlive the view that asks. An unknown id gives
    // null.
    SharedMediaItem *sharedItem(const QString &sourceId) override
    {
        return sourceId == QLatin1String("sha-256+0b") ? &note : nullptr;
    }
    QVariant metadata(const QUrl &) override
    {
        return QVariantMap { { QStringLiteral("amplitudes"), QVariantList { 1.0, 0.0, 0.5 } } };
    }
    SharedNote note;
};

// Answers every request with a redirect to the given address.
class RedirectingServer : public QTcpServer {
public:
    explicit RedirectingServer(const QByteArray &location)
        : location(location)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // All connections add to one buffer, which the test searches for request lines
                    // afterwards. A request may come in pieces, so no answer goes out before a
                    // blank line has been seen.
                    requests += socket->readAll();
                    if (!requests.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + this->location
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QByteArray location;
    QByteArray requests;
};

// Whole numbers compare exactly where floats might not: 128 / 255 = 0.50196 becomes 502.
QList<int> thousandths(const QList<float> &values)
{
    QList<int> result;
    for (float value : values)
        result.append(qRound(value * 1000));
    return result;
}

} // namespace

class AudioNotesTest : public QObject {
    Q_OBJECT

private:
    StuckStepWatchdog watchdog;
    KivoraTest::PrivatePulseAudio pulse;
    KivoraTest::ProsodyServer server { { "alice" } };
    KivoraTest::ScriptedPeer *peer = nullptr;
    QTemporaryDir files;
    QString titled;
    QString commented;
    QString longNote;
    QByteArray longNoteBytes;

    QString file(const QString &name) const { return files.filePath(name); }

    // The address the upload service gives the data.
    QUrl upload(const QString &name, const QByteArray &data, const QString &type)
    {
        const auto slot = peer->call(QStringLiteral("slot"),
            { { "service", server.uploadDomain() }, { "name", name }, { "size", int(data.size()) }, { "type", type } });
        if (!slot) {
            qWarning() << "no upload slot";
            return QUrl();
        }
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(slot->toObject().value("put").toString()));
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        const QJsonObject headers = slot->toObject().value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.setRawHeader(it.key().toLatin1(), it.value().toString().toLatin1());
        QNetworkReply *reply = network.put(request, data);
        if (!waitUntil([reply] { return reply->isFinished(); }, 10000))
            return QUrl();
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qWarning() << "upload failed:" << reply->errorString() << reply->readAll();
            return QUrl();
        }
        // The address to fetch from can differ from the one to put to. Each failure above returns
        // an invalid address instead, which callers check.
        return QUrl(slot->toObject().value("get").toString());
    }

private slots:
    // The sound server comes first, before any player exists, and the XMPP server before the peer
    // that logs in to it. The files are made once for all tests, because each takes a run of
    // gst-launch-1.0.
    void initTestCase()
    {
        // init() does not run before this step, so it arms the watchdog itself. The first init()
        // then replaces the step.
        watchdog.arm("AudioNotesTest::initTestCase()", stuckStepLimit);
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        QVERIFY(files.isValid());
        titled = file(QStringLiteral("titled.mp4"));
        commented = file(QStringLiteral("commented.mp4"));
        longNote = file(QStringLiteral("long.mp4"));
        QVERIFY(makeNote(titled, 1, QStringLiteral("title"), QStringLiteral("Kivora weekly note")));
        QVERIFY(
            makeNote(commented, 1, QStringLiteral("comment"), QStringLiteral("AMPLDIAGSTART 0,128,255 AMPLDIAGEND")));
        // Without a tag and 4 seconds long, which leaves time to scroll away or to tell a start in
        // the middle from one at the beginning.
        QVERIFY(makeNote(longNote, 4));
        QFile note(longNote);
        QVERIFY(note.open(QIODevice::ReadOnly));
        longNoteBytes = note.readAll();

        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        peer = new KivoraTest::ScriptedPeer(server, this);
        QVERIFY(peer->start(server.account("alice").jid() + "/notes", server.account("alice").password,
            QString::fromLatin1(slotScript)));
    }

    void cleanupTestCase()
    {
        watchdog.arm("AudioNotesTest::cleanupTestCase()", stuckStepLimit);
        // Deleted by hand although this object is its parent: the peer uses the server and has to
        // go before it stops.
        delete peer;
        peer = nullptr;
        server.stop();
        pulse.stop();
        watchdog.disarm();
    }

    // currentDataTag() is null in a test without rows. The name then ends in empty brackets, and
    // otherwise in the row, such as (12 px).
    void init()
    {
        const char *row = QTest::currentDataTag();
        const QByteArray tag = QByteArray("(") + (row ? row : "") + ')';
        watchdog.arm(QByteArray("AudioNotesTest::") + QTest::currentTestFunction() + tag, stuckStepLimit);
    }

    // Runs after a failed test as well, so the time between tests is not counted against the last
    // one.
    void cleanup() { watchdog.disarm(); }

    void geometryGrowsWithTheFont_data()
    {
        QTest::addColumn<int>("fontHeight");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("penWidth");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<double>("cornerRadius");
        QTest::addColumn<QPointF>("playCentre");
        QTest::addColumn<int>("playRadius");
        QTest::addColumn<int>("iconSize");
        QTest::addColumn<QRect>("histogram");
        QTest::addColumn<QRectF>("track");
        QTest::addColumn<QRectF>("fillBase");
        // A QRect made of two points includes both, so the histogram is 101 wide, while the QRectF
        // of the track is 100. The fill lies one pixel inside the track on each side: 29 to 127
        // across and 19 to 21 down.
        QTest::newRow("12 px") << 12 << QSize(133, 28) << 2 << QRect(1, 1, 131, 26) << 5.0 << QPointF(14, 14) << 10 << 5
                               << QRect(QPoint(28, 4), QPoint(128, 14)) << QRectF(QPointF(28, 18), QPointF(128, 22))
                               << QRectF(29, 19, 98, 2);
        // Twice the font does not double everything: the pen stays at 2, so the frame is 266 - 2 =
        // 264 wide, and the histogram starts at 7, not 8.
        QTest::newRow("24 px") << 24 << QSize(266, 56) << 2 << QRect(1, 1, 264, 54) << 10.0 << QPointF(28, 28) << 20
                               << 10 << QRect(QPoint(56, 7), QPoint(256, 28))
                               << QRectF(QPointF(56, 36), QPointF(256, 44)) << QRectF(57, 37, 198, 6);
    }

    void geometryGrowsWithTheFont()
    {
        QFETCH(int, fontHeight);
        const AudioElementGeometry g = AudioElementGeometry::forFontHeight(fontHeight);
        QTEST(g.size, "size");
        QTEST(g.penWidth, "penWidth");
        QTEST(g.frame, "frame");
        QTEST(g.cornerRadius, "cornerRadius");
        QTEST(QPointF(g.playX, g.playY), "playCentre");
        QTEST(g.playRadius, "playRadius");
        QTEST(g.iconSize, "iconSize");
        QTEST(g.histogram, "histogram");
        QTEST(g.progressTrack, "track");
        QTEST(g.progressFillBase, "fillBase");
    }

    // The element takes the size of the view's font at the time it was made.
    void elementSizeFollowsTheViewsFont()
    {
        NoteView notes;
        const quint32 id = notes.add(QUrl::fromLocalFile(longNote));
        QVERIFY(notes.show());
        const int height = QFontMetrics(notes.format(id).font()).height();
        QCOMPARE(height, QFontMetrics(notes.view.currentFont()).height());
        QCOMPARE(notes.rect(id).size(), AudioElementGeometry::forFontHeight(height).size);
    }

    void amplitudesFromTheNoteItself_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QVariant>("expected");
        // In the note's own comment 255 is the full height: 128 / 255 gives 502 thousandths. A
        // side file counts in 256ths instead.
        QTest::newRow("comment") << QStringLiteral("commented.mp4") << QVariant::fromValue(QList<int> { 0, 502, 1000 });
        // A title stands in for the histogram, so the property then holds a string and not a list.
        QTest::newRow("title") << QStringLiteral("titled.mp4") << QVariant(QStringLiteral("Kivora weekly note"));
    }

    void amplitudesFromTheNoteItself()
    {
        QFETCH(QString, note);
        QFETCH(QVariant, expected);
        NoteView notes;
        const quint32 id = notes.add(QUrl::fromLocalFile(file(note)));
        QVERIFY(notes.show());
        // No side file lies beside these notes, so the tags can only come from the note itself,
        // which has to be played for them.
        notes.click(notes.playButton(id));
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
        const QVariant amplitudes = notes.property(id, ITEAudioController::Amplitudes);
        if (expected.metaType() == QMetaType::fromType<QString>())
            QCOMPARE(amplitudes, expected);
        else
            QCOMPARE(thousandths(amplitudes.value<QList<float>>()), expected.value<QList<int>>());
    }

    void openerGivesTheNoteAndItsAmplitudes_data()
    {
        QTest::addColumn<bool>("giveDevice");
        QTest::newRow("replaced address") << false;
        QTest::newRow("device") << true;
    }

    // The note's own title does not replace the stored histogram.
    void openerGivesTheNoteAndItsAmplitudes()
    {
        QFETCH(bool, giveDevice);
        // Declared before the view and so destroyed after it, since the note's format keeps a
        // plain pointer.
        FileOpener opener;
        opener.path = titled;
        opener.giveDevice = giveDevice;
        NoteView notes;
        const quint32 id = notes.add(QUrl(QStringLiteral("share:sha-256+0a")), Fetch::Automatically, &opener);
        QVERIFY(notes.show());
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
        QCOMPARE(thousandths(notes.amplitudes(id)), (QList<int> { 250, 500 }));
        notes.click(notes.playButton(id));
        // Checked straight after the click: showing the note has not opened it, and the click has,
        // once.
        QCOMPARE(opener.opens, 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            notes.player(id) && notes.player(id)->playbackState() == QMediaPlayer::PlayingState, decodeTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!notes.player(id), 10000);
        QCOMPARE(thousandths(notes.amplitudes(id)), (QList<int> { 250, 500 }));
        // A device must come back to close() exactly once; with a replaced address there is
        // nothing to give back.
        if (giveDevice)
            QCOMPARE(opener.closed, (QList<QIODevice *> { opener.device }));
        else
            QVERIFY(opener.closed.isEmpty());
    }

    // The view's own controller takes the first interactive type, and a shared audio
    // file in the HTML becomes one of its notes.
    void sharedAudioBecomesANote()
    {
        SharedNotes opener;
        NoteView notes;
        QCOMPARE(notes.controller()->objectType(), 4098);
        QVERIFY(notes.controller()->autoFetchAmplitudes());
        notes.view.setMediaOpener(&opener);
        notes.view.appendText(QStringLiteral("listen: <share id=\"sha-256+0b\"></share>"));
        const QTextCursor element = notes.text()->findElement(1, 0);
        QVERIFY(!element.isNull());
        QCOMPARE(element.charFormat().objectType(), 4098);
        QCOMPARE(element.charFormat().property(ITEAudioController::Source).toUrl(),
            QUrl(QStringLiteral("share:sha-256+0b")));
        QCOMPARE(element.charFormat().property(ITEAudioController::Opener).value<ITEMediaOpener *>(),
            static_cast<ITEMediaOpener *>(&opener));
        QVERIFY(notes.show());
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(1), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
        QCOMPARE(thousandths(notes.amplitudes(1)), (QList<int> { 1000, 0, 500 }));
    }

    void localSideFile()
    {
        QFile side(file(QStringLiteral("local.mp4.amplitudes")));
        QVERIFY(side.open(QIODevice::WriteOnly));
        // Here the values count in 256ths: 128 gives 500 and 256 gives 1000. The note itself does
        // not exist, so the histogram must not depend on it.
        side.write("0,128,256");
        side.close();
        NoteView notes;
        const quint32 withSideFile = notes.add(QUrl::fromLocalFile(file(QStringLiteral("local.mp4"))));
        const quint32 without = notes.add(QUrl::fromLocalFile(file(QStringLiteral("none.mp4"))));
        QVERIFY(notes.show());
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(withSideFile), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
        QCOMPARE(thousandths(notes.amplitudes(withSideFile)), (QList<int> { 0, 500, 1000 }));
        // A missing side file is not looked for on every paint.
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(without), int(ITEAudioController::AmplitudesFailed), decodeTimeoutMs);
        notes.paintAgain();
        QCOMPARE(notes.state(without), int(ITEAudioController::AmplitudesFailed));
    }

    void playPauseAndTheEnd()
    {
        NoteView notes;
        const quint32 id = notes.add(QUrl::fromLocalFile(titled));
        QVERIFY(notes.show());
        const QPoint play = notes.playButton(id);
        // From elsewhere: a move to where the pointer already is would not arrive.
        QTest::mouseMove(notes.view.viewport(), QPoint(300, 250));
        QTest::mouseMove(notes.view.viewport(), play);
        QVERIFY(notes.flags(id) & ITEAudioController::OverPlayButton);
        notes.click(play);
        // The flag follows the click at once, while the player needs time to start.
        QVERIFY(notes.flags(id) & ITEAudioController::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(
            notes.player(id) && notes.player(id)->playbackState() == QMediaPlayer::PlayingState, decodeTimeoutMs);
        // Used only until the note ends; the end itself is then checked by asking for the player
        // anew.
        QMediaPlayer *player = notes.player(id);
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0, decodeTimeoutMs);

        notes.click(play);
        QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
        QVERIFY(!(notes.flags(id) & ITEAudioController::Playing));
        const qint64 pausedAt = player->position();
        notes.click(play);
        QVERIFY(notes.flags(id) & ITEAudioController::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(player->playbackState() == QMediaPlayer::PlayingState, decodeTimeoutMs);
        QVERIFY(player->position() >= pausedAt);

        // The end of the note puts the element back to the start, without a player.
        QTRY_VERIFY_WITH_TIMEOUT(!notes.player(id), 10000);
        QVERIFY(!(notes.flags(id) & ITEAudioController::Playing));
        QCOMPARE(notes.progress(id), 0u);

        // Off the button it is no longer lit.
        QTest::mouseMove(notes.view.viewport(), notes.rect(id).bottomRight() + QPoint(20, 0));
        QVERIFY(!(notes.flags(id) & ITEAudioController::OverPlayButton));
    }

    void clickOnTheTrackChoosesWherePlayStarts()
    {
        NoteView notes;
        const quint32 id = notes.add(QUrl::fromLocalFile(longNote));
        QVERIFY(notes.show());
        const AudioElementGeometry g = notes.geometry(id);
        const QPoint middle = notes.rect(id).topLeft()
            + QPoint(
                int(g.progressFillBase.left() + g.progressFillBase.width() / 2), int(g.progressTrack.center().y()));
        notes.click(middle);
        // Progress counts pixels of the fill, not time: at a font height of 12 it is 98 / 2 = 49.
        QCOMPARE(notes.progress(id), uint(g.progressFillBase.width() / 2));
        QVERIFY(!notes.player(id));

        notes.click(notes.playButton(id));
        QTRY_VERIFY_WITH_TIMEOUT(notes.player(id) && notes.player(id)->duration() > 0, decodeTimeoutMs);
        QMediaPlayer *player = notes.player(id);
        // Played from the clicked point, the first position reported is already past it;
        // from the start it would take two seconds of playing to get there.
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 0, decodeTimeoutMs);
        // The click was at 50 %, and 45 leaves room for rounding and an inexact seek: of 4000 ms,
        // the position must have reached at least 1800.
        QVERIFY(player->position() >= player->duration() * 45 / 100);
        QVERIFY(notes.progress(id) >= uint(g.progressFillBase.width() * 0.45));
    }

    void scrollingOutOfViewStops()
    {
        NoteView notes;
        notes.view.resize(420, 120);
        const quint32 id = notes.add(QUrl::fromLocalFile(longNote));
        notes.addLines(80);
        QVERIFY(notes.show());
        // The lines added after the note leave the view at their end: the note starts on
        // screen, drawn, and is clicked there.
        notes.view.scrollToTop();
        notes.paintAgain();
        QVERIFY(notes.rect(id).intersects(notes.view.viewport()->rect()));
        notes.click(notes.playButton(id));
        QTRY_VERIFY_WITH_TIMEOUT(
            notes.player(id) && notes.player(id)->playbackState() == QMediaPlayer::PlayingState, decodeTimeoutMs);
        // Made before scrolling, so no change of status is missed, and it keeps its records after
        // the player is gone.
        QSignalSpy statuses(notes.player(id), &QMediaPlayer::mediaStatusChanged);
        notes.view.scrollToBottom();
        QVERIFY(!notes.rect(id).intersects(notes.view.viewport()->rect()));
        QTRY_VERIFY_WITH_TIMEOUT(!notes.player(id), decodeTimeoutMs);
        QVERIFY(!(notes.flags(id) & ITEAudioController::Playing));
        // Stopped by the scrolling, not by the note's end.
        for (const QList<QVariant> &status : std::as_const(statuses))
            QVERIFY(status.at(0).value<QMediaPlayer::MediaStatus>() != QMediaPlayer::EndOfMedia);
    }

    void sideFilesFromTheUploadService_data()
    {
        QTest::addColumn<QByteArray>("sideFile");
        QTest::addColumn<int>("fetch");
        QTest::addColumn<QList<int>>("expected");
        // Values are divided by 256, so 255 gives 996 and not 1000.
        QTest::newRow("histogram") << QByteArray("0,64,128,255") << int(Fetch::Automatically)
                                   << QList<int> { 0, 250, 500, 996 };
        QTest::newRow("after play") << QByteArray("255,0") << int(Fetch::AfterPlay) << QList<int> { 996, 0 };
        // One bad value discards the whole list, the good ones with it. An empty list stands for a
        // failure in the test below.
        QTest::newRow("value over 255") << QByteArray("0,300,5") << int(Fetch::Automatically) << QList<int>();
        QTest::newRow("not numbers") << QByteArray("0,1x,5") << int(Fetch::Automatically) << QList<int>();
        // 33000 times two bytes and one more make 66001, above 65536. Each value is valid, so only
        // the size can cause the failure.
        QTest::newRow("over 64 KiB") << QByteArray("7,").repeated(33000) + "7" << int(Fetch::Automatically)
                                     << QList<int>();
    }

    // The side file sits where the note's address with ".amplitudes" appended points.
    void sideFilesFromTheUploadService()
    {
        QFETCH(QByteArray, sideFile);
        QFETCH(int, fetch);
        QFETCH(QList<int>, expected);
        const QUrl side = upload(QStringLiteral("note.mp4.amplitudes"), sideFile, QStringLiteral("text/plain"));
        QVERIFY(side.isValid());
        QUrl note = side;
        // Takes off the 11 characters of the suffix, so the controller arrives at the uploaded
        // file when it appends them again.
        note.setPath(side.path().chopped(int(qstrlen(".amplitudes"))));

        NoteView notes;
        // Has to come before show(), which sets off the fetch. A loopback host that is not named
        // here is refused, as untrustedLoopbackIsNeverFetched() shows.
        notes.view.setTrustedMediaHosts({ server.host() });
        const quint32 id = notes.add(note, Fetch(fetch));
        QVERIFY(notes.show());
        if (Fetch(fetch) == Fetch::AfterPlay) {
            // Showing alone must not fetch in this mode, and only a stretch of quiet can show
            // that.
            KivoraTest::expectNothingFor(KivoraTest::longestQuietWindowMs);
            QCOMPARE(notes.state(id), int(ITEAudioController::AmplitudesNone));
            // The address holds no note: playing fails, and the side file comes all the same.
            notes.click(notes.playButton(id));
        }
        if (expected.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesFailed), decodeTimeoutMs);
            QVERIFY(notes.amplitudes(id).isEmpty());
            notes.paintAgain();
            QCOMPARE(notes.state(id), int(ITEAudioController::AmplitudesFailed));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
            QCOMPARE(thousandths(notes.amplitudes(id)), expected);
        }
    }

    void notesWithoutSideFile_data()
    {
        QTest::addColumn<bool>("knownSlot");
        QTest::addColumn<int>("sideStatus");
        // The upload service serves a slot whatever name follows it: beside the note
        // itself it answers with the note.
        QTest::newRow("side file answers 404") << false << 404;
        QTest::newRow("side file answers with the note") << true << 200;
    }

    // No histogram, not done, and the note still plays where there is one.
    void notesWithoutSideFile()
    {
        QFETCH(bool, knownSlot);
        QFETCH(int, sideStatus);
        QUrl note = upload(QStringLiteral("kivora-note.mp4"), longNoteBytes, QStringLiteral("audio/mp4"));
        QVERIFY(note.isValid());
        if (!knownSlot) {
            QStringList path = note.path().split(QLatin1Char('/'));
            // The last part of the path is the file name, the one before it the slot.
            path[path.size() - 2] = QStringLiteral("no-such-slot");
            note.setPath(path.join(QLatin1Char('/')));
        }
        QNetworkAccessManager network;
        QUrl side = note;
        side.setPath(note.path() + QStringLiteral(".amplitudes"));
        QScopedPointer<QNetworkReply> reply(network.get(QNetworkRequest(side)));
        QVERIFY(waitUntil([&reply] { return reply->isFinished(); }));
        // Checks the server's own answer first, so that each row tests the case it names.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), sideStatus);

        NoteView notes;
        notes.view.setTrustedMediaHosts({ server.host() });
        const quint32 id = notes.add(note);
        QVERIFY(notes.show());
        // With the known slot the answer is 200 but holds MPEG-4 data, which is no list of
        // numbers.
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesFailed), decodeTimeoutMs);
        QVERIFY(notes.amplitudes(id).isEmpty());
        notes.paintAgain();
        QCOMPARE(notes.state(id), int(ITEAudioController::AmplitudesFailed));
        if (!knownSlot)
            return;
        notes.click(notes.playButton(id));
        QTRY_VERIFY_WITH_TIMEOUT(
            notes.player(id) && notes.player(id)->playbackState() == QMediaPlayer::PlayingState, decodeTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(notes.player(id)->position() > 0, decodeTimeoutMs);
    }

    void untrustedLoopbackIsNeverFetched()
    {
        // Listens for real, so a refused connection can't be the reason why the fetch fails.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        NoteView notes;
        const quint32 id
            = notes.add(QUrl(QStringLiteral("http://127.0.0.1:%1/files/note.mp4").arg(listener.serverPort())));
        QVERIFY(notes.show());
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesFailed), decodeTimeoutMs);
        notes.click(notes.playButton(id));
        QTRY_VERIFY_WITH_TIMEOUT(!notes.player(id), decodeTimeoutMs);
        QVERIFY(!(notes.flags(id) & ITEAudioController::Playing));
        // A connection that was tried would still wait here, as nothing takes it.
        QVERIFY(!listener.hasPendingConnections());
    }

    // Neither the note nor its side file follows a redirect, which could lead anywhere.
    void redirectsAreNotFollowed()
    {
        QTcpServer inner;
        QVERIFY(inner.listen(QHostAddress::LocalHost));
        RedirectingServer outer(QStringLiteral("http://localhost:%1/note.mp4").arg(inner.serverPort()).toLatin1());
        QVERIFY(outer.listen(QHostAddress::LocalHost));
        NoteView notes;
        notes.view.setTrustedMediaHosts({ QStringLiteral("127.0.0.1") });
        const quint32 id = notes.add(QUrl(QStringLiteral("http://127.0.0.1:%1/note.mp4").arg(outer.serverPort())));
        QVERIFY(notes.show());
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(id), int(ITEAudioController::AmplitudesFailed), decodeTimeoutMs);
        notes.click(notes.playButton(id));
        // Shows that playing was tried, so that the missing player below means a failure and not a
        // click without effect.
        QVERIFY(notes.flags(id) & ITEAudioController::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(!notes.player(id), decodeTimeoutMs);
        QVERIFY(!(notes.flags(id) & ITEAudioController::Playing));
        QVERIFY(outer.requests.contains("GET /note.mp4.amplitudes "));
        // The space after the name matters: without it the request for the side file would match
        // as well.
        QVERIFY(outer.requests.contains("GET /note.mp4 "));
        QVERIFY(!inner.hasPendingConnections());
    }

    void screenshotOfThreeNotes()
    {
        QFile side(file(QStringLiteral("shown.mp4.amplitudes")));
        QVERIFY(side.open(QIODevice::WriteOnly));
        side.write("20,60,120,200,255,230,180,140,90,60,40,70,130,190,240,210,160,110,70,30");
        side.close();
        NoteView notes;
        notes.view.resize(360, 170);
        notes.view.append(QStringLiteral("<b>bob:</b> a note for you"));
        const quint32 playing = notes.add(QUrl::fromLocalFile(longNote));
        const quint32 withHistogram = notes.add(QUrl::fromLocalFile(file(QStringLiteral("shown.mp4"))));
        const quint32 withTitle = notes.add(QUrl::fromLocalFile(titled));
        QVERIFY(notes.show());
        // Played to its end first: the title arrives only by playing, and afterwards the long note
        // is the only one under way in the picture.
        notes.click(notes.playButton(withTitle));
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(withTitle), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!notes.player(withTitle), decodeTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(notes.state(withHistogram), int(ITEAudioController::AmplitudesDone), decodeTimeoutMs);
        notes.click(notes.playButton(playing));
        QTRY_VERIFY_WITH_TIMEOUT(notes.progress(playing) > 20, decodeTimeoutMs);
        QVERIFY(notes.view.grab().save(screenshotPath(QStringLiteral("chat-audio-notes.png"))));
    }
};

KIVORA_TEST(AudioNotesTest)

#include "tst_audionotes.moc"
