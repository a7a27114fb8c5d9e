#pragma once

#include <QtCore/QObject>

class QIODevice;
struct z_stream_s;

namespace XMPP {

// zlib inflate of a compressed stream into a device, as data arrives.
class ZLibDecompressor : public QObject
{
    Q_OBJECT
public:
    explicit ZLibDecompressor(QIODevice *device);
    ~ZLibDecompressor() override;

    // 0 on success, -2 on a zlib stream error or data that does not inflate.
    int write(const QByteArray &input);

public slots:
    void flush();

private:
    int write(const QByteArray &input, bool finish);

    QIODevice *m_device;
    z_stream_s *m_stream;
    bool m_finished = false;
};

} // namespace XMPP
