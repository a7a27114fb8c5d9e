#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <functional>

class QWidget;

// A settings page a plug-in adds to the options dialog; it stays the plug-in's.
class OAH_PluginOptionsTab {
public:
    virtual ~OAH_PluginOptionsTab() { }

    // Called once, when the dialog first shows the page; the dialog keeps the widget.
    virtual QWidget *widget() = 0;
    virtual void applyOptions() = 0;
    virtual void restoreOptions() = 0;
    virtual QByteArray id() const = 0;
    // The id of the entry after which an open preferences window lists the page; empty
    // or unknown puts it last.
    virtual QByteArray nextToId() const { return QByteArray(); }
    virtual QByteArray parentId() const = 0;
    virtual QString title() const = 0;
    virtual QIcon tabIcon() const = 0;
    virtual QString description() const = 0;
    virtual void setCallbacks(std::function<void()> dataChanged, std::function<void(bool)> noDirty,
        std::function<void(QWidget *)> connectDataChanged)
        = 0;
};
