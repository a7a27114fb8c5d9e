#include "audiorecorder.h"
#include "histogramextractor.h"
#include "privatepulseaudio.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gst/audio/gstaudiobasesrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

using KivoraTest::PrivatePulseAudio;
using KivoraTest::waitUntil;

namespace {

enum class SampleType { UInt8, Int16, Int32, Float };

// The amplitude (-1 to 1) of one channel of one frame, given the frame's index.
using Signal = std::function<double(qint64 frame, int channel)>;

// A WAV file of the given sample type, the decoder's plainest input: what it decodes is
// exactly what was written.
QByteArray wavFile(SampleType type, int channels, int rate, int milliseconds, const Signal &signal)
{
    const int bytesPerSample = type == SampleType::UInt8 ? 1 : type == SampleType::Int16 ? 2 : 4;
    const qint64 frames = qint64(rate) * milliseconds / 1000;
    QByteArray pcm(int(frames * channels * bytesPerSample), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(pcm.data());
    for (qint64 frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const double value = signal(frame, channel);
            switch (type) {
            case SampleType::UInt8:
                *out = uchar(qBound(0.0, 128 + std::round(value * 128), 255.0));
                break;
            case SampleType::Int16:
                qToLittleEndian<qint16>(qint16(qBound(-32768.0, std::round(value * 32768), 32767.0)), out);
                break;
            case SampleType::Int32:
                qToLittleEndian<qint32>(
                    qint32(qBound(-2147483648.0, std::round(value * 2147483648.0), 2147483647.0)), out);
                break;
            case SampleType::Float:
                qToLittleEndian<float>(float(value), out);
                break;
            }
            out += bytesPerSample;
        }
    }
    QByteArray wav;
    const auto append32 = [&wav](quint32 value) {
        wav.append(reinterpret_cast<const char *>(&value), 4);
    };
    const auto append16 = [&wav](quint16 value) {
        wav.append(reinterpret_cast<const char *>(&value), 2);
    };
    wav.append("RIFF");
    append32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    append32(16);
    append16(type == SampleType::Float ? 3 : 1);
    append16(quint16(channels));
    append32(quint32(rate));
    append32(quint32(rate * channels * bytesPerSample));
    append16(quint16(channels * bytesPerSample));
    append16(quint16(bytesPerSample * 8));
    wav.append("data");
    append32(quint32(pcm.size()));
    return wav + pcm;
}

// A signal of steady loudness: the sign alternates every sample, the level never does.
Signal steady(double level)
{
    return [level](qint64 frame, int) {
        return frame % 2 ? -level : level;
    };
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A media file made by GStreamer's own tool, for what our own code never writes.
bool gstLaunch(const QStringList &pipeline)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")),
        QStringList { QStringLiteral("-q") } + pipeline);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

struct Extraction {
    bool reported = false;
    bool success = false;
    QString error;
    QByteArray histogram;
    quint8 peak = 0;
};

// Runs an extractor to its end; its results are read in the slot, before it goes.
Extraction extract(const QString &path, int timeout = HistogramExtractor::defaultTimeout)
{
    Extraction result;
    QPointer<HistogramExtractor> extractor = new HistogramExtractor(QUrl::fromLocalFile(path), nullptr);
    extractor->setTimeout(timeout);
    QObject::connect(extractor, &HistogramExtractor::finished, [&result, extractor](bool success) {
        result.reported = true;
        result.success = success;
        result.error = extractor->errorString();
        result.histogram = extractor->histogram();
        result.peak = extractor->peak();
    });
    extractor->start();
    if (!waitUntil([&] { return result.reported && !extractor; }, 15000))
        result.error = QStringLiteral("no report, or the extractor stayed");
    return result;
}

QByteArray bytes(std::initializer_list<int> values, int repeat = 1)
{
    QByteArray result;
    for (int i = 0; i < repeat; ++i)
        for (int value : values)
            result.append(char(value));
    return result;
}

// The MPEG-4 object type of the first elementary stream's decoder configuration (0x40 for
// AAC), -1 when the file has none.
int mpeg4AudioObjectType(const QByteArray &file)
{
    int at = int(file.indexOf("esds"));
    if (at < 0)
        return -1;
    at += 8; // the box type, then its version and flags
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    const auto skipLength = [&] {
        while (at < file.size() && (data[at++] & 0x80)) { }
    };
    if (at >= file.size() || data[at++] != 0x03)
        return -1;
    skipLength();
    at += 2; // the stream id
    const uchar flags = data[at++];
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40)
        at += 1 + data[at];
    if (flags & 0x20)
        at += 2;
    if (at >= file.size() || data[at++] != 0x04)
        return -1;
    skipLength();
    return at < file.size() ? data[at] : -1;
}

