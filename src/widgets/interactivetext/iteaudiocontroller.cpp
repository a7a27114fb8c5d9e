/*
 * Draws audio notes as playable objects inside a text document and plays them. An element's state
 * (source, opener, flags, progress, histogram or title) lives in the character format of its
 * object character, while the running players are kept in a map under the element's id. A click
 * reaches mouseEvent, which creates, pauses or resumes a player; the player's signals then write
 * progress and the end of playback back into the format, and draw paints from it. Deferred work
 * carries an id and a position hint and looks the element up again, because the text may have
 * changed meanwhile. Layout has to call intrinsicSize first, since drawing, hit tests and progress
 * use the geometry it computes.
 */
#include "iteaudiocontroller.h"

#include "audioelementgeometry.h"
#include "guardedfetch.h"

#include <QtCore/QBuffer>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaMetaData>
#include <QtMultimedia/QMediaPlayer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// These dynamic properties lead from a player back to its element: the id finds it, and the
// position, noted when the player is created, is the hint that can spare findElement a scan.
const char playerIdProperty[] = "playerId";
const char cursorPosProperty[] = "cursorPos";

// Hands an opener's device back once its player is gone. A child of the player: the
// player's destructor drops every connection, its destroyed() signal among them.
class DeviceRelease : public QObject {
public:
    // Being a QObject child, this object is deleted in the QObject part of the player's
    // destruction, after the QMediaPlayer destructor has run, so the device stays open while the
    // player may still read it. The opener has to outlive the player.
    DeviceRelease(ITEMediaOpener *opener, QIODevice *device, QObject *player)
        : QObject(player)
        , opener(opener)
        , device(device)
    {
    }
    ~DeviceRelease() override { opener->close(device); }

private:
    ITEMediaOpener *opener;
    QIODevice *device;
};

// The values of an element's amplitudes property when it holds a list rather than a title.
bool amplitudeList(const QVariant &value, QList<float> *list)
{
    // A list of floats is taken as it is; only the generic list below is converted and limited to
    // 0 to 1.
    if (value.metaType() == QMetaType::fromType<QList<float>>()) {
        *list = value.value<QList<float>>();
        return true;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList values = value.toList();
        list->clear();
        list->reserve(values.size());
        for (const QVariant &entry : values) {
            bool ok = false;
            const float number = entry.toFloat(&ok);
            // One entry that is no number rejects the whole list, and the output may then be
            // partly filled, so callers use it only on true. With entries 0.5 and 2 the result is
            // 0.5 and 1.
            if (!ok)
                return false;
            list->append(qBound(0.0f, number, 1.0f));
        }
        return true;
    }
    return false;
}

// Takes the note out of the media back end while the player is still whole. Left to the
// player's destructor, GStreamer can drop the decoder's pads only after the player's own
// parts are gone and call into them, which crashes the program.
void releaseMedia(QMediaPlayer *player)
{
    player->setSource(QUrl());
}

} // namespace

// Derives the measures from the font height, with 12 as scale 1. At height 12 the pen is 2, the
// play radius 10 and the left square 2 * (4 + 10) = 28 wide, so the element is 100 + 5 + 28 = 133
// by 28.
AudioElementGeometry AudioElementGeometry::forFontHeight(int fontHeight)
{
    AudioElementGeometry g;
    const double s = fontHeight / 12.0;
    g.scale = s;
    g.penWidth = s < 2 ? 2 : int(s);
    g.playRadius = int(10 * s);
    g.iconSize = g.playRadius / 2;
    g.progressPenWidth = g.penWidth;
    // The conversion to int cuts towards zero, so int(-10 * s) equals -int(10 * s) and the square
    // holds the play circle with a margin of int(4 * s) on each side.
    const int side = 2 * (int(4 * s) - int(-10 * s));
    // Below height 6 the scale rounds to 0, which would leave no room for the histogram and the
    // track; one unit is the least.
    int unit = int(std::lround(s));
    if (unit == 0)
        unit = 1;
    const int right = int(5 * s);
    g.size = QSize(100 * unit + right + side, side);
    // The outline is drawn centred on the frame's edge, so the frame moves in by half a pen to
    // keep the stroke inside the element.
    const int inset = g.penWidth / 2;
    g.frame = QRect(QPoint(0, 0), g.size).adjusted(inset, inset, -inset, -inset);
    g.cornerRadius = g.frame.height() / 5;
    g.playX = g.size.height() / 2;
    g.playY = g.size.height() / 2;
    // A QRect built from two corners includes both. At height 12 the corners are (28, 4) and (128,
    // 14), which makes it 101 wide and 11 high.
    g.histogram = QRect(
        QPoint(side, g.frame.top() + int(3 * s)), QPoint(g.size.width() - right, g.frame.top() + g.frame.height() / 2));
    g.progressTrack = QRectF(
        QPointF(side, g.histogram.bottom() + 4 * s), QPointF(g.size.width() - right, g.histogram.bottom() + 8 * s));
    // The fill lies inside the track's outline. At height 12 the track runs from x 28 to 128 and
    // the fill from 29 to 127, so a full Progress is 98.
    const double fillInset = g.progressPenWidth / 2;
    g.progressFillBase = g.progressTrack.adjusted(fillInset, fillInset, -fillInset, -fillInset);
    return g;
}

