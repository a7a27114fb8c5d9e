#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariant>

class OptionAccessingHost;

// The plug-in's settings, read once from the host and written through to it.
class Options : public QObject {
    Q_OBJECT

public:
    static Options *instance();
    static void reset();
    // The host's option service; set by the plug-in object before the first use.
    static OptionAccessingHost *optionHost;

    QVariant getOption(const QString &name) const;
    void setOption(const QString &name, const QVariant &value);

private:
    Options();

    QList<QPair<QString, QVariant>> values;
    static Options *self;
};