QString profileText(const QByteArray &amplitudes)
{
    QStringList values;
    for (const char value : amplitudes)
        values.append(QString::number(uchar(value)));
    return values.join(QLatin1Char(','));
}

// The windows of a decoded square-wave note that are its steady sound: from a little after
// the first loud window, past AAC's quiet start, to the last 10. What comes before the first
// loud window is silence the feeder wrote to the pipe ahead of time, before the test fed the
// wave; a busy server reads it late, into the new recording, so its length varies.
QByteArray steadySound(const QByteArray &histogram)
{
    const auto loud
        = std::find_if(histogram.cbegin(), histogram.cend(), [](char value) { return uchar(value) >= 100; });
    const qsizetype begin = qMax<qsizetype>(20, (loud - histogram.cbegin()) + 5);
    return histogram.mid(begin, histogram.size() - 10 - begin);
}

// Holds the first buffer an audio source of this process pushes once armed, the way an
// encoder that cannot keep up holds its input, until released: what a busy machine does to
// a recording, at a moment the test chooses.
class SourceStall {
public:
    SourceStall()
    {
        gst_init(nullptr, nullptr);
        signal_ = g_signal_lookup("element-added", GST_TYPE_BIN);
        hook_ = g_signal_add_emission_hook(signal_, 0, &SourceStall::elementAdded, this, nullptr);
    }

    ~SourceStall()
    {
        g_signal_remove_emission_hook(signal_, hook_);
        release();
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[pad, probe] : probes_) {
            gst_pad_remove_probe(pad, probe);
            gst_object_unref(pad);
        }
    }

    SourceStall(const SourceStall &) = delete;
    SourceStall &operator=(const SourceStall &) = delete;

    void arm() { armed_ = true; }
    bool holding() const { return holding_; }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    static gboolean elementAdded(GSignalInvocationHint *, guint count, const GValue *values, gpointer data)
    {
        if (count < 2 || !G_VALUE_HOLDS_OBJECT(&values[1]))
            return TRUE;
        gpointer element = g_value_get_object(&values[1]);
        if (!element || !GST_IS_AUDIO_BASE_SRC(element))
            return TRUE;
        auto *stall = static_cast<SourceStall *>(data);
        GstPad *pad = gst_element_get_static_pad(GST_ELEMENT(element), "src");
        if (!pad)
            return TRUE;
        std::lock_guard<std::mutex> lock(stall->mutex_);
        for (const auto &known : stall->probes_) {
            if (known.first == pad) {
                gst_object_unref(pad);
                return TRUE;
            }
        }
        const gulong probe
            = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &SourceStall::bufferPushed, stall, nullptr);
        stall->probes_.emplace_back(pad, probe);
        return TRUE;
    }

    static GstPadProbeReturn bufferPushed(GstPad *, GstPadProbeInfo *, gpointer data)
    {
        auto *stall = static_cast<SourceStall *>(data);
        if (!stall->armed_.exchange(false))
            return GST_PAD_PROBE_OK;
        std::unique_lock<std::mutex> lock(stall->mutex_);
        stall->holding_ = true;
        // Bounded, so that a test that fails early never leaves the pipeline held.
        stall->wake_.wait_for(lock, std::chrono::seconds(30), [stall] { return stall->released_; });
        stall->holding_ = false;
        return GST_PAD_PROBE_OK;
    }

    guint signal_ = 0;
    gulong hook_ = 0;
    std::atomic<bool> armed_ { false };
    std::atomic<bool> holding_ { false };
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::vector<std::pair<GstPad *, gulong>> probes_;
};

} // namespace

Q_DECLARE_METATYPE(Signal)

