/*
 * Turns a local audio file into a loudness histogram, and a histogram into a short profile for
 * display. start() arms a timer and lets a media player find out whether the file has audio; only
 * then does checkTracks() start the decoder, whose buffers are reduced to frame levels and
 * gathered into windows. Success, failure and timeout all end in finish(), where finished_ lets
 * only the first of them report. Connect to finished() before the event loop runs again and read
 * the results in the slot, because the object is by then already due for deletion.
 */
#include "histogramextractor.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtMultimedia/QAudioBuffer>
#include <QtMultimedia/QAudioDecoder>
#include <QtMultimedia/QMediaPlayer>

#include <cmath>
#include <cstdlib>

namespace {

constexpr qint64 windowMicroseconds = 10000;
// Growth in bytes, one per window: 2000 windows of 10 ms are room for 20 s of audio.
constexpr int histogramStep = 2000;

// The level of one frame: the mean over its channels of the absolute sample values,
// normalised to full scale.
template<typename Sample> double frameLevel(const Sample *frame, int channels, double fullScale, double offset = 0)
{
    double sum = 0;
    // The offset is the value of silence: for unsigned 8-bit samples 128, so a sample of 0 gives
    // |0 - 128| / 128 = 1.0. The conversion to double comes before abs(), as the most negative
    // 32-bit integer has no positive counterpart.
    for (int channel = 0; channel < channels; ++channel)
        sum += std::abs(double(frame[channel]) - offset) / fullScale;
    return sum / channels;
}

} // namespace

HistogramExtractor::HistogramExtractor(const QUrl &localFile, QObject *parent)
    : QObject(parent)
    , file_(localFile)
{
    histogram_.reserve(histogramStep);
}

void HistogramExtractor::start()
{
    // timer_ marks a running analysis and finished_ an ended one, so a second call does nothing in
    // either state.
    if (timer_ || finished_)
        return;
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    // One deadline spans both the track check and the decoding. timeout_ is read just below, so a
    // later setTimeout() has no effect on this run.
    connect(timer_, &QTimer::timeout, this, [this] { fail(tr("Reading the recording took too long")); });
    timer_->start(timeout_);

    const QFileInfo info(file_.toLocalFile());
    if (!file_.isLocalFile() || !info.isFile() || info.size() == 0) {
        // Queued, so that finished() is not emitted from within start(), before the caller may
        // have connected to it.
        QMetaObject::invokeMethod(
            this, [this] { fail(tr("The recording is missing or empty")); }, Qt::QueuedConnection);
        return;
    }

    decoder_ = new QAudioDecoder(this);
    // Decoders hand out planar audio (each channel on its own) in their native format,
    // which the buffers cannot tell from interleaved frames; asked for a format, the
    // decoder converts to interleaved frames. Two channels keep the level of each (a mono
    // recording's one is copied to both).
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(2);
    format.setSampleRate(48000);
    decoder_->setAudioFormat(format);
    decoder_->setSource(file_);
    player_ = new QMediaPlayer(this);
    connect(player_, &QMediaPlayer::tracksChanged, this, &HistogramExtractor::checkTracks);
    // The player, which has no output, may fail once its tracks are known (nothing takes
    // their data); a file it cannot read at all fails before.
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &error) {
        if (player_->audioTracks().isEmpty())
            fail(error);
        else
            checkTracks();
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // A second way into the check, in case no track change is reported; tracksChecked_ makes
        // the later calls harmless.
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::EndOfMedia)
            checkTracks();
    });
    // Loading alone tells the tracks; playing would need an output.
    player_->setSource(file_);
}

void HistogramExtractor::checkTracks()
{
    if (tracksChecked_ || finished_)
        return;
    tracksChecked_ = true;
    const bool hasAudio = !player_->audioTracks().isEmpty();
    // Disconnected before stop(), whose status changes would otherwise come back into the handlers
    // above.
    player_->disconnect(this);
    player_->stop();
    if (!hasAudio) {
        fail(tr("Recorded media lacks audio tracks"));
        return;
    }
    // Not deleted directly, because this slot runs inside one of the player's own signals.
    player_->deleteLater();
    player_ = nullptr;
    connect(decoder_, &QAudioDecoder::bufferReady, this, &HistogramExtractor::bufferReady);
    connect(decoder_, &QAudioDecoder::finished, this, &HistogramExtractor::succeed);
    connect(decoder_, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), this,
        [this] { fail(decoder_->errorString()); });
    decoder_->start();
}

