#pragma once

#include <QtCore/QObject>

// The plug-in's root object. Its metadata (sigilbox.json) is readable without loading the code.
class Sigilbox : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.kivora.OpenPGP" FILE "sigilbox.json")

public:
    explicit Sigilbox(QObject *parent = nullptr);
};
