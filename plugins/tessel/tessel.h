#pragma once

#include <QtCore/QObject>

namespace kivomemo {

// The plug-in's root object. Its metadata (tessel.json) is readable without loading the code.
class Tessel : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kiv.Tessel" FILE "tessel.json")

public:
    explicit Tessel(QObject *parent = nullptr);
};

} // namespace kivomemo
