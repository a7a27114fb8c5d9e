// The editor's microphone button over a recorder that hands over notes made here.
#include "testregistry.h"

#include "audionoterecorder.h"
#include "chatedit.h"
#include "iconsetfactory.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "lineedit.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

namespace {

// A process-wide switch for the microphone button. switchingOffDuringARecordingDropsIt leaves it
// off, so init() turns it on again before the next case.
const QString audioOption = QStringLiteral("options.media.audio-message");
// The fixture files a handed-over format under amplitudes when it has this name, and under audio
// otherwise.
const QString amplitudesType = QStringLiteral("application/x-kiv-amplitudes");

// A mono 16-bit WAV file of a square wave at 8 kHz.
QByteArray squareWaveWav(int milliseconds)
{
    // 8 samples per millisecond at 8 kHz: 999 ms make 7992 samples, which are 15984 bytes of
    // 16-bit data.
    const int samples = 8 * milliseconds;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    // The sign flips after 20 samples, starting negative, so a full wave takes 40 samples and the
    // tone is 200 Hz.
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>((i / 20) % 2 ? 16384 : -16384, pcm.data() + 2 * i);
    QByteArray file("RIFF");
    // Numbers in a RIFF file are little-endian whatever the host's byte order, so they are
    // converted before they are appended.
    auto add32 = [&file](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        file.append(bytes, 4);
    };
    auto add16 = [&file](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        file.append(bytes, 2);
    };
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header make 36, plus the samples. For 2000 ms that is 36 + 32000 =
    // 32036.
    add32(quint32(36 + pcm.size()));
    file.append("WAVEfmt ");
    // The length of the format chunk, the sum of the six fields below: 2 + 2 + 4 + 4 + 2 + 2 = 16.
    // They say PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a frame, 16 bits a
    // sample.
    add32(16);
    add16(1);
    add16(1);
    add32(8000);
    add32(16000);
    add16(2);
    add16(16);
    file.append("data");
    add32(quint32(pcm.size()));
    return file + pcm;
}

// The start of an MPEG-4 audio file as the recorder writes one, with some payload.
// The recorder's muxer writes the plain brands, which read as video by content.
QByteArray mpeg4Audio(const QByteArray &brand = "M4A ")
{
    // The first box states 0x18 = 24 bytes: its size, "ftyp", the brand, four zero bytes, the
    // brand again and "isom", 4 bytes each. The sum holds only for a brand of four characters.
    QByteArray file
        = QByteArray::fromHex("00000018") + "ftyp" + brand + QByteArray::fromHex("00000000") + brand + "isom";
    // A box of size 8 is just its own header, so the filler appended next lies outside it.
    file += QByteArray::fromHex("00000008") + "free";
    file += QByteArray(4000, '\x5a');
    return file;
}

// A ramp over 100 bytes: index 0 gives 0, 50 gives 128 and 99 gives 255. No two bytes are equal,
// so bytes lost, swapped or cut off on the way show up in a comparison.
QByteArray profile()
{
    QByteArray bytes(100, Qt::Uninitialized);
    for (int i = 0; i < 100; ++i)
        bytes[i] = char(i * 255 / 99);
    return bytes;
}

// What one generated recording yields. The duration is stated apart from the audio, so a case may
// claim 120000 ms for three seconds of wave.
struct Note {
    QByteArray audio;
    qint64 duration = 0;
    // Set: the recording fails with this text.
    QString error;
};

// What the editor did with the recorders it made.
struct RecorderLog {
    // The counts sit outside the recorder, so a case can still read them after the editor has
    // deleted it.
    int made = 0;
    int records = 0;
    int stops = 0;
    // Milliseconds as last passed by the editor; 0 as long as no limit was set.
    int maxDuration = 0;
};

// A recorder that "records" the note the test gave it: finishing, like a real one, comes
// after the stop, from the event loop.
class GeneratedNoteRecorder : public AudioNoteRecorder {
public:
    // Keeps a note of its own but only points to the log, which therefore has to outlive the
    // recorder.
    GeneratedNoteRecorder(RecorderLog *log, Note note)
        : log(log)
        , note(std::move(note))
    {
        ++log->made;
    }