// Players, settings and cached geometry live here; what belongs to a single element stays in its
// format. No text cursor is kept between calls, as the element can be moved or deleted at any
// time.
class ITEAudioController::Private {
public:
    explicit Private(ITEAudioController *q)
        : q(q)
    {
    }

    QTextDocument *document() const { return q->interactiveText() ? q->interactiveText()->document() : nullptr; }
    QTextCursor findElement(quint32 id, int hint) const
    {
        return q->interactiveText() ? q->interactiveText()->findElement(id, hint) : QTextCursor();
    }
    // Changes the element's format in the document when it is still there.
    void updateElement(quint32 id, int hint, const std::function<void(QTextCharFormat &)> &change);
    void writeFormat(QTextCursor &element, const QTextCharFormat &format);
    // The amplitudes value is a list of floats for a histogram, a string for a title, or invalid
    // when there is nothing to show. Value and state are written in one step.
    void setAmplitudes(quint32 id, int hint, const QVariant &amplitudes, int state);

    void createPlayer(QTextCursor &element, const QTextCharFormat &format);
    void startPlaying(QMediaPlayer *player, const QUrl &url, QIODevice *device, double ratio);
    void downloadNote(QMediaPlayer *player, const QUrl &url, double ratio);
    void playerPositionChanged(QMediaPlayer *player, qint64 position);
    void playerStateChanged(QMediaPlayer *player, QMediaPlayer::PlaybackState state);
    void titleChanged(QMediaPlayer *player);
    void commentChanged(QMediaPlayer *player);
    void dropPlayer(QMediaPlayer *player);
    // Not dropped yet: a dropped player only waits for its deletion.
    bool isLive(QMediaPlayer *player) const
    {
        // The pointer is compared as well as the id, because after a drop a new click can put
        // another player under the same id.
        return player && players.value(player->property(playerIdProperty).toUInt()) == player;
    }
    void fetchAmplitudes(quint32 id, int hint);
    void sideFileFetched(quint32 id, int hint, GuardedFetch *fetch);
    // A fetch of a web address an element names that gives up past limit bytes.
    GuardedFetch *fetchFromWeb(const QUrl &url, int timeoutMs, qint64 limit, QObject *owner);
    QNetworkAccessManager *network();

    ITEAudioController *q;
    // Set by each mouseEvent from the part under the pointer and handed out by cursor().
    QCursor cursor { Qt::ArrowCursor };
    // Holds the players that are loading, playing or paused. A player that stops or fails is taken
    // out, and the next click on play makes a new one.
    QMap<quint32, QMediaPlayer *> players;
    QNetworkAccessManager *networkManager = nullptr;
    // Belongs to the program, which may destroy it at any time; the pointer then turns null and
    // network() goes back to the controller's own manager.
    QPointer<QNetworkAccessManager> programNetwork;
    AudioElementGeometry geometry;
    // The font height the geometry was computed for; 0 makes the first intrinsicSize compute it.
    int fontHeight = 0;
    bool autoFetchAmplitudes = false;
    QStringList trustedHosts;
};

void ITEAudioController::Private::updateElement(
    quint32 id, int hint, const std::function<void(QTextCharFormat &)> &change)
{
    // The element may have been deleted since the id was noted; then the change function is not
    // called at all.
    QTextCursor element = findElement(id, hint);
    if (element.isNull())
        return;
    QTextCharFormat format = element.charFormat();
    change(format);
    writeFormat(element, format);
}

void ITEAudioController::Private::writeFormat(QTextCursor &element, const QTextCharFormat &format)
{
    element.setCharFormat(format);
}

void ITEAudioController::Private::setAmplitudes(quint32 id, int hint, const QVariant &amplitudes, int state)
{
    updateElement(id, hint, [&](QTextCharFormat &format) {
        format.setProperty(Amplitudes, amplitudes);
        format.setProperty(AmplitudeState, state);
    });
}

