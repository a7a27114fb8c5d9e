// The editor's microphone button: hold to record an audio note, release to hand it over.

#include "audiorecorder.h"
#include "chatedit.h"
#include "iconsetfactory.h"
#include "notyetavailable.h"

#include <QtCore/QMimeData>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

namespace {

const int maxRecordingMs = 120000;
const int shortestNoteMs = 1000;
const QString amplitudesType = QStringLiteral("application/x-kiv-amplitudes");

// The weights are the ones the button's look was tuned with, not the broadcast ones.
bool isDark(const QColor &color)
{
    return 0.299 * color.red() + 0.578 * color.green() + 0.144 * color.blue() <= 186;
}

} // namespace

int ChatEdit::recordIconExtent() const
{
    return int(1.5 * QFontInfo(font()).pixelSize());
}

QToolButton *ChatEdit::recordButton() const
{
    return recordButton_;
}

int ChatEdit::recordButtonHeight() const
{
    return recordButton_ ? recordButton_->minimumHeight() : 0;
}

void ChatEdit::setRecorderFactory(RecorderFactory factory)
{
    recorderFactory = std::move(factory);
}

void ChatEdit::setCountdownInterval(int milliseconds)
{
    countdownInterval = milliseconds;
}

void ChatEdit::setRecordingAvailable(bool available)
{
    if (recordingAvailable == available)
        return;
    recordingAvailable = available;
    if (!available && (recording || countdownTimer))
        stopRecording();
    applyRecordingAvailability();
}

void ChatEdit::applyRecordingAvailability()
{
    if (!recordButton_)
        return;
    if (!recordingAvailable) {
        NotYetAvailable::mark(recordButton_.data());
        return;
    }
    recordButton_->setEnabled(true);
    recordButton_->setToolTip(tr("Record and share audio note while pressed"));
}

void ChatEdit::addRecordButton()
{
    if (recordButton_)
        return;
    const int extent = recordIconExtent();
    recordLayout = new QHBoxLayout(this);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    // An overlay: it never makes the editor larger than the window wants it.
    recordLayout->setSizeConstraint(QLayout::SetNoConstraint);
    connect(document(), &QTextDocument::contentsChanged, this, &ChatEdit::setRigthMargin, Qt::UniqueConnection);

    overlayLabel = new QLabel(this);
    overlayLabel->setStyleSheet(
        QStringLiteral("background-color: rgba(169, 169, 169, 0.7); color: red; font-weight: bold;"));
    overlayLabel->setAlignment(Qt::AlignCenter);
    showTimeLeft(maxRecordingMs / 1000);
    overlayLabel->hide();
    recordLayout->addWidget(overlayLabel);

    recordButton_ = new QToolButton(this);
    applyRecordingAvailability();
    // Held with the mouse; Tab goes on from the editor to the window's next widget.
    recordButton_->setFocusPolicy(Qt::NoFocus);
    updateRecordButtonIcon();
    recordButton_->setMinimumSize(extent, extent);
    recordLayout->addWidget(recordButton_);
    recordLayout->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    connect(recordButton_, &QToolButton::pressed, this, &ChatEdit::startRecording);
    connect(recordButton_, &QToolButton::released, this, &ChatEdit::stopRecording);

    setRigthMargin();
    updateGeometry();
    emit recordButtonAdded(recordButton_);
}

void ChatEdit::removeRecordButton()
{
    delete recordButton_;
    delete overlayLabel;
    delete recordLayout;
    delete countdownTimer;
    deleteRecorder();
    disconnect(document(), &QTextDocument::contentsChanged, this, &ChatEdit::setRigthMargin);
    setRigthMargin();
    updateGeometry();
}

void ChatEdit::updateRecordButtonIcon()
{
    if (!recordButton_)
        return;
    const int extent = recordIconExtent();
    const QPixmap idle = IconsetFactory::iconPixmap(QStringLiteral("kiv/mic"), QSize(extent, extent));
    if (isDark(palette().color(backgroundRole()))) {
        QImage inverted = idle.toImage().convertToFormat(QImage::Format_ARGB32);
        inverted.invertPixels(QImage::InvertRgb);
        recordButton_->setIcon(QIcon(QPixmap::fromImage(inverted)));
    } else {
        recordButton_->setIcon(QIcon(idle));
    }
    // The button's own palette stops following the editor's once its style sheet is set,
    // so its background is read where it would inherit it from.
    const bool darkButton = isDark(palette().color(recordButton_->backgroundRole()));
    recordButton_->setStyleSheet(
        QStringLiteral("border: 0; color: %1;").arg(darkButton ? QLatin1String("white") : QLatin1String("black")));
}

