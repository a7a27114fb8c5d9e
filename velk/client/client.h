#pragma once

#include <QtCore/QObject>

class QDomDocument;
class QDomElement;

namespace XMPP {

class BoBManager;
class JT_PushMessage;
class Stream;
class Task;

// The client session: what the core types need of it so far.
class Client : public QObject
{
    Q_OBJECT
public:
    explicit Client(QObject *parent = nullptr);
    ~Client() override;

    // The stream stays owned by its creator and must outlive its use here.
    void setStream(Stream *stream);
    Stream *stream() const;
    bool hasStream() const;
    QString streamBaseNS() const;
    QDomDocument *doc() const;

    QString newId();
    void send(const QDomElement &e);
    // Offers an incoming stanza element to the task tree.
    void distribute(const QDomElement &e);

    bool manualTimeZoneOffset() const;
    int timeZoneOffset() const;
    void setTimeZoneOffset(bool enable, int offset);

    Task *rootTask() const;
    BoBManager *bobManager() const;
    JT_PushMessage *messagePushTask() const;

private:
    class Private;
    Private *d;
};

} // namespace XMPP
