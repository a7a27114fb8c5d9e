/*
 * Lists the sound and video devices and turns a device id into a GStreamer element. Built-in test
 * devices come first, then whatever the system's device monitor reports; the monitor is created
 * when first needed and lives as long as the provider. Its messages arrive on a foreign thread and
 * are turned into the devicesChanged signal on the provider's own thread. Each probe answers that
 * signal by taking a new report and handing it to its watchers. A session takes the ids from such
 * a report back to createElement.
 */
#include "gstprovider.h"

#include "gstsession.h"

#include <gst/gst.h>

#include <QtCore/QMetaObject>

#include <iterator>

namespace GstMedia {

namespace {

KivMedia::PMediaDevice device(DeviceType type, const char *id, const QString &name)
{
    return KivMedia::PMediaDevice { type, false, QString::fromLatin1(id), name };
}

// These strings serve both as monitor filters and as the test for a single device, so listing and
// lookup agree on what counts as a microphone, loudspeaker or camera.
const char *classOf(DeviceType type)
{
    switch (type) {
    case AudioOut:
        return "Audio/Sink";
    case AudioIn:
        return "Audio/Source";
    case VideoIn:
        return "Video/Source";
    }
    return "";
}

// The most lasting name a system device has: its node or device path, else its label.
QString idOf(GstDevice *device)
{
    QString id;
    // PulseAudio's devices know the server's own name for them.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar *name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        id = QString::fromUtf8(name);
        g_free(name);
        if (!id.isEmpty())
            return id;
    }
    if (GstStructure *properties = gst_device_get_properties(device)) {
        // The order is the preference: a device with both "node.name" and "device.path" is known
        // by its node name. The string belongs to the structure, so it is copied before the
        // structure is freed.
        for (const char *key : { "node.name", "device.name", "api.v4l2.path", "device.path", "object.path" }) {
            if (const char *value = gst_structure_get_string(properties, key)) {
                id = QString::fromUtf8(value);
                break;
            }
        }
        gst_structure_free(properties);
    }
    if (id.isEmpty()) {
        gchar *name = gst_device_get_display_name(device);
        id = QString::fromUtf8(name);
        g_free(name);
    }
    return id;
}

bool isDefaultDevice(GstDevice *device)
{
    gboolean isDefault = FALSE;
    if (GstStructure *properties = gst_device_get_properties(device)) {
        // A missing field leaves the variable untouched, so a device that says nothing about it
        // counts as not default.
        gst_structure_get_boolean(properties, "is-default", &isDefault);
        gst_structure_free(properties);
    }
    return isDefault;
}

GstBusSyncReply monitorMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *provider = static_cast<QPointer<Provider> *>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED || type == GST_MESSAGE_DEVICE_CHANGED) {
        // From the monitor's thread to the provider's.
        if (Provider *target = *provider)
            QMetaObject::invokeMethod(target, &Provider::devicesChanged, Qt::QueuedConnection);
    }
    // A handler that answers GST_BUS_DROP has to release the message itself. Nothing reads this
    // bus, so letting messages through would only pile them up.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

} // namespace

QList<KivMedia::PMediaDevice> testDevices(DeviceType type)
{
    switch (type) {
    case AudioOut:
        return { device(AudioOut, "test:null", Provider::tr("Test: no sound")) };
    case AudioIn:
        return { device(AudioIn, "test:tone-440", Provider::tr("Test: tone 440 Hz")),
            device(AudioIn, "test:tone-880", Provider::tr("Test: tone 880 Hz")) };
    case VideoIn:
        return { device(VideoIn, "test:bars", Provider::tr("Test: colour bars")) };
    }
    return {};
}

Provider::Provider(QObject *parent)
    : QObject(parent)
{
    // Has to come before any other GStreamer call, so a provider must exist before its elements or
    // monitor are used.
    gst_init(nullptr, nullptr);
    QMetaObject::invokeMethod(this, &Provider::loadNextElementKind, Qt::QueuedConnection);
}

