#pragma once

#include "httpfileupload.h"
#include "task.h"

namespace XMPP {

// Asks an upload service for a slot: the URLs to put the file to and to fetch it from.
class JT_HTTPFileUpload : public Task {
    Q_OBJECT
public:
    enum UrlType { GetUrl = 0, PutUrl = 1 };

    explicit JT_HTTPFileUpload(Task *parent);
    ~JT_HTTPFileUpload() override;

    void request(
        const Jid &to, const QString &fileName, quint64 fileSize, const QString &mediaType, HttpUploadVersion version);
    QString url(UrlType type) const;
    HttpHeaders headers() const;

    bool take(const QDomElement &e) override;

    // The XML text with the values of Authorization and Cookie slot headers blanked, for
    // consoles and logs.
    static QString redactedXml(const QString &xml);

protected:
    void onGo() override;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
