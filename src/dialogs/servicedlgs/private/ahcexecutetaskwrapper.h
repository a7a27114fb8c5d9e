#pragma once

#include <QtCore/QObject>

class QNetworkAccessManager;

namespace XMPP {
class AHCExecuteTask;
}

// Watches the first request of a command and opens the form dialog its reply needs; it
// goes with the task.
class AHCExecuteTaskWrapper : public QObject {
    Q_OBJECT
public:
    AHCExecuteTaskWrapper(XMPP::AHCExecuteTask *task, QNetworkAccessManager *network);

public slots:
    void onFinished();

private:
    QNetworkAccessManager *network_;
    XMPP::AHCExecuteTask *task_;
};
