#pragma once

#include <QtCore/QObject>

class KivCon;
class QNetworkAccessManager;

namespace XMPP {
class AHCExecuteTask;
}

// Watches the first request of a command and opens the form dialog its reply needs; it
// goes with the task.
class AHCExecuteTaskWrapper : public QObject {
    Q_OBJECT
public:
    AHCExecuteTaskWrapper(KivCon *controller, XMPP::AHCExecuteTask *task, QNetworkAccessManager *network);

public slots:
    void onFinished();

private:
    KivCon *controller_;
    QNetworkAccessManager *network_;
    XMPP::AHCExecuteTask *task_;
};
