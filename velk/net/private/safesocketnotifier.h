#pragma once

#include <QtCore/QObject>

class QSocketNotifier;

namespace XMPP {

// A socket notifier whose activation is passed on as a plain signal.
class SafeSocketNotifier : public QObject {
    Q_OBJECT
public:
    SafeSocketNotifier(int socket, int type, QObject *parent = nullptr);
    ~SafeSocketNotifier() override;

public slots:
    void setEnabled(bool enable);

signals:
    void activated(int socket);

private:
    QSocketNotifier *m_notifier;
};

} // namespace XMPP