QNetworkAccessManager *ITEAudioController::Private::network()
{
    if (programNetwork)
        return programNetwork;
    if (!networkManager)
        networkManager = new QNetworkAccessManager(q);
    return networkManager;
}

// Starts playback of an element that has no player. The caller must look the element up again
// afterwards, since a start that fails at once drops the player and rewrites the format before
// this returns.
void ITEAudioController::Private::createPlayer(QTextCursor &element, const QTextCharFormat &format)
{
    const quint32 id = format.property(ElementId).toUInt();
    auto *player = new QMediaPlayer(q);
    player->setAudioOutput(new QAudioOutput(player));
    player->setProperty(playerIdProperty, id);
    player->setProperty(cursorPosProperty, element.anchor());
    // Entered before anything can start or fail: dropPlayer and isLive go by this map, and
    // mouseEvent checks it to see whether the start succeeded.
    players.insert(id, player);

    QUrl url = format.property(Source).toUrl();
    auto *opener = format.property(Opener).value<ITEMediaOpener *>();
    QIODevice *device = opener ? opener->open(url) : nullptr;
    if (device)
        new DeviceRelease(opener, device, player);
    // Progress is stored as a fill width in pixels, so it is turned back into a share of the note
    // here: 49 of 98 starts at half. It is read now because early position reports may overwrite
    // the property.
    const double width = geometry.progressFillBase.width();
    const double ratio = width > 0 ? format.property(Progress).toUInt() / width : 0;

    // The title comes first so that a histogram from the comment replaces it when the note carries
    // both.
    QObject::connect(player, &QMediaPlayer::metaDataChanged, q, [this, player] {
        titleChanged(player);
        commentChanged(player);
    });
    QObject::connect(player, &QMediaPlayer::playbackStateChanged, q,
        [this, player](QMediaPlayer::PlaybackState state) { playerStateChanged(player, state); });
    QObject::connect(player, &QMediaPlayer::errorOccurred, q, [this, player](QMediaPlayer::Error, const QString &text) {
        qDebug() << "Error occurred:" << text;
        // A note that cannot play at all would show its pause sign for ever.
        if (player->playbackState() == QMediaPlayer::StoppedState)
            dropPlayer(player);
    });

    // A device from the opener wins whatever the address is. Local files and built-in resources go
    // straight to the player.
    if (device || url.isLocalFile() || url.scheme() == QLatin1String("qrc")) {
        startPlaying(player, url, device, ratio);
        return;
    }
    // A note from the network comes over the web, from where side files may come, and is
    // fetched here rather than by the media backend, which would follow any redirect.
    downloadNote(player, url, ratio);
}

void ITEAudioController::Private::downloadNote(QMediaPlayer *player, const QUrl &url, double ratio)
{
    GuardedFetch *fetch = fetchFromWeb(url, 30000, maximumNoteSize, player);
    QObject::connect(fetch, &GuardedFetch::finished, player, [this, player, fetch, url, ratio] {
        // The deletion waits for the event loop, so the reply can still be read below.
        fetch->deleteLater();
        // The player is the context of this connection, so the disconnect in dropPlayer does not
        // cut it. A fetch that ends after the drop but before the player's deletion must not start
        // it again.
        if (!isLive(player))
            return;
        QNetworkReply *reply = fetch->reply();
        const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
        if (!fetch->errorString().isEmpty() || status < 200 || status >= 300) {
            qDebug() << "Error occurred:" << fetch->errorString() << status;
            dropPlayer(player);
            return;
        }
        // The buffer is the player's child and so lives as long as the player reads from it.
        auto *note = new QBuffer(player);
        note->setData(reply->readAll());
        note->open(QIODevice::ReadOnly);
        startPlaying(player, url, note, ratio);
    });
}

GuardedFetch *ITEAudioController::Private::fetchFromWeb(const QUrl &url, int timeoutMs, qint64 limit, QObject *owner)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    auto *fetch = new GuardedFetch(network(), request, owner);
    fetch->setTrustedHosts(trustedHosts, GuardedFetch::TrustedMatch::HostAndSubdomains);
    // A redirect could lead anywhere, and a note's address names where the note is.
    fetch->setMaximumRedirects(0);
    // The limit is attached once the reply has its headers. A declared size above it aborts on the
    // first progress report, without waiting for the bytes; an unknown size is reported as -1, and
    // then the received count decides.
    QObject::connect(fetch, &GuardedFetch::metaDataChanged, fetch, [fetch, limit] {
        QNetworkReply *reply = fetch->reply();
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
            if (received > limit || total > limit)
                reply->abort();
        });
    });
    fetch->start();
    return fetch;
}