    // The limit is noted and not enforced: no timer here ends the recording, a case calls
    // reachLimit() instead.
    void setMaxDuration(int milliseconds) override { log->maxDuration = milliseconds; }
    void record() override { ++log->records; }
    // Counts a call even when the recording has already ended, so log.stops shows exactly what the
    // editor asked for.
    void stop() override
    {
        ++log->stops;
        finishLater();
    }
    // The recorder's own end at its longest duration.
    void reachLimit() { finishLater(); }

    // An empty text doubles as the sign of success: finishLater() then reports finished(true).
    QString errorString() const override { return note.error; }
    qint64 duration() const override { return note.duration; }
    QByteArray data() const override { return note.audio; }
    QByteArray amplitudes() const override { return profile(); }

private:
    // Both ends, the stop and the limit, come through here.
    void finishLater()
    {
        // The first end wins: a stop() after the limit was reached brings no second finished
        // signal.
        if (finishing)
            return;
        finishing = true;
        // The recorder is the timer's context object, so deleting the recorder first cancels the
        // emission.
        QTimer::singleShot(0, this, [this] { emit finished(note.error.isEmpty()); });
    }

    RecorderLog *log;
    Note note;
    bool finishing = false;
};

// A copy of what one fileSharingRequested signal carried, taken during its delivery, so the checks
// do not depend on how long the QMimeData lives.
struct HandedOver {
    QStringList formats;
    QByteArray audio;
    QByteArray amplitudes;
};

} // namespace

// Holding the button records, releasing hands the note over; the countdown, the look on
// light and dark palettes, the option in every open editor and the ways a recording ends.
class ChatEditRecordingTest : public QObject {
    Q_OBJECT

private:
    // One editor window, active, recording into generated notes.
    struct Fixture {
        // The lambdas below capture this, so a fixture has to stay where it was built. The editor
        // is declared before the spy because the spy is constructed from it.
        explicit Fixture(Note note = {}, bool lineEdit = false)
            : edit(lineEdit ? new LineEdit(nullptr) : new ChatEdit(nullptr))
            , spy(edit, &ChatEdit::fileSharingRequested)
        {
            // Each call makes a new recorder with the same note. The pointer last follows the
            // newest one and turns null when that is deleted.
            edit->setRecorderFactory([this, note] {
                auto *recorder = new GeneratedNoteRecorder(&log, note);
                last = recorder;
                return recorder;
            });
            // The test gives the seconds: nothing ticks by itself.
            edit->setCountdownInterval(3600 * 1000);
            // Runs inside the emit. Of the two formats audio/mp4 and the amplitudes, for instance,
            // the first ends up in note.audio.
            QObject::connect(edit, &ChatEdit::fileSharingRequested, edit, [this](const QMimeData *data) {
                const QStringList formats = data->formats();
                HandedOver note { formats, {}, data->data(amplitudesType) };
                for (const QString &format : formats) {
                    if (format != amplitudesType)
                        note.audio = data->data(format);
                }
                notes.append(note);
            });
            edit->resize(320, 120);
            edit->show();
            // This only asks the window system. Cases that press the button first wait until the
            // window is active, because no recording starts in an inactive one.
            edit->activateWindow();
        }
        // The destructor body runs before the members go, so log, last and notes still exist while
        // the editor is torn down.
        ~Fixture() { delete edit; }