void Provider::loadNextElementKind()
{
    // The calls' elements, loaded ahead one per turn of the event loop: the first call
    // would otherwise load their libraries while it starts.
    static const char *const kinds[] = { "appsrc", "appsink", "audioconvert", "audioresample", "mulawenc", "mulawdec",
        "rtppcmupay", "rtppcmudepay", "tee", "queue", "fakesink", "autoaudiosink", "audiotestsrc", "videotestsrc",
        "videoconvert", "videoscale", "videorate", "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay", "identity" };
    if (loadedKinds_ >= int(std::size(kinds)))
        return;
    // The index moves on even when the factory is not found, so an element that is not installed
    // is skipped instead of being tried for ever. After the last name the method returns without
    // posting itself again.
    if (GstElementFactory *factory = gst_element_factory_find(kinds[loadedKinds_++])) {
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
            gst_object_unref(loaded);
        gst_object_unref(factory);
    }
    QMetaObject::invokeMethod(this, &Provider::loadNextElementKind, Qt::QueuedConnection);
}

Provider::~Provider()
{
    if (!monitor_)
        return;
    GstBus *bus = gst_device_monitor_get_bus(monitor_);
    // Taking the handler off also runs its destroy function, which frees the QPointer made in
    // startMonitor.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    if (monitorStarted_)
        gst_device_monitor_stop(monitor_);
    gst_object_unref(monitor_);
}

void Provider::startMonitor()
{
    if (monitor_)
        return;
    monitor_ = gst_device_monitor_new();
    for (DeviceType type : { AudioOut, AudioIn, VideoIn })
        gst_device_monitor_add_filter(monitor_, classOf(type), nullptr);
    GstBus *bus = gst_device_monitor_get_bus(monitor_);
    // The handler gets a QPointer on the heap and not the bare provider; the bus owns it and
    // deletes it through the function given last.
    gst_bus_set_sync_handler(bus, monitorMessage, new QPointer<Provider>(this),
        [](gpointer data) { delete static_cast<QPointer<Provider> *>(data); });
    gst_object_unref(bus);
    // Without a sound server or camera there is simply nothing to list.
    monitorStarted_ = gst_device_monitor_start(monitor_);
}

KivMedia::PFeatures Provider::features()
{
    // The first report starts the monitor, and later ones find it running. If it could not start,
    // the report still holds the test devices.
    startMonitor();
    KivMedia::PFeatures report;
    report.audioOutputDevices = testDevices(AudioOut);
    report.audioInputDevices = testDevices(AudioIn);
    report.videoInputDevices = testDevices(VideoIn);
    if (monitorStarted_) {
        GList *devices = gst_device_monitor_get_devices(monitor_);
        for (GList *item = devices; item; item = item->next) {
            auto *system = GST_DEVICE(item->data);
            gchar *label = gst_device_get_display_name(system);
            // There is no break here: a device whose classes match several kinds is entered in
            // each matching list.
            for (DeviceType type : { AudioOut, AudioIn, VideoIn }) {
                if (!gst_device_has_classes(system, classOf(type)))
                    continue;
                const KivMedia::PMediaDevice entry { type, isDefaultDevice(system), idOf(system),
                    QString::fromUtf8(label) };
                if (type == AudioOut)
                    report.audioOutputDevices.append(entry);
                else if (type == AudioIn)
                    report.audioInputDevices.append(entry);
                else
                    report.videoInputDevices.append(entry);
            }
            g_free(label);
        }
        // The list and a reference to each device in it belong to the caller, so both are
        // released.
        g_list_free_full(devices, gst_object_unref);
    }
    // These modes describe what the session's pipelines produce: 8000 Hz mono PCMU, and VP8 at
    // 320x240 with 15 frames a second. A change there has to be made here too.
    report.audioModes = { KivMedia::PAudioMode { QStringLiteral("PCMU"), 8000, 16, 1 } };
    report.videoModes = { KivMedia::PVideoMode { QStringLiteral("VP8"), QSize(320, 240), 15 } };
    return report;
}