void ITEAudioController::Private::startPlaying(QMediaPlayer *player, const QUrl &url, QIODevice *device, double ratio)
{
    if (device)
        player->setSourceDevice(device, url);
    else
        player->setSource(url);
    // The share becomes a time only when this runs, as the duration may not be known before the
    // media is loaded.
    auto seek = [player, ratio] {
        if (ratio > 0)
            player->setPosition(qint64(player->duration() * ratio));
    };
    if (player->duration() < 1) {
        // The handler has to cut its own connection, but the handle exists only after connect
        // returns; the shared pointer lets the handler see it then. Without the cut, every later
        // change of duration would jump back to the start point.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(player, &QMediaPlayer::durationChanged, q, [player, seek, once](qint64) {
            QObject::disconnect(*once);
            // The seek runs from the event loop rather than inside the player's signal, and with
            // the player as context it lapses if the player is deleted first.
            QTimer::singleShot(0, player, seek);
        });
    } else {
        seek();
    }
    QObject::connect(player, &QMediaPlayer::positionChanged, q,
        [this, player](qint64 position) { playerPositionChanged(player, position); });
    player->play();
}

void ITEAudioController::Private::playerPositionChanged(QMediaPlayer *player, qint64 position)
{
    const qint64 duration = player->duration();
    // A position past the end, or any but 0 while the duration is unknown, counts as full. 15 s of
    // 60 s gives 0.25, which on a fill 98 wide is 24 after cutting.
    double ratio = 0;
    if (duration != 0 && position <= duration)
        ratio = double(position) / duration;
    else if (position != 0)
        ratio = 1;
    const uint progress = uint(geometry.progressFillBase.width() * ratio);
    const quint32 id = player->property(playerIdProperty).toUInt();
    QTextCursor element = findElement(id, player->property(cursorPosProperty).toInt());
    if (element.isNull())
        return;
    QTextCharFormat format = element.charFormat();
    // Reports come far more often than the bar grows by a pixel; leaving here avoids a document
    // change and a repaint for each of them.
    if (format.property(Progress).toUInt() == progress)
        return;
    format.setProperty(Progress, progress);
    writeFormat(element, format);
}

void ITEAudioController::Private::playerStateChanged(QMediaPlayer *player, QMediaPlayer::PlaybackState state)
{
    // Pausing keeps the player so that it can go on from the same place. The end of the note,
    // stop() and a failure lead to the stopped state, which ends the player's life.
    if (state != QMediaPlayer::StoppedState)
        return;
    dropPlayer(player);
}

// Resets the element to its idle look and retires the player. The map entry goes at once, so the
// element can be played again before the old player is deleted.
void ITEAudioController::Private::dropPlayer(QMediaPlayer *player)
{
    const quint32 id = player->property(playerIdProperty).toUInt();
    updateElement(id, player->property(cursorPosProperty).toInt(), [](QTextCharFormat &format) {
        format.setProperty(Flags, format.property(Flags).toUInt() & ~uint(Playing));
        format.setProperty(Progress, 0u);
    });
    qDebug() << "deleting player";
    if (players.value(id) == player)
        players.remove(id);
    // Clearing the source later can raise more signals; without this cut they would come back here
    // and reset an element that may already have a new player.
    player->disconnect(q);
    // Not from inside the back end's own signal, which may be what called here.
    QMetaObject::invokeMethod(
        player,
        [player] {
            releaseMedia(player);
            player->deleteLater();
        },
        Qt::QueuedConnection);
}

void ITEAudioController::Private::titleChanged(QMediaPlayer *player)
{
    const QString title = player->metaData().stringValue(QMediaMetaData::Title);
    if (title.isEmpty())
        return;
    const quint32 id = player->property(playerIdProperty).toUInt();
    const int hint = player->property(cursorPosProperty).toInt();
    QTextCursor element = findElement(id, hint);
    if (element.isNull())
        return;
    // A histogram the note already has stays.
    QList<float> known;
    // Title and histogram share one property, so writing the title would wipe the histogram out.
    if (amplitudeList(element.charFormat().property(Amplitudes), &known))
        return;
    setAmplitudes(id, hint, title, AmplitudesDone);
}

void ITEAudioController::Private::commentChanged(QMediaPlayer *player)
{
    const QList<float> values = parseAmplitudeComment(player->metaData().stringValue(QMediaMetaData::Comment));
    if (values.isEmpty())
        return;
    // Unlike a title, a histogram from the comment replaces whatever the element has.
    setAmplitudes(player->property(playerIdProperty).toUInt(), player->property(cursorPosProperty).toInt(),
        QVariant::fromValue(values), AmplitudesDone);
}

