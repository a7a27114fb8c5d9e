/*
 * Connects a GStreamer media provider to the program's media host and lets the user choose
 * microphone, loudspeaker and camera. enable() creates and installs the provider, then reports the
 * stored devices; disable() removes it again. The options page works with or without a provider,
 * showing test devices when there is none. Choices travel from the boxes to the stored options and
 * from there to the media host, so reportDevices() needs no open page.
 */
#include "gstmediaplugin.h"

#include "gstprovider.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace {

// Keys of the stored choices; changing one would lose what users have saved under it.
const QString audioInputOption = QStringLiteral("audio-input");
const QString audioOutputOption = QStringLiteral("audio-output");
const QString videoInputOption = QStringLiteral("video-input");

void fill(QComboBox *box, const QList<KivMedia::PMediaDevice> &devices, const QString &chosen)
{
    box->clear();
    box->addItem(GstMediaPlugin::tr("None"), QString());
    for (const KivMedia::PMediaDevice &device : devices)
        box->addItem(device.name, device.id);
    // Looked up by device id, since the name is only for display.
    const int index = box->findData(chosen);
    if (index >= 0) {
        box->setCurrentIndex(index);
    } else if (!chosen.isEmpty()) {
        // A device that is away now stays chosen until the user picks another.
        box->addItem(GstMediaPlugin::tr("%1 (not present)").arg(chosen), chosen);
        // Selecting the added entry keeps the id through a save: a missing "cam7" shows as "cam7
        // (not present)" but still carries "cam7" as its data.
        box->setCurrentIndex(box->count() - 1);
    }
}

} // namespace

GstMediaPlugin::GstMediaPlugin(QObject *parent)
    : QObject(parent)
{
}

GstMediaPlugin::~GstMediaPlugin()
{
    // Deleted here rather than left to QObject's child cleanup, so that it goes while the
    // plug-in's own members still exist.
    delete provider_;
}

QString GstMediaPlugin::displayName() const
{
    return tr("GStreamer Media");
}

QString GstMediaPlugin::aboutText() const
{
    return tr("<p>Audio and video calls over GStreamer: voice as PCMU, video as VP8.</p>"
              "<p>Besides the system's microphones, loudspeakers and cameras it offers test devices: "
              "steady tones, colour bars and a loudspeaker that plays nothing.</p>");
}

QWidget *GstMediaPlugin::optionsWidget()
{
    // Made without a parent, so ownership passes to the caller. The three boxes belong to the
    // page.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    audioInput_ = new QComboBox(page);
    audioInput_->setObjectName(QStringLiteral("cb_audioInput"));
    audioOutput_ = new QComboBox(page);
    audioOutput_->setObjectName(QStringLiteral("cb_audioOutput"));
    videoInput_ = new QComboBox(page);
    videoInput_->setObjectName(QStringLiteral("cb_videoInput"));
    form->addRow(tr("Microphone:"), audioInput_);
    form->addRow(tr("Loudspeaker:"), audioOutput_);
    form->addRow(tr("Camera:"), videoInput_);
    layout->addLayout(form);
    auto *note = new QLabel(tr("Calls carry plain RTP: they are not encrypted."), page);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
    page_ = page;
    loadOptionsPage();
    return page;
}

void GstMediaPlugin::fillBoxes()
{
    if (!audioInput_ || !options_)
        return;
    // Without the engine running the test devices can still be picked.
    KivMedia::PFeatures devices;
    if (provider_) {
        devices = provider_->features();
    } else {
        devices.audioInputDevices = GstMedia::testDevices(GstMedia::AudioIn);
        devices.audioOutputDevices = GstMedia::testDevices(GstMedia::AudioOut);
        devices.videoInputDevices = GstMedia::testDevices(GstMedia::VideoIn);
    }
    // Selects the stored choices, so picks on an open page that are not yet saved are replaced.
    fill(audioInput_, devices.audioInputDevices, options_->readPluginOption(audioInputOption, QString()).toString());
    fill(audioOutput_, devices.audioOutputDevices, options_->readPluginOption(audioOutputOption, QString()).toString());
    fill(videoInput_, devices.videoInputDevices, options_->readPluginOption(videoInputOption, QString()).toString());
}

void GstMediaPlugin::loadOptionsPage()
{
    fillBoxes();
}

void GstMediaPlugin::saveOptionsPage()
{
    if (!audioInput_ || !options_)
        return;
    options_->writePluginOption(audioInputOption, audioInput_->currentData().toString());
    options_->writePluginOption(audioOutputOption, audioOutput_->currentData().toString());
    options_->writePluginOption(videoInputOption, videoInput_->currentData().toString());
    // Has to follow the writes, because reportDevices() reads the options and not the boxes.
    reportDevices();
}

void GstMediaPlugin::reportDevices()
{
    if (!media_ || !options_ || !provider_)
        return;
    media_->selectMediaDevices(options_->readPluginOption(audioInputOption, QString()).toString(),
        options_->readPluginOption(audioOutputOption, QString()).toString(),
        options_->readPluginOption(videoInputOption, QString()).toString());
}

// Fails without a media host. When already enabled it keeps the present provider and only reports
// the devices and refills the page.
bool GstMediaPlugin::enable()
{
    if (!media_)
        return false;
    if (!provider_) {
        provider_ = new GstMedia::Provider(this);
        // A device plugged in or out shows on an open page at once; the choice stays.
        connect(provider_, &GstMedia::Provider::devicesChanged, this, [this] {
            if (!audioInput_ || !provider_)
                return;
            const KivMedia::PFeatures devices = provider_->features();
            // The current pick is copied out as an argument before fill() clears the box. Taking
            // it from the box and not from the options preserves a pick that is not saved yet.
            fill(audioInput_, devices.audioInputDevices, audioInput_->currentData().toString());
            fill(audioOutput_, devices.audioOutputDevices, audioOutput_->currentData().toString());
            fill(videoInput_, devices.videoInputDevices, videoInput_->currentData().toString());
        });
        media_->installMediaProvider(provider_);
    }
    // Comes after the installation, so the host already has the provider when it is told which
    // devices to use.
    reportDevices();
    fillBoxes();
    return true;
}

bool GstMediaPlugin::disable()
{
    // Its sessions and probes go with it, and the program then has no media.
    delete provider_;
    // Lets a later enable() create a new provider, and sends fillBoxes() back to the test devices.
    provider_ = nullptr;
    if (media_)
        media_->installMediaProvider(nullptr);
    return true;
}
