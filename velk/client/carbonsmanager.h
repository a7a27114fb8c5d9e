#pragma once

#include <QtCore/QObject>

class QDomDocument;
class QDomElement;

namespace XMPP {

class JT_PushMessage;

// Switches message carbons on or off at the server and listens for the copies while on.
class CarbonsManager : public QObject {
    Q_OBJECT
public:
    explicit CarbonsManager(JT_PushMessage *push);
    ~CarbonsManager() override;

    bool isEnabled() const;
    void setEnabled(bool enabled);

    static QDomElement privateElement(QDomDocument &doc);

signals:
    void finished();

private:
    void subscribe();
    void unsubscribe();

    class Private;
    Private *d;
};

} // namespace XMPP
