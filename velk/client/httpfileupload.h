#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "jid.h"

class QIODevice;
class QNetworkAccessManager;

namespace XMPP {

class Client;
class HttpFileUploadManager;

enum class HttpUploadVersion { None = 0, Legacy = 1, Current = 2 };

// What is known of one upload service; the sum of the set flags' scores orders the services.
enum HttpHostProp { SecureGet = 1, SecurePut = 2, NewestVersion = 4, Failure = 8 };
using HttpHostProps = int;

struct HttpHost {
    HttpUploadVersion version = HttpUploadVersion::None;
    Jid jid;
    quint64 sizeLimit = 0; // 0: the service states none
    HttpHostProps props = 0;

    int score() const;
};

struct HttpHeader {
    QString name;
    QString value;
};
using HttpHeaders = QList<HttpHeader>;

struct HttpSlot {
    QString getUrl;
    QString putUrl;
    HttpHeaders putHeaders;
    quint64 sizeLimit = 0;
};

// One file put on an upload service of the server: asks the services in turn for a slot,
// then sends the file with an HTTP PUT. Made by HttpFileUploadManager::upload, which starts
// it from the event loop; finished() comes exactly once.
class HttpFileUpload : public QObject {
    Q_OBJECT
public:
    enum State { None, GettingSlot, HttpRequest, Success, Error };
    enum ErrorCode { NoError = 0, NoUploadService = 5, HttpFailed = 6, InsecureSlot = 7, SourceFailed = 8 };

    HttpFileUpload(Client *client, QIODevice *source, quint64 fileSize, const QString &fileName,
        const QString &mediaType, QNetworkAccessManager *networkAccess);
    ~HttpFileUpload() override;

    int state() const;
    bool success() const;
    int statusCode() const;
    QString statusString() const;
    HttpSlot getHttpSlot() const;
    // A slot whose download address is not https is refused before any byte is sent,
    // loopback ones too: for a file whose address is only of use over https. Set before
    // the upload starts.
    void setSecureGetRequired(bool required);

public slots:
    void start();

signals:
    void stateChanged();
    void finished();
    void progress(qlonglong bytesReceived, qlonglong bytesTotal);

private:
    friend class HttpFileUploadManager;
    // Makes start() end at once with this failure (a source that could not be opened).
    void failOnStart(int code, const QString &text);

    struct SlotAnswer;
    void chooseHosts(const QList<HttpHost> &found);
    void tryNextHost();
    void slotReceived(HttpHost host, const SlotAnswer &answer);
    void startPut();
    void retryOrFail();
    void fail(int code, const QString &text);
    void finish(int state);

    class Private;
    Private *d;
};

} // namespace XMPP