void ITEAudioController::Private::fetchAmplitudes(quint32 id, int hint)
{
    QTextCursor element = findElement(id, hint);
    if (element.isNull())
        return;
    const QTextCharFormat format = element.charFormat();
    // Each paint can queue a call before the first one has run. The first moves the state away
    // from AmplitudesNone, and the others end here.
    if (format.property(AmplitudeState).toInt() != AmplitudesNone || format.property(FetchAfterPlay).toBool())
        return;
    QUrl url = format.property(Source).toUrl();
    // The suffix goes on the path alone, so a query stays behind it: note.mp4?a=1 becomes
    // note.mp4.amplitudes?a=1.
    url.setPath(url.path() + QStringLiteral(".amplitudes"));
    const int position = element.anchor();

    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        // A missing side file is remembered: each paint would look for it again.
        if (file.open(QIODevice::ReadOnly))
            setAmplitudes(id, position, QVariant::fromValue(parseAmplitudes(&file)), AmplitudesDone);
        else
            setAmplitudes(id, position, QVariant(), AmplitudesFailed);
        return;
    }
    // Other schemes, such as qrc, are marked as failed so that the next paint does not ask again.
    if (!GuardedFetch::isWebUrl(url)) {
        setAmplitudes(id, position, QVariant(), AmplitudesFailed);
        return;
    }
    // Marked before the fetch starts, or paints during the download would start further fetches.
    setAmplitudes(id, position, QVariant(), AmplitudesLoading);
    GuardedFetch *fetch = fetchFromWeb(url, 15000, maximumSideFileSize, q);
    QObject::connect(fetch, &GuardedFetch::finished, q, [this, id, position, fetch] {
        fetch->deleteLater();
        sideFileFetched(id, position, fetch);
    });
}

void ITEAudioController::Private::sideFileFetched(quint32 id, int hint, GuardedFetch *fetch)
{
    QNetworkReply *reply = fetch->reply();
    const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    QList<float> values;
    // An error page is no side file, and a big one no side file of a note.
    if (fetch->errorString().isEmpty() && status >= 200 && status < 300)
        values = parseRemoteAmplitudes(reply->read(maximumSideFileSize + 1));
    if (values.isEmpty())
        setAmplitudes(id, hint, QVariant(), AmplitudesFailed);
    else
        setAmplitudes(id, hint, QVariant::fromValue(values), AmplitudesDone);
}

ITEAudioController::ITEAudioController(InteractiveText *interactiveText, QObject *parent)
    : InteractiveTextElementController(interactiveText, parent)
    , d(new Private(this))
{
}

ITEAudioController::~ITEAudioController()
{
    // The players go first: their destruction hands the openers' devices back. Dropped ones
    // waiting for their deletion are among the children too.
    const QList<QMediaPlayer *> players = findChildren<QMediaPlayer *>(QString(), Qt::FindDirectChildrenOnly);
    // Disconnected before the media is released, so that a state change does not run dropPlayer,
    // which would edit the document and queue a second deletion.
    for (QMediaPlayer *player : players) {
        player->disconnect(this);
        releaseMedia(player);
        delete player;
    }
    // Goes after the players because the handlers connected to them use it.
    delete d;
}

QTextCharFormat ITEAudioController::makeFormat(const QUrl &url, ITEMediaOpener *opener, Fetch fetch)
{
    QTextCharFormat format;
    format.setObjectType(objectType());
    // Real ids start at 1, so 0 marks an element made without an InteractiveText.
    format.setProperty(ElementId, interactiveText() ? interactiveText()->nextId() : 0u);
    format.setProperty(Source, url);
    // The format holds a bare pointer and does not own the opener, which has to live as long as
    // the elements carrying it and their players.
    format.setProperty(Opener, QVariant::fromValue(opener));
    format.setProperty(Progress, 0u);
    format.setProperty(Flags, 0u);
    if (fetch == Fetch::AfterPlay)
        format.setProperty(FetchAfterPlay, true);
    // The format's font decides the element's size through intrinsicSize. A QTextEdit gives the
    // font at its text cursor; a plain text edit has one font for all its text.
    QFont font;
    if (interactiveText()) {
        if (auto *edit = qobject_cast<QTextEdit *>(interactiveText()->textEdit()))
            font = edit->currentFont();
        else if (interactiveText()->textEdit())
            font = interactiveText()->textEdit()->font();
    }
    // A font set in pixels reports a point size of -1, and its pixel size is stored instead.
    if (font.pointSizeF() > 0)
        format.setFontPointSize(font.pointSizeF());
    else
        format.setProperty(QTextFormat::FontPixelSize, font.pixelSize());
    return format;
}

