#pragma once

#include <QtCore/QObject>

// The plug-in's root object. Its metadata (trigrid.json) is readable without loading the code.
class Trigrid : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kivora.NoughtsAndCrosses" FILE "trigrid.json")

public:
    explicit Trigrid(QObject *parent = nullptr);
};
