#include "audiorecorder.h"

#include "histogramextractor.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QAudioInput>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QMediaFormat>
#include <QtMultimedia/QMediaRecorder>

#include <gst/audio/gstaudiobasesrc.h>
#include <gst/gst.h>

#include <vector>

namespace {

// GStreamer ranks its libav AAC encoder below the encoders it chooses from, and Qt
// Multimedia then offers no AAC for MPEG-4 at all and records MP3 instead. The lowest
// rank that counts, given before GStreamer starts, makes the encoder eligible without
// putting it before any other AAC encoder; a rank the user gives it wins.
void rankLibavAacEncoder()
{
    const QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (ranks.contains("avenc_aac"))
        return;
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks + (ranks.isEmpty() ? "" : ",") + "avenc_aac:MARGINAL");
}
Q_CONSTRUCTOR_FUNCTION(rankLibavAacEncoder)

// An audio source of GStreamer holds 200 ms of sound for the encoder by default; on a busy
// machine the encoder falls further behind than that, and the source drops what it cannot
// hold: a gap of silence in the note. The recorder's own source holds seconds instead.
constexpr gint64 recorderCaptureBufferMicroseconds = 10 * G_USEC_PER_SEC;

// The capture sources made while the recorder builds its pipeline, each held in the NULL
// state until the pipeline is linked. Qt Multimedia brings a source it adds to a running
// pipeline up at once; on a busy machine its streaming thread may then look for a peer
// before the link exists, fail to negotiate, and never deliver a sample.
using CaptureSources = std::vector<GstElement *>;

// Set on the thread that builds the recorder's capture pipeline while it does, so that
// no other pipeline of the program (a call's) gets the larger buffer or is held.
thread_local CaptureSources *buildingRecorderCapture = nullptr;

gboolean holdRecorderCaptureSource(GSignalInvocationHint *, guint count, const GValue *values, gpointer)
{
    if (!buildingRecorderCapture || count < 2 || !G_VALUE_HOLDS_OBJECT(&values[1]))
        return TRUE;
    gpointer element = g_value_get_object(&values[1]);
    if (!element || !GST_IS_AUDIO_BASE_SRC(element))
        return TRUE;
    g_object_set(element, "buffer-time", recorderCaptureBufferMicroseconds, nullptr);
    gst_element_set_locked_state(GST_ELEMENT(element), TRUE);
    buildingRecorderCapture->push_back(GST_ELEMENT(gst_object_ref(element)));
    return TRUE;
}

// Qt Multimedia adds its audio source to its pipeline inside the calls that make or
// attach the media objects; every bin's element-added passes here first.
void watchRecorderCaptureElements()
{
    static const bool installed = [] {
        gst_init(nullptr, nullptr);
        const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
        return signal != 0 && g_signal_add_emission_hook(signal, 0, holdRecorderCaptureSource, nullptr, nullptr) != 0;
    }();
    Q_UNUSED(installed)
}

class RecorderCaptureScope {
public:
    explicit RecorderCaptureScope(CaptureSources &sources)
        : outer_(buildingRecorderCapture)
    {
        buildingRecorderCapture = &sources;
    }
    ~RecorderCaptureScope() { buildingRecorderCapture = outer_; }
    RecorderCaptureScope(const RecorderCaptureScope &) = delete;
    RecorderCaptureScope &operator=(const RecorderCaptureScope &) = delete;

private:
    CaptureSources *const outer_;
};

// Lets the held sources follow their pipeline, now that it is linked.
void releaseCaptureSources(CaptureSources &sources)
{
    for (GstElement *source : sources) {
        gst_element_set_locked_state(source, FALSE);
        gst_element_sync_state_with_parent(source);
        gst_object_unref(source);
    }
    sources.clear();
}

// Sources of media objects given up on before they ran: they stay in the NULL state.
void forgetCaptureSources(CaptureSources &sources)
{
    for (GstElement *source : sources)
        gst_object_unref(source);
    sources.clear();
}

} // namespace

class AudioRecorder::Private {
public:
    explicit Private(AudioRecorder *q)
        : q(q)
    {
    }