void ITEAudioController::setAutoFetchAmplitudes(bool enabled)
{
    // Read by draw, so it takes effect with an element's next paint.
    d->autoFetchAmplitudes = enabled;
}

bool ITEAudioController::autoFetchAmplitudes() const
{
    return d->autoFetchAmplitudes;
}

void ITEAudioController::setTrustedHosts(const QStringList &hosts)
{
    // Handed to each fetch as it is created; fetches already running keep the list they got.
    d->trustedHosts = hosts;
}

void ITEAudioController::setNetworkAccessManager(QNetworkAccessManager *network)
{
    d->programNetwork = network;
}

QStringList ITEAudioController::trustedHosts() const
{
    return d->trustedHosts;
}

// The lenient reader for local side files: a part that is no number counts as 0 and large ones are
// cut to 1. "64,x,300" gives 0.25, 0 and 1, and an empty file gives a single 0.
QList<float> ITEAudioController::parseAmplitudes(QIODevice *device)
{
    QList<float> values;
    const QStringList parts = QString::fromLatin1(device->readAll()).split(QLatin1Char(','));
    values.reserve(parts.size());
    for (const QString &part : parts)
        values.append(qMin(part.trimmed().toUInt() / 256.0f, 1.0f));
    return values;
}

// The strict reader for side files from the web: one bad part rejects the whole body, and the
// empty result means failure to the caller. "0,128" gives 0 and 0.5, while "12,,40" and "12," give
// nothing.
QList<float> ITEAudioController::parseRemoteAmplitudes(const QByteArray &body)
{
    // The caller reads one byte more than the limit, so a body that is too long shows here instead
    // of passing as a shortened one.
    if (body.size() > maximumSideFileSize)
        return {};
    const QByteArray text = body.trimmed();
    if (text.isEmpty())
        return {};
    QList<float> values;
    for (const QByteArray &part : text.split(',')) {
        const QByteArray number = part.trimmed();
        // The digit check keeps out signs and letters, and toUInt clears ok for a number too large
        // for it. An empty part has to be tested apart, because all_of is true for no characters.
        bool ok = !number.isEmpty()
            && std::all_of(number.cbegin(), number.cend(), [](char c) { return c >= '0' && c <= '9'; });
        const uint value = ok ? number.toUInt(&ok) : 0;
        if (!ok || value > 255)
            return {};
        values.append(value / 256.0f);
    }
    return values;
}

QList<float> ITEAudioController::parseAmplitudeComment(const QString &comment)
{
    static const QString start = QStringLiteral("AMPLDIAGSTART");
    static const QString end = QStringLiteral("AMPLDIAGEND");
    const int endAt = int(comment.indexOf(end));
    if (!comment.startsWith(start) || endAt < 0)
        return {};
    // One separator is skipped after the start mark and one before the end mark. In
    // "AMPLDIAGSTART,0,255,AMPLDIAGEND" the end mark is at 20, so characters 14 to 18, "0,255",
    // are read and give 0 and 1.
    const int from = int(start.size()) + 1;
    const int to = endAt - 1;
    if (to <= from)
        return {};
    QList<float> values;
    for (const QString &part : comment.mid(from, to - from).split(QLatin1Char(',')))
        values.append(qBound(0.0f, part.trimmed().toFloat() / 255.0f, 1.0f));
    return values;
}

QCursor ITEAudioController::cursor()
{
    return d->cursor;
}

QSizeF ITEAudioController::intrinsicSize(QTextDocument *, int, const QTextFormat &format)
{
    const int height = QFontMetrics(format.toCharFormat().font()).height();
    // Layout asks for sizes often, so the geometry is computed again only when the font height
    // changes.
    if (height != d->fontHeight) {
        d->fontHeight = height;
        d->geometry = AudioElementGeometry::forFontHeight(height);
    }
    return d->geometry.size;
}

