#pragma once

#include <QtCore/QObject>

class QIODevice;
struct z_stream_s;

namespace XMPP {

// zlib deflate with a sync flush after every write, so a peer can decode all that
// was written so far.
class ZLibCompressor : public QObject
{
    Q_OBJECT
public:
    ZLibCompressor(QIODevice *device, int compression = -1);
    ~ZLibCompressor() override;

    // 0 on success, -2 on a zlib stream error.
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