void ChatEdit::showTimeLeft(int seconds)
{
    if (overlayLabel)
        overlayLabel->setText(tr("Recording (%1 sec left)").arg(seconds));
}

void ChatEdit::deleteRecorder()
{
    if (!recorder)
        return;
    recorder->disconnect(this);
    if (recording)
        recorder->stop();
    // Late enough that a recorder which finished within one of its own calls returns first.
    recorder->deleteLater();
    recorder = nullptr;
    recording = false;
}

void ChatEdit::startRecording()
{
    // A press that reaches a window the user is not at (a synthetic one) records nothing.
    if (!recordButton_ || !recordingAvailable || !isActiveWindow())
        return;
    deleteRecorder();
    recorder = recorderFactory ? recorderFactory() : new AudioRecorder;
    if (!recorder)
        return;
    recorder->setMaxDuration(maxRecordingMs);
    connect(recorder, &AudioNoteRecorder::finished, this, &ChatEdit::recordingFinished);

    const int extent = recordIconExtent();
    recordButton_->setIcon(QIcon(IconsetFactory::iconPixmap(QStringLiteral("kiv/mic_rec"), QSize(extent, extent))));
    overlayLabel->show();

    timeLeft = maxRecordingMs;
    delete countdownTimer;
    countdownTimer = new QTimer(this);
    connect(countdownTimer, &QTimer::timeout, this, &ChatEdit::recordingTick);
    countdownTimer->start(countdownInterval);

    recording = true;
    recorder->record();
}

void ChatEdit::recordingTick()
{
    if (timeLeft > 0) {
        timeLeft -= 1000;
        showTimeLeft(timeLeft / 1000);
        return;
    }
    if (countdownTimer)
        countdownTimer->stop();
    if (recorder && recording) {
        recording = false;
        recorder->stop();
    }
}

void ChatEdit::stopRecording()
{
    updateRecordButtonIcon();
    if (countdownTimer) {
        countdownTimer->stop();
        // The timer may be the one whose signal got us here.
        countdownTimer->deleteLater();
        countdownTimer = nullptr;
    }
    showTimeLeft(maxRecordingMs / 1000);
    if (overlayLabel)
        overlayLabel->hide();
    if (recorder && recording) {
        recording = false;
        recorder->stop();
    }
}

void ChatEdit::recordingFinished(bool success)
{
    if (!recorder)
        return;
    // One note per recording, whatever else the recorder reports later.
    recorder->disconnect(this);
    recording = false;
    if (success && recorder->duration() < shortestNoteMs)
        return;
    const QByteArray audio = success ? recorder->data() : QByteArray();
    if (audio.isEmpty()) {
        // Back to idle even while the button is held: this recording has ended.
        stopRecording();
        QString reason = success ? QString() : recorder->errorString();
        if (reason.isEmpty())
            reason = tr("Nothing was recorded.");
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Audio recording failed"), reason, QMessageBox::Ok, this);
        // The text comes from the audio system; it is shown as it is, never as markup.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // The recorder records sound only: an MPEG-4 file that reads as video by its brand is
    // still an audio note, and receivers choose the player by this type.
    QString type = QMimeDatabase().mimeTypeForData(audio).name();
    if (type == QLatin1String("video/mp4"))
        type = QStringLiteral("audio/mp4");
    QMimeData note;
    note.setData(type, audio);
    note.setData(amplitudesType, recorder->amplitudes());
    emit fileSharingRequested(&note);
}

void ChatEdit::setRigthMargin()
{
    const float target = 1.5f * float(recordButtonHeight());
    QTextFrame *root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    if (format.rightMargin() < target || target == 0) {
        const QSignalBlocker blocker(document());
        format.setRightMargin(target);
        root->setFrameFormat(format);
    }
}
