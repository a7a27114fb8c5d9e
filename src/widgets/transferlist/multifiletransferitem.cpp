/*
 * Keeps the progress and state of one file and derives its speed, remaining time and display
 * texts. Byte counts arrive through setCurrentSize, which emits updated(); the model reacts by
 * calling updateStats at its next refresh, and that turns the bytes gained since the previous
 * sample into a speed. The state is set directly or translated from a Jingle content by
 * updateFromApplication. Sampling has no effect until setState(Active) has started the timer.
 */
#include "multifiletransferitem.h"

#include "filetransferapplication.h"

#include <QtCore/QElapsedTimer>

#include <deque>

namespace {

// How many recent samples the shown speed averages; a larger number gives a steadier but slower
// reacting value.
constexpr std::size_t speedSamples = 5;

// Counts from the first call in the process, so only the difference between two readings has a
// meaning.
qint64 monotonicMsecs()
{
    static QElapsedTimer origin;
    if (!origin.isValid())
        origin.start();
    return origin.elapsed();
}

} // namespace

class MultiFileTransferItem::Private {
public:
    QString fileName;
    QString description;
    QString logText;
    QString stateText;
    QString filePath;
    std::optional<quint64> fullSize;
    quint64 currentSize = 0;
    // Byte count at the previous sample, or the resume offset; the next sample measures from here.
    quint64 lastSampleSize = 0;
    quint32 timeRemaining = 0;
    quint32 speed = 0;
    Direction direction = Incoming;
    State state = Pending;
    QIcon thumbnail;
    std::deque<quint32> samples;
    Clock clock = monotonicMsecs;
    // When the speed timer was last (re)started; empty while it never was.
    std::optional<qint64> timerStart;
};

MultiFileTransferItem::MultiFileTransferItem(
    Direction direction, const QString &fileName, std::optional<quint64> fullSize, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->direction = direction;
    d->fileName = fileName;
    d->fullSize = fullSize;
}

MultiFileTransferItem::~MultiFileTransferItem()
{
    // The members still exist at this point. The model uses the signal to remove the row and
    // forget the pointer.
    emit aboutToBeDeleted();
}

QString MultiFileTransferItem::fileName() const
{
    return d->fileName;
}

QString MultiFileTransferItem::description() const
{
    return d->description;
}

QString MultiFileTransferItem::filePath() const
{
    return d->filePath;
}

std::optional<quint64> MultiFileTransferItem::fullSize() const
{
    return d->fullSize;
}

quint64 MultiFileTransferItem::currentSize() const
{
    return d->currentSize;
}

quint32 MultiFileTransferItem::speed() const
{
    return d->speed;
}

quint32 MultiFileTransferItem::timeRemaining() const
{
    return d->timeRemaining;
}

MultiFileTransferItem::Direction MultiFileTransferItem::direction() const
{
    return d->direction;
}

MultiFileTransferItem::State MultiFileTransferItem::state() const
{
    return d->state;
}

QString MultiFileTransferItem::stateText() const
{
    return d->stateText;
}

QIcon MultiFileTransferItem::thumbnail() const
{
    return d->thumbnail;
}

QString MultiFileTransferItem::toolTipText() const
{
    // Name and description come from the peer: they must not turn into markup.
    QString text = QStringLiteral("<b>%1</b>").arg(d->fileName.toHtmlEscaped());
    if (!d->description.isEmpty())
        text += QStringLiteral("<br><br>") + d->description.toHtmlEscaped();
    const QString total = d->fullSize ? QString::number(*d->fullSize) : tr("not defined");
    text += QStringLiteral("<br><br>") + tr("Transferred: %1/%2 bytes").arg(QString::number(d->currentSize), total);
    if (!d->logText.isEmpty())
        text += QStringLiteral("<br><br>") + d->logText;
    return text;
}

void MultiFileTransferItem::setCurrentSize(qulonglong newCurrentSize)
{
    d->currentSize = newCurrentSize;
    emit updated();
}

void MultiFileTransferItem::setDescription(const QString &description)
{
    d->description = description;
    emit descriptionChanged();
    emit updated();
}

void MultiFileTransferItem::setThumbnail(const QIcon &thumbnail)
{
    d->thumbnail = thumbnail;
    emit updated();
}

void MultiFileTransferItem::setFilePath(const QString &path)
{
    d->filePath = path;
}

void MultiFileTransferItem::setLogText(const QString &text)
{
    d->logText = text;
}

// Moves both counters, so bytes from an earlier attempt do not count as speed: after an offset of
// 1000, reaching 1500 one second later samples 500 bytes per second, not 1500.
void MultiFileTransferItem::setOffset(quint64 offset)
{
    d->currentSize = offset;
    d->lastSampleSize = offset;
}

// Setting Active again also restarts the sampling interval. No updated() is emitted here.
void MultiFileTransferItem::setState(State state, const QString &text)
{
    d->state = state;
    d->stateText = text;
    if (state == Active)
        d->timerStart = d->clock();
}

void MultiFileTransferItem::setClock(const Clock &clock)
{
    // An empty function selects the default, so d->clock can be called without a check. A start
    // time already taken stays in the old clock's terms, so the clock belongs before the first
    // Active.
    d->clock = clock ? clock : Clock(monotonicMsecs);
}