// Test ids are compared first and need no monitor. An id asked for with the wrong kind gives null,
// for instance "test:bars" as AudioIn. The new element is not yet owned by anyone; the caller puts
// it into a bin or releases it.
GstElement *Provider::createElement(const QString &id, DeviceType type)
{
    if (id == QLatin1String("test:tone-440") || id == QLatin1String("test:tone-880")) {
        if (type != AudioIn)
            return nullptr;
        GstElement *source = gst_element_factory_make("audiotestsrc", nullptr);
        // The frequency is written as 440.0 or 880.0 because the variable arguments are read by
        // the property's type, a double; a plain 440 would be misread.
        g_object_set(source, "is-live", TRUE, "freq", id.endsWith(QLatin1String("440")) ? 440.0 : 880.0, "volume", 0.5,
            "samplesperbuffer", 160, nullptr);
        return source;
    }
    if (id == QLatin1String("test:bars")) {
        if (type != VideoIn)
            return nullptr;
        GstElement *source = gst_element_factory_make("videotestsrc", nullptr);
        g_object_set(source, "is-live", TRUE, nullptr);
        // Sets the enum property by its text name, which g_object_set would not accept.
        gst_util_set_object_arg(G_OBJECT(source), "pattern", "smpte");
        return source;
    }
    if (id == QLatin1String("test:null"))
        return type == AudioOut ? gst_element_factory_make("fakesink", nullptr) : nullptr;
    startMonitor();
    if (!monitorStarted_)
        return nullptr;
    GstElement *element = nullptr;
    GList *devices = gst_device_monitor_get_devices(monitor_);
    // The same idOf that made the report is compared here, so ids from a report match. The search
    // ends at the first element made; should two devices share an id, the earlier one wins.
    for (GList *item = devices; item && !element; item = item->next) {
        auto *system = GST_DEVICE(item->data);
        if (gst_device_has_classes(system, classOf(type)) && idOf(system) == id)
            element = gst_device_create_element(system, nullptr);
    }
    g_list_free_full(devices, gst_object_unref);
    return element;
}

KivMedia::DeviceProbeContext *Provider::createDeviceProbe()
{
    return new DeviceProbe(this);
}

KivMedia::MediaSessionContext *Provider::createSessionContext()
{
    return new Session(this);
}

DeviceProbe::DeviceProbe(Provider *provider)
    : provider_(provider)
{
    // Each change makes a full new report for every watcher. Watchers whose receiver has been
    // destroyed are passed over.
    connect(provider, &Provider::devicesChanged, this, [this] {
        for (const Watcher &watcher : qAsConst(watchers_)) {
            if (watcher.receiver)
                deliver(watcher.receiver, watcher.callback);
        }
    });
}

void DeviceProbe::deliver(QObject *receiver, const KivMedia::FeaturesCallback &callback)
{
    if (!provider_)
        return;
    const KivMedia::PFeatures report = provider_->features();
    // The receiver is the context: on this thread the callback runs at once, before deliver
    // returns, and on another thread it is queued there. Callback and report are captured by value
    // so that they last until then.
    QMetaObject::invokeMethod(receiver, [callback, report] { callback(report); });
}

void DeviceProbe::queryOnce(int, QObject *receiver, KivMedia::FeaturesCallback callback)
{
    deliver(receiver, callback);
}

// Only registers the callback; the first report comes with the next device change. Someone who
// needs the present state as well calls queryOnce.
void DeviceProbe::watch(int, QObject *receiver, KivMedia::FeaturesCallback callback)
{
    watchers_.append(Watcher { receiver, std::move(callback) });
}

} // namespace GstMedia
