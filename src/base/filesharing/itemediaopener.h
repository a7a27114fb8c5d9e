#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

class QIODevice;

// How an interactive text element reaches its media without knowing where it lives.
class ITEMediaOpener {
public:
    virtual ~ITEMediaOpener() = default;

    // A readable device, or null; may replace the URL by one a media player opens directly,
    // such as a local file.
    virtual QIODevice *open(QUrl &url) = 0;
    // Releases a device that open() returned.
    virtual void close(QIODevice *device) = 0;
    // A map whose "amplitudes" entry holds the media's amplitude values, or an invalid variant.
    virtual QVariant metadata(const QUrl &url) = 0;
};

Q_DECLARE_METATYPE(ITEMediaOpener *)