    void createMedia();
    void dropMedia();
    void attachInputAndRecord();
    void checkSound();
    void reset();
    void start(const QString &path);
    void onStateChanged(QMediaRecorder::RecorderState recorderState);
    void onError(const QString &error);
    void onHistogram(bool success);
    void analyse();
    void fail(const QString &error);
    void failLater(const QString &error);
    void succeed();
    void endRecording();
    void removeRecordedFile();
    void writeSideFile() const;
    void stopAtMaxDuration(qint64 recorded);

    AudioRecorder *q;
    QAudioInput *input = nullptr;
    QMediaCaptureSession *session = nullptr;
    QMediaRecorder *recorder = nullptr;
    QByteArray amplitudes;
    QByteArray data;
    qint64 duration = 0;
    int maxDuration = -1;
    bool inMemory = false;
    quint8 peak = 0;
    int state = 0;
    QString errorString;

    // From stop() to finished(): no recording waits for ever on a pipeline that hangs.
    QTimer finishTimer;
    int finishTimeout = 10000;
    QPointer<HistogramExtractor> extractor;
    QString fileName;
    // A recording whose first sound is this late starts again, at most four times, after
    // 1, 2, 4 and 4 s: about 11 s in all before it gives up.
    QTimer soundWatch;
    static constexpr int soundWatchInterval = 1000;
    static constexpr int longestSoundWatch = 4000;
    int restarts = 0;
    static constexpr int maxRestarts = 4;
    // A recording waits for its finished(); one that began writing owns its file.
    bool busy = false;
    bool started = false;
    // Numbers the recordings, so that a report queued for one never reaches the next.
    quint64 recordingNumber = 0;
    CaptureSources heldSources;
};

AudioRecorder::AudioRecorder(QObject *parent)
    : AudioNoteRecorder(parent)
    , d(new Private(this))
{
    watchRecorderCaptureElements();
    d->createMedia();
    d->soundWatch.setSingleShot(true);
    connect(&d->soundWatch, &QTimer::timeout, this, [this] { d->checkSound(); });
    d->finishTimer.setSingleShot(true);
    connect(&d->finishTimer, &QTimer::timeout, this, [this] { d->fail(tr("The recording did not finish in time")); });
}

AudioRecorder::~AudioRecorder()
{
    // Nothing may call back into a recorder half destroyed, and no recording outlives it.
    d->finishTimer.disconnect(this);
    d->soundWatch.disconnect(this);
    delete d->extractor;
    if (d->busy)
        d->removeRecordedFile();
    d->recorder->disconnect(this);
    if (d->recorder->recorderState() != QMediaRecorder::StoppedState)
        d->recorder->stop();
    delete d->recorder;
    delete d->session;
    delete d->input;
    forgetCaptureSources(d->heldSources);
    delete d;
}

void AudioRecorder::setMaxDuration(int milliseconds)
{
    d->maxDuration = milliseconds;
}

void AudioRecorder::setFinishTimeout(int milliseconds)
{
    d->finishTimeout = milliseconds;
}

void AudioRecorder::record()
{
    d->reset();
    d->inMemory = true;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/lumo-record-XXXXXX.mp4"));
    file.setAutoRemove(false);
    if (!file.open()) {
        // Reported like any failure, after record() has returned.
        d->busy = true;
        ++d->recordingNumber;
        d->fileName.clear();
        d->failLater(tr("Cannot create a file for the recording: %1").arg(file.errorString()));
        return;
    }
    const QString name = file.fileName();
    file.close();
    recordToFile(name);
}

void AudioRecorder::recordToFile(const QString &path)
{
    d->start(path);
}

void AudioRecorder::stop()
{
    if (!d->busy || d->finishTimer.isActive() || d->extractor)
        return;
    d->duration = d->recorder->duration();
    d->soundWatch.stop();
    d->finishTimer.start(d->finishTimeout);
    if (d->duration == 0) {
        // No sound has reached the encoder yet: there is nothing to finish, and a pipeline
        // without sound may never finish.
        d->dropMedia();
        d->failLater(tr("Nothing was recorded"));
        return;
    }
    if (d->recorder->recorderState() == QMediaRecorder::StoppedState) {
        d->failLater(d->errorString.isEmpty() ? tr("Nothing was recorded") : d->errorString);
        return;
    }
    d->recorder->stop();
}