class TestAudioRecorder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void profileFromHistogram_data();
    void profileFromHistogram();
    void histogramOfDecodedAudio_data();
    void histogramOfDecodedAudio();
    void extractorFailures_data();
    void extractorFailures();

    void silenceIsNotANote();
    void recordsSquareWaveIntoAacNote();
    void heldEncoderLosesNoSound();
    void recordToFileStopsAtMaxDurationWithSideFile();
    void unwritableFileFailsWithoutFile();
    void finishTimeoutFailsWithoutFile();
    void newRecordingReplacesRunningOne();
    void destroyedRecorderStopsRecording();

private:
    // Waits until the square wave of an earlier case is gone from the pipe.
    bool waitForSilence()
    {
        return waitUntil([this] { return pulse_.feedDrained(); }, 5000);
    }

    PrivatePulseAudio pulse_;
    QTemporaryDir dir_;
};

void TestAudioRecorder::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY2(PrivatePulseAudio::programAvailable(), "pulseaudio is missing (scripts/setup-deps.sh installs it)");
    // Before the first media object: the media classes find their devices once.
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")).isEmpty(),
        "gst-launch-1.0 is missing (scripts/setup-deps.sh installs it)");
}

void TestAudioRecorder::cleanup()
{
    pulse_.clearFeed();
}

void TestAudioRecorder::profileFromHistogram_data()
{
    QTest::addColumn<QByteArray>("histogram");
    QTest::addColumn<int>("peak");
    QTest::addColumn<QByteArray>("profile");

    // Two seconds of half scale: the factor 255 / 127 brings every value to the top.
    QTest::newRow("half scale") << bytes({ 127 }, 200) << 127 << bytes({ 255 }, 100);
    // A quiet recording is amplified at most eightfold (not 25.5-fold).
    QTest::newRow("quiet") << bytes({ 10 }, 150) << 10 << bytes({ 80 }, 100);
    // Each hundredth is the mean of its raw bytes, the first byte of the next one included.
    QTest::newRow("hundredths") << (bytes({ 0 }, 100) + bytes({ 120 }, 100)) << 120
                                << (bytes({ 0 }, 49) + bytes({ 85 }) + bytes({ 255 }, 50));
    // Shorter than a second: neighbouring values share raw bytes.
    QTest::newRow("two windows") << bytes({ 0, 120 }) << 120
                                 << (bytes({ 0 }, 49) + bytes({ 127 }) + bytes({ 255 }, 50));
    QTest::newRow("one window") << bytes({ 240 }) << 240 << bytes({ 255 }, 100);
    QTest::newRow("silence") << bytes({ 0 }, 300) << 0 << QByteArray();
}

void TestAudioRecorder::profileFromHistogram()
{
    QFETCH(QByteArray, histogram);
    QFETCH(int, peak);
    QFETCH(QByteArray, profile);
    QCOMPARE(profileText(HistogramExtractor::amplitudeProfile(histogram, quint8(peak))), profileText(profile));
}

void TestAudioRecorder::histogramOfDecodedAudio_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<QByteArray>("histogram");

    // One byte per whole 10 ms: the 5 ms at the end make no byte.
    QTest::newRow("16-bit half scale") << int(SampleType::Int16) << 1 << 48000 << 1005 << steady(0.5)
                                       << bytes({ 127 }, 100);
    // 255 / 1.0003 is 254.92: full scale is 254, not 255.
    QTest::newRow("float full scale") << int(SampleType::Float) << 1 << 48000 << 500 << steady(1.0)
                                      << bytes({ 254 }, 50);
    QTest::newRow("8-bit half scale") << int(SampleType::UInt8) << 1 << 48000 << 500 << steady(0.5)
                                      << bytes({ 127 }, 50);
    QTest::newRow("32-bit half scale") << int(SampleType::Int32) << 1 << 48000 << 500 << steady(0.5)
                                       << bytes({ 127 }, 50);
    // The level of a frame is the mean of its channels: (0.5 + 0.25) / 2.
    QTest::newRow("stereo") << int(SampleType::Int16) << 2 << 48000 << 500 << Signal([](qint64 frame, int channel) {
        return (frame % 2 ? -1 : 1) * (channel ? 0.25 : 0.5);
    }) << bytes({ 95 }, 50);
    // Windows of 480 frames that continue across the decoder's buffers: a level that changes
    // every 10 ms shows in every byte.
    QTest::newRow("windows") << int(SampleType::Int16) << 1 << 48000 << 400 << Signal([](qint64 frame, int) {
        return (frame % 2 ? -1 : 1) * (frame / 480 % 2 ? 0.25 : 0.5);
    }) << bytes({ 127, 63 }, 20);
}

