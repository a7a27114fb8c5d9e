#pragma once

#include <QtCore/QObject>

class QIODevice;

namespace XMPP {

class ZLibStream;

// zlib inflate of a compressed stream into a device, as data arrives.
class ZLibDecompressor : public QObject {
    Q_OBJECT
public:
    explicit ZLibDecompressor(QIODevice *device);
    ~ZLibDecompressor() override;

    // 0 on success, -2 on a zlib stream error or data that does not inflate.
    int write(const QByteArray &input);

public slots:
    void flush();

private:
    ZLibStream *m_zlib;
};

} // namespace XMPP
