#pragma once

#include <QtCore/QObject>

// The plug-in's root object. Its metadata (gridfleet.json) is readable without loading the code.
class Gridfleet : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kivora.BattleshipGame" FILE "gridfleet.json")

public:
    explicit Gridfleet(QObject *parent = nullptr);
};