QString AudioRecorder::fileName() const
{
    return d->fileName;
}

QString AudioRecorder::errorString() const
{
    return d->errorString;
}

qint64 AudioRecorder::duration() const
{
    return d->duration;
}

QByteArray AudioRecorder::data() const
{
    return d->data;
}

QByteArray AudioRecorder::amplitudes() const
{
    return d->amplitudes;
}

void AudioRecorder::Private::createMedia()
{
    const RecorderCaptureScope capture(heldSources);
    recorder = new QMediaRecorder(q);
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    input = new QAudioInput(QMediaDevices::defaultAudioInput(), q);
    input->setMuted(false);
    recorder->setQuality(QMediaRecorder::HighQuality);
    recorder->setAudioChannelCount(1);
    recorder->setMediaFormat(format);
    // The input joins the session only while a recording runs: an attached input keeps
    // the microphone open even when nothing is recorded.
    session = new QMediaCaptureSession(q);
    session->setRecorder(recorder);

    QObject::connect(recorder, &QMediaRecorder::durationChanged, q, [this](qint64 recorded) {
        if (!busy)
            return;
        duration = recorded;
        stopAtMaxDuration(recorded);
    });
    QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, q,
        [this](QMediaRecorder::RecorderState recorderState) { onStateChanged(recorderState); });
    QObject::connect(recorder, &QMediaRecorder::errorOccurred, q,
        [this](QMediaRecorder::Error, const QString &error) { onError(error); });
}

void AudioRecorder::Private::dropMedia()
{
    // A media recorder still busy with a recording given up on goes at once, before its
    // late messages stop the next recording (or reach an object half deleted). Never
    // called from the media recorder's own signals.
    recorder->disconnect(q);
    if (recorder->recorderState() != QMediaRecorder::StoppedState)
        recorder->stop();
    delete recorder;
    delete session;
    delete input;
    forgetCaptureSources(heldSources);
    createMedia();
}

void AudioRecorder::Private::attachInputAndRecord()
{
    {
        const RecorderCaptureScope capture(heldSources);
        session->setAudioInput(input);
        recorder->record();
    }
    releaseCaptureSources(heldSources);
}

void AudioRecorder::Private::reset()
{
    if (busy)
        fail(AudioRecorder::tr("A new recording replaced this one"));
    inMemory = false;
    amplitudes.clear();
    data = QByteArray();
    state = 0;
    errorString.clear();
    peak = 0;
    duration = 0;
    started = false;
}

void AudioRecorder::Private::start(const QString &path)
{
    if (busy)
        fail(AudioRecorder::tr("A new recording replaced this one"));
    busy = true;
    ++recordingNumber;
    fileName = path;
    // A temporary file is ours from the start; a file the caller names only once written.
    started = inMemory;
    errorString.clear();
    recorder->setOutputLocation(QUrl::fromLocalFile(path));
    restarts = 0;
    attachInputAndRecord();
    soundWatch.start(soundWatchInterval);
}

void AudioRecorder::Private::checkSound()
{
    if (!busy || duration > 0 || finishTimer.isActive() || extractor)
        return;
    // Now and then the capture pipeline starts without any sound reaching the encoder;
    // a new one over the same file usually does better.
    if (restarts == maxRestarts) {
        fail(AudioRecorder::tr("No sound arrives from the audio input"));
        return;
    }
    ++restarts;
    dropMedia();
    recorder->setOutputLocation(QUrl::fromLocalFile(fileName));
    attachInputAndRecord();
    // A pipeline that is only slow (a busy machine) gets longer each time.
    soundWatch.start(qMin(soundWatchInterval << restarts, longestSoundWatch));
}

void AudioRecorder::Private::stopAtMaxDuration(qint64 recorded)
{
    // The limit counts recorded sound, not the time since record(): a capture pipeline
    // slow to start must not end a note before it has any sound in it.
    if (maxDuration == -1 || recorded < maxDuration || finishTimer.isActive() || extractor)
        return;
    const quint64 number = recordingNumber;
    QMetaObject::invokeMethod(
        q,
        [this, number] {
            if (number == recordingNumber)
                q->stop();
        },
        Qt::QueuedConnection);
}

