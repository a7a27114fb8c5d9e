#pragma once

#include <QtCore/QObject>

#include "bobdata.h"

namespace XMPP {

// Where bits-of-binary items are kept; the application provides one.
class BoBCache : public QObject {
public:
    explicit BoBCache(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    virtual void put(const BoBData &data) = 0;
    virtual BoBData get(const Hash &hash) = 0;
};

} // namespace XMPP
