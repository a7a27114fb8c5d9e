#pragma once

#include "capsregistry.h"

// The process-wide capabilities cache, kept in "caps.xml" of the cache folder so that
// what was learned about client versions survives restarts. Every profile shares the
// file: before writing, the registry takes in what other running profiles wrote, so
// concurrent profiles keep each other's entries.
class KivCapsRegistry : public XMPP::CapsRegistry {
    Q_OBJECT

public:
    explicit KivCapsRegistry(QObject *parent = nullptr);

    // The cache file; the cache base directory's "caps.xml" unless set.
    QString fileName() const;
    void setFileName(const QString &fileName);

    QByteArray loadData();
    void saveData(const QByteArray &data);

protected:
    void writeData(const QByteArray &data) override;
    QByteArray readData() override;

private:
    QString path;
    bool merging = false;
};