void TestAudioRecorder::histogramOfDecodedAudio()
{
    QFETCH(int, type);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, milliseconds);
    QFETCH(Signal, signal);
    QFETCH(QByteArray, histogram);

    const QString path = dir_.filePath(QStringLiteral("decoded.wav"));
    QVERIFY(writeFile(path, wavFile(SampleType(type), channels, rate, milliseconds, signal)));
    const Extraction result = extract(path);
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(profileText(result.histogram), profileText(histogram));
    QCOMPARE(int(result.peak), int(uchar(*std::max_element(histogram.cbegin(), histogram.cend()))));
}

void TestAudioRecorder::extractorFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("error");

    const QString missing = dir_.filePath(QStringLiteral("missing.mp4"));
    const QString empty = dir_.filePath(QStringLiteral("empty.mp4"));
    const QString text = dir_.filePath(QStringLiteral("text.mp4"));
    const QString video = dir_.filePath(QStringLiteral("video.mp4"));
    const QString longNote = dir_.filePath(QStringLiteral("long.wav"));
    QVERIFY(writeFile(empty, QByteArray()));
    QVERIFY(writeFile(text, "Kivora test notes are not made of words.\n"));
    QVERIFY(gstLaunch({ QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=10"), QStringLiteral("!"),
        QStringLiteral("avenc_mpeg4"), QStringLiteral("!"), QStringLiteral("mp4mux"), QStringLiteral("!"),
        QStringLiteral("filesink"), QStringLiteral("location=") + video }));
    QVERIFY(writeFile(longNote, wavFile(SampleType::Int16, 1, 48000, 30000, steady(0.5))));

    const int normal = HistogramExtractor::defaultTimeout;
    QTest::newRow("missing file") << missing << normal << "The recording is missing or empty";
    QTest::newRow("empty file") << empty << normal << "The recording is missing or empty";
    QTest::newRow("no audio tracks") << video << normal << "Recorded media lacks audio tracks";
    QTest::newRow("not media") << text << normal << QString();
    QTest::newRow("time-out") << longNote << 1 << "Reading the recording took too long";
}

void TestAudioRecorder::extractorFailures()
{
    QFETCH(QString, file);
    QFETCH(int, timeout);
    QFETCH(QString, error);

    const Extraction result = extract(file, timeout);
    QVERIFY2(result.reported, qPrintable(result.error));
    QVERIFY(!result.success);
    if (error.isEmpty())
        QVERIFY(!result.error.isEmpty());
    else
        QCOMPARE(result.error, error);
}

void TestAudioRecorder::silenceIsNotANote()
{
    QVERIFY(waitForSilence());
    AudioRecorder recorder;
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.record();
    const QString file = recorder.fileName();
    QVERIFY(waitUntil([&] { return recorder.duration() >= 500; }, 25000));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(recorder.errorString(), QStringLiteral("Silence recorded"));
    QVERIFY(!QFile::exists(file));
}