void ITEAudioController::draw(QPainter *painter, const QRectF &rect, int posInDocument, const QTextFormat &format)
{
    const AudioElementGeometry &g = d->geometry;
    const uint flags = format.property(Flags).toUInt();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are relative to the element's corner, as the geometry and the
    // pointer positions are.
    painter->translate(rect.topLeft());

    painter->setPen(QPen(QColor(100, 200, 100), g.penWidth));
    painter->setBrush(QColor(150, 250, 150));
    painter->drawRoundedRect(g.frame, g.cornerRadius, g.cornerRadius);

    painter->setBrush(flags & OverPlayButton ? QColor(130, 230, 130) : QColor(120, 220, 120));
    painter->drawEllipse(QPointF(g.playX, g.playY), g.playRadius, g.playRadius);

    painter->setPen(QPen(Qt::white, g.penWidth));
    painter->setBrush(Qt::white);
    const double icon = g.iconSize;
    // The sign shows what a click will do: two bars to pause while Playing is set, else a triangle
    // to play.
    if (flags & Playing) {
        const QSizeF bar(icon / 3, 2 * icon);
        QRectF left(QPointF(0, 0), bar);
        left.moveCenter(QPointF(g.playX - icon / 2, g.playY));
        QRectF right(QPointF(0, 0), bar);
        right.moveCenter(QPointF(g.playX + icon / 2, g.playY));
        painter->drawRect(left);
        painter->drawRect(right);
    } else {
        const QPointF triangle[3] = { QPointF(g.playX - icon / 2, g.playY - icon),
            QPointF(g.playX - icon / 2, g.playY + icon), QPointF(g.playX + icon, g.playY) };
        painter->drawPolygon(triangle, 3);
    }

    painter->setPen(QPen(QColor(100, 200, 100), g.progressPenWidth));
    painter->setBrush(QColor(120, 220, 120));
    const double trackRadius = g.progressTrack.height() / 2;
    painter->drawRoundedRect(g.progressTrack, trackRadius, trackRadius);
    const uint progress = format.property(Progress).toUInt();
    if (progress != 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(170, 255, 170));
        QRectF fill = g.progressFillBase;
        // Progress is already a width in pixels of this very rectangle, so it needs no scaling.
        fill.setWidth(progress);
        const double fillRadius = fill.height() / 2;
        painter->drawRoundedRect(fill, fillRadius, fillRadius);
    }

    const quint32 id = format.property(ElementId).toUInt();
    const int state = format.property(AmplitudeState).toInt();
    bool showAmplitudes = true;
    if (state != AmplitudesDone) {
        const QUrl source = format.property(Source).toUrl();
        auto *opener = format.property(Opener).value<ITEMediaOpener *>();
        if (opener && opener->metadata(source).isValid()) {
            // The document must not change while it is being painted, so the update waits for the
            // event loop. By then the element may be gone or already done through an earlier
            // paint's call, hence the new lookup and check.
            QTimer::singleShot(0, this, [this, id, posInDocument] {
                QTextCursor element = d->findElement(id, posInDocument);
                if (element.isNull() || element.charFormat().property(AmplitudeState).toInt() == AmplitudesDone)
                    return;
                const QTextCharFormat current = element.charFormat();
                auto *currentOpener = current.property(Opener).value<ITEMediaOpener *>();
                const QVariant metadata
                    = currentOpener ? currentOpener->metadata(current.property(Source).toUrl()) : QVariant();
                QVariant amplitudes = metadata.toMap().value(QStringLiteral("amplitudes"));
                // Kept as numbers once: each paint would convert the list again.
                QList<float> values;
                if (amplitudeList(amplitudes, &values))
                    amplitudes = QVariant::fromValue(values);
                // Done is set even when the metadata has no amplitudes, which keeps later paints
                // from asking the opener again.
                d->setAmplitudes(id, posInDocument, amplitudes, AmplitudesDone);
            });
        }
        // Until the state is done, nothing is shown if fetching is off, under way, failed or put
        // off until the first play.
        if (!d->autoFetchAmplitudes || state != AmplitudesNone || format.property(FetchAfterPlay).toBool()) {
            showAmplitudes = false;
        } else if (source.path().endsWith(QLatin1String(".mp4"))) {
            QTimer::singleShot(0, this, [this, id, posInDocument] { d->fetchAmplitudes(id, posInDocument); });
        }
    }

    const QVariant amplitudes = format.property(Amplitudes);
    QList<float> values;
    if (showAmplitudes && amplitudeList(amplitudes, &values) && !values.isEmpty()) {
        painter->setPen(QColor(70, 150, 70));
        painter->setBrush(QColor(120, 220, 120));
        const float w = float(g.histogram.width());
        const int t = g.histogram.height();
        const float step = w / float(values.size());
        // Both edges come from the index instead of adding up rounded widths, so neighbouring bars
        // meet and the last one ends at the right edge. Four values on a width of 101 give edges
        // 0, 25, 50, 75 and 101.
        for (int i = 0; i < values.size(); ++i) {
            const int x = int(step * float(i));
            const int nextX = int(step * float(i + 1));
            const int barHeight = int(float(t) * values.at(i));
            if (barHeight != 0)
                painter->drawRect(g.histogram.left() + x, g.histogram.top() + t - barHeight, nextX - x, barHeight);
        }
    } else if (showAmplitudes && amplitudes.metaType() == QMetaType::fromType<QString>()) {
        painter->setPen(QColor(70, 150, 70));
        painter->drawText(QRectF(g.histogram), amplitudes.toString(), QTextOption());
    }
    painter->restore();
}