void HistogramExtractor::bufferReady()
{
    if (finished_)
        return;
    const QAudioBuffer buffer = decoder_->read();
    if (!buffer.isValid())
        return;
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    // frameLevel() divides by the channel count, so zero must not get through.
    if (channels > 2 || channels < 1) {
        qWarning("unsupported amount of channels: %d", channels);
        return;
    }
    const int frames = int(buffer.frameCount());
    const int rate = format.sampleRate();
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8: {
        const auto *samples = buffer.constData<quint8>();
        for (int i = 0; i < frames; ++i)
            addFrameLevel(frameLevel(samples + i * channels, channels, 128.0, 128.0), rate);
        break;
    }
    case QAudioFormat::Int16: {
        const auto *samples = buffer.constData<qint16>();
        for (int i = 0; i < frames; ++i)
            addFrameLevel(frameLevel(samples + i * channels, channels, 32768.0), rate);
        break;
    }
    case QAudioFormat::Int32: {
        const auto *samples = buffer.constData<qint32>();
        for (int i = 0; i < frames; ++i)
            addFrameLevel(frameLevel(samples + i * channels, channels, 2147483648.0), rate);
        break;
    }
    // With the divisor 1.0003 a window of samples at 1.0 gives 255 / 1.0003 = 254.9, stored as
    // 254.
    case QAudioFormat::Float: {
        const auto *samples = buffer.constData<float>();
        for (int i = 0; i < frames; ++i)
            addFrameLevel(frameLevel(samples + i * channels, channels, 1.0003), rate);
        break;
    }
    default:
        qWarning("unsupported audio sample type: %d", int(format.sampleFormat()));
        return;
    }
}

void HistogramExtractor::addFrameLevel(double level, int sampleRate)
{
    if (sampleRate != framesLeftRate_) {
        // A new window, or one begun at another rate: what is left of it in time, at this rate.
        const qint64 microseconds = framesLeftRate_ > 0 ? framesLeft_ * 1000000 / framesLeftRate_ : windowMicroseconds;
        // At 48000 Hz a fresh window is 480 frames. If 240 are left when the rate becomes 24000,
        // that is 5000 microseconds, now 120 frames. The minimum of 1 keeps very low rates from
        // starting the countdown at zero.
        framesLeft_ = qMax<qint64>(1, microseconds * sampleRate / 1000000);
        framesLeftRate_ = sampleRate;
    }
    runningSum_ += level;
    ++frames_;
    // Only full windows yield a byte: of 1000 frames at 48000 Hz, 960 make two bytes and the last
    // 40 none.
    if (--framesLeft_ > 0)
        return;
    if (histogram_.size() == histogram_.capacity())
        histogram_.reserve(histogram_.capacity() + histogramStep);
    // Divided by the frames really counted, which differ from the nominal number when the rate
    // changed inside the window.
    const auto value = quint8(std::trunc(255 * runningSum_ / frames_));
    histogram_.append(char(value));
    peak_ = qMax(peak_, value);
    runningSum_ = 0;
    frames_ = 0;
    framesLeft_ = qMax<qint64>(1, windowMicroseconds * sampleRate / 1000000);
}

// Also reached when the audio was shorter than one window; the histogram is then empty and the
// peak 0.
void HistogramExtractor::succeed()
{
    errorString_.clear();
    finish(true);
}

void HistogramExtractor::fail(const QString &error)
{
    errorString_ = error;
    finish(false);
}

void HistogramExtractor::finish(bool success)
{
    if (finished_)
        return;
    finished_ = true;
    delete timer_;
    timer_ = nullptr;
    if (player_) {
        player_->disconnect(this);
        player_->stop();
    }
    if (decoder_) {
        // Signals still under way from the decoder must not reach this object once the outcome is
        // settled.
        decoder_->disconnect(this);
        decoder_->stop();
    }
    // Deletion waits for the event loop, so slots called directly by the signal below can still
    // read the histogram, peak or error.
    deleteLater();
    emit finished(success);
}

QByteArray HistogramExtractor::amplitudeProfile(const QByteArray &histogram, quint8 peak)
{
    const qsizetype n = histogram.size();
    // The peak is a divisor below, and an empty histogram has no last byte to clamp to.
    if (peak == 0 || n == 0)
        return QByteArray();
    // A peak of 100 gives 2.55; a peak of 20 would give 12.75 and is held at 8, so its loudest
    // byte reaches 160 at most.
    const double factor = qMin(8.0, 255.0 / peak);
    const auto *raw = reinterpret_cast<const uchar *>(histogram.constData());
    QByteArray profile;
    profile.reserve(100);
    for (qsizetype i = 0; i < 100; ++i) {
        // Both ends are inclusive, so neighbouring slices share a border byte: 250 bytes give 0-2,
        // then 2-5, and finally 247-249. With fewer than 100 bytes a slice still has at least one,
        // and bytes repeat.
        const qsizetype first = i * n / 100;
        qsizetype last = (i + 1) * n / 100;
        if (last == n)
            last = n - 1;
        double sum = 0;
        for (qsizetype j = first; j <= last; ++j)
            sum += raw[j];
        // The mean is scaled before it is truncated: a mean of 50 at peak 100 becomes 127.
        profile.append(char(quint8(qMin(255.0, std::trunc(sum / double(last - first + 1) * factor)))));
    }
    return profile;
}