void AudioRecorder::Private::onStateChanged(QMediaRecorder::RecorderState recorderState)
{
    switch (recorderState) {
    case QMediaRecorder::RecordingState:
        if (busy) {
            state = 1;
            started = true;
        }
        break;
    case QMediaRecorder::StoppedState:
        session->setAudioInput(nullptr);
        if (!busy || extractor)
            return;
        if (recorder->error() != QMediaRecorder::NoError) {
            fail(recorder->errorString());
            return;
        }
        analyse();
        break;
    case QMediaRecorder::PausedState:
        break;
    }
}

void AudioRecorder::Private::onError(const QString &error)
{
    if (!busy || extractor)
        return;
    errorString = error;
    if (state != 1) {
        fail(error);
        return;
    }
    // A failure while recording is reported once the recorder has stopped; it is made to
    // stop now, and may not take for ever.
    if (!finishTimer.isActive()) {
        finishTimer.start(finishTimeout);
        recorder->stop();
    }
}

void AudioRecorder::Private::analyse()
{
    if (!finishTimer.isActive())
        finishTimer.start(finishTimeout);
    const QUrl location
        = recorder->actualLocation().isEmpty() ? QUrl::fromLocalFile(fileName) : recorder->actualLocation();
    fileName = location.toLocalFile();
    extractor = new HistogramExtractor(location, q);
    extractor->setTimeout(finishTimeout);
    QObject::connect(extractor, &HistogramExtractor::finished, q, [this](bool success) { onHistogram(success); });
    extractor->start();
}

void AudioRecorder::Private::onHistogram(bool success)
{
    HistogramExtractor *done = extractor;
    extractor = nullptr;
    if (!busy || !done)
        return;
    if (!success) {
        fail(done->errorString());
        return;
    }
    peak = done->peak();
    if (peak == 0) {
        fail(AudioRecorder::tr("Silence recorded"));
        return;
    }
    const QByteArray profile = HistogramExtractor::amplitudeProfile(done->histogram(), peak);
    if (inMemory) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(AudioRecorder::tr("Cannot read the recording: %1").arg(file.errorString()));
            return;
        }
        data = file.readAll();
        file.close();
        file.remove();
    }
    amplitudes = profile;
    if (!inMemory)
        writeSideFile();
    succeed();
}

void AudioRecorder::Private::writeSideFile() const
{
    QFile file(fileName + QStringLiteral(".amplitudes"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArrayList values;
    values.reserve(amplitudes.size());
    for (const char value : amplitudes)
        values.append(QByteArray::number(uchar(value)));
    file.write(values.join(','));
}

void AudioRecorder::Private::fail(const QString &error)
{
    if (!busy)
        return;
    errorString = error;
    // Whatever the media recorder still writes of a recording given up on goes with its
    // file, which goes now.
    if (recorder->recorderState() != QMediaRecorder::StoppedState)
        dropMedia();
    else
        session->setAudioInput(nullptr);
    removeRecordedFile();
    endRecording();
    emit q->finished(false);
}

void AudioRecorder::Private::failLater(const QString &error)
{
    const quint64 number = recordingNumber;
    QMetaObject::invokeMethod(
        q,
        [this, number, error] {
            if (number == recordingNumber)
                fail(error);
        },
        Qt::QueuedConnection);
}

void AudioRecorder::Private::succeed()
{
    endRecording();
    emit q->finished(true);
}

void AudioRecorder::Private::endRecording()
{
    busy = false;
    state = 0;
    finishTimer.stop();
    soundWatch.stop();
    if (extractor) {
        extractor->disconnect(q);
        delete extractor;
    }
    extractor = nullptr;
}

void AudioRecorder::Private::removeRecordedFile()
{
    // A file given to recordToFile() is only removed once this recording has written it.
    if (fileName.isEmpty() || !(inMemory || started))
        return;
    QFile::remove(fileName);
    QFile::remove(fileName + QStringLiteral(".amplitudes"));
}
