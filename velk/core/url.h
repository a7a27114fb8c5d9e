#pragma once

#include <QtCore/QString>

namespace XMPP {

// An out-of-band link (XEP-0066): a URL and its description.
class Url {
public:
    Url(const QString &url = QString(), const QString &desc = QString());
    Url(const Url &other);
    Url &operator=(const Url &other);
    ~Url();

    QString url() const;
    QString desc() const;
    void setUrl(const QString &url);
    void setDesc(const QString &desc);

private:
    class Private;
    Private *d;
};

typedef QList<Url> UrlList;

} // namespace XMPP
