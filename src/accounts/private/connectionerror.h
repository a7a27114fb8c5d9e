#pragma once

#include <QtCore/QString>

// What an account makes of a failed connection: the text the user sees, and whether it
// tries again, asks for the password or tells the user.
class ConnectionError {
public:
    // What the failed stream, its connector and its TLS handler report.
    struct Facts {
        // The stream's error; -1 for a closed connection, -10 for an attempt that ended
        // without a word.
        int code = -1;
        bool hasStream = false;
        int condition = -1;
        QString streamText;
        // 5 (socket error) without a connector.
        int connectorError = 5;
        // -1 without a TLS handler.
        int tlsError = -1;
    };

    static ConnectionError describe(const Facts &facts);

    QString text;
    bool reconnect = true;
    bool badPassword = false;
    bool showMessage = true;
};