void TestAudioRecorder::recordsSquareWaveIntoAacNote()
{
    pulse_.feed(PrivatePulseAudio::squareWave(30000, 16384));
    AudioRecorder recorder;
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.record();

    const QString file = recorder.fileName();
    const QRegularExpression name(
        QStringLiteral("^%1/lumo-record-[^/]{6}\\.mp4$").arg(QRegularExpression::escape(QDir::tempPath())));
    QVERIFY2(name.match(file).hasMatch(), qPrintable(file));
    QVERIFY(QFileInfo::exists(file));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther | QFile::ExeOwner;
    QCOMPARE(QFileInfo(file).permissions() & others, QFile::Permissions());

    QVERIFY(waitUntil([&] { return recorder.duration() >= 2000; }, 25000));
    QCOMPARE(pulse_.recordingStreams(), 1);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(recorder.errorString()));
    QVERIFY(!QFile::exists(file));
    QVERIFY(recorder.duration() >= 2000);
    // An idle recorder keeps no microphone open.
    QTRY_COMPARE(pulse_.recordingStreams(), 0);

    const QByteArray note = recorder.data();
    QCOMPARE(note.mid(4, 4), QByteArray("ftyp"));
    QVERIFY(note.contains("mp4a"));
    QCOMPARE(mpeg4AudioObjectType(note), 0x40);

    // AAC is lossy and starts late: the first windows are quieter, and the wave's level
    // wavers around half scale, now and then with one louder window that sets the factor.
    // On a busy machine the feeding of the pipe source can also stall for a moment at the
    // start. Past the start the profile is steady and high.
    const QByteArray amplitudes = recorder.amplitudes();
    QCOMPARE(amplitudes.size(), 100);
    qsizetype start = 10;
    for (qsizetype i = 0; i < 50; ++i) {
        if (uchar(amplitudes.at(i)) < 100)
            start = qMax(start, i + 3);
    }
    const QByteArray steadyPart = amplitudes.mid(start);
    QVERIFY2(steadyPart.size() >= 45, qPrintable(profileText(amplitudes)));
    const auto [quietest, loudest] = std::minmax_element(
        steadyPart.cbegin(), steadyPart.cend(), [](char a, char b) { return uchar(a) < uchar(b); });
    QVERIFY2(uchar(*quietest) >= 150 && uchar(*loudest) - uchar(*quietest) <= 40, qPrintable(profileText(amplitudes)));

    // What the decoder reads back: about 200 windows of about 127.
    const QString copy = dir_.filePath(QStringLiteral("note.mp4"));
    QVERIFY(writeFile(copy, note));
    const Extraction result = extract(copy);
    QVERIFY2(result.success, qPrintable(result.error));
    QByteArray middle = steadySound(result.histogram);
    QVERIFY2(result.histogram.size() >= 195 && middle.size() >= 120 && result.peak >= 127,
        qPrintable(profileText(result.histogram)));
    std::sort(middle.begin(), middle.end(), [](char a, char b) { return uchar(a) < uchar(b); });
    const int median = uchar(middle.at(middle.size() / 2));
    const int low = uchar(middle.at(middle.size() / 20));
    const int high = uchar(middle.at(middle.size() - 1 - middle.size() / 20));
    QVERIFY2(median >= 120 && median <= 134 && low >= 110 && high <= 145, qPrintable(profileText(result.histogram)));
}

void TestAudioRecorder::heldEncoderLosesNoSound()
{
    pulse_.feed(PrivatePulseAudio::squareWave(30000, 16384));
    SourceStall stall;
    AudioRecorder recorder;
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.record();
    QVERIFY(waitUntil([&] { return recorder.duration() >= 500; }, 25000));

    stall.arm();
    QVERIFY(waitUntil([&] { return stall.holding(); }, 10000));
    // A second of sound goes into the microphone while nothing leaves the source.
    const qint64 queued = pulse_.queuedBytes();
    QVERIFY(waitUntil([&] { return queued - pulse_.queuedBytes() >= PrivatePulseAudio::sampleRate * 2; }, 20000));
    stall.release();

    QVERIFY(waitUntil([&] { return recorder.duration() >= 3000; }, 25000));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(recorder.errorString()));

    // The held second is in the note as sound, not as silence.
    const QString copy = dir_.filePath(QStringLiteral("held.mp4"));
    QVERIFY(writeFile(copy, recorder.data()));
    const Extraction result = extract(copy);
    QVERIFY2(result.success, qPrintable(result.error));
    QVERIFY2(result.histogram.size() >= recorder.duration() / 10 - 5, qPrintable(profileText(result.histogram)));
    const QByteArray middle = steadySound(result.histogram);
    QVERIFY2(middle.size() >= 180, qPrintable(profileText(result.histogram)));
    // A hold that loses sound leaves a run of silent windows as long as the hold. A single
    // quiet window turned up once in many runs on a loaded machine, cause unknown; the
    // check leaves room for two.
    int quietRun = 0;
    int longestQuietRun = 0;
    for (const char value : middle) {
        quietRun = uchar(value) < 100 ? quietRun + 1 : 0;
        longestQuietRun = qMax(longestQuietRun, quietRun);
    }
    QVERIFY2(longestQuietRun <= 2, qPrintable(profileText(result.histogram)));
}