bool ITEAudioController::mouseEvent(const Event &event, const QRect &, QTextCursor &selected)
{
    const AudioElementGeometry &g = d->geometry;
    bool overPlay = false;
    bool overProgress = false;
    // Leave has no real position, so both hits stay false, which clears the hover flags and
    // restores the arrow cursor.
    if (event.type != Leave) {
        const QPointF delta = QPointF(event.pos) - QPointF(g.frame.topLeft());
        const float dx = float(delta.x() - g.playX);
        const float dy = float(delta.y() - g.playY);
        overPlay = std::sqrt(dx * dx + dy * dy) <= float(g.playRadius);
        if (!overPlay)
            overProgress = g.progressTrack.contains(QPointF(event.pos));
    }
    d->cursor = QCursor(overPlay || overProgress ? Qt::PointingHandCursor : Qt::ArrowCursor);

    QTextCharFormat format = selected.charFormat();
    const uint oldFlags = format.property(Flags).toUInt();
    uint flags = oldFlags & ~uint(OverPlayButton | OverProgress);
    if (overPlay)
        flags |= OverPlayButton;
    if (overProgress)
        flags |= OverProgress;
    const quint32 id = format.property(ElementId).toUInt();
    const uint oldProgress = format.property(Progress).toUInt();
    uint progress = oldProgress;
    bool toggled = false;

    if (event.type == Click && overPlay) {
        // A player that exists while Playing is not set is a paused one, and play() resumes it
        // where it was.
        QMediaPlayer *player = d->players.value(id);
        if (oldFlags & Playing) {
            if (player)
                player->pause();
        } else if (player) {
            player->play();
        } else {
            // Played once: the side file may come now.
            format.clearProperty(FetchAfterPlay);
            d->createPlayer(selected, format);
        }
        // This sets the expected state; if the player could not start, the flag is taken back
        // below.
        flags ^= Playing;
        toggled = true;
    } else if (event.type == Click && overProgress) {
        // The track reaches a little past the fill on both sides, so clicks there count as start
        // or end. At font height 12, x = 78 gives (78 - 29) / 98 = 0.5 and a Progress of 49.
        const QRectF &base = g.progressFillBase;
        const double x = event.pos.x();
        double ratio = 0;
        if (x >= base.right())
            ratio = 1;
        else if (x >= base.left())
            ratio = (x - base.left()) / base.width();
        // Without a player only Progress is stored, and createPlayer takes its start point from it
        // later.
        if (QMediaPlayer *player = d->players.value(id)) {
            qDebug("Set position to %d", int(ratio * 100));
            player->setPosition(qint64(player->duration() * ratio));
        }
        progress = uint(base.width() * ratio);
    }

    const bool hoverChanged = bool(oldFlags & OverPlayButton) != overPlay;
    // Pointer moves that change nothing must not write the format, as each write is a document
    // change.
    if (hoverChanged || toggled || progress != oldProgress || (oldFlags & OverProgress) != (flags & OverProgress)) {
        // The player may have changed the element meanwhile (a refused address stops at once).
        QTextCursor current = d->findElement(id, selected.selectionStart());
        if (!current.isNull()) {
            // Starts from the element's present format rather than the copy taken above, so that
            // changes made during the click, such as a new amplitude state, are kept.
            QTextCharFormat latest = current.charFormat();
            if (toggled && !d->players.contains(id))
                flags &= ~uint(Playing);
            latest.setProperty(Flags, flags);
            // If the click left no player behind, the drop has already reset the bar, and the old
            // value must not be written over it.
            latest.setProperty(Progress, toggled && !d->players.contains(id) ? 0u : progress);
            if (!format.hasProperty(FetchAfterPlay))
                latest.clearProperty(FetchAfterPlay);
            d->writeFormat(current, latest);
        }
    }
    return true;
}

void ITEAudioController::hide(QTextCursor &selected)
{
    // An element that was never played, or has finished, has no player and needs nothing.
    QMediaPlayer *player = d->players.value(selected.charFormat().property(ElementId).toUInt());
    if (!player)
        return;
    // A player still waiting for its address check has nothing to stop yet.
    if (player->playbackState() == QMediaPlayer::StoppedState)
        d->dropPlayer(player);
    else
        player->stop();
}
