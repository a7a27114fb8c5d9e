#pragma once

#include <QtCore/QObject>

class QIODevice;

namespace XMPP {

class ZLibStream;

// zlib deflate with a sync flush after every write, so a peer can decode all that
// was written so far.
class ZLibCompressor : public QObject {
    Q_OBJECT
public:
    ZLibCompressor(QIODevice *device, int compression = -1);
    ~ZLibCompressor() override;

    // 0 on success, -2 on a zlib stream error.
    int write(const QByteArray &input);

public slots:
    void flush();

private:
    ZLibStream *m_zlib;
};

} // namespace XMPP