void MultiFileTransferItem::updateFromApplication(XMPP::Jingle::FileTransfer::Application *application)
{
    using XMPP::Jingle::State;
    using Verification = XMPP::Jingle::FileTransfer::Application::Verification;
    if (!application)
        return;
    const State s = application->state();
    // The listed states map straight to Pending or Active and return. Any other state is treated
    // as ended, and the checksum and then the reason decide how; a mismatch therefore fails even
    // if the reason says success.
    switch (s) {
    case State::Created:
        setState(Pending, tr("Not started"));
        return;
    case State::ReadyToSend:
        setState(Pending, tr("Prepare local offer"));
        return;
    case State::AwaitingAck:
        setState(Pending, tr("IQ unacknowledged"));
        return;
    case State::Pending:
        setState(Pending, tr("Waiting accept"));
        return;
    case State::Accepted:
        setState(Active, tr("Accepted"));
        return;
    case State::Connecting:
        setState(Active, tr("Connecting"));
        return;
    case State::Active:
        setState(Active, tr("Transferring"));
        return;
    default:
        break;
    }
    // A content that ended with an error has finished too, but it is no success; a received
    // file is done only once all of it arrived and matched the checksum it came with.
    if (application->verification() == Verification::Mismatch) {
        setState(Failed, tr("The received file does not match its checksum"));
        return;
    }
    // The last reason takes precedence; the termination reason is just the fallback.
    XMPP::Jingle::Reason reason = application->lastReason();
    if (reason.isNull())
        reason = application->terminationReason();
    const auto condition = reason.isNull() ? XMPP::Jingle::Reason::NoReason : reason.condition();
    // Without any reason an outgoing file counts as done, while an incoming one needs an explicit
    // success.
    if (condition == XMPP::Jingle::Reason::Success
        || (condition == XMPP::Jingle::Reason::NoReason && d->direction == Outgoing)) {
        setState(Done, QString());
        return;
    }
    setState(Failed, failureText(reason));
}

void MultiFileTransferItem::setFailed(const XMPP::Jingle::Reason &reason)
{
    setState(Failed, failureText(reason));
}

// The order matters: a deliberate or clearly named end comes first, then the byte count of a
// cut-off download, then connection causes, then the free text.
QString MultiFileTransferItem::failureText(const XMPP::Jingle::Reason &reason) const
{
    using XMPP::Jingle::Reason;
    switch (reason.condition()) {
    case Reason::Cancel:
        return tr("Cancelled");
    case Reason::Decline:
        return tr("Declined");
    case Reason::MediaError:
        // What a receiver says when the bytes it got do not match the checksum.
        if (d->direction == Outgoing)
            return tr("The file the contact received does not match its checksum");
        break;
    case Reason::Gone:
        return tr("The contact went offline");
    case Reason::Expired:
    case Reason::Timeout:
        return tr("The transfer timed out");
    default:
        break;
    }
    // An incoming file cut off at 300 of 1000 bytes reports those numbers even when the cause was
    // a lost connection, since that cause is looked at only below.
    if (d->direction == Incoming && d->fullSize && d->currentSize < *d->fullSize)
        return tr("The transfer ended after %1 of %2 bytes")
            .arg(QString::number(d->currentSize), QString::number(*d->fullSize));
    switch (reason.condition()) {
    case Reason::ConnectivityError:
        return tr("The connection to the contact was lost");
    case Reason::FailedTransport:
    case Reason::UnsupportedTransports:
        return tr("No data connection to the contact could be made");
    default:
        break;
    }
    // What the peer or the library said, for a cause without a text of its own here.
    return reason.text().isEmpty() ? tr("The transfer failed") : tr("The transfer failed: %1").arg(reason.text());
}

// Adds one sample and refreshes speed and remaining time. It emits nothing, so the model can call
// it while handling updated() without setting off another round.
void MultiFileTransferItem::updateStats()
{
    if (!d->timerStart)
        return;
    const qint64 now = d->clock();
    const qint64 elapsed = now - *d->timerStart;
    // Avoids a division by zero; the bytes are not lost, as the counters stay put and the next
    // call includes them.
    if (elapsed <= 0)
        return;
    const double sample = (double(d->currentSize) - double(d->lastSampleSize)) * 1000.0 / double(elapsed);
    // A count that went backwards gives a negative sample and is stored as 0; a huge one is capped
    // at the largest quint32.
    d->samples.push_back(sample > 0 ? quint32(qMin(sample, 4294967295.0)) : 0u);
    if (d->samples.size() > speedSamples)
        d->samples.pop_front();
    // 64 bits wide, because five samples near the quint32 limit would overflow a 32-bit sum.
    quint64 sum = 0;
    for (quint32 value : d->samples)
        sum += value;
    d->speed = quint32(sum / d->samples.size());
    // Uses the newest sample, not the average: with 6000 bytes left and a sample of 2000 bytes per
    // second the result is 3 seconds. An unknown size or a sample without progress gives 0.
    if (d->fullSize && sample > 0 && *d->fullSize > d->currentSize)
        d->timeRemaining = quint32(double(*d->fullSize - d->currentSize) / sample);
    else
        d->timeRemaining = 0;
    d->lastSampleSize = d->currentSize;
    d->timerStart = now;
}