void TestAudioRecorder::recordToFileStopsAtMaxDurationWithSideFile()
{
    pulse_.feed(PrivatePulseAudio::squareWave(30000, 16384));
    const QString file = dir_.filePath(QStringLiteral("kept.mp4"));
    AudioRecorder recorder;
    recorder.setMaxDuration(1500);
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.recordToFile(file);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(recorder.errorString()));
    // The limit is on the sound recorded, however slowly or quickly the capture took it in:
    // the note itself holds about 1.5 s, in windows of 10 ms.
    QVERIFY(recorder.duration() >= 1500);
    const Extraction result = extract(file);
    QVERIFY2(result.success, qPrintable(result.error));
    QVERIFY2(result.histogram.size() >= 145 && result.histogram.size() <= recorder.duration() / 10 + 20,
        qPrintable(
            QStringLiteral("%1 windows in a note of %2 ms").arg(result.histogram.size()).arg(recorder.duration())));
    QVERIFY2(recorder.duration() <= 1500 + 500, qPrintable(QString::number(recorder.duration())));
    QVERIFY(recorder.data().isEmpty());
    QFile side(file + QStringLiteral(".amplitudes"));
    QVERIFY(side.open(QIODevice::ReadOnly));
    const QByteArray content = side.readAll();
    QCOMPARE(QString::fromLatin1(content), profileText(recorder.amplitudes()));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^(\\d{1,3},){99}\\d{1,3}$")).match(QString::fromLatin1(content)).hasMatch(),
        content.constData());
    QTRY_COMPARE(pulse_.recordingStreams(), 0);
}

void TestAudioRecorder::unwritableFileFailsWithoutFile()
{
    const QString file = dir_.filePath(QStringLiteral("no-such-folder/note.mp4"));
    AudioRecorder recorder;
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.recordToFile(file);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!recorder.errorString().isEmpty());
    QVERIFY(!QFile::exists(file));
    QTRY_COMPARE(pulse_.recordingStreams(), 0);
}

void TestAudioRecorder::finishTimeoutFailsWithoutFile()
{
    pulse_.feed(PrivatePulseAudio::squareWave(30000, 16384));
    AudioRecorder recorder;
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.record();
    const QString file = recorder.fileName();
    QVERIFY(waitUntil([&] { return recorder.duration() >= 300; }, 25000));
    // The recording can never be finished in no time at all.
    recorder.setFinishTimeout(0);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(recorder.errorString(), QStringLiteral("The recording did not finish in time"));
    QVERIFY(!QFile::exists(file));
    // Once the media recorder has wound down, nothing has come back and nothing records.
    QTRY_COMPARE(pulse_.recordingStreams(), 0);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(finished.size(), 1);
}

void TestAudioRecorder::newRecordingReplacesRunningOne()
{
    pulse_.feed(PrivatePulseAudio::squareWave(30000, 16384));
    AudioRecorder recorder;
    QSignalSpy finished(&recorder, &AudioNoteRecorder::finished);
    recorder.record();
    const QString first = recorder.fileName();
    QVERIFY(waitUntil([&] { return recorder.duration() >= 300; }, 25000));
    recorder.record();
    const QString second = recorder.fileName();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(!QFile::exists(first));
    QVERIFY(first != second);

    QVERIFY(waitUntil([&] { return recorder.duration() >= 1000; }, 25000));
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    QVERIFY2(finished.at(1).at(0).toBool(), qPrintable(recorder.errorString()));
    QVERIFY(recorder.duration() >= 1000);
    QCOMPARE(recorder.amplitudes().size(), 100);
    QVERIFY(!QFile::exists(second));
    QTRY_COMPARE(pulse_.recordingStreams(), 0);
}

void TestAudioRecorder::destroyedRecorderStopsRecording()
{
    auto *recorder = new AudioRecorder;
    recorder->record();
    const QString file = recorder->fileName();
    QVERIFY(waitUntil([&] { return recorder->duration() >= 300; }, 25000));
    QCOMPARE(pulse_.recordingStreams(), 1);
    delete recorder;
    QVERIFY(!QFile::exists(file));
    QTRY_COMPARE(pulse_.recordingStreams(), 0);
}

KIVORA_TEST(TestAudioRecorder)
#include "tst_audiorecorder.moc"
