#pragma once

#include "capsregistry.h"

#include <QtCore/QFile>

// Keeps the registry document in one file (caps.xml), as the application does.
class FileCapsRegistry : public XMPP::CapsRegistry {
public:
    explicit FileCapsRegistry(const QString &path)
        : path(path)
    {
    }

    void writeData(const QByteArray &data) override
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }

    QByteArray readData() override
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString path;
};
