// A plug-in for the chat window's tests: one chat tool bar button, a note of every chat
// tab it is offered, and "cat" shown as "dog" in every message from the contact. What it
// sees goes into the application object's property "kivora.test.showhook".

#include "interfaces/kivplugin.h"
#include "interfaces/pluginfilters.h"
#include "interfaces/pluginmenus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtXml/QDomElement>

namespace {

// property() hands back a copy, so the list is read, extended and written back as a whole. While
// nothing is noted the property is unset and converts to an empty list, so the first entry needs
// no preparation.
void note(const QString &entry)
{
    QObject *app = QCoreApplication::instance();
    QStringList entries = app->property("kivora.test.showhook").toStringList();
    entries.append(entry);
    app->setProperty("kivora.test.showhook", entries);
}

} // namespace

class ShowHookPlugin : public QObject, public KivPlugin, public ToolbarIconAccessor, public ChatTabAccessor {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.kivteam.KivPlugin/0.6" FILE "tp_showhook.json")
    Q_INTERFACES(KivPlugin ToolbarIconAccessor ChatTabAccessor)

public:
    QString displayName() const override { return QStringLiteral("Show hook"); }
    QWidget *optionsWidget() override { return nullptr; }
    bool enable() override { return true; }
    bool disable() override { return true; }
    void saveOptionsPage() override { }
    void loadOptionsPage() override { }
    QStringList extraFeatures() override { return {}; }

    QList<QVariantHash> chatToolbarButtons() override
    {
        // The slot is given as text with the leading 1 that Qt's SLOT() macro puts before a
        // signature, the form a string-based connect expects. Nothing checks it at compile time:
        // whoever renames marked() has to change this string too.
        return { { { QStringLiteral("tooltip"), QStringLiteral("Mark the chat") },
            { QStringLiteral("icon"), QStringLiteral("showhook/mark") },
            { QStringLiteral("reciver"), QVariant::fromValue<QObject *>(this) },
            { QStringLiteral("slot"), QStringLiteral("1marked()") } } };
    }
    QAction *createChatAction(QObject *parent, int, const QString &contact) override
    {
        return new QAction(QStringLiteral("Own action for %1").arg(contact), parent);
    }

    void prepareChatTab(QWidget *, int, const QString &contact) override
    {
        note(QStringLiteral("prepared %1").arg(contact));
    }
    void prepareRoomTab(QWidget *, int, const QString &) override { }
    bool beforeShowMessage(int, const QString &contact, QString &body, QDomElement &html, bool local) override
    {
        note(QStringLiteral("shows %1 %2").arg(contact, local ? QStringLiteral("local") : QStringLiteral("remote")));
        // A local message is noted but leaves here with body and html untouched; the replacement
        // below is for the contact's messages.
        if (local)
            return false;
        body.replace(QStringLiteral("cat"), QStringLiteral("dog"));
        // The formatted copy says the same.
        for (QDomNode node = html.firstChild(); !node.isNull(); node = node.nextSibling()) {
            // QDomNode shares its data with the document it came from, so setting the value here
            // changes the caller's html directly. The loop goes over the direct children of html
            // and skips those that are elements.
            if (node.isText())
                node.setNodeValue(node.nodeValue().replace(QStringLiteral("cat"), QStringLiteral("dog")));
        }
        return true;
    }

public slots:
    void marked() { note(QStringLiteral("marked")); }
};

#include "tp_showhook.moc"