        // Null while the option is off, so cases ask anew after switching it.
        QToolButton *button() const { return edit->recordButton(); }
        // Direct children only: a message box below the editor has labels of its own, which must
        // not be taken for the countdown.
        QLabel *label() const { return edit->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly); }
        // One second of the countdown, as its timer would give it.
        void tick() const
        {
            // The interval of one hour marks the countdown's timer among the editor's children,
            // and is too long to run out by itself during a case.
            for (QTimer *timer : edit->findChildren<QTimer *>()) {
                if (timer->isActive() && timer->interval() == 3600 * 1000) {
                    // A QTimer reacts to an event that carries its own id, so timeout is emitted
                    // before sendEvent() returns.
                    QTimerEvent event(timer->timerId());
                    QCoreApplication::sendEvent(timer, &event);
                    return;
                }
            }
            // Marks the case as failed and leaves tick(); the calling case itself runs on.
            QFAIL("no countdown runs");
        }

        ChatEdit *edit;
        QSignalSpy spy;
        RecorderLog log;
        QPointer<GeneratedNoteRecorder> last;
        QList<HandedOver> notes;
    };

    // Renders the icon at the first size it lists, or at 16 x 16 if it lists none. The fixed
    // format matters because QImage counts images of different formats as unequal.
    static QImage iconImage(const QIcon &icon)
    {
        const QList<QSize> sizes = icon.availableSizes();
        return icon.pixmap(sizes.value(0, QSize(16, 16))).toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // The picture expected on the button at rest, sized from the editor's font: 13 px give
    // int(19.5) = 19 px.
    static QImage idleImage(const ChatEdit *edit)
    {
        const int extent = int(1.5 * QFontInfo(edit->font()).pixelSize());
        return IconsetFactory::iconPixmap(QStringLiteral("kiv/mic"), QSize(extent, extent))
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    }

    // Sets three background roles together, so the outcome does not hang on which of them the
    // editor reads.
    static void setBackground(QWidget *widget, const QColor &color)
    {
        QPalette palette = widget->palette();
        for (QPalette::ColorRole role : { QPalette::Base, QPalette::Window, QPalette::Button })
            palette.setColor(role, color);
        widget->setPalette(palette);
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as variants, so the pointer type has to be known to
        // the meta-object system before a fixture builds its spy.
        qRegisterMetaType<const QMimeData *>();
        QVERIFY(KivIconset::instance()->loadSystem());
    }

    // Options outlive a case, so both are set again before the next. Without automatic capitals,
    // typed text stays as typed.
    void init()
    {
        KivOptions::instance()->setOption(audioOption, true);
        KivOptions::instance()->setOption(QStringLiteral("options.ui.chat.auto-capitalize"), false);
    }

    // An empty type stands for no note at all. A note of 1000 ms is handed over and one of 999 ms
    // is not, which pins the limit at a full second.
    void holdingRecordsAndReleasingHandsOver_data()
    {
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("type");
        QTest::newRow("2 s wave") << squareWaveWav(2000) << qint64(2000) << QStringLiteral("audio/x-wav");
        QTest::newRow("2 s MPEG-4 audio") << mpeg4Audio() << qint64(2000) << QStringLiteral("audio/mp4");
        QTest::newRow("2 s MPEG-4, plain brand") << mpeg4Audio("mp42") << qint64(2000) << QStringLiteral("audio/mp4");
        QTest::newRow("exactly a second") << squareWaveWav(1000) << qint64(1000) << QStringLiteral("audio/x-wav");
        QTest::newRow("under a second") << squareWaveWav(999) << qint64(999) << QString();
    }

    void holdingRecordsAndReleasingHandsOver()
    {
        QFETCH(QByteArray, audio);
        QFETCH(qint64, duration);
        QFETCH(QString, type);
        Fixture f({ audio, duration, QString() });
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        QVERIFY(f.button());
        QCOMPARE(f.button()->toolTip(), QStringLiteral("Record and share audio note while pressed"));
        QVERIFY(!f.label()->isVisible());
        QTest::keyClicks(f.edit, QStringLiteral("A line that the note goes beside"));

        // The press is delivered synchronously: the factory, the limit and record() have been
        // called by the time it returns.
        QTest::mousePress(f.button(), Qt::LeftButton);
        QCOMPARE(f.log.made, 1);
        QCOMPARE(f.log.records, 1);
        // In milliseconds, the 120 seconds the label starts from.
        QCOMPARE(f.log.maxDuration, 120000);
        QVERIFY(f.label()->isVisible());
        QCOMPARE(f.label()->text(), QStringLiteral("Recording (120 sec left)"));
        f.tick();
        QCOMPARE(f.label()->text(), QStringLiteral("Recording (119 sec left)"));
        if (QTest::currentDataTag() == QLatin1String("2 s wave"))
            QVERIFY(f.edit->grab().save(QDir(qEnvironmentVariable("KIVORA_BUILD_DIR", QStringLiteral(".")))
                                            .filePath(QStringLiteral("chatedit-recording.png"))));

        // The editor connected during the press, so this spy is called second. Once it has the
        // signal, the editor has already dealt with the note.
        QSignalSpy finished(f.last.data(), &AudioNoteRecorder::finished);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QCOMPARE(f.log.stops, 1);
        QVERIFY(!f.label()->isVisible());
        // The text is set back on release, ready for the next recording.
        QCOMPARE(f.label()->text(), QStringLiteral("Recording (120 sec left)"));
        // The editor heard the end before the spy did.
        QVERIFY(finished.wait());
        // A note that is too short is dropped quietly, with neither a hand-over nor an error box.
        if (type.isEmpty()) {
            QVERIFY(f.notes.isEmpty());
            QVERIFY(f.edit->findChildren<QMessageBox *>().isEmpty());
            return;
        }
        QCOMPARE(f.notes.size(), 1);
        QCOMPARE(f.notes.first().formats.size(), 2);
        QVERIFY2(f.notes.first().formats.contains(type), qPrintable(f.notes.first().formats.join(QLatin1Char(' '))));
        QCOMPARE(f.notes.first().audio, audio);
        QCOMPARE(f.notes.first().amplitudes, profile());
    }

    void recorderAtItsLimitHandsOverOnce()
    {
        Fixture f({ squareWaveWav(3000), 120000, QString() });
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        QTest::mousePress(f.button(), Qt::LeftButton);
        // 60 ticks bring the countdown from 120 to 60 before the recorder ends by itself.
        for (int i = 0; i < 60; ++i)
            f.tick();
        f.last->reachLimit();
        // Handed over at once, while the button is still held.
        QVERIFY(f.spy.wait());
        QVERIFY(f.button()->isDown());
        // 60 + 61 = 121 ticks for 120 seconds, so the last one must leave the label at 0 and not
        // at -1. The countdown also has to be still running, or tick() would fail.
        for (int i = 0; i < 61; ++i)
            f.tick();
        QCOMPARE(f.label()->text(), QStringLiteral("Recording (0 sec left)"));
        QVERIFY(f.label()->isVisible());
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QVERIFY(!f.label()->isVisible());
        // Nothing was asked of the recorder after its end, so nothing more can come.
        QCOMPARE(f.log.stops, 0);
        // A second hand-over, if one were queued, gets its chance before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(f.notes.size(), 1);
        QVERIFY(f.edit->findChildren<QMessageBox *>().isEmpty());
    }

    void buttonFollowsThePalette_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("inverted");
        QTest::newRow("dark") << QColor(40, 40, 40) << QStringLiteral("border: 0; color: white;") << true;
        QTest::newRow("white") << QColor(Qt::white) << QStringLiteral("border: 0; color: black;") << false;
        // 0.299 * 150 + 0.578 * 150 + 0.144 * 150 = 153.15, dark by these weights.
        QTest::newRow("mid grey") << QColor(150, 150, 150) << QStringLiteral("border: 0; color: white;") << true;
    }

    void buttonFollowsThePalette()
    {
        QFETCH(QColor, background);
        QFETCH(QString, style);
        QFETCH(bool, inverted);
        Fixture f;
        // From the other look, so that the change shows.
        setBackground(f.edit, inverted ? QColor(Qt::white) : QColor(40, 40, 40));
        setBackground(f.edit, background);
        // The restyling may come on a later pass of the event loop, hence the retry.
        QTRY_COMPARE(f.button()->styleSheet(), style);
        QImage expected = idleImage(f.edit);
        if (inverted) {
            // InvertRgb leaves alpha alone, so the icon keeps its shape and only the colours turn.
            expected.invertPixels(QImage::InvertRgb);
            // As a pixmap keeps it: premultiplied, which rounds the half-transparent edge.
            expected = QPixmap::fromImage(expected).toImage().convertToFormat(QImage::Format_ARGB32);
        }
        QCOMPARE(iconImage(f.button()->icon()), expected);
        // The picture itself: an opaque pixel of the microphone, as drawn or inverted.
        const QImage plain = idleImage(f.edit);
        // The search ends at the first fully opaque pixel. Without one the point stays (0, 0) and
        // the alpha check at the end fails.
        QPoint opaque;
        for (int y = 0; y < plain.height() && opaque.isNull(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (qAlpha(plain.pixel(x, y)) == 255) {
                    opaque = QPoint(x, y);
                    break;
                }
            }
        }
        const QRgb drawn = plain.pixel(opaque);
        const QRgb shown = iconImage(f.button()->icon()).pixel(opaque);
        // Inverted, a drawn red of 60 has to show as 195; otherwise it stays 60.
        QCOMPARE(qRed(shown), inverted ? 255 - qRed(drawn) : qRed(drawn));
        QCOMPARE(qAlpha(shown), 255);
    }

    void correctionKeepsTheButtonsLook()
    {
        Fixture f;
        // Dark first, then white, so the black text colour comes from a palette change and not
        // from the initial look.
        setBackground(f.edit, QColor(40, 40, 40));
        setBackground(f.edit, Qt::white);
        QTRY_COMPARE(f.button()->styleSheet(), QStringLiteral("border: 0; color: black;"));
        const QImage before = iconImage(f.button()->icon());
        f.edit->startCorrection(QStringLiteral("m1"), QStringLiteral("corrected text"));
        setBackground(f.edit, QColor(40, 40, 40));
        // A retry would pass at once here because nothing is meant to change, so pending events
        // are processed before the look is checked.
        QCoreApplication::processEvents();
        QCOMPARE(f.button()->styleSheet(), QStringLiteral("border: 0; color: black;"));
        QCOMPARE(iconImage(f.button()->icon()), before);
        f.edit->correctionId.clear();
        // One shade off the earlier (40, 40, 40): an equal palette would be no change and give the
        // button no occasion to restyle.
        setBackground(f.edit, QColor(41, 41, 41));
        QTRY_COMPARE(f.button()->styleSheet(), QStringLiteral("border: 0; color: white;"));
    }

    void optionSwitchesEveryOpenEditor()
    {
        Fixture plain;
        // This one holds a LineEdit, so both kinds of editor have to follow the option.
        Fixture expanding({}, true);
        const QList<ChatEdit *> editors { plain.edit, expanding.edit };
        auto rightMargin = [](ChatEdit *edit) {
            return edit->document()->rootFrame()->frameFormat().rightMargin();
        };
        for (ChatEdit *edit : editors) {
            QTest::keyClicks(edit, QStringLiteral("text that runs up to the button"));
            QVERIFY(edit->recordButton());
            // The root frame's margin keeps the text clear of the button: a button of 19 px asks
            // for 28.5.
            QCOMPARE(rightMargin(edit), 1.5 * edit->recordButton()->minimumHeight());
        }
        const int buttonHeight = expanding.button()->minimumHeight();
        QCOMPARE(buttonHeight, int(1.5 * QFontInfo(expanding.edit->font()).pixelSize()));
        auto *lineEdit = qobject_cast<LineEdit *>(expanding.edit);
        // With a button of 19 px the height has to be at least 37.
        QVERIFY(lineEdit->minimumSizeHint().height() >= 2 * buttonHeight - 1);
        QVERIFY(lineEdit->sizeHint().height() >= 2 * buttonHeight - 1);

        KivOptions::instance()->setOption(audioOption, false);
        for (ChatEdit *edit : editors) {
            QVERIFY(!edit->recordButton());
            QVERIFY(!edit->findChild<QLabel *>());
            QCOMPARE(rightMargin(edit), 0.0);
            // Typing lays the text out again and must not bring the margin back.
            QTest::keyClicks(edit, QStringLiteral(" more"));
            QCOMPARE(rightMargin(edit), 0.0);
        }
        // Without the button, the minimum falls back to one text line, one pixel and the frame
        // above and below.
        QCOMPARE(expanding.edit->minimumSizeHint().height(),
            expanding.edit->fontMetrics().lineSpacing() + 1 + 2 * expanding.edit->frameWidth());

        QSignalSpy added(plain.edit, &ChatEdit::recordButtonAdded);
        KivOptions::instance()->setOption(audioOption, true);
        QCOMPARE(added.count(), 1);
        for (ChatEdit *edit : editors) {
            QVERIFY(edit->recordButton());
            QCOMPARE(rightMargin(edit), 1.5 * edit->recordButton()->minimumHeight());
        }
    }

    void switchingOffDuringARecordingDropsIt()
    {
        Fixture f({ squareWaveWav(2000), 2000, QString() });
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        QTest::mousePress(f.button(), Qt::LeftButton);
        QCOMPARE(f.log.records, 1);
        KivOptions::instance()->setOption(audioOption, false);
        QVERIFY(!f.button());
        QCOMPARE(f.log.stops, 1);
        // The recorder's end would arrive through the event loop after stop(). Once the recorder
        // is gone, no note can come from it.
        QTRY_VERIFY(!f.last);
        QVERIFY(f.notes.isEmpty());
        // Nothing counts down for a recording that is gone.
        for (const QTimer *timer : f.edit->findChildren<QTimer *>())
            QVERIFY(timer->interval() != 3600 * 1000);
    }

    void recordingStopsWhenTheUserLeaves_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("another window is active") << false;
        QTest::newRow("editor hidden") << true;
    }

    void recordingStopsWhenTheUserLeaves()
    {
        QFETCH(bool, hide);
        Fixture f({ squareWaveWav(2000), 2000, QString() });
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        QTest::mousePress(f.button(), Qt::LeftButton);
        QCOMPARE(f.log.records, 1);
        // Declared after the fixture and so destroyed before it. In the row that hides the editor,
        // it is first shown in the second half.
        QWidget other;
        if (hide) {
            f.edit->hide();
        } else {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QCOMPARE(f.log.stops, 1);
        QVERIFY(!f.label()->isVisible());
        // What was said until then is a note like any other.
        QVERIFY(f.spy.wait());
        QCOMPARE(f.notes.size(), 1);

        // Back at the window, a press records again; away from it, it does not.
        f.edit->show();
        f.edit->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // QTest delivers the press straight to the button although another window is active. The
        // count of recorders staying at 1 shows that the editor refused it.
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QCOMPARE(f.log.made, 1);
    }

    void failedRecordingSaysWhy()
    {
        // The angle brackets show whether the text is displayed as it stands: read as rich text,
        // the unknown tag would vanish. The error is reported even though a duration of 0 would
        // otherwise be dropped quietly.
        Fixture f({ QByteArray(), 0, QStringLiteral("No audio input <found>") });
        QVERIFY(QTest::qWaitForWindowActive(f.edit));
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QTRY_VERIFY(f.edit->findChild<QMessageBox *>());
        auto *box = f.edit->findChild<QMessageBox *>();
        QCOMPARE(box->windowTitle(), QStringLiteral("Audio recording failed"));
        QCOMPARE(box->text(), QStringLiteral("No audio input <found>"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QVERIFY(f.notes.isEmpty());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!f.edit->findChild<QMessageBox *>());
        QVERIFY(!f.label()->isVisible());
    }
};

KIVORA_TEST(ChatEditRecordingTest)
#include "tst_chateditrecording.moc"
